/*
 * Reads one clock, in seconds, to hold a loop to its schedule and to stamp host ticks, and sums up
 * durations passed in.
 */
#include "tools/replay/Pacing.h"

#include "host/Core/Platform/DateTime.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace ReplayTool
{

FWallClockPacer::FWallClockPacer() : StartSeconds(FGenericPlatformTime::Seconds()) {}

void FWallClockPacer::WaitUntil(double SecondsSinceStart) const
{
    // Measured from construction, not the previous call, so one late wake-up shortens the next
    // wait instead of adding up.
    const double Remaining = SecondsSinceStart - Elapsed();
    if (Remaining > 0.0)
    {
        std::this_thread::sleep_for(std::chrono::duration<double>(Remaining));
    }
}

double FWallClockPacer::Elapsed() const
{
    return FGenericPlatformTime::Seconds() - StartSeconds;
}

void FFrameMark::Tick(float)
{
    Seconds = FGenericPlatformTime::Seconds();
}

void FDurationStats::Add(double Seconds)
{
    TotalSeconds += Seconds;
    WorstSeconds = std::max(WorstSeconds, Seconds);
    ++Samples;
}

double FDurationStats::MeanMicroseconds() const
{
    // No samples give 0, not 0/0; 0.002 s and 0.004 s give 3000.
    return Samples == 0 ? 0.0 : TotalSeconds / static_cast<double>(Samples) * 1e6;
}

} // namespace ReplayTool
