// The writer's number text against C's printf, character for character: "%.*g" over edge values and
// large deterministic sets of doubles and floats (subnormals, powers of ten and their neighbours, whole
// numbers near 2^53, exact halfway cases, decimal fractions, random bits), and "%lld" over integers of
// every length.
#include "Runtime/Json/Public/Serialization/JsonNumberFormat.h"

#include "tests/json/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <functional>
#include <limits>
#include <string>
#include <vector>

using namespace JsonTest;

namespace
{

std::string PrintfText(double Value, int32 Precision)
{
    char Text[64];
    std::snprintf(Text, sizeof(Text), "%.*g", Precision, Value);
    return Text;
}

std::string FormattedText(double Value, int32 Precision)
{
    TCHAR Units[JsonNumberFormat::MaxGeneralUnits + 1];
    const int32 Count = JsonNumberFormat::FormatGeneral(Value, Precision, Units);
    EXPECT_LE(Count, JsonNumberFormat::MaxGeneralUnits);
    return std::string(Units, Units + Count);
}

// Compares every value at each precision and reports the first few mismatches with their bits.
void ExpectSameAsPrintf(const std::vector<double>& Values, std::initializer_list<int32> Precisions,
                        const char* SetName)
{
    int32 Mismatches = 0;
    for (const double Value : Values)
    {
        for (const int32 Precision : Precisions)
        {
            const std::string Expected = PrintfText(Value, Precision);
            const std::string Actual = FormattedText(Value, Precision);
            if (Actual != Expected && ++Mismatches <= 10)
            {
                ADD_FAILURE() << SetName << ": bits 0x" << std::hex << std::bit_cast<uint64>(Value)
                              << std::dec << " precision " << Precision << ": printf " << Expected
                              << ", ours " << Actual;
            }
        }
    }
    EXPECT_EQ(Mismatches, 0) << SetName << " (" << Values.size() << " values)";
}

// A fixed sequence of 64-bit values (splitmix64), the same on every run and machine.
class FBitSequence
{
public:
    uint64 Next()
    {
        State += 0x9E3779B97F4A7C15ull;
        uint64 Mixed = State;
        Mixed = (Mixed ^ (Mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
        Mixed = (Mixed ^ (Mixed >> 27)) * 0x94D049BB133111EBull;
        return Mixed ^ (Mixed >> 31);
    }

private:
    uint64 State = 0x5EED;
};

double WithBits(uint64 Bits)
{
    return std::bit_cast<double>(Bits);
}

std::vector<double> EdgeValues()
{
    std::vector<double> Values = {
        0.0,
        -0.0,
        1.0,
        -1.0,
        0.1,
        0.5,
        1.5,
        2.5,
        9.5,
        0.0001,
        0.00001,
        0.000099999999999999991,
        123456.0,
        1234567.0,
        999999.5,
        9999995.0,
        1e16,
        99999999999999984.0,
        1e17,
        123456789012345678.0,
        9007199254740991.0,
        9007199254740992.0,
        9007199254740993.0,
        -9007199254740994.0,
        4503599627370497.5,
        1000000000000000.25,
        1000000000000000.75,
        2251799813685248.25,
        0.30000000000000004,
        1.7976931348623157e308,
        -1.7976931348623157e308,
        2.2250738585072014e-308,
        2.2250738585072009e-308,
        4.9406564584124654e-324,
        -4.9406564584124654e-324,
        1e-320,
        1e22,
        1e23,
        5e-324,
        std::numeric_limits<double>::infinity(),
        -std::numeric_limits<double>::infinity(),
        std::numeric_limits<double>::quiet_NaN(),
        -std::numeric_limits<double>::quiet_NaN(),
        static_cast<double>(0.1f),
        static_cast<double>(16777216.0f),
        static_cast<double>(FLT_MAX),
        static_cast<double>(FLT_MIN),
    };
    // Powers of ten over the whole range, with the doubles on either side of each.
    for (int32 Exponent = -325; Exponent <= 308; ++Exponent)
    {
        const double Power = std::pow(10.0, Exponent);
        Values.insert(Values.end(), {Power, std::nextafter(Power, 0.0), std::nextafter(Power, HUGE_VAL)});
    }
    // Powers of two and their neighbours.
    for (int32 Exponent = -1074; Exponent <= 1023; ++Exponent)
    {
        const double Power = std::ldexp(1.0, Exponent);
        Values.insert(Values.end(), {Power, std::nextafter(Power, 0.0), std::nextafter(Power, HUGE_VAL)});
    }
    // Whole numbers around 2^53, where the doubles are one, two, then four apart.
    for (int64 Offset = -64; Offset <= 64; ++Offset)
    {
        Values.push_back(static_cast<double>((int64{1} << 53) + Offset * 3));
    }
    return Values;
}

// Values of Count patterns each, from one generator of bits.
std::vector<double> Generate(int32 Count, const std::function<double(FBitSequence&)>& Make)
{
    FBitSequence Bits;
    std::vector<double> Values;
    Values.reserve(static_cast<SIZE_T>(Count));
    for (int32 Index = 0; Index < Count; ++Index)
    {
        Values.push_back(Make(Bits));
    }
    return Values;
}

// Any 64-bit pattern: all exponents, subnormals, infinities and NaNs alike.
double AnyBits(FBitSequence& Bits)
{
    return WithBits(Bits.Next());
}

// A random mantissa with a binary exponent from 2^-60 to 2^140, the range of everyday numbers.
double EverydayMagnitude(FBitSequence& Bits)
{
    const uint64 Random = Bits.Next();
    const uint64 Exponent = 1023 - 60 + (Random >> 52) % 200;
    return WithBits((Random & (uint64{1} << 63)) | (Exponent << 52) | (Bits.Next() >> 12));
}

// A decimal fraction as a parser gives it: up to 16 digits over a power of ten up to 10^20, like
// coordinates and prices.
double DecimalFraction(FBitSequence& Bits)
{
    const uint64 Digits = Bits.Next() % 10000000000000000ull;
    const int32 Scale = static_cast<int32>(Bits.Next() % 21);
    const double Value = static_cast<double>(Digits) / std::pow(10.0, Scale);
    return (Bits.Next() & 1) != 0 ? -Value : Value;
}

// A whole number of 15 to 19 digits plus a fraction of a few bits: many of these fall exactly halfway
// between two texts of 6 or 17 digits, where the rounding goes to the even digit.
double HalfwayCandidate(FBitSequence& Bits)
{
    const uint64 Whole = 100000000000000ull + Bits.Next() % 9999900000000000000ull;
    const int32 FractionBits = static_cast<int32>(Bits.Next() % 4);
    const double Fraction = std::ldexp(static_cast<double>(Bits.Next() % 16), -FractionBits);
    return static_cast<double>(Whole) + Fraction;
}

// A small whole number times a power of ten from 10^-10 to 10^25, with ties at every precision.
double ScaledSmallNumber(FBitSequence& Bits)
{
    const double Small = static_cast<double>(Bits.Next() % 100000 + 1) / 2.0;
    return Small * std::pow(10.0, static_cast<int32>(Bits.Next() % 36) - 10);
}

// A float's bit pattern, widened as the writer widens it.
double FloatBits(FBitSequence& Bits)
{
    return static_cast<double>(std::bit_cast<float>(static_cast<uint32>(Bits.Next())));
}

TEST(JsonNumberFormat, EdgeValuesMatchPrintfAtEveryPrecision)
{
    ExpectSameAsPrintf(EdgeValues(), {1, 2, 3, 5, 6, 7, 9, 12, 15, 16, 17}, "edge values");
}

TEST(JsonNumberFormat, GeneratedDoublesMatchPrintf)
{
    struct FSet
    {
        const char* Name;
        double (*Make)(FBitSequence&);
    };
    const FSet Sets[] = {
        {"any bits", AnyBits},
        {"everyday magnitudes", EverydayMagnitude},
        {"decimal fractions", DecimalFraction},
        {"halfway candidates", HalfwayCandidate},
        {"scaled small numbers", ScaledSmallNumber},
    };
    for (const FSet& Set : Sets)
    {
        ExpectSameAsPrintf(Generate(200000, Set.Make), {6, 17}, Set.Name);
    }
}

TEST(JsonNumberFormat, GeneratedFloatsMatchPrintfWithSixDigits)
{
    ExpectSameAsPrintf(Generate(300000, FloatBits), {6}, "float bits");
}

TEST(JsonNumberFormat, IntegersMatchPrintf)
{
    std::vector<int64> Values = {0, std::numeric_limits<int64>::min(), std::numeric_limits<int64>::max(),
                                 std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max()};
    // Every power of ten and the numbers on either side, of both signs.
    for (int64 Power = 1; Power <= std::numeric_limits<int64>::max() / 10; Power *= 10)
    {
        for (const int64 Near : {Power - 1, Power, Power + 1, 10 * Power - 1})
        {
            Values.insert(Values.end(), {Near, -Near});
        }
    }
    FBitSequence Bits;
    for (int32 Index = 0; Index < 100000; ++Index)
    {
        // Random magnitudes of every length: a random value shifted right by 0 to 63 bits.
        const uint64 Random = Bits.Next();
        Values.push_back(static_cast<int64>(Bits.Next()) >> (Random % 64));
    }
    int32 Mismatches = 0;
    for (const int64 Value : Values)
    {
        char Expected[32];
        std::snprintf(Expected, sizeof(Expected), "%lld", static_cast<long long>(Value));
        TCHAR Units[JsonNumberFormat::MaxIntegerUnits];
        const int32 Count = JsonNumberFormat::FormatInteger(Value, Units);
        if (std::string(Units, Units + Count) != Expected && ++Mismatches <= 10)
        {
            ADD_FAILURE() << "printf " << Expected << ", ours " << std::string(Units, Units + Count);
        }
    }
    EXPECT_EQ(Mismatches, 0);
}

// Collects the code units that a writer hands to its archive.
class FUnitArchive : public FArchive
{
public:
    void Serialize(void* Data, int64 Num) override
    {
        Units.append(static_cast<const TCHAR*>(Data), static_cast<SIZE_T>(Num) / sizeof(TCHAR));
    }
    std::u16string Units;
};

// Doubles and floats through the writer, as members and elements, many of them falling across the
// ends of the string writer's chunks; the archive writer gets the same text.
TEST(JsonNumberFormat, WriterWritesTheTextOfPrintf)
{
    const std::vector<double> Doubles = Generate(20000, DecimalFraction);
    const std::vector<double> Floats = Generate(20000, FloatBits);
    std::string Expected = "{";
    for (SIZE_T Index = 0; Index < Doubles.size(); ++Index)
    {
        Expected += (Index == 0 ? "\"d\":" : ",\"d\":") + PrintfText(Doubles[Index], 17);
    }
    Expected += ",\"f\":[";
    for (SIZE_T Index = 0; Index < Floats.size(); ++Index)
    {
        Expected += (Index == 0 ? "" : ",") + PrintfText(Floats[Index], 6);
    }
    Expected += "]}";
    const auto Write = [&](FCondensedWriter& Writer)
    {
        Writer.BeginObject();
        for (const double Value : Doubles)
        {
            Writer.WriteField(TEXT("d"), Value);
        }
        Writer.BeginArray(TEXT("f"));
        for (const double Value : Floats)
        {
            Writer.WriteElement(static_cast<float>(Value));
        }
        Writer.EndArray();
        Writer.EndObject();
    };
    EXPECT_EQ(WriteText<FCondensedPolicy>(Write), Expected);

    FUnitArchive Archive;
    {
        FCondensedWriter Writer(&Archive);
        Write(Writer);
    }
    EXPECT_EQ(Archive.Units, std::u16string(Expected.begin(), Expected.end()));
}

} // namespace
