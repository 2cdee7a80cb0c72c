#pragma once

#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"

#include <chrono>
#include <functional>
#include <string>

// Replays with known contents: a recorder that writes a byte pattern derived from a seed, and a player
// that follows a replay and collects what it reads. The recorder runs in the helper process and in the
// tests, so both sides can regenerate the exact bytes a replay must hold.
namespace ReliabilityTest
{

// The byte a recording with Seed holds at stream offset Offset. Neighbouring offsets and seeds differ,
// so a misplaced, repeated or foreign byte shows.
uint8 PatternByte(uint32 Seed, int64 Offset);
std::string PatternBytes(uint32 Seed, int64 Offset, int64 Count);
// Stream bytes of frame FrameIndex: mostly small, sometimes empty, sometimes larger than a file
// writer's 64 KiB buffer.
int64 FrameSize(uint32 Seed, int32 FrameIndex);
// The snapshot a recording with Seed writes for its checkpoint CheckpointIndex.
std::string CheckpointBytes(uint32 Seed, int32 CheckpointIndex);
// The header a recording with Seed writes.
std::string HeaderBytes(uint32 Seed);
// The friendly name a recording with Seed stores, and the seed read back from one (false when the text
// is not such a name).
FString FriendlyNameForSeed(uint32 Seed);
bool SeedFromFriendlyName(const FString& FriendlyName, uint32& OutSeed);

struct FRecordingPlan
{
    FString StreamName;
    uint32 Seed = 1;
    int32 NumFrames = 100;
    // A checkpoint after every this many frames; 0 for none.
    int32 CheckpointEvery = 0;
    // Frames written between two host frame steps (ticks); at least 1.
    int32 FramesPerTick = 1;
    std::chrono::microseconds FrameDelay{0};
    bool bStop = true;
    // Called once the start has been reported, before any data is written.
    std::function<void(const FStartStreamingResult&)> OnStarted;
};

struct FRecordingOutcome
{
    FStartStreamingResult StartResult;
    // Bytes handed to the stream archive (0 when it was missing).
    int64 StreamBytesWritten = 0;
    int32 CheckpointsFlushed = 0;
    // Checkpoint archives the streamer could not provide.
    int32 CheckpointArchivesMissing = 0;
};

// Records the plan's replay through Streamer the way an engine does: header first, then frames of
// pattern bytes with the host's frame step between them, checkpoints at the planned frames, and a stop.
// Archives the streamer could not open are skipped; FlushCheckpoint is called only with a stream archive.
FRecordingOutcome RecordPatternReplay(INetworkReplayStreamer& Streamer, const FRecordingPlan& Plan);

struct FPlaybackOptions
{
    FString StreamName;
    // Follow a live replay until its recorder stops; otherwise read what is published once.
    bool bFollow = false;
    // How long to wait for the replay to appear and, when following, for its recorder to stop.
    std::chrono::milliseconds Timeout{60000};
    std::chrono::microseconds PollInterval{500};
};

struct FPlaybackOutcome
{
    FStartStreamingResult StartResult;
    std::string Header;
    // Every stream byte read, in order; bytes are read only while IsDataAvailable answers true.
    std::string Bytes;
    // Bytes read while the replay was still live.
    int64 BytesReadWhileLive = 0;
    bool bTimedOut = false;
};

// Opens the replay for playback (waiting for it to appear when following), reads its header and every
// stream byte the streamer makes available, and stops.
FPlaybackOutcome PlayPatternReplay(INetworkReplayStreamer& Streamer, const FPlaybackOptions& Options);

// Reads every remaining byte of Archive (up to its total size).
std::string ReadWholeArchive(FArchive& Archive);

} // namespace ReliabilityTest
