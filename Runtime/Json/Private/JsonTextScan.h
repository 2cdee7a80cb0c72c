#pragma once

#include "host/Core/CoreTypes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bulk scans over JSON text in memory, for the reader's runs of whitespace and of plain string units.
namespace JsonTextScan
{

// Tab, line feed, carriage return and space, tested with one comparison and one bit test.
inline bool IsJsonWhitespace(TCHAR Unit)
{
    constexpr uint64 WhitespaceBits =
        (uint64(1) << u'\t') | (uint64(1) << u'\n') | (uint64(1) << u'\r') | (uint64(1) << u' ');
    return Unit <= u' ' && ((WhitespaceBits >> Unit) & 1) != 0;
}

// The first unit at or after Cursor that is not a space, or End; eight units at a time.
inline const TCHAR* SkipSpaces(const TCHAR* Cursor, const TCHAR* const End)
{
#if defined(__SSE2__)
    const __m128i Spaces = _mm_set1_epi16(u' ');
    constexpr int32 UnitsPerBlock = static_cast<int32>(sizeof(__m128i) / sizeof(TCHAR));
    for (; End - Cursor >= UnitsPerBlock; Cursor += UnitsPerBlock)
    {
        const __m128i Units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Cursor));
        // Two mask bits per unit.
        const uint32 Others =
            ~static_cast<uint32>(_mm_movemask_epi8(_mm_cmpeq_epi16(Units, Spaces))) & 0xFFFFu;
        if (Others != 0)
        {
            return Cursor + __builtin_ctz(Others) / 2;
        }
    }
#endif
    while (Cursor < End && *Cursor == u' ')
    {
        ++Cursor;
    }
    return Cursor;
}

// Skips the whitespace at Cursor. LineFeeds is the number of line feeds skipped and LineStart the unit
// after the last one. Indented text is mostly runs of spaces after a line feed, which go in bulk.
inline const TCHAR* SkipWhitespaceUnits(const TCHAR* Cursor, const TCHAR* const End, uint32& LineFeeds,
                                        const TCHAR*& LineStart)
{
    while (Cursor < End)
    {
        switch (*Cursor)
        {
        case u' ':
            Cursor = SkipSpaces(Cursor + 1, End);
            break;
        case u'\n':
            ++LineFeeds;
            LineStart = ++Cursor;
            break;
        case u'\t':
        case u'\r':
            ++Cursor;
            break;
        default:
            return Cursor;
        }
    }
    return Cursor;
}

// The first quote or backslash at or after Cursor, or End.
inline const TCHAR* FindQuoteOrBackslash(const TCHAR* Cursor, const TCHAR* const End)
{
#if defined(__SSE2__)
    const __m128i Quotes = _mm_set1_epi16(u'"');
    const __m128i Backslashes = _mm_set1_epi16(u'\\');
    constexpr int32 UnitsPerBlock = static_cast<int32>(sizeof(__m128i) / sizeof(TCHAR));
    for (; End - Cursor >= UnitsPerBlock; Cursor += UnitsPerBlock)
    {
        const __m128i Units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Cursor));
        const __m128i Found =
            _mm_or_si128(_mm_cmpeq_epi16(Units, Quotes), _mm_cmpeq_epi16(Units, Backslashes));
        const int32 Mask = _mm_movemask_epi8(Found);
        if (Mask != 0)
        {
            return Cursor + __builtin_ctz(static_cast<uint32>(Mask)) / static_cast<int32>(sizeof(TCHAR));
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
