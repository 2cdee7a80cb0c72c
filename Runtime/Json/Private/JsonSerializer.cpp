#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"

#include "Runtime/Json/Private/JsonNewFields.h"
#include "Runtime/Json/Private/JsonNodeAllocator.h"
#include "Runtime/Json/Private/JsonNumberText.h"
#include "Runtime/Json/Private/JsonTextScanner.h"
#include "host/Core/Strings/StringConv.h"

#include <iterator>
#include <memory>
#include <vector>

using namespace JsonTextScanner;

namespace
{

bool HasFlag(FJsonSerializer::EFlags Flags, FJsonSerializer::EFlags Flag)
{
    return (static_cast<uint32>(Flags) & static_cast<uint32>(Flag)) != 0;
}

using FPendingField = TPair<FString, TSharedPtr<FJsonValue>>;
using FValueList = TArray<TSharedPtr<FJsonValue>>;
// The builder's own lists, which grow and shrink while the tree is read, keep their storage on the heap
// and out of the tree's arena.
using FPendingFields = std::vector<FPendingField>;
using FPendingElements = std::vector<TSharedPtr<FJsonValue>>;

// One open object or array while the document is read. Its container was made when it opened (and, but
// for the root, put into its parent at once, so the nodes of a container lie together); its members
// and elements wait on the builder's pending lists from First on, and go into the container in one
// step when it closes, so each container is allocated once at its final size.
struct FOpenLevel
{
    EJson Type;
    SIZE_T First;
    FJsonObject* Object;
    FValueList* Elements;
};

// Builds the tree of one document from the reader's events, or in one pass over a text in memory. The
// nodes come from one arena, and so do the tree's strings, arrays and maps while the builder makes them.
class FTreeBuilder : public JsonTextScanner::TScanner<FTreeBuilder>
{
public:
    explicit FTreeBuilder(bool bInNumbersAsText) : bNumbersAsText(bInNumbersAsText) {}

    bool Build(TJsonReader<TCHAR>& Reader, FJsonSerializer::StackState& OutStackState);

    // Builds the tree of a whole text in memory in one pass. Succeeds only for a document that reading
    // it step by step accepts, giving the same tree, and then fills OutReadToEnd; anything else (an
    // error among them) answers false, and the caller reads the text step by step instead.
    bool BuildFromText(const TCHAR* Begin, const TCHAR* End, FJsonSerializer::StackState& OutStackState,
                       FJsonReadToEnd& OutReadToEnd);

private:
    // A new node held by a shared pointer of the kind the tree stores, made from the standard pointer
    // so that no reference count is touched on the way.
    template <typename NodeType, typename HeldType = FJsonValue, typename... ArgTypes>
    TSharedPtr<HeldType> MakeNode(ArgTypes&&... Args)
    {
        return TSharedPtr<HeldType>(
            std::allocate_shared<NodeType>(TJsonNodeAllocator<NodeType>(), std::forward<ArgTypes>(Args)...));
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

    // The handler of the one-pass scan of a text in memory. A value goes into Member, the value of the
    // pending member whose name was just read, or as an element when Member is null.
    friend class JsonTextScanner::TScanner<FTreeBuilder>;
    // The reader's final position is made from the lines passed.
    static constexpr bool bCountsLines = true;
    static constexpr bool bStrictGrammar = false;
    bool InObject() const { return Levels.back().Type == EJson::Object; }
    bool BeginRoot(EJson Type)
    {
        OpenRoot(Type == EJson::Object ? EJsonEvent::ObjectStart : EJsonEvent::ArrayStart, FString());
        return true;
    }
    bool BeginObject()
    {
        OpenNamed(EJson::Object);
        return true;
    }
    bool BeginArray()
    {
        OpenNamed(EJson::Array);
        return true;
    }
    // The level is read where it lies, one field at a time: a copy of it was read in wide loads, which
    // cannot take the values from the narrower stores that made the level when a small container
    // closes soon after it opened, and waited for them to reach the cache.
    void EndContainer()
    {
        Finish(Levels.back());
        Levels.pop_back();
    }
    FOpenLevel PopLevel()
    {
        const FOpenLevel Level = Levels.back();
        Levels.pop_back();
        return Level;
    }
    const TCHAR* Name(const TCHAR* Start, const TCHAR* RunEnd, const TCHAR* End);
    const TCHAR* String(const TCHAR* Start, const TCHAR* RunEnd, const TCHAR* End);
    bool Number(const TCHAR* Start, const JsonNumberText::FScannedNumber& Number);
    bool Boolean(bool bValue)
    {
        bLastBool = bValue;
        AddNamed(MakeNode<FJsonValueBoolean>(bValue));
        return true;
    }
    bool Null()
    {
        AddNamed(MakeNode<FJsonValueNull>());
        return true;
    }
    // Puts a value into the innermost level: into Member, or as an element when Member is null.
    void AddNamed(TSharedPtr<FJsonValue>&& Value)
    {
        if (Member != nullptr)
        {
            *Member = std::move(Value);
            Member = nullptr;
        }
        else
        {
            PendingElements.push_back(std::move(Value));
        }
    }
    void OpenNamed(EJson Type);
    void FinishText(FJsonSerializer::StackState& OutStackState, FJsonReadToEnd& OutReadToEnd);

    const bool bNumbersAsText;
    FBlockArena Arena;
    const FJsonNodeScope NodeScope{Arena};
    FJsonSerializer::StackState Root;
    // The open levels, innermost last; values go into the last one.
    std::vector<FOpenLevel> Levels;
    FPendingFields PendingFields;
    FPendingElements PendingElements;

    // The one-pass reading: the value of the member being read, the end of the text, and the last
    // token of each kind that leaves a value in the reader.
    TSharedPtr<FJsonValue>* Member = nullptr;
    const TCHAR* LastTextStart = nullptr;
    const TCHAR* LastTextEnd = nullptr;
    bool bLastTextIsString = false;
    double LastNumber = 0.0;
    bool bLastBool = false;
};

bool FTreeBuilder::Build(TJsonReader<TCHAR>& Reader, FJsonSerializer::StackState& OutStackState)
{
    EJsonEvent Event = EJsonEvent::Error;
    while (Reader.ReadNextEvent(Event))
    {
        const FBlockArena::FContainerScope TreeStorage{Arena};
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

    if (Levels.empty() || !Reader.GetErrorMessage().IsEmpty())
    {
        return false;
    }
    // The reader ends only after the root has closed, which leaves the root as the one open level.
    const FBlockArena::FContainerScope TreeStorage{Arena};
    while (!Levels.empty())
    {
        Finish(PopLevel());
    }
    OutStackState = std::move(Root);
    return true;
}

void FTreeBuilder::Open(EJsonEvent Event, const FString& Identifier)
{
    if (Levels.empty())
    {
        OpenRoot(Event, Identifier);
        return;
    }
    if (Event == EJsonEvent::ObjectStart)
    {
        TSharedPtr<FJsonObject> Object = MakeNode<FJsonObject, FJsonObject>();
        FJsonObject* const Opened = Object.Get();
        AddValue(Identifier, MakeNode<FJsonValueObject>(std::move(Object)));
        Levels.push_back(FOpenLevel{EJson::Object, PendingFields.size(), Opened, nullptr});
    }
    else
    {
        TSharedPtr<FJsonValueArray> Array = MakeNode<FJsonValueArray, FJsonValueArray>();
        FValueList* const Opened = &Array->Value;
        AddValue(Identifier, std::move(Array));
        Levels.push_back(FOpenLevel{EJson::Array, PendingElements.size(), nullptr, Opened});
    }
}

void FTreeBuilder::OpenRoot(EJsonEvent Event, const FString& Identifier)
{
    Root.Identifier = Identifier;
    if (Event == EJsonEvent::ObjectStart)
    {
        Root.Type = EJson::Object;
        Root.Object = MakeNode<FJsonObject, FJsonObject>();
        Levels.push_back(FOpenLevel{EJson::Object, PendingFields.size(), Root.Object.Get(), nullptr});
    }
    else
    {
        Root.Type = EJson::Array;
        Levels.push_back(FOpenLevel{EJson::Array, PendingElements.size(), nullptr, &Root.Array});
    }
}

// The root stays as the current level when it closes.
void FTreeBuilder::Close()
{
    if (Levels.size() > 1)
    {
        Finish(PopLevel());
    }
}

void FTreeBuilder::AddValue(const FString& Identifier, TSharedPtr<FJsonValue>&& Value)
{
    if (Levels.back().Type == EJson::Object)
    {
        PendingFields.push_back(FPendingField{Identifier, std::move(Value)});
    }
    else
    {
        PendingElements.push_back(std::move(Value));
    }
}

void FTreeBuilder::AddScalar(EJsonEvent Event, const TJsonReader<TCHAR>& Reader)
{
    if (Levels.empty())
    {
        return;
    }
    // Array elements have no name, so the reader is only asked for one inside an object.
    if (Levels.back().Type == EJson::Object)
    {
        PendingFields.push_back(FPendingField{Reader.GetIdentifier(), MakeScalarValue(Event, Reader)});
    }
    else
    {
        PendingElements.push_back(MakeScalarValue(Event, Reader));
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
        const auto First = PendingFields.begin() + static_cast<std::ptrdiff_t>(Level.First);
        FJsonObject& Object = *Level.Object;
        // A name met before takes the object's own way of replacing a field.
        for (auto Field = JsonNewFields::AppendWhileNew(Object.Values, First, PendingFields.end());
             Field != PendingFields.end();
             Field = JsonNewFields::AppendWhileNew(Object.Values, Field + 1, PendingFields.end()))
        {
            Object.SetField(std::move(Field->Key), std::move(Field->Value));
        }
        PendingFields.erase(First, PendingFields.end());
    }
    else
    {
        const auto First = PendingElements.begin() + static_cast<std::ptrdiff_t>(Level.First);
        Level.Elements->GetStd().assign(std::make_move_iterator(First),
                                        std::make_move_iterator(PendingElements.end()));
        PendingElements.erase(First, PendingElements.end());
    }
}

bool FTreeBuilder::BuildFromText(const TCHAR* const Begin, const TCHAR* const End,
                                 FJsonSerializer::StackState& OutStackState, FJsonReadToEnd& OutReadToEnd)
{
    {
        const FBlockArena::FContainerScope TreeStorage{Arena};
        if (!Scan(Begin, End))
        {
            return false;
        }
    }
    FinishText(OutStackState, OutReadToEnd);
    return true;
}

// The name is made in a new pending member, whose value the value read next fills in.
const TCHAR* FTreeBuilder::Name(const TCHAR* const Start, const TCHAR* const RunEnd, const TCHAR* const End)
{
    FPendingField& Field = PendingFields.emplace_back(FirstRun(Start, RunEnd), nullptr);
    const TCHAR* const Cursor = DecodeRest(RunEnd, End, Field.Key.GetStd());
    if (Cursor == nullptr)
    {
        return nullptr;
    }
    StringConv::InlineCombineSurrogates(Field.Key);
    LastTextStart = Start;
    bLastTextIsString = true;
    Member = &Field.Value;
    return Cursor;
}

// The text is made in its node.
const TCHAR* FTreeBuilder::String(const TCHAR* const Start, const TCHAR* const RunEnd, const TCHAR* const End)
{
    TSharedPtr<FJsonValueString> Node =
        MakeNode<FJsonValueString, FJsonValueString>(Start, static_cast<int32>(RunEnd - Start));
    const TCHAR* const Cursor = DecodeRest(RunEnd, End, Node->Value.GetStd());
    if (Cursor == nullptr)
    {
        return nullptr;
    }
    StringConv::InlineCombineSurrogates(Node->Value);
    LastTextStart = Start;
    bLastTextIsString = true;
    AddNamed(std::move(Node));
    return Cursor;
}

// The reader converts the text also when the tree keeps it as text.
bool FTreeBuilder::Number(const TCHAR* const Start, const JsonNumberText::FScannedNumber& Number)
{
    LastTextStart = Start;
    LastTextEnd = Number.End;
    bLastTextIsString = false;
    LastNumber = NumberValue(Start, Number);
    if (bNumbersAsText)
    {
        AddNamed(MakeNode<FJsonValueNumberString>(FString(Start, static_cast<int32>(Number.End - Start))));
    }
    else
    {
        AddNamed(MakeNode<FJsonValueNumber>(LastNumber));
    }
    return true;
}

// The container is put into its parent at once.
void FTreeBuilder::OpenNamed(EJson Type)
{
    if (Type == EJson::Object)
    {
        TSharedPtr<FJsonObject> Object = MakeNode<FJsonObject, FJsonObject>();
        FJsonObject* const Opened = Object.Get();
        AddNamed(MakeNode<FJsonValueObject>(std::move(Object)));
        Levels.push_back(FOpenLevel{EJson::Object, PendingFields.size(), Opened, nullptr});
    }
    else
    {
        TSharedPtr<FJsonValueArray> Array = MakeNode<FJsonValueArray, FJsonValueArray>();
        FValueList* const Opened = &Array->Value;
        AddNamed(std::move(Array));
        Levels.push_back(FOpenLevel{EJson::Array, PendingElements.size(), nullptr, Opened});
    }
}

// The root has closed at the end of the text.
void FTreeBuilder::FinishText(FJsonSerializer::StackState& OutStackState, FJsonReadToEnd& OutReadToEnd)
{
    OutReadToEnd.LastToken = Root.Type == EJson::Object ? EJsonToken::CurlyClose : EJsonToken::SquareClose;
    OutReadToEnd.LineNumber = 1 + GetLineFeeds();
    OutReadToEnd.CharNumber = static_cast<uint32>(GetTextEnd() - GetLineStart());
    if (bLastTextIsString)
    {
        const TCHAR* const RunEnd = FindRunEnd(LastTextStart, GetTextEnd());
        OutReadToEnd.LastText = FString(FirstRun(LastTextStart, RunEnd));
        DecodeRest(RunEnd, GetTextEnd(), OutReadToEnd.LastText.GetStd());
        StringConv::InlineCombineSurrogates(OutReadToEnd.LastText);
    }
    else if (LastTextStart != nullptr)
    {
        OutReadToEnd.LastText = FString(LastTextStart, static_cast<int32>(LastTextEnd - LastTextStart));
    }
    OutReadToEnd.LastNumber = LastNumber;
    OutReadToEnd.bLastBool = bLastBool;
    OutStackState = std::move(Root);
}
} // namespace

bool FJsonSerializer::Deserialize(const TSharedRef<TJsonReader<TCHAR>>& Reader, StackState& OutStackState,
                                  EFlags Flags)
{
    const bool bNumbersAsText = HasFlag(Flags, EFlags::NumbersAsText);
    const TCHAR* Begin = nullptr;
    const TCHAR* End = nullptr;
    if (Reader->GetUnreadTextInMemory(Begin, End))
    {
        FTreeBuilder TextBuilder(bNumbersAsText);
        FJsonReadToEnd ReadToEnd;
        if (TextBuilder.BuildFromText(Begin, End, OutStackState, ReadToEnd))
        {
            Reader->MarkReadToEnd(std::move(ReadToEnd));
            return true;
        }
    }
    // Step by step: readers over other archives, and texts with an error, which the steps report.
    FTreeBuilder Builder(bNumbersAsText);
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
