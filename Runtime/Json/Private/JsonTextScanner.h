#pragma once

#include "Runtime/Json/Private/JsonNumberText.h"
#include "Runtime/Json/Private/JsonTextScan.h"
#include "Runtime/Json/Public/Serialization/JsonTypes.h"

#include <string>
#include <string_view>

// One pass over a whole JSON text in memory that calls a handler for each value, for the texts that
// reading step by step accepts. Anything it does not take (an error, or a value the handler declines)
// makes it answer false, and the caller reads the text another way.
//
// The handler derives from TScanner<Handler>, so that the scan and the handler share one object, and
// offers:
//   static constexpr bool bCountsLines      whether the lines passed are counted (GetLineFeeds)
//   static constexpr bool bStrictGrammar    whether only strict JSON is taken: no comma before the
//                                           closing bracket of an array, literals in lower case only
//   bool InObject() const                   the innermost open container is an object
//   bool BeginRoot(EJson Type)              the root object or array opens
//   bool BeginObject(), bool BeginArray()   a container inside it opens
//   void EndContainer()                     the innermost container closes with its own bracket
//   const TCHAR* Name(const TCHAR* Start, const TCHAR* RunEnd, const TCHAR* End)
//   const TCHAR* String(const TCHAR* Start, const TCHAR* RunEnd, const TCHAR* End)
//                                           a member name or a string value from Start (after its
//                                           opening quote), whose first run of plain units ends at
//                                           RunEnd; answers the unit after the closing quote, or null
//   bool Number(const TCHAR* Start, const JsonNumberText::FScannedNumber& Number)
//   bool Boolean(bool bValue), bool Null()
// Each answer of false (or null) ends the scan.
namespace JsonTextScanner
{

// Decodes the escape whose backslash lies just before Cursor. Answers the unit after it, or null for an
// escape that the reader refuses (cut off by the end of the text, an unknown letter, a bad hex digit).
inline const TCHAR* DecodeEscape(const TCHAR* Cursor, const TCHAR* const End, TCHAR& OutDecoded)
{
    const auto TakeUnit = [&Cursor, End](TCHAR& Unit)
    {
        if (Cursor == End)
        {
            return JsonTextScan::EEscapeOutcome::TextEnded;
        }
        Unit = *Cursor++;
        return JsonTextScan::EEscapeOutcome::Done;
    };
    return JsonTextScan::DecodeEscapeUnits(TakeUnit, OutDecoded) == JsonTextScan::EEscapeOutcome::Done
               ? Cursor
               : nullptr;
}

// The end of the first run of plain units of the string that starts at Cursor (after its opening
// quote): its closing quote or first backslash, or null when the text ends first.
inline const TCHAR* FindRunEnd(const TCHAR* Cursor, const TCHAR* const End)
{
    const TCHAR* const RunEnd = JsonTextScan::FindQuoteOrBackslash(Cursor, End);
    return RunEnd == End ? nullptr : RunEnd;
}

// How many units the rest of a string from the backslash at RunEnd on decodes to, when its escapes are
// well formed: each escape gives one unit. Malformed text only makes the count wrong, never the decoding.
inline SIZE_T CountEscapedRest(const TCHAR* RunEnd, const TCHAR* const End)
{
    SIZE_T Units = 0;
    while (*RunEnd == u'\\')
    {
        const SIZE_T EscapeLength = End - RunEnd >= 2 && RunEnd[1] == u'u' ? 6 : 2;
        if (static_cast<SIZE_T>(End - RunEnd) < EscapeLength)
        {
            return Units;
        }
        const TCHAR* const Cursor = RunEnd + EscapeLength;
        RunEnd = FindRunEnd(Cursor, End);
        if (RunEnd == nullptr)
        {
            return Units;
        }
        Units += 1 + static_cast<SIZE_T>(RunEnd - Cursor);
    }
    return Units;
}

// Decodes the rest of a string from the backslash at RunEnd on, appending to Out. Out is grown once, to
// the decoded length.
inline const TCHAR* DecodeEscapedRest(const TCHAR* RunEnd, const TCHAR* const End, FStringUnits& Out)
{
    Out.reserve(Out.size() + CountEscapedRest(RunEnd, End));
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
inline const TCHAR* DecodeRest(const TCHAR* RunEnd, const TCHAR* const End, FStringUnits& Out)
{
    return *RunEnd == u'"' ? RunEnd + 1 : DecodeEscapedRest(RunEnd, End, Out);
}

// The first run of plain units, from Cursor to RunEnd.
inline std::u16string_view FirstRun(const TCHAR* Cursor, const TCHAR* RunEnd)
{
    return std::u16string_view(Cursor, static_cast<SIZE_T>(RunEnd - Cursor));
}

// The value the reader gives a number that the scan took.
inline double NumberValue(const TCHAR* Start, const JsonNumberText::FScannedNumber& Number)
{
    double Value;
    if (!JsonNumberText::TryExactConversion(Number, Value))
    {
        Value = JsonNumberText::ConvertNumberText(Start, static_cast<int32>(Number.End - Start));
    }
    return Value;
}

// The end of the word at Word when it is the lower-case Literal in any letter case and no ASCII letter
// follows it; otherwise null.
template <SIZE_T SizeWithNul>
const TCHAR* WholeWordEnd(const TCHAR* const Word, const TCHAR* const End,
                          const char16_t (&Literal)[SizeWithNul])
{
    constexpr SIZE_T Length = SizeWithNul - 1;
    if (static_cast<SIZE_T>(End - Word) < Length || !JsonTextScan::IsLiteralWord(Word, Length, Literal))
    {
        return nullptr;
    }
    const TCHAR* const After = Word + Length;
    return After == End || !JsonTextScan::IsAsciiLetter(*After) ? After : nullptr;
}

// Whether every unit from Word to End is a lower-case ASCII letter.
inline bool IsLowerCaseWord(const TCHAR* Word, const TCHAR* const End)
{
    for (; Word != End; ++Word)
    {
        if (*Word < u'a' || *Word > u'z')
        {
            return false;
        }
    }
    return true;
}

template <class HandlerType>
class TScanner
{
public:
    // Scans the whole text: a root object or array and only whitespace after it.
    bool Scan(const TCHAR* const Begin, const TCHAR* const End)
    {
        TextEnd = End;
        LineStart = Begin;
        const TCHAR* Cursor = SkipWhitespace(Begin);
        if (Cursor == TextEnd || (*Cursor != u'{' && *Cursor != u'['))
        {
            return false;
        }
        bAfterOpen = true;
        Depth = 1;
        if (!Handler().BeginRoot(*Cursor == u'{' ? EJson::Object : EJson::Array))
        {
            return false;
        }
        ++Cursor;
        while (Depth > 0)
        {
            Cursor = SkipWhitespace(Cursor);
            if (Cursor == TextEnd)
            {
                return false;
            }
            Cursor = Handler().InObject() ? ReadMember(Cursor) : ReadElement(Cursor);
            if (Cursor == nullptr)
            {
                return false;
            }
        }
        return true;
    }

    // The line feeds passed and the unit after the last one, where the last line starts, when the
    // handler counts lines.
    uint32 GetLineFeeds() const { return LineFeeds; }
    const TCHAR* GetLineStart() const { return LineStart; }

    // The end of the text being scanned.
    const TCHAR* GetTextEnd() const { return TextEnd; }

private:
    HandlerType& Handler() { return static_cast<HandlerType&>(*this); }

    // Each step takes the cursor and answers the cursor after what it read, or null for anything it
    // does not take; the cursor stays out of the fields, so that it can live in a register.
    const TCHAR* SkipWhitespace(const TCHAR* Cursor)
    {
        if constexpr (!HandlerType::bCountsLines)
        {
            // Short runs, as in a small indented record, go fastest one unit at a time.
            while (Cursor != TextEnd && JsonTextScan::IsJsonWhitespace(*Cursor))
            {
                ++Cursor;
            }
            return Cursor;
        }
        // A unit above the space is no whitespace; the few below it that are none, the skip returns.
        if (Cursor == TextEnd || *Cursor > u' ')
        {
            return Cursor;
        }
        // A lone space, as after the colon of a member, is passed at once.
        if (*Cursor == u' ' && Cursor + 1 != TextEnd && Cursor[1] > u' ')
        {
            return Cursor + 1;
        }
        return JsonTextScan::SkipWhitespaceUnits(Cursor, TextEnd, LineFeeds, LineStart);
    }

    bool Open(TCHAR Bracket)
    {
        bAfterOpen = true;
        ++Depth;
        return Bracket == u'{' ? Handler().BeginObject() : Handler().BeginArray();
    }

    // After the opening brace: a member or the closing brace. After a member: a comma and the next
    // member, or the closing brace. The cursor is on a unit that is no whitespace.
    const TCHAR* ReadMember(const TCHAR* Cursor)
    {
        TCHAR Unit = *Cursor++;
        if (Unit == u'}')
        {
            return Close(Cursor);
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
        const TCHAR* const RunEnd = FindRunEnd(Cursor, TextEnd);
        if (RunEnd == nullptr)
        {
            return nullptr;
        }
        Cursor = Handler().Name(Cursor, RunEnd, TextEnd);
        if (Cursor == nullptr)
        {
            return nullptr;
        }
        Cursor = SkipWhitespace(Cursor);
        if (Cursor == TextEnd || *Cursor != u':')
        {
            return nullptr;
        }
        Cursor = SkipWhitespace(Cursor + 1);
        return Cursor == TextEnd ? nullptr : ReadValue(Cursor);
    }

    // After the opening bracket: an element or the closing bracket. After an element: the closing
    // bracket, or a comma and then the next element or the closing bracket (a trailing comma is
    // allowed, but for a strict handler).
    const TCHAR* ReadElement(const TCHAR* Cursor)
    {
        if (!bAfterOpen)
        {
            const TCHAR Unit = *Cursor++;
            if (Unit == u']')
            {
                return Close(Cursor);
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
            return HandlerType::bStrictGrammar && !bAfterOpen ? nullptr : Close(Cursor + 1);
        }
        return ReadValue(Cursor);
    }

    // The cursor is on the first unit of a value, which is no whitespace.
    const TCHAR* ReadValue(const TCHAR* Cursor)
    {
        switch (*Cursor)
        {
        case u'"':
            return ReadString(Cursor + 1);
        case u'{':
        case u'[':
            return Open(*Cursor) ? Cursor + 1 : nullptr;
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
            return ReadNumber(Cursor);
        case u't':
        case u'f':
        case u'n':
        case u'T':
        case u'F':
        case u'N':
            return ReadLiteral(Cursor);
        default:
            return nullptr;
        }
    }

    // The cursor is after the opening quote.
    const TCHAR* ReadString(const TCHAR* Cursor)
    {
        const TCHAR* const RunEnd = FindRunEnd(Cursor, TextEnd);
        if (RunEnd == nullptr)
        {
            return nullptr;
        }
        bAfterOpen = false;
        return Handler().String(Cursor, RunEnd, TextEnd);
    }

    const TCHAR* ReadNumber(const TCHAR* const NumberStart)
    {
        JsonNumberText::FScannedNumber Number;
        if (NumberStart + 1 == TextEnd || !JsonNumberText::ScanWellFormedNumber(NumberStart, TextEnd, Number))
        {
            return nullptr;
        }
        bAfterOpen = false;
        return Handler().Number(NumberStart, Number) ? Number.End : nullptr;
    }

    // A word of ASCII letters that is true, false or null in any letter case. Its first letter tells
    // which it must be.
    const TCHAR* ReadLiteral(const TCHAR* const WordStart)
    {
        const TCHAR First = JsonTextScan::ToLowerLetter(*WordStart);
        const TCHAR* const WordEnd = First == u'n'   ? WholeWordEnd(WordStart, TextEnd, u"null")
                                     : First == u't' ? WholeWordEnd(WordStart, TextEnd, u"true")
                                                     : WholeWordEnd(WordStart, TextEnd, u"false");
        if (WordEnd == nullptr || (HandlerType::bStrictGrammar && !IsLowerCaseWord(WordStart, WordEnd)))
        {
            return nullptr;
        }
        bAfterOpen = false;
        const bool bTaken = First == u'n' ? Handler().Null() : Handler().Boolean(First == u't');
        return bTaken ? WordEnd : nullptr;
    }

    // Closes the innermost container with the bracket before Cursor, which must be its own. Only
    // whitespace may follow the root.
    const TCHAR* Close(const TCHAR* Cursor)
    {
        if (Handler().InObject() != (Cursor[-1] == u'}'))
        {
            return nullptr;
        }
        --Depth;
        if (Depth > 0)
        {
            Handler().EndContainer();
            bAfterOpen = false;
            return Cursor;
        }
        Cursor = SkipWhitespace(Cursor);
        if (Cursor != TextEnd)
        {
            return nullptr;
        }
        Handler().EndContainer();
        return Cursor;
    }

    const TCHAR* TextEnd = nullptr;
    uint32 LineFeeds = 0;
    const TCHAR* LineStart = nullptr;
    int32 Depth = 0;
    bool bAfterOpen = false;
};

} // namespace JsonTextScanner
