/*
 * Checks the printf-style formatting of FString and of the wide and narrow string builders. Where
 * C defines the result, a case goes through EXPECT_FORMATS_AS_C, which takes its expected text
 * from snprintf, so platform-dependent sizes and spellings need no literals here. Cases that C
 * leaves undefined, or whose string arguments depend on the format's character type, are compared
 * with literals instead, wide results after conversion to UTF-8.
 */
#include "host/Core/Strings/String.h"
#include "host/Core/Strings/StringBuilder.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

namespace
{

// Formats one case through FString::Printf and both string builders (with a small inline buffer, so
// longer results move to the heap), and expects exactly what the C library prints for it.
#define EXPECT_FORMATS_AS_C(Format, ...)                                                                     \
    do                                                                                                       \
    {                                                                                                        \
        char CBuffer[512];                                                                                   \
        std::snprintf(CBuffer, sizeof(CBuffer), Format, __VA_ARGS__);                                        \
        const std::string Expected(CBuffer);                                                                 \
        EXPECT_EQ(FString::Printf(TEXT(Format), __VA_ARGS__).ToUtf8(), Expected) << "FString: " << Format;   \
        TStringBuilder<8> Wide;                                                                              \
        Wide.Appendf(TEXT(Format), __VA_ARGS__);                                                             \
        EXPECT_EQ(Wide.ToString().ToUtf8(), Expected) << "wide builder: " << Format;                         \
        TAnsiStringBuilder<8> Narrow;                                                                        \
        Narrow.Appendf(Format, __VA_ARGS__);                                                                 \
        EXPECT_EQ(std::string(*Narrow), Expected) << "narrow builder: " << Format;                           \
    } while (0)

TEST(Format, IntegersMatchC)
{
    EXPECT_FORMATS_AS_C("%d", 42);
    EXPECT_FORMATS_AS_C("%d", -7);
    // The lowest value of a signed type has no positive counterpart in that type, so a formatter
    // that simply negates it before writing digits would overflow.
    EXPECT_FORMATS_AS_C("%i", INT_MIN);
    EXPECT_FORMATS_AS_C("%u", 4000000000u);
    EXPECT_FORMATS_AS_C("%ld", LONG_MIN);
    EXPECT_FORMATS_AS_C("%lu", ULONG_MAX);
    EXPECT_FORMATS_AS_C("%lld", LLONG_MIN);
    EXPECT_FORMATS_AS_C("%lld", LLONG_MAX);
    EXPECT_FORMATS_AS_C("%llu", ULLONG_MAX);
    // Variadic arguments narrower than int arrive promoted to int; the hh and h modifiers say
    // which type to convert back to before printing.
    EXPECT_FORMATS_AS_C("%hhd", static_cast<signed char>(-100));
    EXPECT_FORMATS_AS_C("%hhu", static_cast<unsigned char>(200));
    EXPECT_FORMATS_AS_C("%hd", static_cast<short>(-30000));
    EXPECT_FORMATS_AS_C("%hu", static_cast<unsigned short>(60000));
    EXPECT_FORMATS_AS_C("%zu", SIZE_MAX);
    EXPECT_FORMATS_AS_C("%zd", static_cast<ptrdiff_t>(-5));
    EXPECT_FORMATS_AS_C("%jd", INTMAX_MIN);
    EXPECT_FORMATS_AS_C("%ju", UINTMAX_MAX);
    EXPECT_FORMATS_AS_C("%td", static_cast<ptrdiff_t>(-123456789012));
    EXPECT_FORMATS_AS_C("%04x", 0xab);
    EXPECT_FORMATS_AS_C("%x", 0xdeadbeefu);
    EXPECT_FORMATS_AS_C("%X", 0xdeadbeefu);
    // The # flag adds the base prefix: 255 gives 0xff here, and 8 in octal gives 010 below.
    EXPECT_FORMATS_AS_C("%#x", 255);
    EXPECT_FORMATS_AS_C("%#o", 8);
    EXPECT_FORMATS_AS_C("%llx", 0x123456789abcdefull);
    EXPECT_FORMATS_AS_C("%+d", 5);
    EXPECT_FORMATS_AS_C("% d", 5);
    EXPECT_FORMATS_AS_C("[%-6d]", 3);
    EXPECT_FORMATS_AS_C("[%6d]", -3);
    // Zero padding goes between the sign and the digits, giving [-00003], while the space padding
    // above goes before the sign.
    EXPECT_FORMATS_AS_C("[%06d]", -3);
    EXPECT_FORMATS_AS_C("[%.3d]", 7);
    EXPECT_FORMATS_AS_C("[%*d]", 6, 42);
    // A width taken from an argument may be negative, which means left-justified in its absolute
    // value: [42    ].
    EXPECT_FORMATS_AS_C("[%*d]", -6, 42);
    EXPECT_FORMATS_AS_C("[%.*d]", 4, 42);
    EXPECT_FORMATS_AS_C("checkpoint%d", 12);
    EXPECT_FORMATS_AS_C("%i-%i-%i", 3, 9, 2024);
    // The result is 202 characters with its brackets, far beyond the builders' 8 inline characters
    // but within the macro's 512-byte buffer.
    EXPECT_FORMATS_AS_C("[%200d]", 1);
}

TEST(Format, FloatingPointMatchesC)
{
    EXPECT_FORMATS_AS_C("%g", static_cast<double>(0.1f));
    EXPECT_FORMATS_AS_C("%g", static_cast<double>(1234567.0f));
    EXPECT_FORMATS_AS_C("%g", static_cast<double>(10000000.0f));
    EXPECT_FORMATS_AS_C("%.17g", 0.1);
    EXPECT_FORMATS_AS_C("%.17g", 1.0);
    EXPECT_FORMATS_AS_C("%.17g", -1e300);
    EXPECT_FORMATS_AS_C("%f", 3.14159);
    EXPECT_FORMATS_AS_C("%5.2f", 3.14159);
    EXPECT_FORMATS_AS_C("%F", 1e10);
    EXPECT_FORMATS_AS_C("%e", 12345.678);
    EXPECT_FORMATS_AS_C("%E", 12345.678);
    EXPECT_FORMATS_AS_C("%G", 1e-10);
    // The star consumes the int 2 before the double is read. The double nearest 1.005 lies
    // slightly below it, so the result is 1.00 and not 1.01.
    EXPECT_FORMATS_AS_C("%.*f", 2, 1.005);
    EXPECT_FORMATS_AS_C("%a", 1.0);
    EXPECT_FORMATS_AS_C("%Lf", 1.5L);
    EXPECT_FORMATS_AS_C("%lf", 2.5);
    // Prints 301 digits before the point and six after it, 308 characters in all.
    EXPECT_FORMATS_AS_C("%f", 1e300);
}

// Passes floats without a cast, relying on their widening to double, and pins the text itself.
// With %g's six significant digits the widening error of 0.1f disappears, and 10000000 switches to
// exponent form because its exponent, 7, is not below that precision.
TEST(Format, FloatWidenedToDoubleReadsAsC)
{
    const float Tenth = 0.1f;
    const float Large = 1234567.0f;
    const float TenMillion = 10000000.0f;
    EXPECT_EQ(FString::Printf(TEXT("%g"), Tenth).ToUtf8(), "0.1");
    EXPECT_EQ(FString::Printf(TEXT("%g"), Large).ToUtf8(), "1.23457e+06");
    EXPECT_EQ(FString::Printf(TEXT("%g"), TenMillion).ToUtf8(), "1e+07");
    EXPECT_EQ(FString::Printf(TEXT("%.17g"), 0.1).ToUtf8(), "0.10000000000000001");
    EXPECT_EQ(FString::Printf(TEXT("%.17g"), 1.0).ToUtf8(), "1");
}

TEST(Format, OtherConversionsMatchC)
{
    int Local = 0;
    EXPECT_FORMATS_AS_C("%p", static_cast<void*>(&Local));
    EXPECT_FORMATS_AS_C("%p", static_cast<void*>(nullptr));
    EXPECT_FORMATS_AS_C("%c", 'A');
    EXPECT_FORMATS_AS_C("[%3c]", 'z');
    EXPECT_FORMATS_AS_C("[%-3c]", 'z');
    // %% takes no argument, so the 3 must still reach %d.
    EXPECT_FORMATS_AS_C("100%% of %d", 3);
}

// A plain %s reads TCHAR text in a wide format and char text in a narrow one; %hs and %ls fix the
// type whatever the format is.
TEST(Format, StringsTakeTheFormatsCharacterType)
{
    EXPECT_EQ(FString::Printf(TEXT("[%s]"), TEXT("h\u00E9llo")).ToUtf8(), "[h\xC3\xA9llo]");
    // The cast gives the null a string pointer type. C leaves a null %s undefined, so the expected
    // text is a literal.
    EXPECT_EQ(FString::Printf(TEXT("[%s]"), static_cast<const TCHAR*>(nullptr)).ToUtf8(), "[(null)]");
    EXPECT_EQ(FString::Printf(TEXT("[%hs]"), "caf\xC3\xA9").ToUtf8(), "[caf\xC3\xA9]");
    EXPECT_EQ(FString::Printf(TEXT("[%ls]"), TEXT("wide")).ToUtf8(), "[wide]");
    EXPECT_EQ(FString::Printf(TEXT("[%5s]"), TEXT("abc")).ToUtf8(), "[  abc]");
    EXPECT_EQ(FString::Printf(TEXT("[%-5s]"), TEXT("abc")).ToUtf8(), "[abc  ]");
    EXPECT_EQ(FString::Printf(TEXT("[%.2s]"), TEXT("abc")).ToUtf8(), "[ab]");
    EXPECT_EQ(FString::Printf(TEXT("[%c]"), TEXT('\u00E9')).ToUtf8(), "[\xC3\xA9]");

    TAnsiStringBuilder<4> Narrow;
    Narrow.Appendf("[%s|%hs|%ls|%-4s]", "abc", "def", TEXT("\u00E9"), "x");
    EXPECT_STREQ(*Narrow, "[abc|def|\xC3\xA9|x   ]");

    TStringBuilder<4> Wide;
    Wide.Appendf(TEXT("%s=%d"), TEXT("Name"), 5);
    // A second Appendf continues after the text already held, even once it has outgrown the 4
    // inline characters.
    Wide.Appendf(TEXT(";%hs"), "more");
    EXPECT_EQ(Wide.ToString().ToUtf8(), "Name=5;more");
}

TEST(Format, LongResultsAreComplete)
{
    const std::u16string Long(1000, u'x');
    const FString Text = FString::Printf(TEXT("<%s>"), Long.c_str());
    EXPECT_EQ(Text.Len(), 1002);
    EXPECT_EQ(Text.View().substr(0, 3), u"<xx");
    // One digit, the point and 300 decimals make 302 characters.
    EXPECT_EQ(FString::Printf(TEXT("%.300f"), 1.0).Len(), 302);
}

// C leaves these formats undefined, so they are compared with literals. An unrecognised letter
// after the percent sign, or a percent sign that ends the format, is kept in the output and needs
// no argument.
TEST(Format, UnknownConversionsAreCopiedAsTheyStand)
{
    EXPECT_EQ(FString::Printf(TEXT("x%yz")).ToUtf8(), "x%yz");
    EXPECT_EQ(FString::Printf(TEXT("100%")).ToUtf8(), "100%");
    EXPECT_EQ(FString::Printf(TEXT("no conversions")).ToUtf8(), "no conversions");
}

} // namespace
