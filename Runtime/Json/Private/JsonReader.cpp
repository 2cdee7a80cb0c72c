#include "Runtime/Json/Public/Serialization/JsonReader.h"

#include "host/Core/Assertion.h"
#include "host/Core/CString.h"
#include "host/Core/StringConv.h"

#include <array>
#include <charconv>
#include <cstring>
#include <system_error>

namespace
{

EJsonEvent EventForToken(EJsonToken Token)
{
    switch (Token)
    {
    case EJsonToken::CurlyOpen:
        return EJsonEvent::ObjectStart;
    case EJsonToken::CurlyClose:
        return EJsonEvent::ObjectEnd;
    case EJsonToken::SquareOpen:
        return EJsonEvent::ArrayStart;
    case EJsonToken::SquareClose:
        return EJsonEvent::ArrayEnd;
    case EJsonToken::String:
        return EJsonEvent::String;
    case EJsonToken::Number:
        return EJsonEvent::Number;
    case EJsonToken::True:
    case EJsonToken::False:
        return EJsonEvent::Boolean;
    case EJsonToken::Null:
        return EJsonEvent::Null;
    default:
        return EJsonEvent::Error;
    }
}

bool IsJsonWhitespace(TCHAR Unit)
{
    return Unit == u' ' || Unit == u'\t' || Unit == u'\n' || Unit == u'\r';
}

bool IsDigit(TCHAR Unit)
{
    return Unit >= u'0' && Unit <= u'9';
}

bool IsAsciiLetter(TCHAR Unit)
{
    return (Unit >= u'a' && Unit <= u'z') || (Unit >= u'A' && Unit <= u'Z');
}

// The number grammar of JSON as a state machine over one unit at a time.
enum class ENumberState : uint8
{
    Start,
    AfterMinus,
    AfterLeadingZero,
    IntegerDigits,
    AfterPoint,
    AfterExponentLetter,
    FractionDigits,
    AfterExponentSign,
    ExponentDigits,
    Bad,
};

// The units that move the number machine, by the role they play.
enum ENumberUnitClass : uint8
{
    Zero,
    NonZeroDigit,
    Minus,
    Plus,
    Point,
    ExponentLetter,
    NumClasses,
};

// The class of each ASCII unit that can be part of a number; NumClasses marks the others.
constexpr std::array<uint8, 128> NumberUnitClasses = []
{
    std::array<uint8, 128> Classes{};
    Classes.fill(NumClasses);
    Classes[u'0'] = Zero;
    for (TCHAR Digit = u'1'; Digit <= u'9'; ++Digit)
    {
        Classes[Digit] = NonZeroDigit;
    }
    Classes[u'-'] = Minus;
    Classes[u'+'] = Plus;
    Classes[u'.'] = Point;
    Classes[u'e'] = ExponentLetter;
    Classes[u'E'] = ExponentLetter;
    return Classes;
}();

ENumberUnitClass ClassifyNumberUnit(TCHAR Unit)
{
    return static_cast<ENumberUnitClass>(NumberUnitClasses[Unit]);
}

// The transitions of the number machine: one row per state, one column per unit class.
constexpr ENumberState NumberTransitions[static_cast<int32>(ENumberState::Bad) + 1][NumClasses] = {
    // Start
    {ENumberState::AfterLeadingZero, ENumberState::IntegerDigits, ENumberState::AfterMinus, ENumberState::Bad,
     ENumberState::Bad, ENumberState::Bad},
    // AfterMinus
    {ENumberState::AfterLeadingZero, ENumberState::IntegerDigits, ENumberState::Bad, ENumberState::Bad,
     ENumberState::Bad, ENumberState::Bad},
    // AfterLeadingZero
    {ENumberState::Bad, ENumberState::Bad, ENumberState::Bad, ENumberState::Bad, ENumberState::AfterPoint,
     ENumberState::AfterExponentLetter},
    // IntegerDigits
    {ENumberState::IntegerDigits, ENumberState::IntegerDigits, ENumberState::Bad, ENumberState::Bad,
     ENumberState::AfterPoint, ENumberState::AfterExponentLetter},
    // AfterPoint
    {ENumberState::FractionDigits, ENumberState::FractionDigits, ENumberState::Bad, ENumberState::Bad,
     ENumberState::Bad, ENumberState::Bad},
    // AfterExponentLetter
    {ENumberState::ExponentDigits, ENumberState::ExponentDigits, ENumberState::AfterExponentSign,
     ENumberState::AfterExponentSign, ENumberState::Bad, ENumberState::Bad},
    // FractionDigits
    {ENumberState::FractionDigits, ENumberState::FractionDigits, ENumberState::Bad, ENumberState::Bad,
     ENumberState::Bad, ENumberState::AfterExponentLetter},
    // AfterExponentSign
    {ENumberState::ExponentDigits, ENumberState::ExponentDigits, ENumberState::Bad, ENumberState::Bad,
     ENumberState::Bad, ENumberState::Bad},
    // ExponentDigits
    {ENumberState::ExponentDigits, ENumberState::ExponentDigits, ENumberState::Bad, ENumberState::Bad,
     ENumberState::Bad, ENumberState::Bad},
    // Bad
    {ENumberState::Bad, ENumberState::Bad, ENumberState::Bad, ENumberState::Bad, ENumberState::Bad,
     ENumberState::Bad},
};

bool IsNumberUnit(TCHAR Unit)
{
    return Unit < 128 && NumberUnitClasses[Unit] != NumClasses;
}

// The next state for a unit that IsNumberUnit accepts.
ENumberState NextNumberState(ENumberState State, TCHAR Unit)
{
    return NumberTransitions[static_cast<int32>(State)][ClassifyNumberUnit(Unit)];
}

bool IsCompleteNumber(ENumberState State)
{
    return State == ENumberState::AfterLeadingZero || State == ENumberState::IntegerDigits ||
           State == ENumberState::FractionDigits || State == ENumberState::ExponentDigits;
}

// The value of a hexadecimal digit, or -1.
int32 HexDigitValue(TCHAR Unit)
{
    if (IsDigit(Unit))
    {
        return Unit - u'0';
    }
    if (Unit >= u'a' && Unit <= u'f')
    {
        return Unit - u'a' + 10;
    }
    if (Unit >= u'A' && Unit <= u'F')
    {
        return Unit - u'A' + 10;
    }
    return -1;
}

TCHAR SimpleEscapeValue(TCHAR Unit)
{
    switch (Unit)
    {
    case u'"':
    case u'/':
    case u'\\':
        return Unit;
    case u'b':
        return 8;
    case u'f':
        return 12;
    case u'n':
        return 10;
    case u'r':
        return 13;
    case u't':
        return 9;
    default:
        return 0;
    }
}

// Case-insensitive comparison of a collected word with a literal given in lower case.
bool IsLiteral(const TCHAR* Word, int32 Length, const char* Literal)
{
    const int32 LiteralLength = static_cast<int32>(std::strlen(Literal));
    if (Length != LiteralLength)
    {
        return false;
    }
    for (int32 Index = 0; Index < Length; ++Index)
    {
        if (ToUpperAscii(Word[Index]) != ToUpperAscii(static_cast<TCHAR>(Literal[Index])))
        {
            return false;
        }
    }
    return true;
}

// The host's string-to-double conversion of a number text that the number grammar accepted. Such texts
// are converted on the stack with std::from_chars, which rounds the same way; values out of the double
// range (and texts too long for the stack) go to the host's conversion itself.
double ConvertNumberText(const FString& Text)
{
    constexpr int32 MaxStackLength = 64;
    const int32 Length = Text.Len();
    if (Length <= MaxStackLength)
    {
        char Narrow[MaxStackLength];
        for (int32 Index = 0; Index < Length; ++Index)
        {
            Narrow[Index] = static_cast<char>(Text[Index]);
        }
        double Value = 0.0;
        const std::from_chars_result Result = std::from_chars(Narrow, Narrow + Length, Value);
        if (Result.ec == std::errc() && Result.ptr == Narrow + Length)
        {
            return Value;
        }
    }
    return FCString::Atod(*Text);
}

} // namespace

template <class CharType>
bool TJsonReader<CharType>::ReadNextEvent(EJsonEvent& Event)
{
    if (!ErrorMessage.IsEmpty())
    {
        Event = EJsonEvent::Error;
        return false;
    }
    if (Stream == nullptr)
    {
        SetErrorMessage(TEXT("Null Stream"));
        Event = EJsonEvent::Error;
        return true;
    }
    LoadBufferCursor();
    const bool bResult = ReadStep(Event);
    StoreBufferCursor();
    return bResult;
}

template <class CharType>
bool TJsonReader<CharType>::ReadStep(EJsonEvent& Event)
{
    const bool bAtEnd = IsStreamAtEnd();
    if (bAtEnd && bRootFinished)
    {
        return false;
    }
    if (bAtEnd || bRootFinished)
    {
        SetErrorMessage(bAtEnd ? TEXT("Improperly formatted.") : TEXT("Unexpected additional input found."));
        Event = EJsonEvent::Error;
        return true;
    }

    Identifier.GetStd().clear();

    bool bReadWasSuccess;
    if (OpenScopes.IsEmpty())
    {
        bReadWasSuccess = ReadRoot();
    }
    else
    {
        bReadWasSuccess = OpenScopes.Top() == EJson::Object ? ReadObjectMember() : ReadArrayElement();
    }

    Event = EventForToken(CurrentToken);
    bRootFinished = OpenScopes.IsEmpty();

    if (bReadWasSuccess && Event != EJsonEvent::Error)
    {
        // Whitespace after the root is consumed at once, so that the next step sees the end.
        if (bRootFinished && !IsStreamAtEnd())
        {
            return SkipWhitespace();
        }
        return true;
    }

    Event = EJsonEvent::Error;
    if (ErrorMessage.IsEmpty())
    {
        SetErrorMessage(TEXT("Unknown Error Occurred"));
    }
    return true;
}

template <class CharType>
const FString& TJsonReader<CharType>::GetStringValue() const
{
    check(CurrentToken == EJsonToken::String);
    return StringValue;
}

template <class CharType>
double TJsonReader<CharType>::GetNumberValue() const
{
    check(CurrentToken == EJsonToken::Number);
    return NumberValue;
}

template <class CharType>
const FString& TJsonReader<CharType>::GetNumberText() const
{
    check(CurrentToken == EJsonToken::Number);
    return StringValue;
}

template <class CharType>
bool TJsonReader<CharType>::GetBoolValue() const
{
    check((CurrentToken == EJsonToken::True) || (CurrentToken == EJsonToken::False));
    return BoolValue;
}

template <class CharType>
bool TJsonReader<CharType>::ReadRoot()
{
    if (!SkipWhitespace())
    {
        return false;
    }
    CurrentToken = EJsonToken::None;
    if (!ReadToken())
    {
        return false;
    }
    if (CurrentToken != EJsonToken::CurlyOpen && CurrentToken != EJsonToken::SquareOpen)
    {
        SetErrorMessage(TEXT("Open Curly or Square Brace token expected, but not found."));
        return false;
    }
    return true;
}

template <class CharType>
bool TJsonReader<CharType>::ReadObjectMember()
{
    const EJsonToken PreviousToken = CurrentToken;
    CurrentToken = EJsonToken::None;
    if (!ReadToken())
    {
        return false;
    }
    if (CurrentToken == EJsonToken::CurlyClose)
    {
        return true;
    }
    if (PreviousToken != EJsonToken::CurlyOpen)
    {
        if (CurrentToken != EJsonToken::Comma)
        {
            SetErrorMessage(TEXT("Comma token expected, but not found."));
            return false;
        }
        CurrentToken = EJsonToken::None;
        if (!ReadToken())
        {
            return false;
        }
    }
    if (CurrentToken != EJsonToken::String)
    {
        SetErrorMessage(TEXT("String token expected, but not found."));
        return false;
    }

    Identifier = StringValue;
    CurrentToken = EJsonToken::None;
    if (!ReadToken())
    {
        return false;
    }
    if (CurrentToken != EJsonToken::Colon)
    {
        SetErrorMessage(TEXT("Colon token expected, but not found."));
        return false;
    }
    CurrentToken = EJsonToken::None;
    return ReadToken();
}

template <class CharType>
bool TJsonReader<CharType>::ReadArrayElement()
{
    const EJsonToken PreviousToken = CurrentToken;
    CurrentToken = EJsonToken::None;
    if (!ReadToken())
    {
        return false;
    }
    if (CurrentToken == EJsonToken::SquareClose || PreviousToken == EJsonToken::SquareOpen)
    {
        return true;
    }
    if (CurrentToken != EJsonToken::Comma)
    {
        SetErrorMessage(TEXT("Comma token expected, but not found."));
        return false;
    }
    CurrentToken = EJsonToken::None;
    return ReadToken();
}

template <class CharType>
bool TJsonReader<CharType>::ReadToken()
{
    if (IsStreamAtEnd())
    {
        SetErrorMessage(TEXT("Invalid Json Token."));
        return false;
    }

    TCHAR Unit;
    while (true)
    {
        if (!ReadCodeUnit(Unit))
        {
            SetErrorMessage(TEXT("Stream I/O Error"));
            return false;
        }
        ++CharNumber;
        if (Unit == u'\n')
        {
            ++LineNumber;
            CharNumber = 0;
        }
        if (!IsJsonWhitespace(Unit))
        {
            break;
        }
        if (IsStreamAtEnd())
        {
            SetErrorMessage(TEXT("Invalid Json Token."));
            return false;
        }
    }

    if (IsNumberUnit(Unit))
    {
        if (!ReadNumberToken(Unit))
        {
            return false;
        }
        CurrentToken = EJsonToken::Number;
        return true;
    }

    switch (Unit)
    {
    case u'"':
        if (!ReadStringToken())
        {
            return false;
        }
        CurrentToken = EJsonToken::String;
        return true;
    case u',':
        CurrentToken = EJsonToken::Comma;
        return true;
    case u':':
        CurrentToken = EJsonToken::Colon;
        return true;
    case u'{':
        CurrentToken = EJsonToken::CurlyOpen;
        OpenScopes.Push(EJson::Object);
        return true;
    case u'[':
        CurrentToken = EJsonToken::SquareOpen;
        OpenScopes.Push(EJson::Array);
        return true;
    case u'}':
    case u']':
        // The kind of the closed scope is not compared with the bracket: a mismatch shows one level
        // up, where a comma is then demanded.
        CurrentToken = Unit == u'}' ? EJsonToken::CurlyClose : EJsonToken::SquareClose;
        if (OpenScopes.IsEmpty())
        {
            SetErrorMessage(TEXT("Unknown state reached while parsing Json token."));
            return false;
        }
        OpenScopes.Pop();
        return true;
    case u'T':
    case u'F':
    case u'N':
    case u't':
    case u'f':
    case u'n':
        return ReadLiteralToken(Unit);
    default:
        SetErrorMessage(TEXT("Invalid Json Token."));
        return false;
    }
}

template <class CharType>
bool TJsonReader<CharType>::ReadLiteralToken(TCHAR FirstUnit)
{
    // Only the first letters matter for the comparison; the rest are counted for the position.
    constexpr int32 MaxKeptLetters = 6;
    TCHAR Word[MaxKeptLetters] = {FirstUnit};
    int32 WordLength = 1;
    while (!IsStreamAtEnd())
    {
        TCHAR Unit;
        if (!ReadCodeUnit(Unit))
        {
            SetErrorMessage(TEXT("Stream I/O Error"));
            return false;
        }
        if (!IsAsciiLetter(Unit))
        {
            PutBackCodeUnit();
            break;
        }
        ++CharNumber;
        if (WordLength < MaxKeptLetters)
        {
            Word[WordLength] = Unit;
        }
        ++WordLength;
    }

    if (IsLiteral(Word, WordLength, "false"))
    {
        CurrentToken = EJsonToken::False;
        BoolValue = false;
        return true;
    }
    if (IsLiteral(Word, WordLength, "true"))
    {
        CurrentToken = EJsonToken::True;
        BoolValue = true;
        return true;
    }
    if (IsLiteral(Word, WordLength, "null"))
    {
        CurrentToken = EJsonToken::Null;
        return true;
    }
    SetErrorMessage(TEXT("Invalid Json Token. Check that your member names have quotes around them!"));
    return false;
}

template <class CharType>
bool TJsonReader<CharType>::ReadNumberToken(TCHAR FirstUnit)
{
    if (IsStreamAtEnd())
    {
        SetErrorMessage(TEXT("Number Token Abruptly Ended."));
        return false;
    }
    const bool bRead = BufferStream ? ReadNumberRunFromBuffer(FirstUnit) : ReadNumberUnitByUnit(FirstUnit);
    if (bRead)
    {
        NumberValue = ConvertNumberText(StringValue);
    }
    return bRead;
}

// The number's text is collected in StringValue, where a number's text is kept.
template <class CharType>
bool TJsonReader<CharType>::ReadNumberUnitByUnit(TCHAR FirstUnit)
{
    std::u16string& Text = StringValue.GetStd();
    Text.clear();
    ENumberState State = ENumberState::Start;
    TCHAR Unit = FirstUnit;
    while (true)
    {
        if (!IsNumberUnit(Unit))
        {
            PutBackCodeUnit();
            --CharNumber;
            if (!IsCompleteNumber(State))
            {
                SetErrorMessage(TEXT("Poorly formed Json Number Token."));
                return false;
            }
            return true;
        }
        State = NextNumberState(State, Unit);
        if (State == ENumberState::Bad)
        {
            SetErrorMessage(TEXT("Poorly formed Json Number Token."));
            return false;
        }
        Text.push_back(Unit);
        if (IsStreamAtEnd())
        {
            SetErrorMessage(TEXT("Number Token Abruptly Ended."));
            return false;
        }
        if (!ReadCodeUnit(Unit))
        {
            SetErrorMessage(TEXT("Stream I/O Error"));
            return false;
        }
        ++CharNumber;
    }
}

// The same reading over the buffer, with the run of number units copied at once. Positions and errors
// come out as with single reads.
template <class CharType>
bool TJsonReader<CharType>::ReadNumberRunFromBuffer(TCHAR FirstUnit)
{
    // One pass: each unit of the run moves the machine; a bad move ends the run after that unit.
    const TCHAR* const RunStart = BufferCursor;
    const TCHAR* RunEnd = RunStart;
    ENumberState State = NextNumberState(ENumberState::Start, FirstUnit);
    while (State != ENumberState::Bad && RunEnd < BufferEnd && IsNumberUnit(*RunEnd))
    {
        State = NextNumberState(State, *RunEnd);
        ++RunEnd;
    }
    CharNumber += static_cast<uint32>(RunEnd - RunStart);
    BufferCursor = RunEnd;
    if (State == ENumberState::Bad)
    {
        SetErrorMessage(TEXT("Poorly formed Json Number Token."));
        return false;
    }
    if (RunEnd == BufferEnd)
    {
        SetErrorMessage(TEXT("Number Token Abruptly Ended."));
        return false;
    }
    if (!IsCompleteNumber(State))
    {
        SetErrorMessage(TEXT("Poorly formed Json Number Token."));
        return false;
    }
    std::u16string& Text = StringValue.GetStd();
    Text.assign(1, FirstUnit);
    Text.append(RunStart, static_cast<SIZE_T>(RunEnd - RunStart));
    return true;
}

template <class CharType>
bool TJsonReader<CharType>::ReadStringToken()
{
    if (IsStreamAtEnd())
    {
        SetErrorMessage(TEXT("String Token Abruptly Ended."));
        return false;
    }

    // The text is collected in StringValue directly; it is only read once the token is complete.
    StringValue.GetStd().clear();
    while (true)
    {
        if (BufferStream && ReadPlainRunFromBuffer())
        {
            if (IsStreamAtEnd())
            {
                SetErrorMessage(TEXT("String Token Abruptly Ended."));
                return false;
            }
        }

        TCHAR Unit;
        if (!ReadCodeUnit(Unit))
        {
            SetErrorMessage(TEXT("Stream I/O Error"));
            return false;
        }
        ++CharNumber;

        if (Unit == u'"')
        {
            StringConv::InlineCombineSurrogates(StringValue);
            return true;
        }
        if (Unit == u'\\')
        {
            if (!ReadEscapeSequence())
            {
                return false;
            }
        }
        else
        {
            StringValue.AppendChar(Unit);
        }

        if (IsStreamAtEnd())
        {
            SetErrorMessage(TEXT("String Token Abruptly Ended."));
            return false;
        }
    }
}

// Appends the units up to the next quote or backslash (or the end) straight from the buffer, counting
// them like single reads. Answers whether any unit was taken.
template <class CharType>
bool TJsonReader<CharType>::ReadPlainRunFromBuffer()
{
    const TCHAR* RunEnd = BufferCursor;
    while (RunEnd < BufferEnd && *RunEnd != u'"' && *RunEnd != u'\\')
    {
        ++RunEnd;
    }
    const SIZE_T RunLength = static_cast<SIZE_T>(RunEnd - BufferCursor);
    if (RunLength == 0)
    {
        return false;
    }
    StringValue.GetStd().append(BufferCursor, RunLength);
    CharNumber += static_cast<uint32>(RunLength);
    BufferCursor = RunEnd;
    return true;
}

// After a backslash: one escape, appended decoded to StringValue.
template <class CharType>
bool TJsonReader<CharType>::ReadEscapeSequence()
{
    if (IsStreamAtEnd())
    {
        SetErrorMessage(TEXT("String Token Abruptly Ended."));
        return false;
    }
    TCHAR Unit;
    if (!ReadCodeUnit(Unit))
    {
        SetErrorMessage(TEXT("Stream I/O Error"));
        return false;
    }
    ++CharNumber;

    if (Unit != u'u')
    {
        const TCHAR Decoded = SimpleEscapeValue(Unit);
        if (Decoded == 0)
        {
            SetErrorMessage(TEXT("Bad Json escaped char."));
            return false;
        }
        StringValue.AppendChar(Decoded);
        return true;
    }

    uint32 CodeUnit = 0;
    for (int32 DigitIndex = 0; DigitIndex < 4; ++DigitIndex)
    {
        if (IsStreamAtEnd())
        {
            SetErrorMessage(TEXT("String Token Abruptly Ended."));
            return false;
        }
        TCHAR Digit;
        if (!ReadCodeUnit(Digit))
        {
            SetErrorMessage(TEXT("Stream I/O Error"));
            return false;
        }
        ++CharNumber;
        const int32 DigitValue = HexDigitValue(Digit);
        if (DigitValue < 0)
        {
            SetErrorMessage(TEXT("Invalid Hexadecimal digit parsed."));
            return false;
        }
        CodeUnit = (CodeUnit << 4) | static_cast<uint32>(DigitValue);
    }
    StringValue.AppendChar(static_cast<TCHAR>(CodeUnit));
    return true;
}

template <class CharType>
bool TJsonReader<CharType>::SkipWhitespace()
{
    if (IsStreamAtEnd())
    {
        return true;
    }
    while (true)
    {
        TCHAR Unit;
        if (!ReadCodeUnit(Unit))
        {
            SetErrorMessage(TEXT("Stream I/O Error"));
            return false;
        }
        ++CharNumber;
        if (Unit == u'\n')
        {
            ++LineNumber;
            CharNumber = 0;
        }
        if (!IsJsonWhitespace(Unit))
        {
            PutBackCodeUnit();
            --CharNumber;
            return true;
        }
        if (IsStreamAtEnd())
        {
            return true;
        }
    }
}

template <class CharType>
void TJsonReader<CharType>::SetErrorMessage(const TCHAR* Message)
{
    ErrorMessage = FString(Message) + FString::Printf(TEXT(" Line: %u Ch: %u"), LineNumber, CharNumber);
}

template <class CharType>
void TJsonReader<CharType>::LoadBufferCursor()
{
    if (BufferStream)
    {
        BufferUnits = reinterpret_cast<const TCHAR*>(BufferStream->GetBufferData());
        BufferCursor = BufferUnits + BufferStream->Tell() / static_cast<int64>(sizeof(TCHAR));
        BufferEnd = BufferUnits + BufferStream->TotalSize() / static_cast<int64>(sizeof(TCHAR));
    }
}

template <class CharType>
void TJsonReader<CharType>::StoreBufferCursor()
{
    if (BufferStream)
    {
        BufferStream->Seek((BufferCursor - BufferUnits) * static_cast<int64>(sizeof(TCHAR)));
    }
}

template <class CharType>
inline bool TJsonReader<CharType>::IsStreamAtEnd()
{
    return BufferStream ? BufferCursor >= BufferEnd : Stream->AtEnd();
}

// Reads one unit; false when the archive's error flag is set afterwards. Every caller has tested for
// the end first, so the buffer cursor never passes it.
template <class CharType>
inline bool TJsonReader<CharType>::ReadCodeUnit(TCHAR& Unit)
{
    if (BufferStream)
    {
        Unit = *BufferCursor++;
        return true;
    }
    Stream->Serialize(&Unit, sizeof(TCHAR));
    return !Stream->IsError();
}

template <class CharType>
inline void TJsonReader<CharType>::PutBackCodeUnit()
{
    if (BufferStream)
    {
        --BufferCursor;
    }
    else
    {
        Stream->Seek(Stream->Tell() - static_cast<int64>(sizeof(TCHAR)));
    }
}

template class TJsonReader<TCHAR>;
