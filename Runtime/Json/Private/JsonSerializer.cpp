#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"

namespace
{

bool HasFlag(FJsonSerializer::EFlags Flags, FJsonSerializer::EFlags Flag)
{
    return (static_cast<uint32>(Flags) & static_cast<uint32>(Flag)) != 0;
}

// The value that a scalar event stands for.
TSharedPtr<FJsonValue> MakeScalarValue(EJsonEvent Event, const TJsonReader<TCHAR>& Reader,
                                       bool bNumbersAsText)
{
    switch (Event)
    {
    case EJsonEvent::Boolean:
        return MakeShared<FJsonValueBoolean>(Reader.GetBoolValue());
    case EJsonEvent::String:
        return MakeShared<FJsonValueString>(Reader.GetStringValue());
    case EJsonEvent::Number:
        if (bNumbersAsText)
        {
            return MakeShared<FJsonValueNumberString>(Reader.GetNumberText());
        }
        return MakeShared<FJsonValueNumber>(Reader.GetNumberValue());
    case EJsonEvent::Null:
        return MakeShared<FJsonValueNull>();
    default:
        return nullptr;
    }
}

// The value that a closed level becomes inside its parent.
TSharedPtr<FJsonValue> MakeContainerValue(FJsonSerializer::StackState& Closed)
{
    if (Closed.Type == EJson::Object)
    {
        return MakeShared<FJsonValueObject>(std::move(Closed.Object));
    }
    return MakeShared<FJsonValueArray>(std::move(Closed.Array));
}

} // namespace

bool FJsonSerializer::Deserialize(const TSharedRef<TJsonReader<TCHAR>>& Reader, StackState& OutStackState,
                                  EFlags Flags)
{
    const bool bNumbersAsText = HasFlag(Flags, EFlags::NumbersAsText);
    // The open levels, innermost last; the last one is the level that values go into.
    TArray<StackState> Levels;
    FString Identifier;
    EJsonEvent Event = EJsonEvent::Error;

    while (Reader->ReadNextEvent(Event))
    {
        Identifier = Reader->GetIdentifier();
        TSharedPtr<FJsonValue> Value;

        switch (Event)
        {
        case EJsonEvent::ObjectStart:
        {
            StackState& Opened = Levels.Emplace_GetRef();
            Opened.Type = EJson::Object;
            Opened.Identifier = Identifier;
            Opened.Object = MakeShared<FJsonObject>();
            break;
        }
        case EJsonEvent::ArrayStart:
        {
            StackState& Opened = Levels.Emplace_GetRef();
            Opened.Type = EJson::Array;
            Opened.Identifier = Identifier;
            break;
        }
        case EJsonEvent::ObjectEnd:
        case EJsonEvent::ArrayEnd:
            // The root stays as the current level when it closes.
            if (Levels.Num() > 1)
            {
                StackState Closed = Levels.Pop();
                Value = MakeContainerValue(Closed);
                Identifier = std::move(Closed.Identifier);
            }
            break;
        case EJsonEvent::Error:
            return false;
        default:
            Value = MakeScalarValue(Event, *Reader, bNumbersAsText);
            break;
        }

        if (Value.IsValid() && !Levels.IsEmpty())
        {
            StackState& Current = Levels.Top();
            if (Current.Type == EJson::Object)
            {
                Current.Object->SetField(Identifier, std::move(Value));
            }
            else
            {
                Current.Array.Add(std::move(Value));
            }
        }
    }

    if (Levels.IsEmpty() || !Reader->GetErrorMessage().IsEmpty())
    {
        return false;
    }
    OutStackState = std::move(Levels.Top());
    return true;
}

bool FJsonSerializer::Deserialize(const TSharedRef<TJsonReader<TCHAR>>& Reader,
                                  TSharedPtr<FJsonObject>& OutObject)
{
    StackState Root;
    if (!Deserialize(Reader, Root, EFlags::None) || !Root.Object.IsValid())
    {
        return false;
    }
    OutObject = std::move(Root.Object);
    return true;
}
