#pragma once

#include "host/Core/Strings/String.h"

// A date and time as 100-nanosecond ticks since 00:00 on 1 January of year 1 (proleptic Gregorian).
class HOST_API FDateTime
{
public:
    static constexpr int64 TicksPerMillisecond = 10000;
    static constexpr int64 TicksPerSecond = 10000000;
    static constexpr int64 TicksPerDay = 864000000000;
    // Ticks from year 1 to the Unix epoch.
    static constexpr int64 UnixEpochTicks = 621355968000000000;

    FDateTime() = default;
    explicit FDateTime(int64 InTicks) : Ticks(InTicks) {}
    FDateTime(int32 Year, int32 Month, int32 Day, int32 Hour = 0, int32 Minute = 0, int32 Second = 0,
              int32 Millisecond = 0);

    int64 GetTicks() const { return Ticks; }
    int32 GetYear() const;
    int32 GetMonth() const;
    int32 GetDay() const;
    // 0 is Monday.
    int32 GetDayOfWeek() const;
    int32 GetHour() const;
    int32 GetMinute() const;
    int32 GetSecond() const;
    int32 GetMillisecond() const;

    // Local time; follows FGenericPlatformTime's fixed time when one is set.
    static FDateTime Now();
    static FDateTime UtcNow();
    // 31 December 9999, 23:59:59.9999999.
    static FDateTime MaxValue() { return FDateTime(3155378975999999999); }
    static FDateTime MinValue() { return FDateTime(0); }
    static FDateTime FromUnixTimestamp(int64 Seconds)
    {
        return FDateTime(UnixEpochTicks + Seconds * TicksPerSecond);
    }
    int64 ToUnixTimestamp() const { return (Ticks - UnixEpochTicks) / TicksPerSecond; }

    // "yyyy.MM.dd-HH.mm.ss".
    FString ToString() const;
    // "yyyy-MM-ddTHH:mm:ss.fffZ".
    FString ToIso8601() const;
    // Accepts "yyyy-MM-dd", optionally followed by "THH:mm", ":ss", ".fff" (1 to 7 digits) and a zone
    // ("Z" or +hh:mm / -hh:mm, converted to UTC). Answers false and leaves Result alone otherwise.
    static bool ParseIso8601(const TCHAR* Text, FDateTime& Result);

    auto operator<=>(const FDateTime&) const = default;

private:
    int64 Ticks = 0;
};

struct HOST_API FGenericPlatformTime
{
    // The local calendar time; DayOfWeek 0 is Sunday as in C's struct tm.
    static void SystemTime(int32& Year, int32& Month, int32& DayOfWeek, int32& Day, int32& Hour, int32& Min,
                           int32& Sec, int32& MSec);
    // Seconds of a monotonic clock, for measuring intervals.
    static double Seconds();
    // Fixes the local time that SystemTime and FDateTime::Now report (for tests); null restores the clock.
    static void SetFixedLocalTime(const FDateTime* FixedLocalTime);
};
