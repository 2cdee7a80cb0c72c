#pragma once

#include "host/Core/CoreTypes.h"
#include "host/Core/Strings/String.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bulk scans over JSON text in memory, for the text scanner's runs of whitespace and of plain string
// units, and the unit tests and literal matcher that the pull reader and the scanner share.
namespace JsonTextScan
{

inline bool IsAsciiLetter(TCHAR Unit)
{
    return (Unit >= u'a' && Unit <= u'z') || (Unit >= u'A' && Unit <= u'Z');
}

// The value of a hexadecimal digit, or -1.
inline int32 HexDigitValue(TCHAR Unit)
{
    if (Unit >= u'0' && Unit <= u'9')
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

// The unit that a one-letter escape stands for, or 0 for a letter that is no escape.
inline TCHAR SimpleEscapeValue(TCHAR Unit)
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

// How decoding one escape ended; TakeUnit answers Done when it gave a unit.
enum class EEscapeOutcome : uint8
{
    Done,
    TextEnded,
    ReadFailed,
    BadLetter,
    BadHexDigit,
};

// Decodes the escape after a backslash from units taken one at a time: TakeUnit(Unit) answers Done with
// the next unit in Unit, or TextEnded or ReadFailed when there is none.
template <class TakeUnitType>
EEscapeOutcome DecodeEscapeUnits(TakeUnitType&& TakeUnit, TCHAR& OutDecoded)
{
    TCHAR Letter;
    EEscapeOutcome Outcome = TakeUnit(Letter);
    if (Outcome != EEscapeOutcome::Done)
    {
        return Outcome;
    }
    if (Letter != u'u')
    {
        OutDecoded = SimpleEscapeValue(Letter);
        return OutDecoded == 0 ? EEscapeOutcome::BadLetter : EEscapeOutcome::Done;
    }
    uint32 CodeUnit = 0;
    for (int32 DigitIndex = 0; DigitIndex < 4; ++DigitIndex)
    {
        TCHAR Digit;
        Outcome = TakeUnit(Digit);
        if (Outcome != EEscapeOutcome::Done)
        {
            return Outcome;
        }
        const int32 DigitValue = HexDigitValue(Digit);
        if (DigitValue < 0)
        {
            return EEscapeOutcome::BadHexDigit;
        }
        CodeUnit = (CodeUnit << 4) | static_cast<uint32>(DigitValue);
    }
    OutDecoded = static_cast<TCHAR>(CodeUnit);
    return EEscapeOutcome::Done;
}

// The unit with bit 0x20 set, which puts an ASCII letter in lower case; only the two cases of a letter
// give that lower-case letter.
inline TCHAR ToLowerLetter(TCHAR Letter)
{
    return static_cast<TCHAR>(Letter | 0x20);
}

// Whether the Length units at Word are the lower-case Literal in any letter case.
template <SIZE_T SizeWithNul>
bool IsLiteralWord(const TCHAR* const Word, SIZE_T Length, const char16_t (&Literal)[SizeWithNul])
{
    if (Length != SizeWithNul - 1)
    {
        return false;
    }
    for (SIZE_T Index = 0; Index < Length; ++Index)
    {
        if (ToLowerLetter(Word[Index]) != Literal[Index])
        {
            return false;
        }
    }
    return true;
}

// Tab, line feed, carriage return and space, tested with one comparison and one bit test.
inline bool IsJsonWhitespace(TCHAR Unit)
{
    constexpr uint64 WhitespaceBits =
        (uint64(1) << u'\t') | (uint64(1) << u'\n') | (uint64(1) << u'\r') | (uint64(1) << u' ');
    return Unit <= u' ' && ((WhitespaceBits >> Unit) & 1) != 0;
}

#if defined(__SSE2__)
// One bit per unit of the sixteen at Units (bit N for unit N) whose compare against the unit splatted in
// each lane of Probe is true; with a second probe, true for either.
inline uint32 MatchSixteenUnits(const TCHAR* Units, __m128i Probe)
{
    const __m128i Low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Units));
    const __m128i High = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Units + 8));
    // Each 16-bit lane is all ones or zero, so saturating to bytes keeps it, one byte per unit.
    return static_cast<uint32>(
        _mm_movemask_epi8(_mm_packs_epi16(_mm_cmpeq_epi16(Low, Probe), _mm_cmpeq_epi16(High, Probe))));
}
inline uint32 MatchSixteenUnits(const TCHAR* Units, __m128i Probe, __m128i OtherProbe)
{
    const __m128i Low = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Units));
    const __m128i High = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Units + 8));
    const __m128i LowFound = _mm_or_si128(_mm_cmpeq_epi16(Low, Probe), _mm_cmpeq_epi16(Low, OtherProbe));
    const __m128i HighFound = _mm_or_si128(_mm_cmpeq_epi16(High, Probe), _mm_cmpeq_epi16(High, OtherProbe));
    return static_cast<uint32>(_mm_movemask_epi8(_mm_packs_epi16(LowFound, HighFound)));
}
#endif

// The first unit at or after Cursor that is not a space, or End; thirty-two units at a time, so that the
// indentation of a line, whatever its depth, is mostly passed in one step with no branch on its length.
inline const TCHAR* SkipSpaces(const TCHAR* Cursor, const TCHAR* const End)
{
#if defined(__SSE2__)
    const __m128i Spaces = _mm_set1_epi16(u' ');
    for (; End - Cursor >= 32; Cursor += 32)
    {
        const uint32 Others =
            ~(MatchSixteenUnits(Cursor, Spaces) | (MatchSixteenUnits(Cursor + 16, Spaces) << 16));
        if (Others != 0)
        {
            return Cursor + __builtin_ctz(Others);
        }
    }
    if (End - Cursor >= 16)
    {
        const uint32 Others = ~MatchSixteenUnits(Cursor, Spaces) & 0xFFFFu;
        if (Others != 0)
        {
            return Cursor + __builtin_ctz(Others);
        }
        Cursor += 16;
    }
#endif
    while (Cursor < End && *Cursor == u' ')
    {
        ++Cursor;
    }
    return Cursor;
}

// Skips the whitespace at Cursor. LineFeeds is the number of line feeds skipped and LineStart the unit
// after the last one. Indented text is mostly runs of spaces after a line feed, which go in bulk; what
// follows them is most often a token, which ends the skip with one compare.
inline const TCHAR* SkipWhitespaceUnits(const TCHAR* Cursor, const TCHAR* const End, uint32& LineFeeds,
                                        const TCHAR*& LineStart)
{
    while (Cursor < End)
    {
        const TCHAR Unit = *Cursor;
        if (Unit == u'\n')
        {
            ++LineFeeds;
            LineStart = ++Cursor;
            Cursor = SkipSpaces(Cursor, End);
        }
        else if (Unit == u' ')
        {
            Cursor = SkipSpaces(Cursor + 1, End);
        }
        else if (Unit == u'\t' || Unit == u'\r')
        {
            ++Cursor;
        }
        else
        {
            return Cursor;
        }
        if (Cursor != End && *Cursor > u' ')
        {
            return Cursor;
        }
    }
    return Cursor;
}

// The first quote or backslash at or after Cursor, or End; sixteen units at a time.
inline const TCHAR* FindQuoteOrBackslash(const TCHAR* Cursor, const TCHAR* const End)
{
#if defined(__SSE2__)
    const __m128i Quotes = _mm_set1_epi16(u'"');
    const __m128i Backslashes = _mm_set1_epi16(u'\\');
    for (; End - Cursor >= 16; Cursor += 16)
    {
        const uint32 Found = MatchSixteenUnits(Cursor, Quotes, Backslashes);
        if (Found != 0)
        {
            return Cursor + __builtin_ctz(Found);
        }
    }
#endif
    while (Cursor < End && *Cursor != u'"' && *Cursor != u'\\')
    {
        ++Cursor;
    }
    return Cursor;
}

} // namespace JsonTextScan
