/*
 * Checks FDateTime's conversions between calendar fields, ticks, Unix seconds and text, and then
 * the platform clock that supplies the current time. A date is a count of 100-nanosecond ticks
 * from the start of year 1, so most tests build one from fields and compare the ticks or fields
 * that come back. The clock tests share one process-wide setting, the fixed local time: a test
 * that sets it must clear it again, and one that needs the real clock clears it first.
 */
#include "host/Core/Platform/DateTime.h"

#include <gtest/gtest.h>

#include <chrono>
#include <ctime>

namespace
{

TEST(DateTime, CalendarRoundTrip)
{
    struct FCase
    {
        int32 Year, Month, Day, Hour, Minute, Second, Millisecond;
        int32 DayOfWeekFromMonday;
    };
    // 1600 and 2000 are leap years, while 1900 and 2100 are not, so the table covers both sides of
    // the century rule. Weekdays count from Monday as 0: 1 January of year 1 is a Monday, and 1
    // January 1970 a Thursday, 3.
    const FCase Cases[] = {
        {1, 1, 1, 0, 0, 0, 0, 0},         {1600, 2, 29, 12, 0, 0, 0, 1},      {1900, 3, 1, 0, 0, 0, 1, 3},
        {1970, 1, 1, 0, 0, 0, 0, 3},      {2000, 2, 29, 23, 59, 59, 999, 1},  {2024, 3, 9, 13, 5, 7, 123, 5},
        {2100, 12, 31, 6, 30, 0, 500, 4}, {9999, 12, 31, 23, 59, 59, 999, 4},
    };
    for (const FCase& Case : Cases)
    {
        const FDateTime Date(Case.Year, Case.Month, Case.Day, Case.Hour, Case.Minute, Case.Second,
                             Case.Millisecond);
        const std::string Label = Date.ToIso8601().ToUtf8();
        EXPECT_EQ(Date.GetYear(), Case.Year) << Label;
        EXPECT_EQ(Date.GetMonth(), Case.Month) << Label;
        EXPECT_EQ(Date.GetDay(), Case.Day) << Label;
        EXPECT_EQ(Date.GetHour(), Case.Hour) << Label;
        EXPECT_EQ(Date.GetMinute(), Case.Minute) << Label;
        EXPECT_EQ(Date.GetSecond(), Case.Second) << Label;
        EXPECT_EQ(Date.GetMillisecond(), Case.Millisecond) << Label;
        EXPECT_EQ(Date.GetDayOfWeek(), Case.DayOfWeekFromMonday) << Label;
    }
    EXPECT_EQ(FDateTime(1, 1, 1).GetTicks(), 0);
    EXPECT_EQ(FDateTime(1970, 1, 1).GetTicks(), FDateTime::UnixEpochTicks);
    // The constructor goes no finer than a millisecond, which is 10000 ticks, so the last tick of
    // year 9999 lies 9999 ticks after .999.
    EXPECT_EQ(FDateTime(9999, 12, 31, 23, 59, 59, 999).GetTicks() + 9999, FDateTime::MaxValue().GetTicks());
}

// The Gregorian calendar repeats after 400 years, which have 400 * 365 + 97 leap days = 146097
// days, so this one cycle meets every pattern of month lengths and leap years.
TEST(DateTime, EveryDayOfFourHundredYearsRoundTrips)
{
    // The loop adds a day before it checks, so the first date checked is 1 January 2000 and the
    // last 31 December 2399.
    int64 Ticks = FDateTime(1999, 12, 31).GetTicks();
    int32 PreviousDay = 31;
    for (int32 Index = 0; Index < 146097; ++Index)
    {
        Ticks += FDateTime::TicksPerDay;
        const FDateTime Date(Ticks);
        ASSERT_EQ(FDateTime(Date.GetYear(), Date.GetMonth(), Date.GetDay()).GetTicks(), Ticks) << Index;
        // The round trip alone would pass if both conversions shared a mistake; this also demands
        // that the day goes up by one or starts again at 1.
        ASSERT_TRUE(Date.GetDay() == PreviousDay + 1 || Date.GetDay() == 1) << Date.ToIso8601().ToUtf8();
        PreviousDay = Date.GetDay();
    }
}

TEST(DateTime, TextForms)
{
    const FDateTime Date(2024, 3, 9, 13, 5, 7, 42);
    // ToString drops the milliseconds, while the ISO form pads them to three digits, so 42 becomes
    // .042.
    EXPECT_EQ(Date.ToString().ToUtf8(), "2024.03.09-13.05.07");
    EXPECT_EQ(Date.ToIso8601().ToUtf8(), "2024-03-09T13:05:07.042Z");
    EXPECT_EQ(FDateTime(7, 1, 2).ToString().ToUtf8(), "0007.01.02-00.00.00");
}

TEST(DateTime, UnixTimestamps)
{
    EXPECT_EQ(FDateTime::FromUnixTimestamp(0).GetTicks(), FDateTime::UnixEpochTicks);
    // 1614834367 is 18690 whole days of 86400 seconds and 18367 seconds more, which is 05:06:07.
    EXPECT_EQ(FDateTime::FromUnixTimestamp(1614834367), FDateTime(2021, 3, 4, 5, 6, 7));
    EXPECT_EQ(FDateTime(2021, 3, 4, 5, 6, 7).ToUnixTimestamp(), 1614834367);
}

TEST(DateTime, ParseIso8601Accepts)
{
    struct FCase
    {
        const TCHAR* Text;
        FDateTime Expected;
    };
    // Digits after the point are a decimal fraction and not a count of milliseconds: .5 is 500 ms,
    // and seven digits reach down to single ticks. An offset is subtracted to get UTC, so
    // 13:05:07+02:00 is 11:05:07 and 01:05:07-03:30 is 04:35:07.
    const FCase Cases[] = {
        {u"2024-03-09", FDateTime(2024, 3, 9)},
        {u"2024-03-09T13:05", FDateTime(2024, 3, 9, 13, 5)},
        {u"2024-03-09T13:05:07", FDateTime(2024, 3, 9, 13, 5, 7)},
        {u"2024-03-09T13:05:07.042Z", FDateTime(2024, 3, 9, 13, 5, 7, 42)},
        {u"2024-03-09T13:05:07.5", FDateTime(2024, 3, 9, 13, 5, 7, 500)},
        {u"2024-03-09T13:05:07.1234567Z", FDateTime(FDateTime(2024, 3, 9, 13, 5, 7).GetTicks() + 1234567)},
        {u"2024-03-09T13:05:07+02:00", FDateTime(2024, 3, 9, 11, 5, 7)},
        {u"2024-03-09T01:05:07-03:30", FDateTime(2024, 3, 9, 4, 35, 7)},
        {u"2024-02-29T00:00Z", FDateTime(2024, 2, 29)},
    };
    for (const FCase& Case : Cases)
    {
        FDateTime Parsed;
        EXPECT_TRUE(FDateTime::ParseIso8601(Case.Text, Parsed)) << FString(Case.Text).ToUtf8();
        EXPECT_EQ(Parsed, Case.Expected) << FString(Case.Text).ToUtf8();
    }
    const FDateTime Date(2024, 3, 9, 13, 5, 7, 42);
    FDateTime Parsed;
    EXPECT_TRUE(FDateTime::ParseIso8601(*Date.ToIso8601(), Parsed));
    EXPECT_EQ(Parsed, Date);
}

TEST(DateTime, ParseIso8601Rejects)
{
    // Some rows are well formed but name no possible date: 2023 has no 29 February, and midnight
    // at +01:00 on the first day of year 1 would fall an hour before tick 0. Eight fraction digits
    // are finer than a tick.
    const TCHAR* const Cases[] = {
        u"",
        u"2024",
        u"2024-3-09",
        u"2024-13-01",
        u"2023-02-29",
        u"2024-04-31",
        u"0000-01-01",
        u"2024-03-09T",
        u"2024-03-09T24:00",
        u"2024-03-09T13:60",
        u"2024-03-09T13:05:61",
        u"2024-03-09T13:05:07.",
        u"2024-03-09T13:05:07.12345678",
        u"2024-03-09T13:05:07+2",
        u"2024-03-09T13:05:07Zjunk",
        u"2024-03-09 13:05:07",
        u"0001-01-01T00:00+01:00",
        nullptr,
    };
    for (const TCHAR* Text : Cases)
    {
        // Starts from a value other than the default, so that a failed parse that resets the
        // result to zero shows up as well.
        FDateTime Parsed(12345);
        EXPECT_FALSE(FDateTime::ParseIso8601(Text, Parsed)) << (Text ? FString(Text).ToUtf8() : "null");
        EXPECT_EQ(Parsed.GetTicks(), 12345) << "the result is left alone";
    }
}

// Restores the real clock when a test ends, whatever it fixed.
struct FFixedTimeScope
{
    explicit FFixedTimeScope(const FDateTime& Time) { FGenericPlatformTime::SetFixedLocalTime(&Time); }
    // Null brings back the real clock and not an earlier fixed time, so the end of a nested scope
    // would also end the outer one's.
    ~FFixedTimeScope() { FGenericPlatformTime::SetFixedLocalTime(nullptr); }
};

TEST(PlatformTime, FixedLocalTimeDrivesNowAndSystemTime)
{
    const FFixedTimeScope Fixed(FDateTime(2024, 3, 9, 13, 5, 7, 42));
    EXPECT_EQ(FDateTime::Now(), FDateTime(2024, 3, 9, 13, 5, 7, 42));
    int32 Year = 0, Month = 0, DayOfWeek = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
    FGenericPlatformTime::SystemTime(Year, Month, DayOfWeek, Day, Hour, Minute, Second, Millisecond);
    EXPECT_EQ(Year, 2024);
    EXPECT_EQ(Month, 3);
    // SystemTime counts weekdays from Sunday as 0, unlike GetDayOfWeek, for which this Saturday is
    // 5.
    EXPECT_EQ(DayOfWeek, 6) << "Saturday, counted from Sunday";
    EXPECT_EQ(Day, 9);
    EXPECT_EQ(Hour, 13);
    EXPECT_EQ(Minute, 5);
    EXPECT_EQ(Second, 7);
    EXPECT_EQ(Millisecond, 42);
}

TEST(PlatformTime, RealClockAgreesWithTheCLibrary)
{
    FGenericPlatformTime::SetFixedLocalTime(nullptr);
    // The C library's time() reads a coarse clock that can lag the precise one by a tick, so the bounds
    // come from the clock the host reads.
    const auto SecondsNow = []
    { return std::chrono::system_clock::to_time_t(std::chrono::system_clock::now()); };
    // Before and After must enclose the host's reads, since the checks below use them as bounds in
    // whole seconds.
    const std::time_t Before = SecondsNow();
    const FDateTime Utc = FDateTime::UtcNow();
    const FDateTime Local = FDateTime::Now();
    int32 Year = 0, Month = 0, DayOfWeek = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
    FGenericPlatformTime::SystemTime(Year, Month, DayOfWeek, Day, Hour, Minute, Second, Millisecond);
    const std::time_t After = SecondsNow();

    EXPECT_GE(Utc.ToUnixTimestamp(), Before);
    EXPECT_LE(Utc.ToUnixTimestamp(), After);
    std::tm LocalParts{};
    localtime_r(&Before, &LocalParts);
    // The local time's ticks hold the wall clock as if it were UTC, so its Unix timestamp is ahead
    // by the zone's offset. Utc and Local are read one after the other and may fall on two sides
    // of a full second, hence the tolerance of 1.
    const int64 Offset = LocalParts.tm_gmtoff;
    EXPECT_LE(std::abs(Local.ToUnixTimestamp() - Offset - Utc.ToUnixTimestamp()), 1);
    EXPECT_EQ(Year, LocalParts.tm_year + 1900);
    EXPECT_GE(Millisecond, 0);
    EXPECT_LT(Millisecond, 1000);
    // Turns a weekday counted from Monday into one counted from Sunday: Saturday goes from 5 to 6,
    // and Sunday from 6 to 0.
    EXPECT_EQ(DayOfWeek, (Local.GetDayOfWeek() + 1) % 7);
}

TEST(PlatformTime, SecondsNeverGoBack)
{
    const double First = FGenericPlatformTime::Seconds();
    const double Second = FGenericPlatformTime::Seconds();
    // Equal values are allowed, as two quick reads may get the same clock value.
    EXPECT_GE(Second, First);
}

} // namespace
