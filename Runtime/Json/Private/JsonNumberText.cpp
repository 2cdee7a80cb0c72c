#include "Runtime/Json/Private/JsonNumberText.h"

#include "host/Core/Strings/CString.h"
#include "host/Core/Strings/String.h"

#include <charconv>
#include <system_error>

namespace JsonNumberText::Detail
{
namespace
{

// A mantissa below 10^(19 - Count) can take Count more digits and stay below 10^19.
constexpr uint64 MantissaLimits[] = {0,
                                     1000000000000000000ull,
                                     100000000000000000ull,
                                     10000000000000000ull,
                                     1000000000000000ull,
                                     100000000000000ull,
                                     10000000000000ull,
                                     1000000000000ull,
                                     100000000000ull};

#if defined(__SSE2__)
// How many of the eight units at Cursor are digits before the first one that is not, and the value
// of those digits.
int32 LeadingDigitsOfBlock(const TCHAR* Cursor, uint64& OutValue)
{
    const __m128i Digits =
        _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Cursor)), _mm_set1_epi16(u'0'));
    const __m128i NotDigits = _mm_or_si128(_mm_cmplt_epi16(Digits, _mm_setzero_si128()),
                                           _mm_cmpgt_epi16(Digits, _mm_set1_epi16(9)));
    // Two mask bits per unit, and a stop past the eighth.
    const uint32 Stops = static_cast<uint32>(_mm_movemask_epi8(NotDigits)) | 0x10000u;
    const int32 Count = __builtin_ctz(Stops) / 2;
    if (Count == 0)
    {
        return 0;
    }
    // One byte per digit with the first digit lowest; moving the digits to the top bytes puts zeros
    // in front of them and drops the units after them.
    OutValue = ValueOfEightDigitBytes(static_cast<uint64>(_mm_cvtsi128_si64(_mm_packus_epi16(Digits, Digits)))
                                      << (8 * (8 - Count)));
    return Count;
}
#endif

} // namespace

const TCHAR* ScanDigits(const TCHAR* Cursor, const TCHAR* const End, FScannedNumber& Number, bool bFraction)
{
    uint64 Mantissa = Number.Mantissa;
    int32 DigitsTaken = 0;
    bool bRunEnded = false;
#if defined(__SSE2__)
    constexpr int32 UnitsPerBlock = 8;
    while (!bRunEnded && End - Cursor >= UnitsPerBlock)
    {
        uint64 Value;
        const int32 Count = LeadingDigitsOfBlock(Cursor, Value);
        if (Count == 0 || Mantissa >= MantissaLimits[Count])
        {
            break;
        }
        Mantissa = Mantissa * PowersOfTenUpToNineteen[Count] + Value;
        DigitsTaken += Count;
        Cursor += Count;
        bRunEnded = Count < UnitsPerBlock;
    }
#endif
    for (; !bRunEnded && Cursor < End; ++Cursor)
    {
        const uint32 Digit = static_cast<uint32>(*Cursor) - u'0';
        if (Digit > 9)
        {
            break;
        }
        if (Mantissa < MantissaLimits[1])
        {
            Mantissa = Mantissa * 10 + Digit;
            ++DigitsTaken;
        }
        else
        {
            Number.bMantissaExact = false;
        }
    }
    Number.Mantissa = Mantissa;
    if (bFraction)
    {
        Number.Exponent10 -= DigitsTaken;
    }
    return Cursor;
}

double DivideByPowerOfFive(uint64 Mantissa, int32 Power, int32 Exponent2)
{
    const int32 Leading = __builtin_clzll(Mantissa);
    const FUInt128 Dividend = static_cast<FUInt128>(Mantissa << Leading) << 64;
    const uint64 Divisor = PowersOfFive[Power];
    const FUInt128 Quotient = Dividend / Divisor;
    return RoundToDouble(Quotient, Dividend % Divisor != 0, Exponent2 - 64 - Leading);
}

// The same through the full reciprocal of 5^Power: the top 128 bits of the normalised mantissa times
// the reciprocal fall at most 1 below the exact quotient's, so the rounding they give is the exact one
// unless a halfway point between two doubles lies that close; only then is the division done.
double MultiplyByWideReciprocalOfFive(uint64 Normalized, int32 Leading, int32 Power, int32 Exponent2)
{
    const FReciprocalOfFive& Reciprocal = ReciprocalsOfFive[Power];
    const uint64 ReciprocalHigh = static_cast<uint64>(Reciprocal.Value >> 64);
    const uint64 ReciprocalLow = static_cast<uint64>(Reciprocal.Value);
    const FUInt128 Estimate = static_cast<FUInt128>(Normalized) * ReciprocalHigh +
                              ((static_cast<FUInt128>(Normalized) * ReciprocalLow) >> 64);
    // The estimate has 127 or 128 bits; those below the 53 that a double keeps decide the rounding.
    const int32 DroppedBits = (Estimate >> 127 != 0 ? 128 : 127) - 53;
    const FUInt128 Dropped = Estimate & ((static_cast<FUInt128>(1) << DroppedBits) - 1);
    const FUInt128 Half = static_cast<FUInt128>(1) << (DroppedBits - 1);
    if (Dropped == Half || Dropped == Half - 1)
    {
        return DivideByPowerOfFive(Normalized >> Leading, Power, Exponent2);
    }
    return RoundWideToDouble(Estimate, Exponent2 + 64 - Reciprocal.Shift - Leading);
}

} // namespace JsonNumberText::Detail

namespace JsonNumberText
{

// Texts are converted on the stack with std::from_chars, which rounds the same way; values out of the
// double range (and texts too long for the stack) go to the host's conversion itself.
double ConvertNumberText(const TCHAR* Units, int32 Length)
{
    constexpr int32 MaxStackLength = 64;
    if (Length <= MaxStackLength)
    {
        char Narrow[MaxStackLength];
        for (int32 Index = 0; Index < Length; ++Index)
        {
            Narrow[Index] = static_cast<char>(Units[Index]);
        }
        double Value = 0.0;
        const std::from_chars_result Result = std::from_chars(Narrow, Narrow + Length, Value);
        if (Result.ec == std::errc() && Result.ptr == Narrow + Length)
        {
            return Value;
        }
    }
    return FCString::Atod(*FString(Units, Length));
}

} // namespace JsonNumberText
