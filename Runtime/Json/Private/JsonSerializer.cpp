#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"

#include "Runtime/Json/Private/JsonNewFields.h"
#include "Runtime/Json/Private/JsonNodeArena.h"
#include "Runtime/Json/Private/JsonNumberText.h"
#include "Runtime/Json/Private/JsonTextScan.h"
#include "host/Core/StringConv.h"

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

// Decodes the escape whose backslash lies just before Cursor. Answers the unit after it, or null for an
// escape that the reader refuses (cut off by the end of the text, an unknown letter, a bad hex digit).
const TCHAR* DecodeEscape(const TCHAR* Cursor, const TCHAR* const End, TCHAR& OutDecoded)
{
    if (Cursor == End)
    {
        return nullptr;
    }
    const TCHAR Letter = *Cursor++;
    if (Letter != u'u')
    {
        OutDecoded = JsonTextScan::SimpleEscapeValue(Letter);
        return OutDecoded == 0 ? nullptr : Cursor;
    }
    constexpr int32 HexDigits = 4;
    if (End - Cursor < HexDigits)
    {
        return nullptr;
    }
    uint32 CodeUnit = 0;
    for (int32 Index = 0; Index < HexDigits; ++Index)
    {
        const int32 DigitValue = JsonTextScan::HexDigitValue(Cursor[Index]);
        if (DigitValue < 0)
        {
            return nullptr;
        }
        CodeUnit = (CodeUnit << 4) | static_cast<uint32>(DigitValue);
    }
    OutDecoded = static_cast<TCHAR>(CodeUnit);
    return Cursor + HexDigits;
}

// The end of the first run of plain units of the string that starts at Cursor (after its opening
// quote): its closing quote or first backslash, or null when the text ends first.
const TCHAR* FindRunEnd(const TCHAR* Cursor, const TCHAR* const End)
{
    const TCHAR* const RunEnd = JsonTextScan::FindQuoteOrBackslash(Cursor, End);
    return RunEnd == End ? nullptr : RunEnd;
}

// Decodes the rest of a string from the backslash at RunEnd on, appending to Out.
const TCHAR* DecodeEscapedRest(const TCHAR* RunEnd, const TCHAR* const End, std::u16string& Out)
{
    while (*RunEnd == u'\\')
    {
        TCHAR Decoded;
        const TCHAR* const Cursor = DecodeEscape(RunEnd + 1, End, Decoded);
        if (Cursor == nullptr)
        {
            return nullptr;
        }
        Out.push_back(Decoded);
        RunEnd = FindRunEnd(Cursor, End);
        if (RunEnd == nullptr)
        {
            return nullptr;
        }
        Out.append(Cursor, RunEnd);
    }
    return RunEnd + 1;
}

// Decodes the rest of a string from the end of its first run of plain units on, appending to Out, which
// holds that run. Answers the unit after the closing quote, or null for a string that the reader refuses
// (cut off by the end of the text, or with a bad escape).
const TCHAR* DecodeRest(const TCHAR* RunEnd, const TCHAR* const End, std::u16string& Out)
{
    return *RunEnd == u'"' ? RunEnd + 1 : DecodeEscapedRest(RunEnd, End, Out);
}

// The first run of plain units, from Cursor to RunEnd, which a new string is made from.
std::u16string_view FirstRun(const TCHAR* Cursor, const TCHAR* RunEnd)
{
    return std::u16string_view(Cursor, static_cast<SIZE_T>(RunEnd - Cursor));
}

// The unit with bit 0x20 set, which puts an ASCII letter in lower case; only the two cases of a letter
// give that lower-case letter.
TCHAR ToLowerLetter(TCHAR Letter)
{
    return static_cast<TCHAR>(Letter | 0x20);
}

// The end of the word at Word when it is the lower-case Literal in any letter case and no ASCII letter
// follows it; otherwise null.
template <SIZE_T SizeWithNul>
const TCHAR* WholeWordEnd(const TCHAR* const Word, const TCHAR* const End,
                          const char16_t (&Literal)[SizeWithNul])
{
    constexpr SIZE_T Length = SizeWithNul - 1;
    if (static_cast<SIZE_T>(End - Word) < Length)
    {
        return nullptr;
    }
    for (SIZE_T Index = 0; Index < Length; ++Index)
    {
        if (ToLowerLetter(Word[Index]) != Literal[Index])
        {
            return nullptr;
        }
    }
    const TCHAR* const After = Word + Length;
    return After == End || !JsonTextScan::IsAsciiLetter(*After) ? After : nullptr;
}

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

// Builds the tree of one document from the reader's events, or in one pass over a text in memory. The
// nodes come from one arena.
class FTreeBuilder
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

    // The one-pass reading of a text in memory. Each step takes the cursor and answers the cursor after
    // what it read, or null for anything it does not take; the cursor stays out of the builder's
    // fields, so that it can live in a register. A value is read into Member, the value of the pending
    // member whose name was just read, or as an element when Member is null.
    const TCHAR* SkipWhitespace(const TCHAR* Cursor)
    {
        if (Cursor == TextEnd || !JsonTextScan::IsJsonWhitespace(*Cursor))
        {
            return Cursor;
        }
        // A lone space, as after the colon of a member, is passed at once.
        if (*Cursor == u' ' && Cursor + 1 != TextEnd && !JsonTextScan::IsJsonWhitespace(Cursor[1]))
        {
            return Cursor + 1;
        }
        return JsonTextScan::SkipWhitespaceUnits(Cursor, TextEnd, LineFeeds, LineStart);
    }
    const TCHAR* ReadMember(const TCHAR* Cursor);
    const TCHAR* ReadElement(const TCHAR* Cursor);
    const TCHAR* ReadValue(const TCHAR* Cursor, TSharedPtr<FJsonValue>* Member);
    const TCHAR* ReadStringValue(const TCHAR* Cursor, TSharedPtr<FJsonValue>* Member);
    const TCHAR* ReadNumberValue(const TCHAR* Cursor, TSharedPtr<FJsonValue>* Member);
    const TCHAR* ReadLiteralValue(const TCHAR* Cursor, TSharedPtr<FJsonValue>* Member);
    // Closes the innermost level with the bracket before Cursor, which must be its own.
    const TCHAR* CloseLevel(const TCHAR* Cursor);
    // Puts a value into the innermost level: into Member, or as an element when Member is null.
    void AddNamed(TSharedPtr<FJsonValue>* Member, TSharedPtr<FJsonValue>&& Value)
    {
        bAfterOpen = false;
        if (Member != nullptr)
        {
            *Member = std::move(Value);
        }
        else
        {
            PendingElements.Add(std::move(Value));
        }
    }
    void OpenNamed(EJson Type, TSharedPtr<FJsonValue>* Member);
    void FinishText(FJsonSerializer::StackState& OutStackState, FJsonReadToEnd& OutReadToEnd);

    const bool bNumbersAsText;
    FJsonNodeArena Arena;
    FJsonSerializer::StackState Root;
    // The open levels, innermost last; values go into the last one.
    TArray<FOpenLevel> Levels;
    TArray<FPendingField> PendingFields;
    FValueList PendingElements;

    // The one-pass reading: the end of the text, the lines passed and where the current one starts, and
    // the last token of each kind that leaves a value in the reader.
    const TCHAR* TextEnd = nullptr;
    uint32 LineFeeds = 0;
    const TCHAR* LineStart = nullptr;
    bool bAfterOpen = false;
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
        // A name met before takes the object's own way of replacing a field.
        for (auto Field = JsonNewFields::AppendWhileNew(Object.Values, First, Fields.end());
             Field != Fields.end();
             Field = JsonNewFields::AppendWhileNew(Object.Values, Field + 1, Fields.end()))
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

bool FTreeBuilder::BuildFromText(const TCHAR* const Begin, const TCHAR* const End,
                                 FJsonSerializer::StackState& OutStackState, FJsonReadToEnd& OutReadToEnd)
{
    TextEnd = End;
    LineStart = Begin;
    const TCHAR* Cursor = SkipWhitespace(Begin);
    if (Cursor == TextEnd || (*Cursor != u'{' && *Cursor != u'['))
    {
        return false;
    }
    OpenRoot(*Cursor == u'{' ? EJsonEvent::ObjectStart : EJsonEvent::ArrayStart, FString());
    ++Cursor;
    bAfterOpen = true;
    while (!Levels.IsEmpty())
    {
        Cursor = SkipWhitespace(Cursor);
        if (Cursor == TextEnd)
        {
            return false;
        }
        Cursor = Levels.Top().Type == EJson::Object ? ReadMember(Cursor) : ReadElement(Cursor);
        if (Cursor == nullptr)
        {
            return false;
        }
    }
    FinishText(OutStackState, OutReadToEnd);
    return true;
}

// After the opening brace: a member or the closing brace. After a member: a comma and the next member,
// or the closing brace. The cursor is on a unit that is no whitespace.
const TCHAR* FTreeBuilder::ReadMember(const TCHAR* Cursor)
{
    TCHAR Unit = *Cursor++;
    if (Unit == u'}')
    {
        return CloseLevel(Cursor);
    }
    if (!bAfterOpen)
    {
        if (Unit != u',')
        {
            return nullptr;
        }
        Cursor = SkipWhitespace(Cursor);
        if (Cursor == TextEnd)
        {
            return nullptr;
        }
        Unit = *Cursor++;
    }
    if (Unit != u'"')
    {
        return nullptr;
    }
    // The name is made in a new pending member, whose value the value read next fills in.
    const TCHAR* const RunEnd = FindRunEnd(Cursor, TextEnd);
    if (RunEnd == nullptr)
    {
        return nullptr;
    }
    FPendingField& Field = PendingFields.Emplace_GetRef(FirstRun(Cursor, RunEnd), nullptr);
    const TCHAR* const NameStart = Cursor;
    Cursor = DecodeRest(RunEnd, TextEnd, Field.Key.GetStd());
    if (Cursor == nullptr)
    {
        return nullptr;
    }
    StringConv::InlineCombineSurrogates(Field.Key);
    LastTextStart = NameStart;
    bLastTextIsString = true;
    Cursor = SkipWhitespace(Cursor);
    if (Cursor == TextEnd || *Cursor != u':')
    {
        return nullptr;
    }
    Cursor = SkipWhitespace(Cursor + 1);
    return Cursor == TextEnd ? nullptr : ReadValue(Cursor, &Field.Value);
}

// After the opening bracket: an element or the closing bracket. After an element: the closing bracket,
// or a comma and then the next element or the closing bracket (a trailing comma is allowed).
const TCHAR* FTreeBuilder::ReadElement(const TCHAR* Cursor)
{
    if (!bAfterOpen)
    {
        const TCHAR Unit = *Cursor++;
        if (Unit == u']')
        {
            return CloseLevel(Cursor);
        }
        if (Unit != u',')
        {
            return nullptr;
        }
        Cursor = SkipWhitespace(Cursor);
        if (Cursor == TextEnd)
        {
            return nullptr;
        }
    }
    if (*Cursor == u']')
    {
        return CloseLevel(Cursor + 1);
    }
    return ReadValue(Cursor, nullptr);
}

// The cursor is on the first unit of a value, which is no whitespace.
const TCHAR* FTreeBuilder::ReadValue(const TCHAR* Cursor, TSharedPtr<FJsonValue>* Member)
{
    switch (*Cursor)
    {
    case u'"':
        return ReadStringValue(Cursor + 1, Member);
    case u'{':
        OpenNamed(EJson::Object, Member);
        return Cursor + 1;
    case u'[':
        OpenNamed(EJson::Array, Member);
        return Cursor + 1;
    case u'-':
    case u'0':
    case u'1':
    case u'2':
    case u'3':
    case u'4':
    case u'5':
    case u'6':
    case u'7':
    case u'8':
    case u'9':
        return ReadNumberValue(Cursor, Member);
    case u't':
    case u'f':
    case u'n':
    case u'T':
    case u'F':
    case u'N':
        return ReadLiteralValue(Cursor, Member);
    default:
        return nullptr;
    }
}

// The cursor is after the opening quote.
const TCHAR* FTreeBuilder::ReadStringValue(const TCHAR* Cursor, TSharedPtr<FJsonValue>* Member)
{
    // The text is made in its node.
    const TCHAR* const RunEnd = FindRunEnd(Cursor, TextEnd);
    if (RunEnd == nullptr)
    {
        return nullptr;
    }
    TSharedPtr<FJsonValueString> Node =
        MakeNode<FJsonValueString, FJsonValueString>(FString(FirstRun(Cursor, RunEnd)));
    const TCHAR* const TextStart = Cursor;
    Cursor = DecodeRest(RunEnd, TextEnd, Node->Value.GetStd());
    if (Cursor == nullptr)
    {
        return nullptr;
    }
    StringConv::InlineCombineSurrogates(Node->Value);
    LastTextStart = TextStart;
    bLastTextIsString = true;
    AddNamed(Member, std::move(Node));
    return Cursor;
}

// The number is scanned and converted as the reader does it for a text in memory.
const TCHAR* FTreeBuilder::ReadNumberValue(const TCHAR* const NumberStart, TSharedPtr<FJsonValue>* Member)
{
    JsonNumberText::FScannedNumber Number;
    if (NumberStart + 1 == TextEnd || !JsonNumberText::ScanWellFormedNumber(NumberStart, TextEnd, Number))
    {
        return nullptr;
    }
    const int32 Length = static_cast<int32>(Number.End - NumberStart);
    LastTextStart = NumberStart;
    LastTextEnd = Number.End;
    bLastTextIsString = false;
    // The reader converts the text also when the tree keeps it as text.
    if (!JsonNumberText::TryExactConversion(Number, LastNumber))
    {
        LastNumber = JsonNumberText::ConvertNumberText(NumberStart, Length);
    }
    if (bNumbersAsText)
    {
        AddNamed(Member, MakeNode<FJsonValueNumberString>(FString(NumberStart, Length)));
    }
    else
    {
        AddNamed(Member, MakeNode<FJsonValueNumber>(LastNumber));
    }
    return Number.End;
}

// A word of ASCII letters that is true, false or null in any letter case. Its first letter tells which
// it must be.
const TCHAR* FTreeBuilder::ReadLiteralValue(const TCHAR* const WordStart, TSharedPtr<FJsonValue>* Member)
{
    const TCHAR First = ToLowerLetter(*WordStart);
    const TCHAR* const WordEnd = First == u'n'   ? WholeWordEnd(WordStart, TextEnd, u"null")
                                 : First == u't' ? WholeWordEnd(WordStart, TextEnd, u"true")
                                                 : WholeWordEnd(WordStart, TextEnd, u"false");
    if (WordEnd == nullptr)
    {
        return nullptr;
    }
    if (First == u'n')
    {
        AddNamed(Member, MakeNode<FJsonValueNull>());
    }
    else
    {
        bLastBool = First == u't';
        AddNamed(Member, MakeNode<FJsonValueBoolean>(bLastBool));
    }
    return WordEnd;
}

const TCHAR* FTreeBuilder::CloseLevel(const TCHAR* Cursor)
{
    const EJson Closed = Cursor[-1] == u'}' ? EJson::Object : EJson::Array;
    if (Levels.Top().Type != Closed)
    {
        return nullptr;
    }
    if (Levels.Num() > 1)
    {
        Finish(Levels.Pop());
        bAfterOpen = false;
        return Cursor;
    }
    // The root: only whitespace may follow it.
    Cursor = SkipWhitespace(Cursor);
    if (Cursor != TextEnd)
    {
        return nullptr;
    }
    Finish(Levels.Pop());
    return Cursor;
}

void FTreeBuilder::OpenNamed(EJson Type, TSharedPtr<FJsonValue>* Member)
{
    if (Type == EJson::Object)
    {
        TSharedPtr<FJsonObject> Object = MakeNode<FJsonObject, FJsonObject>();
        FJsonObject* const Opened = Object.Get();
        AddNamed(Member, MakeNode<FJsonValueObject>(std::move(Object)));
        Levels.Add(FOpenLevel{EJson::Object, PendingFields.Num(), Opened, nullptr});
    }
    else
    {
        TSharedPtr<FJsonValueArray> Array = MakeNode<FJsonValueArray, FJsonValueArray>(FValueList());
        FValueList* const Opened = &Array->Value;
        AddNamed(Member, std::move(Array));
        Levels.Add(FOpenLevel{EJson::Array, PendingElements.Num(), nullptr, Opened});
    }
    bAfterOpen = true;
}

// The root has closed at the end of the text.
void FTreeBuilder::FinishText(FJsonSerializer::StackState& OutStackState, FJsonReadToEnd& OutReadToEnd)
{
    OutReadToEnd.LastToken = Root.Type == EJson::Object ? EJsonToken::CurlyClose : EJsonToken::SquareClose;
    OutReadToEnd.LineNumber = 1 + LineFeeds;
    OutReadToEnd.CharNumber = static_cast<uint32>(TextEnd - LineStart);
    if (bLastTextIsString)
    {
        const TCHAR* const RunEnd = FindRunEnd(LastTextStart, TextEnd);
        OutReadToEnd.LastText = FString(FirstRun(LastTextStart, RunEnd));
        DecodeRest(RunEnd, TextEnd, OutReadToEnd.LastText.GetStd());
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
