/*
 * Converts between calendar dates and a count of ticks since 1 January of year 1, and writes and
 * reads that count as text. The constructor and the getters go through days relative to 1970,
 * where the calendar arithmetic is done, and shift by a constant to the year 1 origin. Parsing
 * moves one cursor through small readers that each consume their own piece, so their order is the
 * order of the text. Ranges are checked in the parser, not in the constructor.
 */
#include "host/Core/Platform/DateTime.h"

namespace
{

constexpr int64 TicksPerMinute = FDateTime::TicksPerSecond * 60;
constexpr int64 TicksPerHour = TicksPerMinute * 60;
// Days from 1 January of year 1 to 1 January 1970.
constexpr int64 DaysToUnixEpoch = 719162;

struct FCivilDate
{
    int32 Year;
    int32 Month;
    int32 Day;
};

// Days since 1970-01-01 of a proleptic Gregorian date (Howard Hinnant's days_from_civil).
int64 DaysFromCivil(int64 Year, int64 Month, int64 Day)
{
    // Years are counted from March, so a leap day falls at the end: 1970-01-01 becomes year 1969,
    // era 4, year 369 of the era, day 306, which sums to 719468 and so gives 0.
    Year -= Month <= 2 ? 1 : 0;
    // Division truncates toward zero, so negative years are shifted first to round down and keep
    // YearOfEra within 0 to 399.
    const int64 Era = (Year >= 0 ? Year : Year - 399) / 400;
    const int64 YearOfEra = Year - Era * 400;
    // Gives the days before a month counted from March: 0 for March, 31 for April, 61 for May.
    const int64 DayOfYear = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
    const int64 DayOfEra = YearOfEra * 365 + YearOfEra / 4 - YearOfEra / 100 + DayOfYear;
    return Era * 146097 + DayOfEra - 719468;
}

FCivilDate CivilFromDays(int64 DaysSinceUnixEpoch)
{
    const int64 Shifted = DaysSinceUnixEpoch + 719468;
    const int64 Era = (Shifted >= 0 ? Shifted : Shifted - 146096) / 146097;
    const int64 DayOfEra = Shifted - Era * 146097;
    // Takes out the leap days before dividing by 365. Day 1460, the 29 February closing the first
    // four years, gives 1459 / 365 = 3; without the correction it would land in year 4.
    const int64 YearOfEra = (DayOfEra - DayOfEra / 1460 + DayOfEra / 36524 - DayOfEra / 146096) / 365;
    const int64 DayOfYear = DayOfEra - (365 * YearOfEra + YearOfEra / 4 - YearOfEra / 100);
    const int64 MonthIndex = (5 * DayOfYear + 2) / 153;
    const int64 Day = DayOfYear - (153 * MonthIndex + 2) / 5 + 1;
    const int64 Month = MonthIndex < 10 ? MonthIndex + 3 : MonthIndex - 9;
    // January and February belong to the March-based year before, so they get the year back here.
    const int64 Year = YearOfEra + Era * 400 + (Month <= 2 ? 1 : 0);
    return {static_cast<int32>(Year), static_cast<int32>(Month), static_cast<int32>(Day)};
}

FCivilDate DateOf(int64 Ticks)
{
    return CivilFromDays(Ticks / FDateTime::TicksPerDay - DaysToUnixEpoch);
}

int64 TimeOfDay(int64 Ticks)
{
    return Ticks % FDateTime::TicksPerDay;
}

bool IsLeapYear(int32 Year)
{
    return (Year % 4 == 0 && Year % 100 != 0) || Year % 400 == 0;
}

// Month indexes the table and must be 1 to 12.
int32 DaysInMonth(int32 Year, int32 Month)
{
    static constexpr int32 Days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return Month == 2 && IsLeapYear(Year) ? 29 : Days[Month - 1];
}

// Reads exactly Count decimal digits.
bool ReadDigits(const TCHAR*& Cursor, int32 Count, int32& Value)
{
    Value = 0;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        // The terminating null is no digit, so a short text stops here; the cursor then stays
        // where it was.
        if (Cursor[Index] < u'0' || Cursor[Index] > u'9')
        {
            return false;
        }
        Value = Value * 10 + (Cursor[Index] - u'0');
    }
    Cursor += Count;
    return true;
}

// Skips Char when it is next; answers whether it was.
bool SkipIf(const TCHAR*& Cursor, TCHAR Char)
{
    if (*Cursor != Char)
    {
        return false;
    }
    ++Cursor;
    return true;
}

// Reads ".f" to ".fffffff" as ticks.
bool ReadFraction(const TCHAR*& Cursor, int64& Ticks)
{
    Ticks = 0;
    if (*Cursor != u'.')
    {
        return true;
    }
    ++Cursor;
    int64 Scale = FDateTime::TicksPerSecond;
    int32 Digits = 0;
    while (*Cursor >= u'0' && *Cursor <= u'9')
    {
        if (++Digits > 7)
        {
            return false;
        }
        // Each digit is worth a tenth of the one before: ".25" adds two tenths and five hundredths
        // of a second.
        Scale /= 10;
        Ticks += (*Cursor - u'0') * Scale;
        ++Cursor;
    }
    // A point without digits is refused.
    return Digits > 0;
}

// Reads "Z", "+hh:mm" or "-hh:mm" (or nothing) as the zone's offset from UTC in ticks.
bool ReadZone(const TCHAR*& Cursor, int64& OffsetTicks)
{
    OffsetTicks = 0;
    if (*Cursor == u'Z')
    {
        ++Cursor;
        return true;
    }
    // Without a zone the time counts as UTC.
    if (*Cursor != u'+' && *Cursor != u'-')
    {
        return true;
    }
    const int64 Sign = *Cursor == u'-' ? -1 : 1;
    ++Cursor;
    int32 Hours = 0;
    int32 Minutes = 0;
    if (!ReadDigits(Cursor, 2, Hours) || !SkipIf(Cursor, u':') || !ReadDigits(Cursor, 2, Minutes) ||
        Hours > 23 || Minutes > 59)
    {
        return false;
    }
    OffsetTicks = Sign * (Hours * TicksPerHour + Minutes * TicksPerMinute);
    return true;
}

struct FTimeOfDay
{
    int32 Hour = 0;
    int32 Minute = 0;
    int32 Second = 0;
    int64 FractionTicks = 0;
    int64 ZoneOffsetTicks = 0;
};

bool ReadTime(const TCHAR*& Cursor, FTimeOfDay& Time)
{
    if (!ReadDigits(Cursor, 2, Time.Hour) || !SkipIf(Cursor, u':') || !ReadDigits(Cursor, 2, Time.Minute))
    {
        return false;
    }
    // Seconds may be left out and stay 0, but a colon must be followed by two digits.
    if (SkipIf(Cursor, u':') && !ReadDigits(Cursor, 2, Time.Second))
    {
        return false;
    }
    return Time.Hour <= 23 && Time.Minute <= 59 && Time.Second <= 59 &&
           ReadFraction(Cursor, Time.FractionTicks) && ReadZone(Cursor, Time.ZoneOffsetTicks);
}

} // namespace

// Adds the parts up unchecked; 0001-01-01 at midnight gives tick 0.
FDateTime::FDateTime(int32 Year, int32 Month, int32 Day, int32 Hour, int32 Minute, int32 Second,
                     int32 Millisecond)
    : Ticks((DaysFromCivil(Year, Month, Day) + DaysToUnixEpoch) * TicksPerDay + Hour * TicksPerHour +
            Minute * TicksPerMinute + Second * TicksPerSecond + Millisecond * TicksPerMillisecond)
{
}

int32 FDateTime::GetYear() const
{
    return DateOf(Ticks).Year;
}

int32 FDateTime::GetMonth() const
{
    return DateOf(Ticks).Month;
}

int32 FDateTime::GetDay() const
{
    return DateOf(Ticks).Day;
}

// 0 is Monday and 6 is Sunday: 1970-01-01 is day 719162, whose remainder 3 is Thursday.
int32 FDateTime::GetDayOfWeek() const
{
    // 1 January of year 1 was a Monday.
    return static_cast<int32>((Ticks / TicksPerDay) % 7);
}

int32 FDateTime::GetHour() const
{
    return static_cast<int32>(TimeOfDay(Ticks) / TicksPerHour);
}

int32 FDateTime::GetMinute() const
{
    return static_cast<int32>((TimeOfDay(Ticks) / TicksPerMinute) % 60);
}

int32 FDateTime::GetSecond() const
{
    return static_cast<int32>((TimeOfDay(Ticks) / TicksPerSecond) % 60);
}

int32 FDateTime::GetMillisecond() const
{
    return static_cast<int32>((TimeOfDay(Ticks) / TicksPerMillisecond) % 1000);
}

FString FDateTime::ToString() const
{
    return FString::Printf(TEXT("%04d.%02d.%02d-%02d.%02d.%02d"), GetYear(), GetMonth(), GetDay(), GetHour(),
                           GetMinute(), GetSecond());
}

// Ticks below a millisecond are cut off, not rounded, so reading the text back can give a slightly
// earlier time.
FString FDateTime::ToIso8601() const
{
    return FString::Printf(TEXT("%04d-%02d-%02dT%02d:%02d:%02d.%03dZ"), GetYear(), GetMonth(), GetDay(),
                           GetHour(), GetMinute(), GetSecond(), GetMillisecond());
}

// Result is written only on success.
bool FDateTime::ParseIso8601(const TCHAR* Text, FDateTime& Result)
{
    if (!Text)
    {
        return false;
    }
    const TCHAR* Cursor = Text;
    int32 Year = 0;
    int32 Month = 0;
    int32 Day = 0;
    if (!ReadDigits(Cursor, 4, Year) || !SkipIf(Cursor, u'-') || !ReadDigits(Cursor, 2, Month) ||
        !SkipIf(Cursor, u'-') || !ReadDigits(Cursor, 2, Day))
    {
        return false;
    }
    // The month is checked before DaysInMonth uses it as an index.
    if (Year < 1 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInMonth(Year, Month))
    {
        return false;
    }
    FTimeOfDay Time;
    // A date alone means midnight UTC.
    if (SkipIf(Cursor, u'T') && !ReadTime(Cursor, Time))
    {
        return false;
    }
    if (*Cursor != 0)
    {
        return false;
    }
    // The fraction is added apart, as the constructor takes nothing finer than milliseconds.
    const int64 Local =
        FDateTime(Year, Month, Day, Time.Hour, Time.Minute, Time.Second).GetTicks() + Time.FractionTicks;
    // A zone ahead of UTC is subtracted: 01:00+02:00 is 23:00 UTC the day before. This can carry a
    // valid local time past either limit, hence the range check afterwards.
    const int64 Utc = Local - Time.ZoneOffsetTicks;
    if (Utc < MinValue().GetTicks() || Utc > MaxValue().GetTicks())
    {
        return false;
    }
    Result = FDateTime(Utc);
    return true;
}
