/*
 * Notes the platform time at each tick and condenses durations into a total, a maximum and a
 * count, without storing the single samples.
 */
#include "tools/replay/TickCost.h"

#include "host/Core/DateTime.h"

#include <algorithm>

namespace ReplayTool
{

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
    // Without samples the mean is 0, which avoids dividing by zero.
    return Samples == 0 ? 0.0 : TotalSeconds / static_cast<double>(Samples) * 1e6;
}

} // namespace ReplayTool
