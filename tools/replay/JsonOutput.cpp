/*
 * Builds one JSON document by passing each call on to the project's JSON writer, with names and
 * text converted to the host's string type on the way. The writer and the text it fills live
 * together in a hidden state object, which keeps the writer's headers out of the callers' files.
 * Nothing reaches standard output until Print closes the writer.
 */
#include "tools/replay/JsonOutput.h"

#include "Runtime/Json/Public/Serialization/JsonWriter.h"
#include "tools/replay/Output.h"

namespace ReplayTool
{

using FPrettyWriter = TJsonWriter<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>;

struct FJsonOutput::FState
{
    // The writer fills Text on Close; Text must outlive it, so it is declared first.
    FString Text;
    // The writer holds the address of Text, so this object must stay where it was created. The
    // unique_ptr that owns it ensures that.
    TSharedRef<FPrettyWriter> Writer =
        TJsonWriterFactory<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>::Create(&Text);
};

FJsonOutput::FJsonOutput() : State(std::make_unique<FState>()) {}

// Defined here because FState is complete only in this file, and deleting it through the
// unique_ptr needs the full type.
FJsonOutput::~FJsonOutput() = default;

void FJsonOutput::BeginObject()
{
    State->Writer->BeginObject();
}

void FJsonOutput::BeginObject(const std::string& Name)
{
    State->Writer->BeginObject(ToHostString(Name));
}

void FJsonOutput::EndObject()
{
    State->Writer->EndObject();
}

void FJsonOutput::BeginArray()
{
    State->Writer->BeginArray();
}

void FJsonOutput::BeginArray(const std::string& Name)
{
    State->Writer->BeginArray(ToHostString(Name));
}

void FJsonOutput::EndArray()
{
    State->Writer->EndArray();
}

void FJsonOutput::Field(const std::string& Name, int64 Value)
{
    State->Writer->WriteField(ToHostString(Name), Value);
}

void FJsonOutput::Field(const std::string& Name, double Value)
{
    State->Writer->WriteField(ToHostString(Name), Value);
}

void FJsonOutput::Field(const std::string& Name, bool Value)
{
    State->Writer->WriteField(ToHostString(Name), Value);
}

void FJsonOutput::Field(const std::string& Name, const std::string& Value)
{
    State->Writer->WriteField(ToHostString(Name), ToHostString(Value));
}

void FJsonOutput::Element(const std::string& Value)
{
    State->Writer->WriteElement(ToHostString(Value));
}

void FJsonOutput::Print()
{
    State->Writer->Close();
    PrintJsonDocument(State->Text.ToUtf8() + "\n");
}

} // namespace ReplayTool
