#pragma once

#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"
#include "tools/replay/CheckpointSnapshot.h"

#include <optional>
#include <string>
#include <vector>

namespace ReplayTool
{

struct FSeekTarget
{
    // By replay time (GotoTime) or by checkpoint number (GotoCheckpointIndex).
    bool bByTime = true;
    int64 Value = 0;
};

struct FSeekOutcome
{
    FGotoResult Result;
    int64 StreamPosition = -1;
    // The snapshot of the checkpoint reached, when this program wrote it.
    std::optional<FCheckpointSnapshot> Snapshot;
    // Disagreements between the result, the snapshot and the stream position.
    std::vector<std::string> Problems;
};

// Seeks a playback streamer and checks what it reached: after a successful seek to a checkpoint the
// snapshot read from the checkpoint archive must name that checkpoint, its time and the stream
// position reached; a seek to the start of the replay must leave the stream at position 0. With
// StreamFileBytes given (0 or more), a position past the end of the stream file is a problem too.
FSeekOutcome SeekPlayback(INetworkReplayStreamer& Streamer, const FSeekTarget& Target,
                          int64 StreamFileBytes = -1);

} // namespace ReplayTool
