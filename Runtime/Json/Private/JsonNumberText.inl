#pragma once

// The number scan and exact conversion in line, for the reader's inner loop; JsonNumberText.h includes
// this. The rare long ways (long digit runs, halfway points) are out of line in JsonNumberText.cpp.

#include <array>
#include <bit>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace JsonNumberText
{
namespace Detail
{

// 10^0 to 10^19.
inline constexpr std::array<uint64, 20> PowersOfTenUpToNineteen = []
{
    std::array<uint64, 20> Powers{};
    uint64 Power = 1;
    for (uint64& Entry : Powers)
    {
        Entry = Power;
        Power *= 10;
    }
    return Powers;
}();

#if defined(__SSE2__)
// The value of eight digits in bytes with the first digit lowest: pairs, fours and all eight are
// combined with three multiplications.
[[gnu::always_inline]] inline uint64 ValueOfEightDigitBytes(uint64 Value)
{
    Value = Value * 10 + (Value >> 8);
    constexpr uint64 LowBytes = 0x000000FF000000FFull;
    constexpr uint64 HundredAndMillion = 100 + (1000000ull << 32);
    constexpr uint64 OneAndTenThousand = 1 + (10000ull << 32);
    return (((Value & LowBytes) * HundredAndMillion) + (((Value >> 16) & LowBytes) * OneAndTenThousand)) >>
           32;
}

// The sixteen units at Cursor as digit values in bytes (first unit lowest), and a mask with bit I set
// when unit I is a decimal digit.
inline uint32 DigitsOfSixteen(const TCHAR* Cursor, __m128i& OutDigitBytes)
{
    const __m128i Zero = _mm_set1_epi16(u'0');
    const __m128i Nine = _mm_set1_epi16(9);
    const __m128i Low = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Cursor)), Zero);
    const __m128i High = _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Cursor + 8)), Zero);
    // A unit below '0' wraps to a large value, so one unsigned test (saturated subtraction) covers both
    // ends of the digit range.
    const __m128i LowIsDigit = _mm_cmpeq_epi16(_mm_subs_epu16(Low, Nine), _mm_setzero_si128());
    const __m128i HighIsDigit = _mm_cmpeq_epi16(_mm_subs_epu16(High, Nine), _mm_setzero_si128());
    OutDigitBytes = _mm_packus_epi16(Low, High);
    return static_cast<uint32>(_mm_movemask_epi8(_mm_packs_epi16(LowIsDigit, HighIsDigit)));
}

// The value of the first Count (1 to 16) of the digit bytes; the bytes after them are dropped by moving
// the digits to the top of their eight bytes, which puts zeros in front of them.
[[gnu::always_inline]] inline uint64 ValueOfLeadingDigits(__m128i DigitBytes, int32 Count)
{
    const uint64 First = static_cast<uint64>(_mm_cvtsi128_si64(DigitBytes));
    if (Count <= 8)
    {
        return ValueOfEightDigitBytes(First << (8 * (8 - Count)));
    }
    const uint64 Second = static_cast<uint64>(_mm_cvtsi128_si64(_mm_srli_si128(DigitBytes, 8)));
    return ValueOfEightDigitBytes(First) * PowersOfTenUpToNineteen[Count - 8] +
           ValueOfEightDigitBytes(Second << (8 * (16 - Count)));
}

// Counts a digit run at Cursor of fewer than sixteen units; answers its length (16 when it may be
// longer) and its value.
[[gnu::always_inline]] inline int32 ScanShortDigitRun(const TCHAR* Cursor, uint64& OutValue)
{
    __m128i DigitBytes;
    const uint32 Digits = DigitsOfSixteen(Cursor, DigitBytes);
    const int32 Count = __builtin_ctz(~Digits);
    OutValue = Count > 0 && Count < 16 ? ValueOfLeadingDigits(DigitBytes, Count) : 0;
    return Count;
}

// The integer and fraction digits of a number at Cursor (past its sign) when they are few enough to be
// taken exactly, in two wide looks: then the units after them, else null (the digit-by-digit scan
// decides). The text from Cursor must hold at least LongestQuickMantissa units.
inline constexpr int32 LongestQuickMantissa = 34;
inline const TCHAR* ScanQuickMantissa(const TCHAR* Cursor, FScannedNumber& Number)
{
    constexpr int32 MaxExactDigits = 19;
    uint64 IntegerValue;
    const int32 IntegerDigits = ScanShortDigitRun(Cursor, IntegerValue);
    if (IntegerDigits == 0 || IntegerDigits == 16 || (IntegerDigits > 1 && *Cursor == u'0'))
    {
        return nullptr;
    }
    Cursor += IntegerDigits;
    if (*Cursor != u'.')
    {
        Number.Mantissa = IntegerValue;
        return Cursor;
    }
    uint64 FractionValue;
    const int32 FractionDigits = ScanShortDigitRun(Cursor + 1, FractionValue);
    if (FractionDigits == 0 || FractionDigits == 16 || IntegerDigits + FractionDigits > MaxExactDigits)
    {
        return nullptr;
    }
    // Below 10^19, so the product and sum stay within 64 bits.
    Number.Mantissa = IntegerValue * PowersOfTenUpToNineteen[FractionDigits] + FractionValue;
    Number.Exponent10 = -FractionDigits;
    return Cursor + 1 + FractionDigits;
}
#endif

// Takes the digits at Cursor into the number, up to eight at a time where it can; the fraction's digits
// also lower its power of ten. Digits that would take the mantissa past 10^19 only mark it inexact.
const TCHAR* ScanDigits(const TCHAR* Cursor, const TCHAR* End, FScannedNumber& Number, bool bFraction);

__extension__ typedef unsigned __int128 FUInt128;

// 5^0 to 5^27, the powers of five below 2^63.
inline constexpr int32 MaxExactPowerOfFive = 27;
inline constexpr std::array<uint64, MaxExactPowerOfFive + 1> PowersOfFive = []
{
    std::array<uint64, MaxExactPowerOfFive + 1> Powers{};
    uint64 Power = 1;
    for (uint64& Entry : Powers)
    {
        Entry = Power;
        Power *= 5;
    }
    return Powers;
}();

constexpr int32 BitLength(uint64 Value)
{
    int32 Bits = 0;
    for (; Value != 0; Value >>= 1)
    {
        ++Bits;
    }
    return Bits;
}

// floor(2^Shift / 5^Power) for 1 <= Power <= 27, with the shift that puts it in [2^127, 2^128).
struct FReciprocalOfFive
{
    FUInt128 Value = 0;
    int32 Shift = 0;
};

inline constexpr std::array<FReciprocalOfFive, MaxExactPowerOfFive + 1> ReciprocalsOfFive = []
{
    std::array<FReciprocalOfFive, MaxExactPowerOfFive + 1> Reciprocals{};
    for (int32 Power = 1; Power <= MaxExactPowerOfFive; ++Power)
    {
        const uint64 Divisor = PowersOfFive[Power];
        const int32 Shift = 127 + BitLength(Divisor);
        // Long division of 2^Shift, one bit at a time.
        FUInt128 Quotient = 0;
        FUInt128 Remainder = 0;
        for (int32 Bit = Shift; Bit >= 0; --Bit)
        {
            Remainder = (Remainder << 1) | (Bit == Shift ? 1 : 0);
            Quotient <<= 1;
            if (Remainder >= Divisor)
            {
                Remainder -= Divisor;
                Quotient |= 1;
            }
        }
        Reciprocals[Power] = {Quotient, Shift};
    }
    return Reciprocals;
}();

// 2^Exponent for an exponent of normal doubles; multiplying by it is exact.
inline double PowerOfTwo(int32 Exponent)
{
    return std::bit_cast<double>(static_cast<uint64>(1023 + Exponent) << 52);
}

// (Value + a fraction below 1 when bInexact) * 2^Exponent2, rounded to the nearest double (ties to
// even). A value above 64 bits is cut to its top 64 with a sticky bit for all that lies below, which
// rounds the same, so the hardware's 64-bit conversion does the rounding; the scaling is exact.
inline double RoundToDouble(FUInt128 Value, bool bInexact, int32 Exponent2)
{
    const uint64 High = static_cast<uint64>(Value >> 64);
    const uint64 Low = static_cast<uint64>(Value);
    if (High == 0)
    {
        // Quotients have more than 64 bits, so only exact products come here.
        return static_cast<double>(Low) * PowerOfTwo(Exponent2);
    }
    const int32 Shift = 64 - __builtin_clzll(High);
    const uint64 Top = static_cast<uint64>(Value >> Shift);
    const bool bBelowTop = (Low << (64 - Shift)) != 0 || bInexact;
    return static_cast<double>(Top | (bBelowTop ? 1 : 0)) * PowerOfTwo(Exponent2 + Shift);
}

// Value * 2^Exponent2 rounded to the nearest double (ties to even), for a Value of 127 or 128 bits: its
// bits from the 66th up with a sticky bit for all below round the same as the whole value, and fit the
// signed 64-bit conversion, which takes fewer steps than the unsigned one.
inline double RoundWideToDouble(FUInt128 Value, int32 Exponent2)
{
    const uint64 High = static_cast<uint64>(Value >> 64);
    const uint64 Low = static_cast<uint64>(Value);
    const uint64 Top = (High >> 1) | (High & 1) | (Low != 0 ? 1 : 0);
    return static_cast<double>(static_cast<int64>(Top)) * PowerOfTwo(Exponent2 + 65);
}

// Mantissa / 5^Power * 2^Exponent2 by exact division: a quotient of at least 64 bits with a sticky bit
// for the remainder, rounded once.
double DivideByPowerOfFive(uint64 Mantissa, int32 Power, int32 Exponent2);

// The same through the full reciprocal of 5^Power (Normalized is the mantissa shifted left by Leading
// to its top bit), which falls back to the division only next to a halfway point.
double MultiplyByWideReciprocalOfFive(uint64 Normalized, int32 Leading, int32 Power, int32 Exponent2);

// Mantissa / 5^Power * 2^Exponent2 from the top 64 bits of the reciprocal alone: their product's top
// 64 bits H lie below the exact quotient, by less than 2^65, so the quotient lies in (H, H + 2) * 2^64.
// Unless the bits of H below the 53 a double keeps are one below the halfway point, every value there
// rounds the same, and a sticky bit in place of the low half gives that rounding; otherwise the full
// reciprocal decides.
inline double MultiplyByReciprocalOfFive(uint64 Mantissa, int32 Power, int32 Exponent2)
{
    const int32 Leading = __builtin_clzll(Mantissa);
    const uint64 Normalized = Mantissa << Leading;
    const FReciprocalOfFive& Reciprocal = ReciprocalsOfFive[Power];
    const uint64 High = static_cast<uint64>(
        (static_cast<FUInt128>(Normalized) * static_cast<uint64>(Reciprocal.Value >> 64)) >> 64);
    // H has 63 or 64 bits, of which the lowest 10 or 11 are dropped.
    const int32 DroppedBits = 10 + static_cast<int32>(High >> 63);
    const uint64 Dropped = High & ((uint64(1) << DroppedBits) - 1);
    const uint64 BelowHalf = (uint64(1) << (DroppedBits - 1)) - 1;
    if (Dropped == BelowHalf)
    {
        return MultiplyByWideReciprocalOfFive(Normalized, Leading, Power, Exponent2);
    }
    const uint64 Top = (High >> 1) | 1;
    return static_cast<double>(static_cast<int64>(Top)) *
           PowerOfTwo(Exponent2 + 129 - Reciprocal.Shift - Leading);
}

// Mantissa * 10^Exponent10, correctly rounded, for a mantissa that is not 0 and |Exponent10| <= 27:
// Mantissa * 5^|Exponent10| is formed exactly in 128 bits (a product, or a quotient of the precision
// the rounding needs), rounded once to a double, and scaled by 2^Exponent10, which is exact.
inline double ScaleByPowerOfTen(uint64 Mantissa, int32 Exponent10)
{
    if (Exponent10 >= 0)
    {
        const FUInt128 Product = static_cast<FUInt128>(Mantissa) * PowersOfFive[Exponent10];
        return RoundToDouble(Product, false, Exponent10);
    }
    return MultiplyByReciprocalOfFive(Mantissa, -Exponent10, Exponent10);
}

} // namespace Detail

inline bool ScanWellFormedNumber(const TCHAR* Cursor, const TCHAR* const End, FScannedNumber& Number)
{
    if (*Cursor == u'-')
    {
        Number.bNegative = true;
        ++Cursor;
    }
    if (Cursor == End || !IsDigit(*Cursor))
    {
        return false;
    }
    const TCHAR* const QuickEnd =
#if defined(__SSE2__)
        End - Cursor >= Detail::LongestQuickMantissa ? Detail::ScanQuickMantissa(Cursor, Number) : nullptr;
#else
        nullptr;
#endif
    if (QuickEnd != nullptr)
    {
        Cursor = QuickEnd;
    }
    else
    {
        Cursor = *Cursor == u'0' ? Cursor + 1 : Detail::ScanDigits(Cursor, End, Number, false);
        if (Cursor < End && *Cursor == u'.')
        {
            if (++Cursor == End || !IsDigit(*Cursor))
            {
                return false;
            }
            Cursor = Detail::ScanDigits(Cursor, End, Number, true);
        }
    }
    if (Cursor < End && (*Cursor == u'e' || *Cursor == u'E'))
    {
        ++Cursor;
        const bool bNegativeExponent = Cursor < End && *Cursor == u'-';
        if (Cursor < End && (*Cursor == u'-' || *Cursor == u'+'))
        {
            ++Cursor;
        }
        if (Cursor == End || !IsDigit(*Cursor))
        {
            return false;
        }
        int32 Exponent = 0;
        for (; Cursor < End && IsDigit(*Cursor); ++Cursor)
        {
            // Past this size the exact exponent no longer matters: the slow conversion takes over.
            Exponent = Exponent < 100000 ? Exponent * 10 + (*Cursor - u'0') : Exponent;
        }
        Number.Exponent10 += bNegativeExponent ? -Exponent : Exponent;
    }
    Number.End = Cursor;
    return Cursor < End && !IsNumberUnit(*Cursor);
}

// Small cases take one IEEE operation on exact operands (a mantissa up to 2^53 and a power of ten up to
// 10^22), the others 128-bit integer arithmetic.
inline bool TryExactConversion(const FScannedNumber& Number, double& OutValue)
{
    static constexpr double PowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr uint64 MaxExactMantissa = uint64(1) << 53;
    constexpr int32 MaxExactPowerOfTen = 22;
    const int32 Exponent10 = Number.Exponent10;
    if (!Number.bMantissaExact || Exponent10 > Detail::MaxExactPowerOfFive ||
        Exponent10 < -Detail::MaxExactPowerOfFive)
    {
        return false;
    }
    double Magnitude;
    if (Number.Mantissa == 0)
    {
        Magnitude = 0.0;
    }
    else if (Number.Mantissa <= MaxExactMantissa && Exponent10 <= MaxExactPowerOfTen &&
             Exponent10 >= -MaxExactPowerOfTen)
    {
        const double Mantissa = static_cast<double>(Number.Mantissa);
        Magnitude =
            Exponent10 >= 0 ? Mantissa * PowersOfTen[Exponent10] : Mantissa / PowersOfTen[-Exponent10];
    }
    else
    {
        Magnitude = Detail::ScaleByPowerOfTen(Number.Mantissa, Exponent10);
    }
    OutValue = Number.bNegative ? -Magnitude : Magnitude;
    return true;
}

} // namespace JsonNumberText
