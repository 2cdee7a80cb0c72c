#pragma once

// The recorder that feeds a streamer a match, tick by tick: the synthetic match, or a file's bytes.

#include "host/Core/CoreTypes.h"
#include "host/Core/Strings/String.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"
#include "tools/match/SyntheticMatch.h"

#include <optional>
#include <string>
#include <vector>

namespace ReplayTool
{

// What to record and how.
struct FRecordingPlan
{
    // The stored name; empty lets the streamer choose an automatic one.
    FString StreamName;
    FString FriendlyName;
    uint32 NetworkVersion = 0;
    uint32 Changelist = 0;
    uint32 DurationMs = 10000;
    uint32 TickHz = 60;
    // 0: no checkpoints.
    uint32 CheckpointEveryMs = 2000;
    uint64 Seed = 1;
    // When set, these bytes are recorded, cut into one piece per tick, instead of synthetic frames.
    std::optional<std::vector<uint8>> InputBytes;
    // When set, the header holds these bytes instead of the match header.
    std::optional<std::vector<uint8>> HeaderBytes;
    // Keeps a copy of every stream byte written, for callers that check a playback against it.
    bool bKeepStreamCopy = false;
};

struct FRecordedCheckpoint
{
    int32 Index = 0;
    uint32 TimeMs = 0;
    int64 StreamOffset = 0;
};

// Records a match through a streamer, one tick at a time, the way a game's replay recorder does:
// each tick writes one frame into the stream archive and sets the length, and every
// CheckpointEveryMs of replay time a snapshot goes into the checkpoint archive and is flushed.
// Ticking the host loop between ticks is the caller's business, so the caller decides the pacing
// and what else runs in the same frame.
class FMatchRecorder
{
public:
    FMatchRecorder(INetworkReplayStreamer& Streamer, FRecordingPlan Plan);

    // Starts the recording and writes the header. On failure Error says why.
    bool Start(std::string& Error);
    bool RecordNextTick(std::string& Error);
    // After the host frame that published the tick: false, with Error saying what, once a write into
    // the stream or header archive has failed (a full disk, an I/O error).
    bool CheckWrites(std::string& Error) const;
    void Stop();

    uint32 GetTotalTicks() const { return TotalTicks; }
    uint32 GetTicksDone() const { return TicksDone; }
    bool IsFinished() const { return TicksDone >= TotalTicks; }
    // Replay time at the end of tick number Tick (0 is the first tick).
    uint32 ElapsedMsAfterTick(uint32 Tick) const;

    // The name the replay is stored under (the automatic one when none was asked for).
    const FString& GetStreamName() const { return StreamName; }
    int64 GetStreamBytes() const { return StreamBytesWritten; }
    int64 GetHeaderBytes() const { return HeaderBytesWritten; }
    uint32 GetLengthMs() const { return LengthMs; }
    const std::vector<FRecordedCheckpoint>& GetCheckpoints() const { return Checkpoints; }
    const std::vector<uint8>& GetStreamCopy() const { return StreamCopy; }
    EMatchKind GetKind() const { return Plan.InputBytes ? EMatchKind::InputFile : EMatchKind::Synthetic; }

private:
    std::vector<uint8> MakeTickBytes(uint32 Tick) const;
    std::vector<uint8> MakeHeaderBytes() const;
    bool WriteCheckpoint(uint32 TimeMs, std::string& Error);

    INetworkReplayStreamer& Streamer;
    const FRecordingPlan Plan;
    const uint32 TotalTicks;
    uint32 TicksDone = 0;
    uint32 NextCheckpointMs;
    uint32 LengthMs = 0;
    FString StreamName;
    int64 StreamBytesWritten = 0;
    int64 HeaderBytesWritten = 0;
    std::vector<FRecordedCheckpoint> Checkpoints;
    std::vector<uint8> StreamCopy;
};

} // namespace ReplayTool
