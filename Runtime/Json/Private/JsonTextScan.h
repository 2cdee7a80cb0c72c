#pragma once

#include "host/Core/CoreTypes.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Bulk scans over JSON text in memory, for the reader's runs of whitespace and of plain string units.
namespace JsonTextScan
{

inline bool IsJsonWhitespace(TCHAR Unit)
{
    return Unit == u' ' || Unit == u'\t' || Unit == u'\n' || Unit == u'\r';
}

// Skips the whitespace at Cursor. LineFeeds is the number of line feeds skipped and LineStart the unit
// after the last one. Indented text has long runs of spaces after each line feed, so past the first two
// units the run is scanned eight units at a time.
inline const TCHAR* SkipWhitespaceUnits(const TCHAR* Cursor, const TCHAR* const End, uint32& LineFeeds,
                                        const TCHAR*& LineStart)
{
    for (int32 Leading = 0; Leading < 2; ++Leading, ++Cursor)
    {
        if (Cursor == End || !IsJsonWhitespace(*Cursor))
        {
            return Cursor;
        }
        if (*Cursor == u'\n')
        {
            ++LineFeeds;
            LineStart = Cursor + 1;
        }
    }
#if defined(__SSE2__)
    constexpr int32 UnitsPerBlock = static_cast<int32>(sizeof(__m128i) / sizeof(TCHAR));
    for (; End - Cursor >= UnitsPerBlock; Cursor += UnitsPerBlock)
    {
        const __m128i Units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Cursor));
        const __m128i LineFeedUnits = _mm_cmpeq_epi16(Units, _mm_set1_epi16(u'\n'));
        const __m128i Whitespace =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(Units, _mm_set1_epi16(u' ')),
                                      _mm_cmpeq_epi16(Units, _mm_set1_epi16(u'\t'))),
                         _mm_or_si128(LineFeedUnits, _mm_cmpeq_epi16(Units, _mm_set1_epi16(u'\r'))));
        // Two mask bits per unit; only the line feeds before the first other unit belong to the run.
        const uint32 Others = ~static_cast<uint32>(_mm_movemask_epi8(Whitespace)) & 0xFFFFu;
        const uint32 RunBits = Others != 0 ? (Others & (0u - Others)) - 1 : 0xFFFFu;
        const uint32 LineFeedBits = static_cast<uint32>(_mm_movemask_epi8(LineFeedUnits)) & RunBits;
        if (LineFeedBits != 0)
        {
            LineFeeds += static_cast<uint32>(__builtin_popcount(LineFeedBits)) / 2;
            LineStart = Cursor + (31 - __builtin_clz(LineFeedBits)) / 2 + 1;
        }
        if (Others != 0)
        {
            return Cursor + __builtin_ctz(Others) / 2;
        }
    }
#endif
    for (; Cursor < End && IsJsonWhitespace(*Cursor); ++Cursor)
    {
        if (*Cursor == u'\n')
        {
            ++LineFeeds;
            LineStart = Cursor + 1;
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
