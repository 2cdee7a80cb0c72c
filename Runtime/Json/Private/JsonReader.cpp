/*
 * Reads JSON text as a series of events, one per call of ReadNextEvent, without building a tree. A
 * call wraps the text in a unit source, and ReadStep then picks the rule for the root, an object
 * member or an array element from the innermost open scope. The rule reads tokens through
 * ReadToken, which leaves its result in CurrentToken and the value fields. CurrentToken is kept
 * between calls and tells the next one whether a comma is due. A non-empty ErrorMessage ends the
 * reading. A caller that parses a whole buffer itself takes it with GetUnreadTextInMemory and
 * hands back the final state through MarkReadToEnd.
 */
#include "Runtime/Json/Public/Serialization/JsonReader.h"

#include "Runtime/Json/Private/JsonNumberText.h"
#include "Runtime/Json/Private/JsonTextScan.h"
#include "host/Core/Diagnostics/Assertion.h"
#include "host/Core/Strings/StringConv.h"

using namespace JsonNumberText;
using namespace JsonTextScan;

namespace
{

// Comma, Colon and None have no event and map to Error, which is how ReadStep notices a separator
// standing where a value belongs.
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

} // namespace

// The two ways a reader takes code units. The grammar below is written once over either, one unit at a
// time.
namespace JsonReaderUnits
{

// The string reader's text: units taken through a cursor over its buffer, without a call per unit.
struct FMemoryUnits
{
    bool AtEnd() const { return Cursor >= End; }
    // Every caller has tested for the end first.
    bool Read(TCHAR& Unit)
    {
        // Advances without a bounds test, so a call at End would read outside the buffer.
        Unit = *Cursor++;
        return true;
    }
    void PutBack() { --Cursor; }

    const TCHAR* Cursor;
    const TCHAR* End;
};

// Any other archive: one call per unit; a read fails when it sets the archive's error flag.
struct FArchiveUnits
{
    bool AtEnd() const { return Stream->AtEnd(); }
    bool Read(TCHAR& Unit)
    {
        Stream->Serialize(&Unit, sizeof(TCHAR));
        return !Stream->IsError();
    }
    // Stepping back is a seek by one unit in bytes, so the archive has to support seeking to an
    // earlier position.
    void PutBack() { Stream->Seek(Stream->Tell() - static_cast<int64>(sizeof(TCHAR))); }

    FArchive* Stream;
};

} // namespace JsonReaderUnits

using namespace JsonReaderUnits;

template <class CharType>
bool TJsonReader<CharType>::ReadNextEvent(EJsonEvent& Event)
{
    // An error is handed out once as an Error event with a true result; the calls after it end
    // here with false, so a loop on the result stops.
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
    // The archive keeps its own position, so this path has nothing to write back after the step.
    if (BufferStream == nullptr)
    {
        FArchiveUnits Units{Stream};
        return ReadStep(Units, Event);
    }
    // The buffer reader's position is brought up to date at the end of every step.
    const TCHAR* const BufferStart = reinterpret_cast<const TCHAR*>(BufferStream->GetBufferData());
    constexpr int64 UnitSize = static_cast<int64>(sizeof(TCHAR));
    // Tell and TotalSize count bytes while the cursor counts units: with a two-byte TCHAR, a Tell
    // of 6 starts the cursor at unit 3.
    FMemoryUnits Units{BufferStart + BufferStream->Tell() / UnitSize,
                       BufferStart + BufferStream->TotalSize() / UnitSize};
    const bool bResult = ReadStep(Units, Event);
    // Runs after failed steps too; without it the next call would read the same units again.
    BufferStream->Seek((Units.Cursor - BufferStart) * UnitSize);
    return bResult;
}

// Offers the whole buffer only while no step has consumed anything. The pointers lead into the
// reader's own buffer and the reader is not advanced, so a caller whose attempt fails can still
// read event by event from the start.
template <class CharType>
bool TJsonReader<CharType>::GetUnreadTextInMemory(const TCHAR*& OutBegin, const TCHAR*& OutEnd) const
{
    const bool bUnread = BufferStream != nullptr && ErrorMessage.IsEmpty() &&
                         CurrentToken == EJsonToken::None && OpenScopes.IsEmpty() && !bRootFinished &&
                         BufferStream->Tell() == 0;
    if (!bUnread)
    {
        return false;
    }
    constexpr int64 UnitSize = static_cast<int64>(sizeof(TCHAR));
    OutBegin = reinterpret_cast<const TCHAR*>(BufferStream->GetBufferData());
    OutEnd = OutBegin + BufferStream->TotalSize() / UnitSize;
    return true;
}

// Puts the reader into the state that reading each event would have left. Call it only after
// GetUnreadTextInMemory returned true: BufferStream is used without a null test, and OpenScopes is
// taken to be empty already.
template <class CharType>
void TJsonReader<CharType>::MarkReadToEnd(FJsonReadToEnd&& State)
{
    CurrentToken = State.LastToken;
    // The last event of a document closes the root, and a closing bracket carries no name.
    Identifier.GetStd().clear();
    StringValue = std::move(State.LastText);
    NumberValue = State.LastNumber;
    BoolValue = State.bLastBool;
    LineNumber = State.LineNumber;
    CharNumber = State.CharNumber;
    // The flag and the seek belong together. ReadStep ends quietly only when both hold; the flag
    // alone would give an error about additional input, the seek alone one about improper format.
    bRootFinished = true;
    BufferStream->Seek(BufferStream->TotalSize());
}

// Performs one step and stores its event. A false result means that no event is to be handled: the
// text is finished, or the stream failed in the whitespace after the root.
template <class CharType>
template <class UnitsType>
bool TJsonReader<CharType>::ReadStep(UnitsType& Units, EJsonEvent& Event)
{
    const bool bAtEnd = Units.AtEnd();
    if (bAtEnd && bRootFinished)
    {
        return false;
    }
    // Exactly one of the two holds here. Text that ends before the root has closed, empty text
    // included, is improperly formatted; text left after the root is additional input.
    if (bAtEnd || bRootFinished)
    {
        SetErrorMessage(bAtEnd ? TEXT("Improperly formatted.") : TEXT("Unexpected additional input found."));
        Event = EJsonEvent::Error;
        return true;
    }

    // Cleared at each step, so that array elements and closing brackets do not show the name of an
    // earlier member.
    Identifier.GetStd().clear();

    bool bReadWasSuccess;
    // A finished root was dealt with above, so an empty stack means that the root has not been
    // opened yet.
    if (OpenScopes.IsEmpty())
    {
        bReadWasSuccess = ReadRoot(Units);
    }
    else
    {
        bReadWasSuccess =
            OpenScopes.Top() == EJson::Object ? ReadObjectMember(Units) : ReadArrayElement(Units);
    }

    Event = EventForToken(CurrentToken);
    // This also becomes true when the root fails to open, but ErrorMessage is then set and stops
    // later calls first.
    bRootFinished = OpenScopes.IsEmpty();

    if (bReadWasSuccess && Event != EJsonEvent::Error)
    {
        // Whitespace after the root is consumed at once, so that the next step sees the end.
        if (bRootFinished && !Units.AtEnd())
        {
            // Other text after the root does not fail this step: for {} x the closing event is
            // delivered now, and the next call reports the x.
            return SkipWhitespace(Units);
        }
        return true;
    }

    Event = EJsonEvent::Error;
    // A more exact message from the rules is kept. None exists when a token was read correctly but
    // has no event: in [1,,2] the second comma is taken as the element and ends up here.
    if (ErrorMessage.IsEmpty())
    {
        SetErrorMessage(TEXT("Unknown Error Occurred"));
    }
    return true;
}

template <class CharType>
const FString& TJsonReader<CharType>::GetStringValue() const
{
    // Number tokens collect their text in StringValue as well, so the content is a JSON string
    // only while this token is current. Member names pass through it too.
    check(CurrentToken == EJsonToken::String);
    return StringValue;
}

template <class CharType>
template <class UnitsType>
bool TJsonReader<CharType>::ReadRoot(UnitsType& Units)
{
    if (!SkipWhitespace(Units))
    {
        return false;
    }
    CurrentToken = EJsonToken::None;
    if (!ReadToken(Units))
    {
        return false;
    }
    // A string as the whole document is read as a token and then refused here; a stray closing
    // bracket already fails in ReadToken, where no scope is open.
    if (CurrentToken != EJsonToken::CurlyOpen && CurrentToken != EJsonToken::SquareOpen)
    {
        SetErrorMessage(TEXT("Open Curly or Square Brace token expected, but not found."));
        return false;
    }
    return true;
}

// Reads one member up to its value, or the closing brace. In {"a":1,"b":2} the step after the
// brace reads "a", the colon and 1; the next one sees Number as the previous token, so it demands
// the comma before reading "b", the colon and 2.
template <class CharType>
template <class UnitsType>
bool TJsonReader<CharType>::ReadObjectMember(UnitsType& Units)
{
    const EJsonToken PreviousToken = CurrentToken;
    CurrentToken = EJsonToken::None;
    if (!ReadToken(Units))
    {
        return false;
    }
    // Tested before the comma, since a closing brace may follow the opening one or a value
    // directly.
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
        if (!ReadToken(Units))
        {
            return false;
        }
    }
    // A brace after a comma, as in {"a":1,}, is refused here because a name has to follow.
    if (CurrentToken != EJsonToken::String)
    {
        SetErrorMessage(TEXT("String token expected, but not found."));
        return false;
    }

    // Copied before the value is read, because a string or number value overwrites StringValue.
    Identifier = StringValue;
    CurrentToken = EJsonToken::None;
    if (!ReadToken(Units))
    {
        return false;
    }
    if (CurrentToken != EJsonToken::Colon)
    {
        SetErrorMessage(TEXT("Colon token expected, but not found."));
        return false;
    }
    CurrentToken = EJsonToken::None;
    // If the value opens an object or array, ReadToken has pushed its scope, and the next step
    // reads inside it.
    return ReadToken(Units);
}

template <class CharType>
template <class UnitsType>
bool TJsonReader<CharType>::ReadArrayElement(UnitsType& Units)
{
    const EJsonToken PreviousToken = CurrentToken;
    CurrentToken = EJsonToken::None;
    if (!ReadToken(Units))
    {
        return false;
    }
    // The first element needs no comma. In [1,2] the 1 returns here because the previous token was
    // the opening bracket; the 2 comes after a comma, read below.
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
    return ReadToken(Units);
}

// Reads one token and, on success, sets CurrentToken and the field that holds its value. Each
// failing path has set ErrorMessage. Callers reset CurrentToken first, so a failure does not leave
// the previous token in place.
template <class CharType>
template <class UnitsType>
bool TJsonReader<CharType>::ReadToken(UnitsType& Units)
{
    if (Units.AtEnd())
    {
        SetErrorMessage(TEXT("Invalid Json Token."));
        return false;
    }

    TCHAR Unit;
    if (!ReadUnitAfterWhitespace(Units, Unit))
    {
        return false;
    }

    // The unit is already consumed, so it is passed on as the first of the number.
    if (IsNumberUnit(Unit))
    {
        if (!ReadNumberToken(Units, Unit))
        {
            return false;
        }
        CurrentToken = EJsonToken::Number;
        return true;
    }

    switch (Unit)
    {
    case u'"':
        if (!ReadStringToken(Units))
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
        // Only a bracket in the root's place, such as a text starting with ], finds no open scope;
        // popping would then act on an empty stack.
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
        return ReadLiteralToken(Units, Unit);
    default:
        SetErrorMessage(TEXT("Invalid Json Token."));
        return false;
    }
}

// Reads one unit and counts it in the position, a line feed starting a new line; a failed read is the
// stream's error.
template <class CharType>
template <class UnitsType>
bool TJsonReader<CharType>::ReadCountedUnit(UnitsType& Units, TCHAR& Unit)
{
    if (!Units.Read(Unit))
    {
        SetErrorMessage(TEXT("Stream I/O Error"));
        return false;
    }
    ++CharNumber;
    if (Unit == u'\n')
    {
        ++LineNumber;
        // The line feed is counted into neither line, so the first unit after it gets CharNumber
        // 1.
        CharNumber = 0;
    }
    return true;
}

// Skips whitespace and reads the unit after it; the end of the text in the whitespace is an invalid
// token.
template <class CharType>
template <class UnitsType>
bool TJsonReader<CharType>::ReadUnitAfterWhitespace(UnitsType& Units, TCHAR& Unit)
{
    while (true)
    {
        if (!ReadCountedUnit(Units, Unit))
        {
            return false;
        }
        if (!IsJsonWhitespace(Unit))
        {
            return true;
        }
        // Tested after each whitespace unit, because the memory source does not check the end when
        // it reads.
        if (Units.AtEnd())
        {
            SetErrorMessage(TEXT("Invalid Json Token."));
            return false;
        }
    }
}

// Collects the whole run of letters before comparing, so a longer word is not accepted for its
// beginning. The end of the text may end a word here, unlike a number or a string.
template <class CharType>
template <class UnitsType>
bool TJsonReader<CharType>::ReadLiteralToken(UnitsType& Units, TCHAR FirstUnit)
{
    // Only the first letters matter for the comparison; the rest are counted for the position.
    constexpr int32 MaxKeptLetters = 6;
    TCHAR Word[MaxKeptLetters] = {FirstUnit};
    int32 WordLength = 1;
    while (!Units.AtEnd())
    {
        TCHAR Unit;
        if (!Units.Read(Unit))
        {
            SetErrorMessage(TEXT("Stream I/O Error"));
            return false;
        }
        // The unit that ends the word is put back before being counted, so CharNumber needs no
        // correction.
        if (!IsAsciiLetter(Unit))
        {
            Units.PutBack();
            break;
        }
        ++CharNumber;
        // WordLength goes on counting past the array: falsehood is passed on with length 9 but
        // only 6 stored letters. IsLiteralWord must therefore settle the length before it looks at
        // letters beyond those.
        if (WordLength < MaxKeptLetters)
        {
            Word[WordLength] = Unit;
        }
        ++WordLength;
    }

    if (IsLiteralWord(Word, static_cast<SIZE_T>(WordLength), u"false"))
    {
        CurrentToken = EJsonToken::False;
        // The Boolean event does not tell true from false; callers get the value from this field.
        BoolValue = false;
        return true;
    }
    if (IsLiteralWord(Word, static_cast<SIZE_T>(WordLength), u"true"))
    {
        CurrentToken = EJsonToken::True;
        BoolValue = true;
        return true;
    }
    if (IsLiteralWord(Word, static_cast<SIZE_T>(WordLength), u"null"))
    {
        CurrentToken = EJsonToken::Null;
        return true;
    }
    SetErrorMessage(TEXT("Invalid Json Token. Check that your member names have quotes around them!"));
    return false;
}

template <class CharType>
template <class UnitsType>
bool TJsonReader<CharType>::ReadNumberToken(UnitsType& Units, TCHAR FirstUnit)
{
    // A number must have a unit after it. The root has to be an object or array, so a number at
    // the very end belongs to an incomplete document in any case.
    if (Units.AtEnd())
    {
        SetErrorMessage(TEXT("Number Token Abruptly Ended."));
        return false;
    }
    if (!ReadNumberUnitByUnit(Units, FirstUnit))
    {
        return false;
    }
    // The text stays in StringValue after the conversion, so a caller can still take the number as
    // it was written.
    NumberValue = ConvertNumberText(*StringValue, StringValue.Len());
    return true;
}

// The number's text is collected in StringValue, where a number's text is kept.
template <class CharType>
template <class UnitsType>
bool TJsonReader<CharType>::ReadNumberUnitByUnit(UnitsType& Units, TCHAR FirstUnit)
{
    FStringUnits& Text = StringValue.GetStd();
    Text.clear();
    ENumberState State = ENumberState::Start;
    TCHAR Unit = FirstUnit;
    // For 12, the loop appends 1 and 2, then meets the comma, puts it back and asks whether the
    // state reached is a complete number. The first pass cannot take the put-back branch, since
    // ReadToken has tested FirstUnit.
    while (true)
    {
        if (!IsNumberUnit(Unit))
        {
            Units.PutBack();
            // Undoes the count made below. That count leaves LineNumber alone, so this is right
            // for a line feed too, which is counted when it is read again as whitespace.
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
        if (Units.AtEnd())
        {
            SetErrorMessage(TEXT("Number Token Abruptly Ended."));
            return false;
        }
        if (!Units.Read(Unit))
        {
            SetErrorMessage(TEXT("Stream I/O Error"));
            return false;
        }
        ++CharNumber;
    }
}

// Reads from after the opening quote through the closing one. The end is tested here and at the
// bottom of the loop, so each Read has a unit to take.
template <class CharType>
template <class UnitsType>
bool TJsonReader<CharType>::ReadStringToken(UnitsType& Units)
{
    if (Units.AtEnd())
    {
        SetErrorMessage(TEXT("String Token Abruptly Ended."));
        return false;
    }

    // The text is collected in StringValue directly; it is only read once the token is complete.
    StringValue.GetStd().clear();
    while (true)
    {
        TCHAR Unit;
        if (!Units.Read(Unit))
        {
            SetErrorMessage(TEXT("Stream I/O Error"));
            return false;
        }
        ++CharNumber;

        if (Unit == u'"')
        {
            // The halves of a surrogate pair arrive one by one, possibly from two escapes, so they
            // are joined only once the whole text is there.
            StringConv::InlineCombineSurrogates(StringValue);
            return true;
        }
        if (Unit == u'\\')
        {
            if (!ReadEscapeSequence(Units))
            {
                return false;
            }
        }
        else
        {
            // Units are kept as they come. A raw line feed in a string advances CharNumber but
            // does not start a new line in the position.
            StringValue.AppendChar(Unit);
        }

        if (Units.AtEnd())
        {
            SetErrorMessage(TEXT("String Token Abruptly Ended."));
            return false;
        }
    }
}

// After a backslash: one escape, appended decoded to StringValue.
template <class CharType>
template <class UnitsType>
bool TJsonReader<CharType>::ReadEscapeSequence(UnitsType& Units)
{
    // DecodeEscapeUnits decides how many units an escape takes and pulls them through this
    // function, which counts them and turns the end of the text or a failed read into an outcome.
    const auto TakeUnit = [this, &Units](TCHAR& Unit)
    {
        if (Units.AtEnd())
        {
            return EEscapeOutcome::TextEnded;
        }
        if (!Units.Read(Unit))
        {
            return EEscapeOutcome::ReadFailed;
        }
        ++CharNumber;
        return EEscapeOutcome::Done;
    };
    TCHAR Decoded;
    switch (DecodeEscapeUnits(TakeUnit, Decoded))
    {
    case EEscapeOutcome::Done:
        StringValue.AppendChar(Decoded);
        return true;
    case EEscapeOutcome::TextEnded:
        SetErrorMessage(TEXT("String Token Abruptly Ended."));
        return false;
    case EEscapeOutcome::ReadFailed:
        SetErrorMessage(TEXT("Stream I/O Error"));
        return false;
    case EEscapeOutcome::BadLetter:
        SetErrorMessage(TEXT("Bad Json escaped char."));
        return false;
    default:
        SetErrorMessage(TEXT("Invalid Hexadecimal digit parsed."));
        return false;
    }
}

// Unlike ReadUnitAfterWhitespace, this leaves the first other unit unread and treats the end of
// the text as success, as whitespace may end a document.
template <class CharType>
template <class UnitsType>
bool TJsonReader<CharType>::SkipWhitespace(UnitsType& Units)
{
    while (!Units.AtEnd())
    {
        TCHAR Unit;
        if (!ReadCountedUnit(Units, Unit))
        {
            return false;
        }
        if (!IsJsonWhitespace(Unit))
        {
            Units.PutBack();
            // The unit put back is not whitespace, hence no line feed, so one decrement restores
            // the position.
            --CharNumber;
            return true;
        }
    }
    return true;
}

// Adds the position reached at the time of the call, so call it before moving on. A second call
// replaces the first message.
template <class CharType>
void TJsonReader<CharType>::SetErrorMessage(const TCHAR* Message)
{
    ErrorMessage = FString(Message) + FString::Printf(TEXT(" Line: %u Ch: %u"), LineNumber, CharNumber);
}

// The member templates are defined in this source file, so a reader of another character type
// would need its own instantiation here.
template class TJsonReader<TCHAR>;
