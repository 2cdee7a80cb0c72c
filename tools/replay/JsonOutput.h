#pragma once

// The JSON documents the commands print under --json.

#include "host/Core/CoreTypes.h"

#include <memory>
#include <string>

namespace ReplayTool
{

// One JSON document for standard output, written with the project's JSON writer in its indented
// form. Calls follow the document order; Print closes it and writes it with a final line break.
class FJsonOutput
{
public:
    FJsonOutput();
    ~FJsonOutput();
    FJsonOutput(const FJsonOutput&) = delete;
    FJsonOutput& operator=(const FJsonOutput&) = delete;

    void BeginObject();
    void BeginObject(const std::string& Name);
    void EndObject();
    void BeginArray();
    void BeginArray(const std::string& Name);
    void EndArray();
    void Field(const std::string& Name, int64 Value);
    void Field(const std::string& Name, int32 Value) { Field(Name, static_cast<int64>(Value)); }
    void Field(const std::string& Name, uint32 Value) { Field(Name, static_cast<int64>(Value)); }
    void Field(const std::string& Name, double Value);
    void Field(const std::string& Name, bool Value);
    void Field(const std::string& Name, const std::string& Value);
    // Without this overload a string literal would pick the bool form.
    void Field(const std::string& Name, const char* Value) { Field(Name, std::string(Value)); }
    void Element(const std::string& Value);

    void Print();

private:
    struct FState;
    std::unique_ptr<FState> State;
};

} // namespace ReplayTool
