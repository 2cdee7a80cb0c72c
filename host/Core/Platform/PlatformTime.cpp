/*
 * Reads the system clocks for FDateTime and FGenericPlatformTime. Now and SystemTime first consult
 * one process-wide fixed local time guarded by a mutex; when none is set they take the real-time
 * clock and convert it with localtime_r. UtcNow and Seconds do not look at the fixed time.
 */
#include "host/Core/Platform/DateTime.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <optional>

namespace
{

struct FFixedLocalTime
{
    std::mutex Mutex;
    std::optional<FDateTime> Time;
};

FFixedLocalTime& GetFixedLocalTime()
{
    // Allocated once and not deleted, so the mutex still exists for code that runs during static
    // destruction.
    static FFixedLocalTime* const Fixed = new FFixedLocalTime();
    return *Fixed;
}

std::optional<FDateTime> ReadFixedLocalTime()
{
    FFixedLocalTime& Fixed = GetFixedLocalTime();
    std::lock_guard Lock(Fixed.Mutex);
    // The copy is made while the lock is held, so callers work on a snapshot that a concurrent
    // SetFixedLocalTime cannot change.
    return Fixed.Time;
}

timespec RealtimeNow()
{
    timespec Now{};
    clock_gettime(CLOCK_REALTIME, &Now);
    return Now;
}

FDateTime ToDateTime(const timespec& Time, int64 OffsetSeconds)
{
    // The division drops what is below one tick: 1234567 ns becomes 12345 ticks.
    return FDateTime(FDateTime::UnixEpochTicks +
                     (static_cast<int64>(Time.tv_sec) + OffsetSeconds) * FDateTime::TicksPerSecond +
                     static_cast<int64>(Time.tv_nsec) / 100);
}

} // namespace

FDateTime FDateTime::Now()
{
    if (const std::optional<FDateTime> Fixed = ReadFixedLocalTime())
    {
        return *Fixed;
    }
    const timespec Time = RealtimeNow();
    std::tm Local{};
    localtime_r(&Time.tv_sec, &Local);
    // tm_gmtoff is in seconds east of UTC, for example 3600 at UTC+1, so adding it gives local
    // time.
    return ToDateTime(Time, Local.tm_gmtoff);
}

FDateTime FDateTime::UtcNow()
{
    return ToDateTime(RealtimeNow(), 0);
}

void FGenericPlatformTime::SystemTime(int32& Year, int32& Month, int32& DayOfWeek, int32& Day, int32& Hour,
                                      int32& Min, int32& Sec, int32& MSec)
{
    if (const std::optional<FDateTime> Fixed = ReadFixedLocalTime())
    {
        Year = Fixed->GetYear();
        Month = Fixed->GetMonth();
        // FDateTime counts from Monday, struct tm from Sunday.
        DayOfWeek = (Fixed->GetDayOfWeek() + 1) % 7;
        Day = Fixed->GetDay();
        Hour = Fixed->GetHour();
        Min = Fixed->GetMinute();
        Sec = Fixed->GetSecond();
        MSec = Fixed->GetMillisecond();
        return;
    }
    const timespec Time = RealtimeNow();
    std::tm Local{};
    localtime_r(&Time.tv_sec, &Local);
    // struct tm counts years from 1900 and months from 0.
    Year = Local.tm_year + 1900;
    Month = Local.tm_mon + 1;
    DayOfWeek = Local.tm_wday;
    Day = Local.tm_mday;
    Hour = Local.tm_hour;
    Min = Local.tm_min;
    Sec = Local.tm_sec;
    MSec = static_cast<int32>(Time.tv_nsec / 1000000);
}

double FGenericPlatformTime::Seconds()
{
    // The clock's epoch is unspecified, so only the difference between two results has a meaning.
    const auto SinceStart = std::chrono::steady_clock::now().time_since_epoch();
    return std::chrono::duration<double>(SinceStart).count();
}

void FGenericPlatformTime::SetFixedLocalTime(const FDateTime* FixedLocalTime)
{
    FFixedLocalTime& Fixed = GetFixedLocalTime();
    std::lock_guard Lock(Fixed.Mutex);
    // The value is copied, so the caller's object need not outlive the call.
    Fixed.Time = FixedLocalTime ? std::optional<FDateTime>(*FixedLocalTime) : std::nullopt;
}
