// The one-pass number scan and its exact conversion, against std::from_chars bit for bit (and the
// host's conversion out of the double range). Each text is
// followed by a comma and then by 0 to 40 more units, so that both the wide scan (which needs room
// after the number) and the unit-by-unit scan near the end of a text are taken.
#include "Runtime/Json/Private/JsonNumberText.h"
#include "host/Core/Strings/CString.h"
#include "host/Core/Strings/String.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

namespace
{

using namespace JsonNumberText;

std::u16string Widen(const std::string& Text)
{
    return std::u16string(Text.begin(), Text.end());
}

// The digits of the number without sign, point or exponent, with leading zeros dropped, and the
// power of ten that scales them.
void DecimalDigitsOf(const std::string& Text, std::string& OutDigits, int32& OutExponent10)
{
    OutDigits.clear();
    OutExponent10 = 0;
    bool bFraction = false;
    SIZE_T Index = Text[0] == '-' ? 1 : 0;
    for (; Index < Text.size() && Text[Index] != 'e' && Text[Index] != 'E'; ++Index)
    {
        if (Text[Index] == '.')
        {
            bFraction = true;
            continue;
        }
        if (!(OutDigits.empty() && Text[Index] == '0'))
        {
            OutDigits += Text[Index];
        }
        OutExponent10 -= bFraction ? 1 : 0;
    }
    if (Index < Text.size())
    {
        const SIZE_T First = Index + 1 + (Text[Index + 1] == '+' ? 1 : 0);
        int32 Exponent = 0;
        std::from_chars(Text.data() + First, Text.data() + Text.size(), Exponent);
        OutExponent10 += Exponent;
    }
}

std::string RandomDigits(std::mt19937& Random, int32 Count, bool bNonZeroFirst)
{
    std::uniform_int_distribution<int32> Digit(0, 9);
    std::string Digits;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        Digits +=
            static_cast<char>('0' + (Index == 0 && bNonZeroFirst ? 1 + Digit(Random) % 9 : Digit(Random)));
    }
    return Digits;
}

// Mostly the shapes of coordinates and integers (up to 20 integer and fraction digits, the totals
// around the 19 digits a mantissa holds exactly), with runs of zeros, nines and exponents.
std::vector<std::string> GeneratedNumberTexts()
{
    std::mt19937 Random(20261221);
    std::uniform_int_distribution<int32> IntegerDigits(0, 20);
    std::uniform_int_distribution<int32> FractionDigits(0, 20);
    std::uniform_int_distribution<int32> Exponent(-330, 330);
    std::uniform_int_distribution<int32> Shape(0, 15);
    std::vector<std::string> Texts;
    for (int32 Sample = 0; Sample < 60000; ++Sample)
    {
        const int32 Kind = Shape(Random);
        std::string Text = Kind & 1 ? "-" : "";
        const int32 Integers = IntegerDigits(Random);
        Text += Integers == 0 ? "0" : RandomDigits(Random, Integers, true);
        const int32 Fractions = Kind & 2 ? FractionDigits(Random) : 0;
        if (Fractions > 0)
        {
            std::string Fraction = RandomDigits(Random, Fractions, false);
            if (Kind & 8)
            {
                // Halfway points and their neighbours show as runs of nines or zeros.
                Fraction.replace(Fraction.size() / 2, std::string::npos,
                                 Fraction.size() - Fraction.size() / 2, Sample % 2 ? '9' : '0');
            }
            Text += "." + Fraction;
        }
        if (Kind & 4)
        {
            const int32 Power = Exponent(Random) / (Kind & 8 ? 1 : 15);
            Text += (Sample % 2 ? "e" : "E") + std::string(Power >= 0 && Sample % 3 == 0 ? "+" : "") +
                    std::to_string(Power);
        }
        Texts.push_back(Text);
    }
    return Texts;
}

TEST(JsonNumberText, ScanAndExactConversionMatchFromCharsBitForBit)
{
    std::vector<std::string> Texts = {"0",
                                      "-0",
                                      "0.0",
                                      "7",
                                      "-65.613616999999977",
                                      "43.420273000000009",
                                      "9007199254740993",
                                      "999999999999999999",
                                      "9999999999999999999",
                                      "10000000000000000000",
                                      "0.0000000000000000001",
                                      "123456789012345.6789",
                                      "1234567890123456.789",
                                      "4503599627370496.5",
                                      "4503599627370497.5",
                                      "2.2250738585072014e-308",
                                      "1.7976931348623157e308",
                                      "4.9406564584124654e-324",
                                      "1e23",
                                      "1e-400",
                                      "1e400"};
    const std::vector<std::string> Generated = GeneratedNumberTexts();
    Texts.insert(Texts.end(), Generated.begin(), Generated.end());
    std::mt19937 Random(7);
    std::uniform_int_distribution<int32> Padding(0, 40);
    for (const std::string& Text : Texts)
    {
        // Out of the double range from_chars gives no value; the host's conversion then decides.
        double Expected = 0.0;
        if (std::from_chars(Text.data(), Text.data() + Text.size(), Expected).ec != std::errc())
        {
            Expected = FCString::Atod(*FString::FromUtf8(Text));
        }
        std::string Digits;
        int32 Exponent10 = 0;
        DecimalDigitsOf(Text, Digits, Exponent10);

        const std::u16string Units =
            Widen(Text + "," + std::string(static_cast<SIZE_T>(Padding(Random)), '1'));
        FScannedNumber Number;
        ASSERT_TRUE(ScanWellFormedNumber(Units.data(), Units.data() + Units.size(), Number)) << Text;
        ASSERT_EQ(Number.End, Units.data() + Text.size()) << Text;
        EXPECT_EQ(Number.bNegative, Text[0] == '-') << Text;
        if (Digits.size() <= 19)
        {
            ASSERT_TRUE(Number.bMantissaExact) << Text;
        }
        if (Number.bMantissaExact)
        {
            EXPECT_EQ(Number.Mantissa == 0 ? std::string() : std::to_string(Number.Mantissa), Digits) << Text;
            if (Number.Mantissa != 0)
            {
                EXPECT_EQ(Number.Exponent10, Exponent10) << Text;
            }
        }
        double Value = 0.0;
        if (!TryExactConversion(Number, Value))
        {
            Value = ConvertNumberText(Units.data(), static_cast<int32>(Text.size()));
        }
        ASSERT_EQ(std::bit_cast<uint64>(Value), std::bit_cast<uint64>(Expected)) << Text;
    }
}

// The exact conversion of a text, which must be from_chars's value to the last bit.
void ExpectExactOrConvertedLikeFromChars(const std::string& Text)
{
    double Expected = 0.0;
    ASSERT_EQ(std::from_chars(Text.data(), Text.data() + Text.size(), Expected).ec, std::errc()) << Text;
    const std::u16string Units = Widen(Text + ",");
    FScannedNumber Number;
    ASSERT_TRUE(ScanWellFormedNumber(Units.data(), Units.data() + Units.size(), Number)) << Text;
    double Value = 0.0;
    if (!TryExactConversion(Number, Value))
    {
        Value = ConvertNumberText(Units.data(), static_cast<int32>(Text.size()));
    }
    ASSERT_EQ(std::bit_cast<uint64>(Value), std::bit_cast<uint64>(Expected)) << Text;
}

// The hardest texts for rounding: 17 to 19 significant digits just below and just above the point
// halfway between two neighbouring doubles (the halfway point printed exactly in long double, cut,
// and raised by one in its last digit), at magnitudes where the digits take 10^-1 to 10^-27.
TEST(JsonNumberText, TextsBesideHalfwayPointsRoundLikeFromChars)
{
    std::mt19937_64 Random(20261221);
    std::uniform_real_distribution<double> Magnitude(-7.0, 7.0);
    for (int32 Sample = 0; Sample < 20000; ++Sample)
    {
        const double Lower = std::pow(10.0, Magnitude(Random));
        const long double Halfway =
            (static_cast<long double>(Lower) + static_cast<long double>(std::nextafter(Lower, 2 * Lower))) /
            2;
        char Printed[64];
        std::snprintf(Printed, sizeof(Printed), "%.30Le", Halfway);
        // d.ddd...e±x: the digits without the point, and the power of ten of the first one.
        const std::string Mantissa = std::string(1, Printed[0]) + std::string(Printed + 2, Printed + 32);
        const int32 FirstPower = std::atoi(Printed + 33);
        for (const int32 Digits : {17, 18, 19})
        {
            for (const bool bRaised : {false, true})
            {
                std::string Kept = Mantissa.substr(0, static_cast<SIZE_T>(Digits));
                if (bRaised)
                {
                    SIZE_T Index = Kept.size();
                    while (Index > 0 && Kept[Index - 1] == '9')
                    {
                        Kept[--Index] = '0';
                    }
                    if (Index == 0)
                    {
                        continue;
                    }
                    ++Kept[Index - 1];
                }
                const std::string Text =
                    Kept.substr(0, 1) + "." + Kept.substr(1) + "e" + std::to_string(FirstPower);
                ExpectExactOrConvertedLikeFromChars(Text);
                // The same value with its point moved into the digits.
                if (FirstPower >= 0 && FirstPower < Digits - 1)
                {
                    const SIZE_T Point = static_cast<SIZE_T>(FirstPower) + 1;
                    ExpectExactOrConvertedLikeFromChars(Kept.substr(0, Point) + "." + Kept.substr(Point));
                }
                else if (FirstPower < 0)
                {
                    ExpectExactOrConvertedLikeFromChars(
                        "0." + std::string(static_cast<SIZE_T>(-FirstPower - 1), '0') + Kept);
                }
            }
        }
    }
}

// Texts that the number grammar refuses, or that run into another number unit, are never taken,
// wherever they lie in the text.
TEST(JsonNumberText, ScanRefusesWhatTheGrammarRefuses)
{
    const std::vector<std::string> Refused = {"01",
                                              "-01",
                                              "00.5",
                                              "1.",
                                              "1.e5",
                                              "-",
                                              "-.5",
                                              "1e",
                                              "1e+",
                                              "1.5.",
                                              "1-",
                                              "1e5e",
                                              "1..2",
                                              "1+",
                                              "--1",
                                              "1E-",
                                              "-a",
                                              "12345678901234567.8.9",
                                              "123456789012345678901.5-",
                                              "0.12345678901234567890e"};
    for (const std::string& Text : Refused)
    {
        for (const SIZE_T Padding : {SIZE_T(0), SIZE_T(40)})
        {
            const std::u16string Units = Widen(Text + "," + std::string(Padding, ' '));
            FScannedNumber Number;
            EXPECT_FALSE(ScanWellFormedNumber(Units.data(), Units.data() + Units.size(), Number))
                << Text << " padding " << Padding;
        }
    }
}

} // namespace
