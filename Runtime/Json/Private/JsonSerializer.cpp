#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"

#include "Runtime/Json/Private/JsonNodeArena.h"

#include <iterator>
#include <memory>

namespace
{

bool HasFlag(FJsonSerializer::EFlags Flags, FJsonSerializer::EFlags Flag)
{
    return (static_cast<uint32>(Flags) & static_cast<uint32>(Flag)) != 0;
}

using FPendingField = TPair<FString, TSharedPtr<FJsonValue>>;

// One open object or array while the document is read. Its members and elements wait on the builder's
// pending lists from First on, and go into their container in one step when it closes, so each
// container is allocated once at its final size.
struct FOpenLevel
{
    // Sets only what differs from the defaults, without clearing the whole level first.
    FOpenLevel(EJson Type, int32 InFirst) : First(InFirst) { State.Type = Type; }

    FJsonSerializer::StackState State;
    int32 First;
};

// Builds the tree of one document from the reader's events. The nodes come from one arena.
class FTreeBuilder
{
public:
    explicit FTreeBuilder(bool bInNumbersAsText) : bNumbersAsText(bInNumbersAsText) {}

    bool Build(TJsonReader<TCHAR>& Reader, FJsonSerializer::StackState& OutStackState);

private:
    // A new node held by the kind of shared pointer the tree stores, made from the standard pointer so
    // that no reference count is touched on the way.
    template <typename NodeType, typename HeldType = FJsonValue, typename... ArgTypes>
    TSharedPtr<HeldType> MakeNode(ArgTypes&&... Args)
    {
        return TSharedPtr<HeldType>(std::allocate_shared<NodeType>(TJsonNodeAllocator<NodeType>(Arena),
                                                                   std::forward<ArgTypes>(Args)...));
    }

    void Open(EJsonEvent Event, const FString& Identifier);
    void Close();
    void AddScalar(EJsonEvent Event, const TJsonReader<TCHAR>& Reader);
    TSharedPtr<FJsonValue> MakeScalarValue(EJsonEvent Event, const TJsonReader<TCHAR>& Reader);
    // Moves the level's pending members or elements into its object or array.
    void Finish(FOpenLevel& Level);

    const bool bNumbersAsText;
    FJsonNodeArena Arena;
    // The open levels, innermost last; values go into the last one.
    TArray<FOpenLevel> Levels;
    TArray<FPendingField> PendingFields;
    TArray<TSharedPtr<FJsonValue>> PendingElements;
};

bool FTreeBuilder::Build(TJsonReader<TCHAR>& Reader, FJsonSerializer::StackState& OutStackState)
{
    EJsonEvent Event = EJsonEvent::Error;
    while (Reader.ReadNextEvent(Event))
    {
        switch (Event)
        {
        case EJsonEvent::ObjectStart:
        case EJsonEvent::ArrayStart:
            Open(Event, Reader.GetIdentifier());
            break;
        case EJsonEvent::ObjectEnd:
        case EJsonEvent::ArrayEnd:
            Close();
            break;
        case EJsonEvent::Error:
            return false;
        default:
            AddScalar(Event, Reader);
            break;
        }
    }

    if (Levels.IsEmpty() || !Reader.GetErrorMessage().IsEmpty())
    {
        return false;
    }
    FOpenLevel& Root = Levels.Top();
    Finish(Root);
    OutStackState = std::move(Root.State);
    return true;
}

void FTreeBuilder::Open(EJsonEvent Event, const FString& Identifier)
{
    if (Event == EJsonEvent::ObjectStart)
    {
        FOpenLevel& Opened = Levels.Emplace_GetRef(EJson::Object, PendingFields.Num());
        Opened.State.Object = MakeNode<FJsonObject, FJsonObject>();
        Opened.State.Identifier = Identifier;
    }
    else
    {
        Levels.Emplace_GetRef(EJson::Array, PendingElements.Num()).State.Identifier = Identifier;
    }
}

// The closed level becomes a value of its parent; the root stays as the current level when it closes.
void FTreeBuilder::Close()
{
    if (Levels.Num() < 2)
    {
        return;
    }
    FOpenLevel& Closed = Levels.Top();
    Finish(Closed);
    FJsonSerializer::StackState& State = Closed.State;
    TSharedPtr<FJsonValue> Value = State.Type == EJson::Object
                                       ? MakeNode<FJsonValueObject>(std::move(State.Object))
                                       : MakeNode<FJsonValueArray>(std::move(State.Array));
    if (Levels.Last(1).State.Type == EJson::Object)
    {
        PendingFields.Add(FPendingField{std::move(State.Identifier), std::move(Value)});
    }
    else
    {
        PendingElements.Add(std::move(Value));
    }
    Levels.GetStd().pop_back();
}

void FTreeBuilder::AddScalar(EJsonEvent Event, const TJsonReader<TCHAR>& Reader)
{
    if (Levels.IsEmpty())
    {
        return;
    }
    // Array elements have no name, so the reader is only asked for one inside an object.
    if (Levels.Top().State.Type == EJson::Object)
    {
        PendingFields.Add(FPendingField{Reader.GetIdentifier(), MakeScalarValue(Event, Reader)});
    }
    else
    {
        PendingElements.Add(MakeScalarValue(Event, Reader));
    }
}

TSharedPtr<FJsonValue> FTreeBuilder::MakeScalarValue(EJsonEvent Event, const TJsonReader<TCHAR>& Reader)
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
    default:
        return MakeNode<FJsonValueNull>();
    }
}

// The members are set in the order they were read, so a later member of the same name (in any letter
// case) replaces the earlier one exactly as if each had been set when it was read.
void FTreeBuilder::Finish(FOpenLevel& Level)
{
    if (Level.State.Type == EJson::Object)
    {
        std::vector<FPendingField>& Fields = PendingFields.GetStd();
        const auto First = Fields.begin() + Level.First;
        FJsonObject& Object = *Level.State.Object;
        Object.Values.Reserve(Object.Values.Num() + static_cast<int32>(Fields.end() - First));
        for (auto Field = First; Field != Fields.end(); ++Field)
        {
            Object.SetField(std::move(Field->Key), std::move(Field->Value));
        }
        Fields.erase(First, Fields.end());
    }
    else
    {
        std::vector<TSharedPtr<FJsonValue>>& Elements = PendingElements.GetStd();
        const auto First = Elements.begin() + Level.First;
        Level.State.Array.GetStd().assign(std::make_move_iterator(First),
                                          std::make_move_iterator(Elements.end()));
        Elements.erase(First, Elements.end());
    }
}

} // namespace

bool FJsonSerializer::Deserialize(const TSharedRef<TJsonReader<TCHAR>>& Reader, StackState& OutStackState,
                                  EFlags Flags)
{
    FTreeBuilder Builder(HasFlag(Flags, EFlags::NumbersAsText));
    return Builder.Build(*Reader, OutStackState);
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
