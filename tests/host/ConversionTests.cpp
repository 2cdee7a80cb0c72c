/*
 * Runs the text-to-number, length and comparison functions of FCString on UTF-16 literals and
 * holds them to the C library's rules for where a number ends, what overflow gives and what text
 * without a number gives. Most tests walk a local table of inputs and expected results, and label
 * a failing row with its text as UTF-8. The tests share no state, so a new case is just a new row.
 */
#include "host/Core/Strings/CString.h"
#include "host/Core/Strings/String.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>

namespace
{

// The failure messages go to a narrow stream, which would not show a UTF-16 string as readable
// text.
std::string Utf8(const TCHAR* Text)
{
    return FString(Text).ToUtf8();
}

TEST(Conversion, AtodFollowsStrtod)
{
    struct FCase
    {
        const TCHAR* Text;
        double Expected;
    };
    // As with strtod, hexadecimal is read without being asked for, so "0x10" is 16, and a value
    // too large for a double, such as 1e400, becomes HUGE_VAL.
    const FCase Cases[] = {
        {u"3.5", 3.5},   {u"  -12abc", -12.0}, {u"abc", 0.0},        {u"", 0.0},        {u"1e3", 1000.0},
        {u"+.25", 0.25}, {u"0x10", 16.0},      {u"1.5\u00E9", 1.5},  {u"\u00E91", 0.0}, {u"0.1", 0.1},
        {u"-0", -0.0},   {u"\t\n7", 7.0},      {u"1e400", HUGE_VAL},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(FCString::Atod(Case.Text), Case.Expected) << Utf8(Case.Text);
    }
    EXPECT_TRUE(std::isinf(FCString::Atod(u"inf")));
    // NaN is unequal even to itself, so it cannot be a row of the table, which compares with
    // EXPECT_EQ.
    EXPECT_TRUE(std::isnan(FCString::Atod(u"nan")));
    // A code unit whose low byte is an ASCII digit is still no digit.
    EXPECT_EQ(FCString::Atod(u"1\u0135"), 1.0);
}

TEST(Conversion, AtofRoundsOnceToFloat)
{
    // 0.1 has no exact binary form, so the result must be the very float that the compiler makes
    // of the same digits.
    EXPECT_EQ(FCString::Atof(u"0.1"), 0.1f);
    EXPECT_EQ(FCString::Atof(u" 2.5x"), 2.5f);
    EXPECT_EQ(FCString::Atof(u"x"), 0.0f);
}

TEST(Conversion, StrtoiStopsAtTheFirstNonDigit)
{
    struct FCase
    {
        const TCHAR* Text;
        int32 Base;
        int32 Expected;
        int32 EndOffset;
    };
    // EndOffset counts the code units consumed: "  -12abc" gives 5 for two spaces, the sign and
    // two digits. Without any digit it is 0, even after a sign, as in "- 1". An overflowing number
    // is clamped, yet its end still lies after all its digits.
    const FCase Cases[] = {
        {u"  -12abc", 10, -12, 5},
        {u"abc", 10, 0, 0},
        {u"", 10, 0, 0},
        {u"0x10", 10, 0, 1},
        {u"0x10", 16, 16, 4},
        {u"+7", 10, 7, 2},
        {u"12\u00E93", 10, 12, 2},
        {u"2147483647", 10, 2147483647, 10},
        {u"-2147483648", 10, -2147483647 - 1, 11},
        {u"99999999999", 10, std::numeric_limits<int32>::max(), 11},
        {u"-99999999999", 10, std::numeric_limits<int32>::min(), 12},
        {u"- 1", 10, 0, 0},
    };
    for (const FCase& Case : Cases)
    {
        TCHAR* End = nullptr;
        EXPECT_EQ(FCString::Strtoi(Case.Text, &End, Case.Base), Case.Expected) << Utf8(Case.Text);
        EXPECT_EQ(End - Case.Text, Case.EndOffset) << Utf8(Case.Text);
        // A caller that doesn't need the end may pass null and gets the same value.
        EXPECT_EQ(FCString::Strtoi(Case.Text, nullptr, Case.Base), Case.Expected) << Utf8(Case.Text);
    }
    EXPECT_EQ(FCString::Atoi(u" 42 "), 42);
    EXPECT_EQ(FCString::Atoi(u"x"), 0);
}

TEST(Conversion, Strtoi64AndStrtoui64)
{
    struct FSignedCase
    {
        const TCHAR* Text;
        int64 Expected;
        int32 EndOffset;
    };
    // The rows go up to each limit and one past it, where the value stays clamped. 4294967296 is
    // 2^32, which would come out as 0 if the result passed through 32 bits.
    const FSignedCase SignedCases[] = {
        {u"9223372036854775807", std::numeric_limits<int64>::max(), 19},
        {u"9223372036854775808", std::numeric_limits<int64>::max(), 19},
        {u"-9223372036854775808", std::numeric_limits<int64>::min(), 20},
        {u"-9223372036854775809", std::numeric_limits<int64>::min(), 20},
        {u"  -12abc", -12, 5},
        {u"4294967296", 4294967296LL, 10},
        {u"abc", 0, 0},
    };
    for (const FSignedCase& Case : SignedCases)
    {
        TCHAR* End = nullptr;
        EXPECT_EQ(FCString::Strtoi64(Case.Text, &End, 10), Case.Expected) << Utf8(Case.Text);
        EXPECT_EQ(End - Case.Text, Case.EndOffset) << Utf8(Case.Text);
    }
    EXPECT_EQ(FCString::Atoi64(u"-5000000000"), -5000000000LL);

    struct FUnsignedCase
    {
        const TCHAR* Text;
        uint64 Expected;
        int32 EndOffset;
    };
    const FUnsignedCase UnsignedCases[] = {
        {u"18446744073709551615", std::numeric_limits<uint64>::max(), 20},
        {u"18446744073709551616", std::numeric_limits<uint64>::max(), 20},
        {u"-1", std::numeric_limits<uint64>::max(), 2}, // C negates in the unsigned type
        {u" 12abc", 12, 3},
        {u"abc", 0, 0},
    };
    for (const FUnsignedCase& Case : UnsignedCases)
    {
        TCHAR* End = nullptr;
        EXPECT_EQ(FCString::Strtoui64(Case.Text, &End, 10), Case.Expected) << Utf8(Case.Text);
        EXPECT_EQ(End - Case.Text, Case.EndOffset) << Utf8(Case.Text);
    }
}

TEST(Conversion, StrlenAndStricmp)
{
    EXPECT_EQ(FCString::Strlen(u""), 0);
    EXPECT_EQ(FCString::Strlen(u"abc\u00E9"), 4);
    EXPECT_EQ(FCString::Stricmp(u"Demo", u"dEMO"), 0);
    // Only the sign of the result counts. Case must be folded before comparing: by raw code units
    // 'a' (97) comes after 'A' (65), which would put "abc" after "ABD".
    EXPECT_LT(FCString::Stricmp(u"abc", u"ABD"), 0);
    EXPECT_GT(FCString::Stricmp(u"abcd", u"ABC"), 0);
    EXPECT_LT(FCString::Stricmp(u"", u"a"), 0);
}

} // namespace
