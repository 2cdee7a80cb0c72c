#include "Runtime/Json/Public/Serialization/JsonNumberFormat.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstddef>
#include <cstring>

namespace
{

__extension__ typedef unsigned __int128 FUInt128;

constexpr int32 MaxPrecision = 17;
// A value times 10^Scale is formed exactly in 128 bits for these scales: the mantissa (53 bits) times
// 5^27 (below 2^63), or divided by 10^22 (below 2^74).
constexpr int32 MaxUpScale = 27;
constexpr int32 MaxDownScale = 22;
// For a division, the mantissa shifted up (by a positive binary exponent) and 10^22 shifted up (by a
// negative one) must stay below 2^127.
constexpr int32 MaxNumeratorShift = 127 - 53;
constexpr int32 MaxDivisorShift = 127 - 74;

// Base^0 .. Base^(Count - 1).
template <typename T, std::size_t Count>
constexpr std::array<T, Count> MakePowers(T Base)
{
    std::array<T, Count> Powers{};
    T Power = 1;
    for (T& Entry : Powers)
    {
        Entry = Power;
        Power *= Base;
    }
    return Powers;
}

constexpr std::array<uint64, MaxUpScale + 1> PowersOfFive = MakePowers<uint64, MaxUpScale + 1>(5);
constexpr std::array<FUInt128, MaxDownScale + 1> PowersOfTen = MakePowers<FUInt128, MaxDownScale + 1>(10);

constexpr std::array<TCHAR, 200> DigitPairs = []
{
    std::array<TCHAR, 200> Pairs{};
    for (int32 Pair = 0; Pair < 100; ++Pair)
    {
        Pairs[2 * Pair] = static_cast<TCHAR>(u'0' + Pair / 10);
        Pairs[2 * Pair + 1] = static_cast<TCHAR>(u'0' + Pair % 10);
    }
    return Pairs;
}();

// What was cut off below the last kept digit, against half of that digit's unit.
enum class ETail : uint8
{
    Zero,
    BelowHalf,
    Half,
    AboveHalf,
};

ETail CompareWithHalf(FUInt128 Remainder, FUInt128 Divisor)
{
    if (Remainder == 0)
    {
        return ETail::Zero;
    }
    const FUInt128 Twice = Remainder << 1;
    if (Twice == Divisor)
    {
        return ETail::Half;
    }
    return Twice < Divisor ? ETail::BelowHalf : ETail::AboveHalf;
}

// A finite nonzero magnitude as Mantissa * 2^Exponent.
struct FBinaryValue
{
    uint64 Mantissa = 0;
    int32 Exponent = 0;
};

FBinaryValue Decompose(uint64 Bits)
{
    const uint64 Fraction = Bits & ((uint64{1} << 52) - 1);
    const int32 BiasedExponent = static_cast<int32>((Bits >> 52) & 0x7FF);
    if (BiasedExponent == 0)
    {
        return {Fraction, -1074};
    }
    return {Fraction | (uint64{1} << 52), BiasedExponent - 1075};
}

// The integer part of a value times 10^Scale and how the rest compares with one half.
struct FScaledValue
{
    uint64 Digits = 0;
    ETail Tail = ETail::Zero;
};

// Value * 10^Scale for Scale >= 0: the mantissa times 5^Scale, shifted by the binary exponent plus
// Scale.
bool ScaleUp(const FBinaryValue Value, const int32 Scale, FScaledValue& Out)
{
    const FUInt128 Product = static_cast<FUInt128>(Value.Mantissa) * PowersOfFive[Scale];
    const int32 Shift = Value.Exponent + Scale;
    if (Shift >= 0)
    {
        if (Shift >= 64 || (Product >> (64 - Shift)) != 0)
        {
            return false;
        }
        Out = {static_cast<uint64>(Product << Shift), ETail::Zero};
        return true;
    }
    if (-Shift >= 128)
    {
        return false;
    }
    const FUInt128 Quotient = Product >> -Shift;
    if (Quotient >> 64 != 0)
    {
        return false;
    }
    const FUInt128 Unit = static_cast<FUInt128>(1) << -Shift;
    Out = {static_cast<uint64>(Quotient), CompareWithHalf(Product & (Unit - 1), Unit)};
    return true;
}

// Value * 10^Scale for Scale < 0: a division of the mantissa, shifted by its binary exponent, by
// 10^-Scale.
bool ScaleDown(const FBinaryValue Value, const int32 Scale, FScaledValue& Out)
{
    if (Value.Exponent > MaxNumeratorShift || Value.Exponent < -MaxDivisorShift)
    {
        return false;
    }
    FUInt128 Numerator = Value.Mantissa;
    FUInt128 Divisor = PowersOfTen[-Scale];
    if (Value.Exponent >= 0)
    {
        Numerator <<= Value.Exponent;
    }
    else
    {
        Divisor <<= -Value.Exponent;
    }
    const FUInt128 Quotient = Numerator / Divisor;
    if (Quotient >> 64 != 0)
    {
        return false;
    }
    Out = {static_cast<uint64>(Quotient), CompareWithHalf(Numerator % Divisor, Divisor)};
    return true;
}

// Forms Value * 10^Scale exactly with 128-bit integers; false when the scale or the result is out of
// the range where that is possible.
bool ScaleExactly(const FBinaryValue Value, const int32 Scale, FScaledValue& Out)
{
    if (Scale >= 0)
    {
        return Scale <= MaxUpScale && ScaleUp(Value, Scale, Out);
    }
    return -Scale <= MaxDownScale && ScaleDown(Value, Scale, Out);
}

// Moves the cut one digit up: the dropped digit joins the tail.
void DropLastDigit(FScaledValue& Value)
{
    const uint64 Dropped = Value.Digits % 10;
    Value.Digits /= 10;
    if (Dropped == 5)
    {
        Value.Tail = Value.Tail == ETail::Zero ? ETail::Half : ETail::AboveHalf;
    }
    else if (Dropped > 5)
    {
        Value.Tail = ETail::AboveHalf;
    }
    else if (Dropped > 0 || Value.Tail != ETail::Zero)
    {
        Value.Tail = ETail::BelowHalf;
    }
}

// Precision significant digits of a finite nonzero value, rounded half to even, and the decimal
// exponent of the first one.
struct FDecimalDigits
{
    uint64 Digits = 0;
    int32 Exponent = 0;
};

bool RoundToDigits(const FBinaryValue Value, const int32 Precision, FDecimalDigits& Out)
{
    // floor(log10(2^Log2)) by a fixed-point multiply, exact for every exponent of a double (checked
    // from -1100 to 1100); the value's decimal exponent is this or one more.
    const int32 Log2 = Value.Exponent + 63 - std::countl_zero(Value.Mantissa);
    int32 Exponent10 = (Log2 * 78913) >> 18;
    FScaledValue Scaled;
    if (!ScaleExactly(Value, Precision - 1 - Exponent10, Scaled))
    {
        return false;
    }
    const uint64 Limit = static_cast<uint64>(PowersOfTen[Precision]);
    if (Scaled.Digits >= Limit)
    {
        DropLastDigit(Scaled);
        ++Exponent10;
    }
    if (Scaled.Tail == ETail::AboveHalf || (Scaled.Tail == ETail::Half && (Scaled.Digits & 1) != 0))
    {
        ++Scaled.Digits;
        if (Scaled.Digits == Limit)
        {
            Scaled.Digits /= 10;
            ++Exponent10;
        }
    }
    Out = {Scaled.Digits, Exponent10};
    return true;
}

void PutPair(TCHAR* Out, uint64 Pair)
{
    std::memcpy(Out, &DigitPairs[2 * Pair], 2 * sizeof(TCHAR));
}

// Count digits (1 to 8) of Value, which is below 10^Count, leading zeros included: Value / 10^k in fixed
// point with 57 fraction bits, k chosen so that the integer part is the first one or two digits, then
// one pair of digits taken off the top after each multiplication by 100 (exact for every such value).
constexpr int32 FractionBits = 57;
constexpr std::array<uint64, 7> FixedPointScales = []
{
    std::array<uint64, 7> Scales{};
    uint64 Power = 1;
    for (uint64& Scale : Scales)
    {
        Scale = ((uint64{1} << FractionBits) + Power - 1) / Power;
        Power *= 10;
    }
    return Scales;
}();

void PutDigitBlock(uint32 Value, int32 Count, TCHAR* Out)
{
    constexpr uint64 FractionMask = (uint64{1} << FractionBits) - 1;
    const int32 FirstWidth = 2 - (Count & 1);
    uint64 Fixed = Value * FixedPointScales[Count - FirstWidth];
    if (FirstWidth == 1)
    {
        *Out++ = static_cast<TCHAR>(u'0' + (Fixed >> FractionBits));
    }
    else
    {
        PutPair(Out, Fixed >> FractionBits);
        Out += 2;
    }
    for (int32 Done = FirstWidth; Done < Count; Done += 2)
    {
        Fixed = (Fixed & FractionMask) * 100;
        PutPair(Out, Fixed >> FractionBits);
        Out += 2;
    }
}

// The 17 decimal digits of Value (below 10^17, leading zeros included).
void PutSeventeenDigits(uint64 Value, TCHAR* Out)
{
    constexpr uint64 TenToThe8 = 100000000;
    constexpr uint64 TenToThe16 = TenToThe8 * TenToThe8;
    const uint64 First = Value / TenToThe16;
    const uint64 Rest = Value - First * TenToThe16;
    Out[0] = static_cast<TCHAR>(u'0' + First);
    PutDigitBlock(static_cast<uint32>(Rest / TenToThe8), 8, Out + 1);
    PutDigitBlock(static_cast<uint32>(Rest % TenToThe8), 8, Out + 9);
}

// Copies Count units, Count at most MaxPrecision, as one fixed-size copy: source and target have room
// for MaxPrecision units from where they start.
TCHAR* PutDigits(TCHAR* Out, const TCHAR* Digits, int32 Count)
{
    std::memcpy(Out, Digits, MaxPrecision * sizeof(TCHAR));
    return Out + Count;
}

// d.ddde+XX: one digit before the point, the exponent with its sign and at least two digits.
TCHAR* PutExponentForm(TCHAR* Out, const TCHAR* Digits, int32 Count, int32 Exponent10)
{
    *Out++ = Digits[0];
    if (Count > 1)
    {
        *Out++ = u'.';
        Out = PutDigits(Out, Digits + 1, Count - 1);
    }
    *Out++ = u'e';
    *Out++ = Exponent10 < 0 ? u'-' : u'+';
    const int32 Magnitude = Exponent10 < 0 ? -Exponent10 : Exponent10;
    if (Magnitude >= 100)
    {
        *Out++ = static_cast<TCHAR>(u'0' + Magnitude / 100);
    }
    PutPair(Out, static_cast<uint64>(Magnitude % 100));
    return Out + 2;
}

// The digits with the point placed by the exponent (-4 to Precision - 1). Digits holds all Precision
// digits, the trailing zeros among them, of which the first Count are significant.
TCHAR* PutPositionalForm(TCHAR* Out, const TCHAR* Digits, int32 Count, int32 Exponent10)
{
    if (Exponent10 < 0)
    {
        *Out++ = u'0';
        *Out++ = u'.';
        for (int32 Zero = 1; Zero < -Exponent10; ++Zero)
        {
            *Out++ = u'0';
        }
        return PutDigits(Out, Digits, Count);
    }
    const int32 IntegerDigits = Exponent10 + 1;
    Out = PutDigits(Out, Digits, IntegerDigits);
    if (Count <= IntegerDigits)
    {
        return Out;
    }
    *Out++ = u'.';
    return PutDigits(Out, Digits + IntegerDigits, Count - IntegerDigits);
}

// The rare values outside the exact range: the standard library's formatting, which prints as printf.
int32 FormatThroughStandardLibrary(double Value, int32 Precision, TCHAR* Out)
{
    char Narrow[JsonNumberFormat::MaxGeneralUnits];
    const std::to_chars_result Result =
        std::to_chars(Narrow, Narrow + sizeof(Narrow), Value, std::chars_format::general, Precision);
    const int32 Count = static_cast<int32>(Result.ptr - Narrow);
    for (int32 Index = 0; Index < Count; ++Index)
    {
        Out[Index] = static_cast<TCHAR>(Narrow[Index]);
    }
    return Count;
}

// The number of decimal digits of Value (one for zero): floor(log10(2^Bits)) of its bit length is the
// count or one short of it, and at most 19, whose power of ten fits 64 bits.
int32 CountDigits(uint64 Value)
{
    const uint64 NonZero = Value | 1;
    const int32 Estimate = ((64 - std::countl_zero(NonZero)) * 1233) >> 12;
    return Estimate + (NonZero < static_cast<uint64>(PowersOfTen[Estimate]) ? 0 : 1);
}

} // namespace

int32 JsonNumberFormat::FormatInteger(int64 Value, TCHAR* Out)
{
    constexpr uint64 TenToThe8 = 100000000;
    constexpr int32 BlockDigits = 8;
    const uint64 Magnitude = Value < 0 ? 0 - static_cast<uint64>(Value) : static_cast<uint64>(Value);
    const int32 Digits = CountDigits(Magnitude);
    TCHAR* Cursor = Out;
    if (Value < 0)
    {
        *Cursor++ = u'-';
    }
    // Blocks of eight digits from the right, the first block holding what is left.
    if (Digits <= BlockDigits)
    {
        PutDigitBlock(static_cast<uint32>(Magnitude), Digits, Cursor);
    }
    else if (Digits <= 2 * BlockDigits)
    {
        const int32 First = Digits - BlockDigits;
        PutDigitBlock(static_cast<uint32>(Magnitude / TenToThe8), First, Cursor);
        PutDigitBlock(static_cast<uint32>(Magnitude % TenToThe8), BlockDigits, Cursor + First);
    }
    else
    {
        const int32 First = Digits - 2 * BlockDigits;
        const uint64 High = Magnitude / TenToThe8;
        PutDigitBlock(static_cast<uint32>(High / TenToThe8), First, Cursor);
        PutDigitBlock(static_cast<uint32>(High % TenToThe8), BlockDigits, Cursor + First);
        PutDigitBlock(static_cast<uint32>(Magnitude % TenToThe8), BlockDigits, Cursor + First + BlockDigits);
    }
    return static_cast<int32>(Cursor - Out) + Digits;
}

int32 JsonNumberFormat::FormatGeneral(double Value, int32 RequestedPrecision, TCHAR* Out)
{
    const int32 Precision = std::clamp(RequestedPrecision, 1, MaxPrecision);
    const uint64 Bits = std::bit_cast<uint64>(Value);
    const bool bNegative = (Bits >> 63) != 0;
    const uint64 Magnitude = Bits & ~(uint64{1} << 63);
    if (Magnitude == 0)
    {
        TCHAR* Cursor = Out;
        if (bNegative)
        {
            *Cursor++ = u'-';
        }
        *Cursor++ = u'0';
        return static_cast<int32>(Cursor - Out);
    }
    FDecimalDigits Decimal;
    const bool bFinite = (Magnitude >> 52) != 0x7FF;
    if (!bFinite || !RoundToDigits(Decompose(Magnitude), Precision, Decimal))
    {
        return FormatThroughStandardLibrary(Value, Precision, Out);
    }
    // Room for the fixed-size copies past the last digit.
    TCHAR Buffer[2 * MaxPrecision] = {};
    PutSeventeenDigits(Decimal.Digits, Buffer);
    const TCHAR* const Digits = Buffer + MaxPrecision - Precision;
    int32 Count = Precision;
    while (Count > 1 && Digits[Count - 1] == u'0')
    {
        --Count;
    }
    TCHAR* Cursor = Out;
    if (bNegative)
    {
        *Cursor++ = u'-';
    }
    const bool bExponentForm = Decimal.Exponent < -4 || Decimal.Exponent >= Precision;
    Cursor = bExponentForm ? PutExponentForm(Cursor, Digits, Count, Decimal.Exponent)
                           : PutPositionalForm(Cursor, Digits, Count, Decimal.Exponent);
    return static_cast<int32>(Cursor - Out);
}
