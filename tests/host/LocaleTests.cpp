/*
 * Checks that the host's number formatting and parsing keep to the "C" locale's rules while the
 * process runs under a locale that writes a decimal comma. A scope object switches the
 * process-wide C locale and its destructor restores it, so scopes have to nest. For formatting, a
 * macro gets the expected text from snprintf inside a short "C" scope, then runs the host's routes
 * once the comma locale is back. Parsing is compared with fixed values. Both tests skip where the
 * comma locale is not installed.
 */
#include "host/Core/Diagnostics/Logging.h"
#include "host/Core/Strings/CString.h"
#include "host/Core/Strings/String.h"
#include "host/Core/Strings/StringBuilder.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cstdio>
#include <string>

namespace
{

// Sets the process's C locale for the life of the object and puts the previous one back.
class FLocaleScope
{
public:
    // Passing nullptr asks for the current locale without changing it. The answer is copied into a
    // std::string because a later setlocale call may overwrite the C library's buffer, and the
    // constructor body makes such a call.
    explicit FLocaleScope(const char* Name) : Previous(std::setlocale(LC_ALL, nullptr))
    {
        // setlocale returns null and leaves the locale as it was when the name is unknown, so the
        // object is then inactive but can still be destroyed normally.
        bActive = std::setlocale(LC_ALL, Name) != nullptr;
    }
    ~FLocaleScope() { std::setlocale(LC_ALL, Previous.c_str()); }
    // A copy would restore the locale a second time, possibly after another scope had changed it.
    FLocaleScope(const FLocaleScope&) = delete;
    FLocaleScope& operator=(const FLocaleScope&) = delete;

    bool IsActive() const { return bActive; }

private:
    std::string Previous;
    bool bActive = false;
};

// A locale that writes a decimal comma, as many hosts set from their users' environment.
constexpr const char* CommaLocale = "de_DE.UTF-8";

// This has to be a macro: GTEST_SKIP returns from the function it stands in, so in a helper it
// would leave the test body running.
#define SKIP_WITHOUT_COMMA_LOCALE(Scope)                                                                     \
    if (!(Scope).IsActive())                                                                                 \
    {                                                                                                        \
        GTEST_SKIP() << "the locale " << CommaLocale << " is not installed (locale-gen " << CommaLocale      \
                     << ")";                                                                                 \
    }

// Under the comma locale, formats one case through FString::Printf, both string builders and the log,
// and expects exactly what the C library prints for it in the "C" locale.
#define EXPECT_FORMATS_AS_IN_C_LOCALE(Format, ...)                                                           \
    do                                                                                                       \
    {                                                                                                        \
        char CBuffer[512];                                                                                   \
        {                                                                                                    \
            const FLocaleScope Classic("C");                                                                 \
            std::snprintf(CBuffer, sizeof(CBuffer), Format, __VA_ARGS__);                                    \
        }                                                                                                    \
        const std::string Expected(CBuffer);                                                                 \
        EXPECT_EQ(FString::Printf(TEXT(Format), __VA_ARGS__).ToUtf8(), Expected) << "FString: " << Format;   \
        TStringBuilder<8> Wide;                                                                              \
        Wide.Appendf(TEXT(Format), __VA_ARGS__);                                                             \
        EXPECT_EQ(Wide.ToString().ToUtf8(), Expected) << "wide builder: " << Format;                         \
        TAnsiStringBuilder<8> Narrow;                                                                        \
        Narrow.Appendf(Format, __VA_ARGS__);                                                                 \
        EXPECT_EQ(std::string(*Narrow), Expected) << "narrow builder: " << Format;                           \
        const ReplayTest::FLogCapture Log;                                                                   \
        UE_LOG(LogHost, Log, TEXT(Format), __VA_ARGS__);                                                     \
        EXPECT_EQ(Log.CountExact(FString::FromUtf8(Expected)), 1) << "log: " << Format;                      \
    } while (0)

// The macro's inner scope saves the comma locale, switches to "C" for snprintf and restores the
// comma locale at its closing brace, before the routes under test run. Its arguments are evaluated
// five times, so they must have no side effects.
TEST(Locale, NumbersAreFormattedAsInTheCLocale)
{
    const FLocaleScope Comma(CommaLocale);
    SKIP_WITHOUT_COMMA_LOCALE(Comma);
    // Proves that the comma locale really took effect. If the C library still wrote "0.5", the
    // comparisons below would pass without testing anything.
    char Probe[16];
    std::snprintf(Probe, sizeof(Probe), "%g", 0.5);
    ASSERT_STREQ(Probe, "0,5") << "the locale should write a decimal comma";

    EXPECT_FORMATS_AS_IN_C_LOCALE("%g", 0.5);
    EXPECT_FORMATS_AS_IN_C_LOCALE("%g", static_cast<double>(0.1f));
    EXPECT_FORMATS_AS_IN_C_LOCALE("%.17g", 0.1);
    EXPECT_FORMATS_AS_IN_C_LOCALE("%f", -3.14159);
    // Gives "[   1234.50]": seven characters padded to ten, plus brackets. That is 12 characters,
    // more than the 8 given to the builders as their template argument.
    EXPECT_FORMATS_AS_IN_C_LOCALE("[%10.2f]", 1234.5);
    EXPECT_FORMATS_AS_IN_C_LOCALE("%e", 12345.678);
    EXPECT_FORMATS_AS_IN_C_LOCALE("%E", 12345.678);
    EXPECT_FORMATS_AS_IN_C_LOCALE("%G", 1e-10);
    // The # flag keeps the separator even with no digits after it, so the text is "2." and ends in
    // the very character the locale would change.
    EXPECT_FORMATS_AS_IN_C_LOCALE("%#.0f", 2.0);
    EXPECT_FORMATS_AS_IN_C_LOCALE("%#g", 1.0);
    EXPECT_FORMATS_AS_IN_C_LOCALE("%a", 0.75);
    // The L modifier reads a long double, so the argument needs the L suffix to match.
    EXPECT_FORMATS_AS_IN_C_LOCALE("%Lf", 1.5L);
    EXPECT_FORMATS_AS_IN_C_LOCALE("%d and %.3f", 7, 0.125);
    // The value is above the largest 32-bit signed integer, so treating it as signed would print a
    // negative number.
    EXPECT_FORMATS_AS_IN_C_LOCALE("%u", 4000000000u);
    EXPECT_EQ(FString::SanitizeFloat(2.5).ToUtf8(), "2.5");
}

TEST(Locale, NumbersAreReadAsInTheCLocale)
{
    const FLocaleScope Comma(CommaLocale);
    SKIP_WITHOUT_COMMA_LOCALE(Comma);
    struct FCase
    {
        const TCHAR* Text;
        double Expected;
    };
    // Parsing skips leading space and stops at the first character that does not fit: " -12.25e1x"
    // is -12.25 * 10 = -122.5, with x left over. "1,5" gives 1.0, where a comma locale would give
    // 1.5. Hexadecimal 0x1.8p1 is 1.5 * 2 = 3.
    const FCase Cases[] = {
        {u"0.5", 0.5}, {u" -12.25e1x", -122.5}, {u"1,5", 1.0}, {u"0x1.8p1", 3.0}, {u".5", 0.5},
    };
    for (const FCase& Case : Cases)
    {
        EXPECT_EQ(FCString::Atod(Case.Text), Case.Expected) << FString(Case.Text).ToUtf8();
        // Exact comparison works because each expected value is exactly representable as a float.
        EXPECT_EQ(FCString::Atof(Case.Text), static_cast<float>(Case.Expected))
            << FString(Case.Text).ToUtf8();
    }
    EXPECT_EQ(FCString::Atof(u"2.5"), 2.5f);
    TCHAR* End = nullptr;
    // The comma ends the number, and End must be left pointing at it rather than past it.
    EXPECT_EQ(FCString::Strtoi64(u" -1234567,8", &End, 10), -1234567);
    EXPECT_EQ(*End, u',');
    // This is 2^64 - 1, the largest unsigned 64-bit value, so it must be read without saturating
    // or passing through a signed type.
    EXPECT_EQ(FCString::Strtoui64(u"18446744073709551615", nullptr, 10), 18446744073709551615ull);
    EXPECT_EQ(FCString::Atoi(u"\t42"), 42);
}

} // namespace
