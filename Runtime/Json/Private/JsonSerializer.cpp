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
using FValueList = TArray<TSharedPtr<FJsonValue>>;

// One open object or array while the document is read. Its container was made when it opened (and, but
// for the root, put into its parent at once, so the nodes of a container lie together); its members
// and elements wait on the builder's pending lists from First on, and go into the container in one
// step when it closes, so each container is allocated once at its final size.
struct FOpenLevel
{
    EJson Type;
    int32 First;
    FJsonObject* Object;
    FValueList* Elements;
};

// Builds the tree of one document from the reader's events. The nodes come from one arena.
class FTreeBuilder
{
public:
    explicit FTreeBuilder(bool bInNumbersAsText) : bNumbersAsText(bInNumbersAsText) {}

    bool Build(TJsonReader<TCHAR>& Reader, FJsonSerializer::StackState& OutStackState);

private:
    // A new node held by a shared pointer of the kind the tree stores, made from the standard pointer
    // so that no reference count is touched on the way.
    template <typename NodeType, typename HeldType = FJsonValue, typename... ArgTypes>
    TSharedPtr<HeldType> MakeNode(ArgTypes&&... Args)
    {
        return TSharedPtr<HeldType>(std::allocate_shared<NodeType>(TJsonNodeAllocator<NodeType>(Arena),
                                                                   std::forward<ArgTypes>(Args)...));
    }

    void Open(EJsonEvent Event, const FString& Identifier);
    void OpenRoot(EJsonEvent Event, const FString& Identifier);
    void Close();
    // Puts a value into the innermost open level; Identifier names it when that level is an object.
    void AddValue(const FString& Identifier, TSharedPtr<FJsonValue>&& Value);
    void AddScalar(EJsonEvent Event, const TJsonReader<TCHAR>& Reader);
    TSharedPtr<FJsonValue> MakeScalarValue(EJsonEvent Event, const TJsonReader<TCHAR>& Reader);
    // Moves the level's pending members or elements into its object or array.
    void Finish(const FOpenLevel& Level);

    const bool bNumbersAsText;
    FJsonNodeArena Arena;
    FJsonSerializer::StackState Root;
    // The open levels, innermost last; values go into the last one.
    TArray<FOpenLevel> Levels;
    TArray<FPendingField> PendingFields;
    FValueList PendingElements;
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
    // The reader ends only after the root has closed, which leaves the root as the one open level.
    while (!Levels.IsEmpty())
    {
        Finish(Levels.Pop());
    }
    OutStackState = std::move(Root);
    return true;
}

void FTreeBuilder::Open(EJsonEvent Event, const FString& Identifier)
{
    if (Levels.IsEmpty())
    {
        OpenRoot(Event, Identifier);
        return;
    }
    if (Event == EJsonEvent::ObjectStart)
    {
        TSharedPtr<FJsonObject> Object = MakeNode<FJsonObject, FJsonObject>();
        FJsonObject* const Opened = Object.Get();
        AddValue(Identifier, MakeNode<FJsonValueObject>(std::move(Object)));
        Levels.Add(FOpenLevel{EJson::Object, PendingFields.Num(), Opened, nullptr});
    }
    else
    {
        TSharedPtr<FJsonValueArray> Array = MakeNode<FJsonValueArray, FJsonValueArray>(FValueList());
        FValueList* const Opened = &Array->Value;
        AddValue(Identifier, std::move(Array));
        Levels.Add(FOpenLevel{EJson::Array, PendingElements.Num(), nullptr, Opened});
    }
}

void FTreeBuilder::OpenRoot(EJsonEvent Event, const FString& Identifier)
{
    Root.Identifier = Identifier;
    if (Event == EJsonEvent::ObjectStart)
    {
        Root.Type = EJson::Object;
        Root.Object = MakeNode<FJsonObject, FJsonObject>();
        Levels.Add(FOpenLevel{EJson::Object, PendingFields.Num(), Root.Object.Get(), nullptr});
    }
    else
    {
        Root.Type = EJson::Array;
        Levels.Add(FOpenLevel{EJson::Array, PendingElements.Num(), nullptr, &Root.Array});
    }
}

// The root stays as the current level when it closes.
void FTreeBuilder::Close()
{
    if (Levels.Num() > 1)
    {
        Finish(Levels.Pop());
    }
}

void FTreeBuilder::AddValue(const FString& Identifier, TSharedPtr<FJsonValue>&& Value)
{
    if (Levels.Top().Type == EJson::Object)
    {
        PendingFields.Add(FPendingField{Identifier, std::move(Value)});
    }
    else
    {
        PendingElements.Add(std::move(Value));
    }
}

void FTreeBuilder::AddScalar(EJsonEvent Event, const TJsonReader<TCHAR>& Reader)
{
    if (Levels.IsEmpty())
    {
        return;
    }
    // Array elements have no name, so the reader is only asked for one inside an object.
    if (Levels.Top().Type == EJson::Object)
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
void FTreeBuilder::Finish(const FOpenLevel& Level)
{
    if (Level.Type == EJson::Object)
    {
        std::vector<FPendingField>& Fields = PendingFields.GetStd();
        const auto First = Fields.begin() + Level.First;
        FJsonObject& Object = *Level.Object;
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
        Level.Elements->GetStd().assign(std::make_move_iterator(First),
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
