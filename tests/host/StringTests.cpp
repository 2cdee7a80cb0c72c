/*
 * Checks FString's UTF-8 conversion, comparison, search, slicing, replacement and number handling,
 * together with the hashes that ignore letter case. Many tests run a table of cases through one
 * call and print the input when a case fails. Two rules recur: only ASCII letters fold, and
 * positions outside the text are clamped or find nothing. Each test builds its own strings, so
 * their order doesn't matter.
 */
#include "host/Core/Containers/Map.h"
#include "host/Core/Strings/String.h"
#include "host/Core/Strings/StringConv.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <set>
#include <string>

namespace
{

std::string Utf8(const FString& Text)
{
    return Text.ToUtf8();
}

TEST(StringUtf8, RoundTripsEveryPlane)
{
    const std::string Text = "plain, caf\xC3\xA9, \xE2\x82\xAC, \xF0\x9F\x98\x80";
    const FString Converted = FString::FromUtf8(Text);
    // Length and indices count UTF-16 units, not bytes or characters: 10 units come before the
    // accented letter, the euro sign is at 13, and the last character takes two units, 16 and 17,
    // which makes 18.
    EXPECT_EQ(Converted.Len(), 18);
    EXPECT_EQ(Converted[10], u'\u00E9');
    EXPECT_EQ(Converted[13], u'\u20AC');
    // U+1F600 less 0x10000 is 0xF600; its high ten bits, 0x3D, give 0xD83D and its low ten, 0x200,
    // give 0xDE00.
    EXPECT_EQ(Converted[16], 0xD83D);
    EXPECT_EQ(Converted[17], 0xDE00);
    EXPECT_EQ(Converted.ToUtf8(), Text);
}

TEST(StringUtf8, LoneSurrogatesBecomeReplacementCharacters)
{
    // Three ways to be alone: a high half followed by a letter, a low half with no high half
    // before it, and a high half at the end of the text, where there is no next unit to read.
    const TCHAR Units[] = {u'a', 0xD800, u'b', 0xDC00, 0xD83D};
    // The literal is split because a hex escape takes every hex digit that follows, so "b" would
    // otherwise become part of \xBD.
    EXPECT_EQ(FString(Units, 5).ToUtf8(), "a\xEF\xBF\xBD"
                                          "b\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(StringUtf8, IllFormedInputBecomesReplacementCharacters)
{
    struct FCase
    {
        std::string Input;
        std::u16string Expected;
    };
    // A sequence that starts well and is cut short becomes one replacement character, as E2 82
    // does. Where the second byte can't follow the first, each byte is replaced by itself: ED A0
    // 80 gives three and F4 90 80 80 gives four.
    const FCase Cases[] = {
        {"\xC0\xAF", u"\uFFFD\uFFFD"},                     // overlong "/"
        {"a\xE2\x82", u"a\uFFFD"},                         // truncated sequence
        {"\xE2\x82z", u"\uFFFDz"},                         // sequence cut by an ASCII byte
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},           // encoded surrogate
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"}, // above U+10FFFF
        {"\x80", u"\uFFFD"},                               // stray continuation byte
        {"\xFF"
         "a",
         u"\uFFFDa"},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(FString::FromUtf8(Case.Input).View(), Case.Expected)
            << "input bytes: " << Case.Input.size();
    }
}

TEST(StringCompare, IgnoreCaseFoldsAsciiOnly)
{
    EXPECT_EQ(FString(u"abc").Compare(FString(u"ABC"), ESearchCase::IgnoreCase), 0);
    // Only the sign of the result is checked: "a" (0x61) sorts after "A" (0x41).
    EXPECT_GT(FString(u"abc").Compare(FString(u"ABC"), ESearchCase::CaseSensitive), 0);
    EXPECT_LT(FString(u"ab").Compare(FString(u"abc")), 0);
    // These two letters also differ by just 0x20, as ASCII letter pairs do, yet must not fold.
    EXPECT_FALSE(FString(u"\u00E9").Equals(FString(u"\u00C9"), ESearchCase::IgnoreCase));
    EXPECT_TRUE(FString(u"Demo").Equals(FString(u"dEMO"), ESearchCase::IgnoreCase));
    // Texts that are equal without regard to case must hash alike, or a hashed lookup in another
    // case would miss its key.
    EXPECT_EQ(GetTypeHashIgnoreCase(u"Replay_1"), GetTypeHashIgnoreCase(u"rEPLAY_1"));
    EXPECT_NE(GetTypeHashIgnoreCase(u"Replay_1"), GetTypeHashIgnoreCase(u"Replay_2"));
}

// A field map's key hash reads every unit: names of one length that differ anywhere, at the middle of a
// long name as at its ends, spread over the hashes, so a text of many such names cannot fill one probe run.
TEST(MapKeyHash, EveryUnitOfTheKeyCounts)
{
    using FKeyFuncs = TDefaultMapKeyFuncs<FString>;
    const std::u16string Frame(40, u'k');
    for (SIZE_T Position = 0; Position < Frame.size(); ++Position)
    {
        std::set<SIZE_T> Hashes;
        // Digits don't fold, so the ten keys are all different, and a set of ten hashes means that
        // no two of them collide at this position.
        for (TCHAR Unit = u'0'; Unit <= u'9'; ++Unit)
        {
            std::u16string Key = Frame;
            Key[Position] = Unit;
            Hashes.insert(FKeyFuncs::GetKeyHash(FString(Key)));
        }
        EXPECT_EQ(Hashes.size(), 10u) << "names that differ at unit " << Position;
    }
    EXPECT_EQ(FKeyFuncs::GetKeyHash(FString(u"In_Reply_To_Status_Id")),
              FKeyFuncs::GetKeyHash(FString(u"in_reply_to_status_id")));
}

TEST(StringSearch, FindStartsWithEndsWith)
{
    const FString Text(u"checkpoint12.json");
    EXPECT_EQ(Text.Find(FString(u"POINT")), 5);
    EXPECT_EQ(Text.Find(FString(u"POINT"), ESearchCase::CaseSensitive), INDEX_NONE);
    // The "o" at 6 lies before the start index 7, so the next one, at 15, is found.
    EXPECT_EQ(Text.Find(FString(u"o"), ESearchCase::IgnoreCase, 7), 15);
    EXPECT_EQ(Text.Find(FString(u"x")), INDEX_NONE);
    // A start beyond the 17 units finds nothing instead of reading past the end.
    EXPECT_EQ(Text.Find(FString(u"json"), ESearchCase::IgnoreCase, 100), INDEX_NONE);
    EXPECT_TRUE(Text.StartsWith(FString(u"CHECK")));
    EXPECT_FALSE(Text.StartsWith(FString(u"CHECK"), ESearchCase::CaseSensitive));
    EXPECT_TRUE(Text.EndsWith(FString(u".JSON")));
    // A suffix longer than the text can't match; its start would lie before the first unit.
    EXPECT_FALSE(FString(u"a").EndsWith(FString(u"ba")));
    EXPECT_TRUE(Text.Contains(FString(u"12.")));
}

TEST(StringSlices, ClampToTheText)
{
    const FString Text(u"abcdef");
    EXPECT_EQ(Utf8(Text.Left(2)), "ab");
    EXPECT_EQ(Utf8(Text.Left(-1)), "");
    EXPECT_EQ(Utf8(Text.Left(99)), "abcdef");
    EXPECT_EQ(Utf8(Text.Right(2)), "ef");
    EXPECT_EQ(Utf8(Text.Right(99)), "abcdef");
    EXPECT_EQ(Utf8(Text.Mid(2)), "cdef");
    EXPECT_EQ(Utf8(Text.Mid(2, 3)), "cde");
    // The range is clamped, not moved: units -2 up to 1 overlap the text only at 0, so one unit is
    // left instead of three.
    EXPECT_EQ(Utf8(Text.Mid(-2, 3)), "a");
    EXPECT_EQ(Utf8(Text.Mid(5, 99)), "f");
    EXPECT_EQ(Utf8(Text.Mid(9, 1)), "");
    EXPECT_EQ(Utf8(FString(u"  a b\t\n").TrimStartAndEnd()), "a b");
    EXPECT_EQ(Utf8(FString(u" \t ").TrimStartAndEnd()), "");
    EXPECT_EQ(Utf8(FString(u"Mixed \u00E9 1").ToUpper()), "MIXED \xC3\xA9 1");
    EXPECT_EQ(Utf8(FString(u"Mixed \u00C9 1").ToLower()), "mixed \xC3\x89 1");
}

TEST(StringReplace, IgnoresCaseByDefault)
{
    FString Name(u"run %TD and %td and %Td");
    // The return value is the number of replacements, and the string itself is changed.
    EXPECT_EQ(Name.ReplaceInline(u"%td", u"X"), 3);
    EXPECT_EQ(Utf8(Name), "run X and X and X");

    FString Sensitive(u"%TD %td");
    EXPECT_EQ(Sensitive.ReplaceInline(u"%td", u"X", ESearchCase::CaseSensitive), 1);
    EXPECT_EQ(Utf8(Sensitive), "%TD X");
}

TEST(StringReplace, ScansLeftToRightWithoutRescanning)
{
    struct FCase
    {
        const TCHAR* Text;
        const TCHAR* Search;
        const TCHAR* Replacement;
        int32 ExpectedCount;
        const char* Expected;
    };
    // The scan goes on after each match and never looks at inserted text: "aaa" with "a" to "aa"
    // stops after 3 replacements, and "aaa" with "aa" to "b" takes the first two units and leaves
    // the third. An empty search text matches nowhere.
    const FCase Cases[] = {
        {u"aaa", u"a", u"aa", 3, "aaaaaa"}, {u"aaaa", u"aa", u"b", 2, "bb"},
        {u"aaa", u"aa", u"b", 1, "ba"},     {u"abab", u"ab", u"", 2, ""},
        {u"a.b c", u".", u"_", 1, "a_b c"}, {u"abc", u"", u"x", 0, "abc"},
        {u"", u"a", u"x", 0, ""},           {u"abc", u"abcd", u"x", 0, "abc"},
        {u"x%y", u"%", u"_", 1, "x_y"},
    };
    for (const FCase& Case : Cases)
    {
        FString Text(Case.Text);
        EXPECT_EQ(Text.ReplaceInline(Case.Search, Case.Replacement), Case.ExpectedCount)
            << Utf8(FString(Case.Text));
        EXPECT_EQ(Utf8(Text), Case.Expected) << Utf8(FString(Case.Text));
        // Replace starts from a new string, since Text already holds the replaced result.
        EXPECT_EQ(Utf8(FString(Case.Text).Replace(Case.Search, Case.Replacement)), Case.Expected);
    }
}

TEST(StringNumbers, IsNumeric)
{
    struct FCase
    {
        const TCHAR* Text;
        bool bExpected;
    };
    // One digit on either side of a single dot is enough, so "1." and ".5" pass while "." and "-"
    // fail. Exponents and surrounding spaces are refused.
    const FCase Cases[] = {
        {u"0", true},       {u"-1", true},  {u"+1.5", true}, {u"1.", true},   {u".5", true},
        {u"12345", true},   {u"", false},   {u"-", false},   {u".", false},   {u"1.2.3", false},
        {u"1e5", false},    {u" 1", false}, {u"1 ", false},  {u"abc", false}, {u"--1", false},
        {u"\u0661", false}, // an Arabic-Indic digit is not an ASCII digit
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(FString(Case.Text).IsNumeric(), Case.bExpected) << Utf8(FString(Case.Text));
    }
}

TEST(StringNumbers, ToBool)
{
    struct FCase
    {
        const TCHAR* Text;
        bool bExpected;
    };
    // The words count in any letter case but only as the whole text, so "truex" is false. Numbers
    // go by their whole part: "-1" and " 7" are true, "0.5" is false.
    const FCase Cases[] = {
        {u"true", true}, {u"TRUE", true},   {u"Yes", true}, {u"on", true}, {u"ON", true},
        {u"1", true},    {u"2", true},      {u"-1", true},  {u" 7", true}, {u"false", false},
        {u"no", false},  {u"off", false},   {u"0", false},  {u"", false},  {u"0.5", false},
        {u"abc", false}, {u"truex", false},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(FString(Case.Text).ToBool(), Case.bExpected) << Utf8(FString(Case.Text));
    }
}

TEST(StringNumbers, SanitizeFloat)
{
    struct FCase
    {
        double Value;
        // A lower bound that pads with zeros and never rounds: 0.1 stays "0.1" at 0, and 1.0
        // becomes "1.000" at 3.
        int32 MinFractionalDigits;
        const char* Expected;
    };
    // With an exponent the padding goes before the "e", as in "1.0e+20". Infinities and NaN get
    // none, and negative zero keeps its sign.
    const FCase Cases[] = {
        {1.0, 0, "1"},
        {0.5, 0, "0.5"},
        {1.0, 1, "1.0"},
        {1.0, 3, "1.000"},
        {0.1, 1, "0.1"},
        {0.1, 0, "0.1"},
        {-2.25, 1, "-2.25"},
        {1.0 / 3.0, 0, "0.3333333333333333"},
        {12000000.0, 0, "12000000"},
        {123456789012345.0, 1, "123456789012345.0"},
        {1e20, 0, "1e+20"},
        {1e20, 1, "1.0e+20"},
        {1.5e-7, 0, "1.5e-07"},
        {0.0001, 0, "0.0001"},
        {0.0, 0, "0"},
        {0.0, 1, "0.0"},
        {-0.0, 1, "-0.0"},
        {std::numeric_limits<double>::infinity(), 1, "inf"},
        {-std::numeric_limits<double>::infinity(), 1, "-inf"},
        {std::nan(""), 1, "nan"},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(Utf8(FString::SanitizeFloat(Case.Value, Case.MinFractionalDigits)), Case.Expected)
            << Case.Value << " with " << Case.MinFractionalDigits;
    }
}

TEST(StringNumbers, SanitizeFloatReadsBackExactly)
{
    const double Values[] = {0.1,   1.0 / 3.0, 2.0 / 3.0 * 1e10, 123.456, 5e-5, 9.999999999999999e15,
                             1e300, 4.9e-324};
    for (const double Value : Values)
    {
        const FString Text = FString::SanitizeFloat(Value, 0);
        // Exact equality is meant here: the text must carry enough digits to lead back to the same
        // double, from 1e300 down to 4.9e-324, the smallest one above zero.
        EXPECT_EQ(std::strtod(Text.ToUtf8().c_str(), nullptr), Value) << Text.ToUtf8();
    }
}

TEST(StringConversion, InlineCombineSurrogatesLeavesEachPairOneCodePoint)
{
    const std::u16string Units = {u'a', 0xD83D, 0xDE00, 0xDC00, u'b'};
    FString Text(Units.data(), static_cast<int32>(Units.size()));
    StringConv::InlineCombineSurrogates(Text);
    // The call leaves the units as they were: the pair stays two units and the lone low half is
    // not removed. Only the conversion to UTF-8 below replaces that half.
    EXPECT_EQ(Text.View(), Units);
    // The pair reads as U+1F600, the lone low half as U+FFFD.
    EXPECT_EQ(Text.ToUtf8(), "a\xF0\x9F\x98\x80\xEF\xBF\xBD"
                             "b");
}

} // namespace
