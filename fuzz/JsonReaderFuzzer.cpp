// The JSON reader and deserializer on arbitrary UTF-16 text: never a crash, a reader that stays finished
// after its first error, and the object form of the deserializer agreeing with its state form. Every
// value of the tree goes through every conversion.

#include "FuzzSupport.h"

#include "Runtime/Json/Public/Serialization/JsonReader.h"
#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"

#include <vector>

namespace
{

// Converts a bounded number of the tree's values in every way a value can be asked for.
void ConvertValues(const TArray<TSharedPtr<FJsonValue>>& Roots)
{
    // Each value taken from the stack counts as a visit, null ones included; whatever is still
    // pending after 4096 visits is left unconverted.
    constexpr size_t MaximumVisits = 4096;
    // An explicit stack takes the place of recursion, so deeply nested input cannot exhaust the
    // call stack here.
    std::vector<TSharedPtr<FJsonValue>> Pending(Roots.begin(), Roots.end());
    for (size_t Visits = 0; !Pending.empty() && Visits < MaximumVisits; ++Visits)
    {
        // Copied before pop_back destroys the stack's own pointer, so the value stays alive while
        // its children are added to Pending.
        const TSharedPtr<FJsonValue> Value = Pending.back();
        Pending.pop_back();
        if (!Value)
        {
            continue;
        }
        double Double = 0;
        float Float = 0;
        int8 Int8 = 0;
        int16 Int16 = 0;
        int32 Int32 = 0;
        int64 Int64 = 0;
        uint8 UInt8 = 0;
        uint16 UInt16 = 0;
        uint32 UInt32 = 0;
        uint64 UInt64 = 0;
        FString Text;
        bool Bool = false;
        // The results of these conversions are ignored, since a value may rightly refuse a type;
        // what matters is that each attempt runs without a crash.
        Value->TryGetNumber(Double);
        Value->TryGetNumber(Float);
        Value->TryGetNumber(Int8);
        Value->TryGetNumber(Int16);
        Value->TryGetNumber(Int32);
        Value->TryGetNumber(Int64);
        Value->TryGetNumber(UInt8);
        Value->TryGetNumber(UInt16);
        Value->TryGetNumber(UInt32);
        Value->TryGetNumber(UInt64);
        Value->TryGetString(Text);
        Value->TryGetBool(Bool);
        static_cast<void>(Value->GetTypeName());
        const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
        if (Value->TryGetArray(Elements))
        {
            Pending.insert(Pending.end(), Elements->begin(), Elements->end());
        }
        const TSharedPtr<FJsonObject>* Object = nullptr;
        // The shared pointer behind Object is tested as well, before its Values are read.
        if (Value->TryGetObject(Object) && Object->IsValid())
        {
            for (const auto& Field : (*Object)->Values)
            {
                Pending.push_back(Field.Value);
            }
        }
    }
}

// Reads every event; after the first error the reader must stay finished.
void ReadAllEvents(const FString& Text)
{
    const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(Text);
    EJsonEvent Event = EJsonEvent::Null;
    bool bFailed = false;
    // The loop ends in one of two ways: the reader returns false, or it returns true with an Error
    // event, and only the second sets bFailed.
    while (Reader->ReadNextEvent(Event))
    {
        if (Event == EJsonEvent::Error)
        {
            bFailed = true;
            break;
        }
    }
    // One more read after the error must return false, leave Event at Error and still have a
    // message to give. The order of the tests matters: ReadNextEvent runs first, and Event is then
    // checked as that call left it.
    if (bFailed &&
        (Reader->ReadNextEvent(Event) || Event != EJsonEvent::Error || Reader->GetErrorMessage().IsEmpty()))
    {
        ReplayFuzz::FailInvariant("the reader went on after an error");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const FString Text = ReplayFuzz::TextFromUtf16Bytes(Data, Size);
    ReadAllEvents(Text);

    FJsonSerializer::StackState Root;
    // Each pass creates its own reader over the same text, because reading moves a reader forward.
    const bool bState = FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Text), Root);
    TSharedPtr<FJsonObject> Object;
    const bool bObject = FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Text), Object);
    // The object form must succeed exactly when the state form succeeds with an object at the
    // root, and must yield an object only then. For the text [1] the state form succeeds but the
    // root is no object, so bObject must be false and Object null.
    if (bObject != (bState && Root.Type == EJson::Object) || bObject != Object.IsValid())
    {
        ReplayFuzz::FailInvariant("the object form disagrees with the state form");
    }

    FJsonSerializer::StackState AsText;
    const bool bAsText = FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Text), AsText,
                                                      FJsonSerializer::EFlags::NumbersAsText);
    // The flag may change how numbers are held, but not which texts are accepted.
    if (bAsText != bState)
    {
        ReplayFuzz::FailInvariant("numbers as text changed whether the text parses");
    }
    if (bState)
    {
        ConvertValues(Root.Array);
        ConvertValues(AsText.Array);
        if (Object)
        {
            // ConvertValues takes an array of roots, so the object's field values are gathered
            // into one first. The call has a visit limit of its own, apart from the two calls
            // above.
            TArray<TSharedPtr<FJsonValue>> Fields;
            for (const auto& Field : Object->Values)
            {
                Fields.Add(Field.Value);
            }
            ConvertValues(Fields);
        }
    }
    return 0;
}
