#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"

namespace
{

bool HasFlag(FJsonSerializer::EFlags Flags, FJsonSerializer::EFlags Flag)
{
    return (static_cast<uint32>(Flags) & static_cast<uint32>(Flag)) != 0;
}

const FString& EmptyName()
{
    static const FString Empty;
    return Empty;
}

// A new tree node held by a shared pointer of the kind the tree stores. Made straight from the standard
// pointer, so no reference count is touched on the way.
template <typename NodeType, typename HeldType = FJsonValue, typename... ArgTypes>
TSharedPtr<HeldType> MakeNode(ArgTypes&&... Args)
{
    return TSharedPtr<HeldType>(std::make_shared<NodeType>(std::forward<ArgTypes>(Args)...));
}

// The value that a scalar event stands for.
TSharedPtr<FJsonValue> MakeScalarValue(EJsonEvent Event, const TJsonReader<TCHAR>& Reader,
                                       bool bNumbersAsText)
{
    switch (Event)
    {
    case EJsonEvent::Boolean:
        return MakeNode<FJsonValueBoolean>(Reader.GetBoolValue());
    case EJsonEvent::String:
        return MakeNode<FJsonValueString>(Reader.GetStringValue());
    case EJsonEvent::Number:
        if (bNumbersAsText)
        {
            return MakeNode<FJsonValueNumberString>(Reader.GetNumberText());
        }
        return MakeNode<FJsonValueNumber>(Reader.GetNumberValue());
    case EJsonEvent::Null:
        return MakeNode<FJsonValueNull>();
    default:
        return nullptr;
    }
}

// The value that a closed level becomes inside its parent.
TSharedPtr<FJsonValue> MakeContainerValue(FJsonSerializer::StackState& Closed)
{
    if (Closed.Type == EJson::Object)
    {
        return MakeNode<FJsonValueObject>(std::move(Closed.Object));
    }
    return MakeNode<FJsonValueArray>(std::move(Closed.Array));
}

// Puts a finished value into the innermost open level: a field under Identifier, or the next element.
template <typename IdentifierType>
void AddToLevel(FJsonSerializer::StackState& Level, IdentifierType&& Identifier,
                TSharedPtr<FJsonValue>&& Value)
{
    if (Level.Type == EJson::Object)
    {
        Level.Object->SetField(std::forward<IdentifierType>(Identifier), std::move(Value));
    }
    else
    {
        Level.Array.Add(std::move(Value));
    }
}

} // namespace

bool FJsonSerializer::Deserialize(const TSharedRef<TJsonReader<TCHAR>>& Reader, StackState& OutStackState,
                                  EFlags Flags)
{
    const bool bNumbersAsText = HasFlag(Flags, EFlags::NumbersAsText);
    // The open levels, innermost last; the last one is the level that values go into.
    TArray<StackState> Levels;
    EJsonEvent Event = EJsonEvent::Error;

    while (Reader->ReadNextEvent(Event))
    {
        switch (Event)
        {
        case EJsonEvent::ObjectStart:
        case EJsonEvent::ArrayStart:
        {
            StackState& Opened = Levels.Emplace_GetRef();
            Opened.Identifier = Reader->GetIdentifier();
            if (Event == EJsonEvent::ObjectStart)
            {
                Opened.Type = EJson::Object;
                Opened.Object = MakeNode<FJsonObject, FJsonObject>();
            }
            else
            {
                Opened.Type = EJson::Array;
            }
            break;
        }
        case EJsonEvent::ObjectEnd:
        case EJsonEvent::ArrayEnd:
            // The root stays as the current level when it closes.
            if (Levels.Num() > 1)
            {
                StackState Closed = Levels.Pop();
                AddToLevel(Levels.Top(), std::move(Closed.Identifier), MakeContainerValue(Closed));
            }
            break;
        case EJsonEvent::Error:
            return false;
        default:
            if (!Levels.IsEmpty())
            {
                StackState& Current = Levels.Top();
                // Array elements have no name, so the reader is only asked for one inside an object.
                AddToLevel(Current, Current.Type == EJson::Object ? Reader->GetIdentifier() : EmptyName(),
                           MakeScalarValue(Event, *Reader, bNumbersAsText));
            }
            break;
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
