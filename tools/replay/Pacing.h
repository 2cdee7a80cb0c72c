#pragma once

// Real-time pacing of a loop and the cost of each streamer's tick in the host's frame.

#include "host/Engine/Tickable.h"

#include <cstddef>

namespace ReplayTool
{

// Keeps a loop in step with the wall clock: WaitUntil returns once the given number of seconds
// has passed since the pacer was made.
class FWallClockPacer
{
public:
    FWallClockPacer();
    void WaitUntil(double SecondsSinceStart) const;
    double Elapsed() const;

private:
    double StartSeconds;
};

// Marks a moment in the host's frame. The host ticks objects in the order they were registered, so
// marks made before, between and after two streamers tell how long each streamer's tick took.
class FFrameMark : public FTickableGameObject
{
public:
    void Tick(float) override;
    double GetSeconds() const { return Seconds; }

private:
    double Seconds = 0.0;
};

// Mean and worst of a series of durations, in microseconds.
class FDurationStats
{
public:
    void Add(double Seconds);
    double MeanMicroseconds() const;
    double WorstMicroseconds() const { return WorstSeconds * 1e6; }
    size_t Count() const { return Samples; }

private:
    double TotalSeconds = 0.0;
    double WorstSeconds = 0.0;
    size_t Samples = 0;
};

} // namespace ReplayTool
