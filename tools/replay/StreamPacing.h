#pragma once

// Delivering a replay's stream at match speed: the replay's own times for its stream positions, and a
// pacer that holds each byte back until its time has come on the wall clock.

#include "host/Core/CoreTypes.h"
#include "tools/replay/ReplayStore.h"

#include <optional>
#include <string>
#include <vector>

namespace ReplayTool
{

// "1", "2", "0.5": how many times match speed; nothing for any other text, or outside 0.01 to 1000.
std::optional<double> ParsePaceFactor(const std::string& Text);

// The match time of each stream position, from the replay's files: the start (position 0 at 0 ms),
// every sound checkpoint record (its stream position at its time) and the info file (the published
// offset at the replay's length), interpolated linearly between them.
class FStreamTimeline
{
public:
    explicit FStreamTimeline(const FReplayFiles& Files);

    // The time of Position in ms; past the last known position, the last known time.
    double TimeAt(int64 Position) const;
    // Whether Position lies within the positions whose times are known.
    bool Knows(int64 Position) const { return Position <= Points.back().Position; }

private:
    struct FPoint
    {
        int64 Position;
        double TimeMs;
    };
    void Add(int64 Position, double TimeMs);

    std::vector<FPoint> Points;
};

// Holds stream bytes back until the wall clock reaches their match time, Factor times as fast, counted
// from the position playback started at. A live replay's timeline grows: it is read again, at most once
// a second, when bytes lie past it, and such bytes are delivered at once until then.
class FStreamPacer
{
public:
    FStreamPacer(const FReplayFiles& Files, int64 StartPosition, double Factor);

    // Returns once the byte before EndPosition is due, or a stop signal came.
    void WaitUntilDue(int64 EndPosition);

private:
    const FReplayFiles& Files;
    FStreamTimeline Timeline;
    double Factor;
    double StartTimeMs;
    double StartWallSeconds;
    double LastTimelineReadSeconds;
};

} // namespace ReplayTool
