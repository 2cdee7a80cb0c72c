#pragma once

#include "host/Core/DateTime.h"
#include "host/NetworkReplayStreaming/ReplayResults.h"

#include <optional>
#include <string>
#include <vector>

namespace ReplayTool
{

// The limits of one prune; a finished replay beyond any of them goes.
struct FPruneLimits
{
    // Keep this many of the newest finished replays.
    std::optional<int64> KeepLast;
    // Remove a finished replay whose stream file is older than this.
    std::optional<int64> OlderThanSeconds;
    // Keep the newest finished replays whose stream files together fit in this many bytes.
    std::optional<int64> MaxSizeBytes;

    bool IsAnySet() const { return KeepLast || OlderThanSeconds || MaxSizeBytes; }
};

// "30s", "15m", "12h", "7d": a whole number of seconds, minutes, hours or days, in seconds. Nothing for
// any other text, or for a duration too long to count in the host's clock ticks.
std::optional<int64> ParseDuration(const std::string& Text);
// "500K", "10M", "2G": a whole number of bytes, optionally followed by K, M, G or T (either case) for
// units of 1024, 1024^2, ... Nothing for any other text, or for a size beyond a signed 64-bit count.
std::optional<int64> ParseSize(const std::string& Text);

// A finished replay that a prune removes, with the limits it is beyond ("keep-last", "older-than",
// "max-size", in that order).
struct FPrunedReplay
{
    FStoredReplayEntry Entry;
    std::vector<std::string> Limits;
};

// The stream file's size as the prune counts it: a missing stream file takes no room.
int64 CountedBytes(const FStoredReplayEntry& Entry);

// The finished replays of Finished that lie beyond the limits at time Now (UTC), oldest first. Replays
// are ordered by their stream file's time, then by name, and only the oldest ones go: a newer replay is
// never removed while an older one is kept.
std::vector<FPrunedReplay> ChoosePrunedReplays(std::vector<FStoredReplayEntry> Finished,
                                               const FPruneLimits& Limits, FDateTime Now);

} // namespace ReplayTool
