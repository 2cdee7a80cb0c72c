/*
 * Measures time from the pacer's construction and sleeps only for what remains, so delays do not
 * add up: with 1.2 s elapsed, waiting until 1.5 sleeps 0.3 s, and a past moment returns at once.
 */
#include "tools/replay/Pacing.h"

#include "host/Core/DateTime.h"

#include <chrono>
#include <thread>

namespace ReplayTool
{

FWallClockPacer::FWallClockPacer() : StartSeconds(FGenericPlatformTime::Seconds()) {}

void FWallClockPacer::WaitUntil(double SecondsSinceStart) const
{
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

} // namespace ReplayTool
