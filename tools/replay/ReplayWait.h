#pragma once

// Waiting for a replay that is not there yet: the bound a viewer gives, and the patient look for it.

#include "host/Core/CoreTypes.h"
#include "tools/replay/ReplayStore.h"

#include <optional>
#include <string>

namespace ReplayTool
{

// The bound of a plain --wait: a match that has not started within an hour is not coming.
inline constexpr int64 DefaultWaitSeconds = 3600;

// "90", "90s", "15m", "2h": a whole number of seconds, minutes or hours, in seconds (seconds when no unit
// follows). Nothing for any other text, for 0, or for more than a year.
std::optional<int64> ParseWaitSeconds(const std::string& Text);
// A bound for people: "45 s", "10 min", "1 h" (the largest unit that divides it).
std::string DescribeWaitSeconds(int64 Seconds);

enum class EWaitOutcome
{
    // The replay's info file is there: its recorder has created the header and the stream before it.
    Appeared,
    TimedOut,
    // A stop signal came; GetStopSignal() tells which.
    Stopped,
};

// Looks for the replay's info file every LookSeconds until it is there, the bound has passed or a stop
// signal came (the handlers must be installed). Each look is one existence check of one file: over HTTP,
// one request.
EWaitOutcome WaitForReplay(const FReplayFiles& Files, int64 BoundSeconds, double LookSeconds);

} // namespace ReplayTool
