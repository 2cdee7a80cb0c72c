/*
 * Draws checkpoints as characters on a fixed-width track by scaling each time to a column.
 */
#include "tools/replay/Timeline.h"

#include "tools/replay/Output.h"

#include <algorithm>

namespace ReplayTool
{

std::string DrawCheckpointTimeline(int64 LengthMs, const std::vector<std::pair<int32, int64>>& IndexAndTimeMs,
                                   size_t Width)
{
    std::string Track(Width, '-');
    // At least 1, because the column is found by dividing by it.
    const int64 Span = std::max<int64>(LengthMs, 1);
    for (const auto& [Index, TimeMs] : IndexAndTimeMs)
    {
        const int64 Clamped = std::clamp<int64>(TimeMs, 0, Span);
        // Scaling by Width - 1 keeps the end of the replay inside the track: with 60 columns,
        // 30000 of 60000 ms gives column 29 and 60000 gives 59.
        const size_t Column = static_cast<size_t>(Clamped * static_cast<int64>(Width - 1) / Span);
        Track[Column] = Track[Column] == '-' ? static_cast<char>('0' + Index % 10) : '*';
    }
    return FormatDuration(0) + " |" + Track + "| " + FormatDuration(LengthMs);
}

} // namespace ReplayTool
