#pragma once

#include "host/Core/Containers/SharedPointer.h"
#include "host/Core/Strings/String.h"
#include "host/Engine/Tickable.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreaming.h"

#include <memory>
#include <string>

// Replays made for the streamer benchmarks, driven through the streamer interface as an engine would.
namespace ReplayBench
{

// The module object, made through the module's entry point, and the streamers it hands out.
class FStreamerFactory
{
public:
    FStreamerFactory();
    ~FStreamerFactory();
    FStreamerFactory(const FStreamerFactory&) = delete;
    FStreamerFactory& operator=(const FStreamerFactory&) = delete;

    // Null (after a message) when the module gave no factory.
    TSharedPtr<INetworkReplayStreamer> CreateStreamer();

private:
    std::unique_ptr<IModuleInterface> Module;
};

// The module's streamer as the engine ticks it.
FTickableGameObject& AsTickable(INetworkReplayStreamer& Streamer);

// Answers whether the start succeeded.
bool StartRecording(INetworkReplayStreamer& Streamer, const FString& StreamName);
bool StartPlayback(INetworkReplayStreamer& Streamer, const FString& StreamName);

// A friendly name that makes the info file of a fresh recording about 150 bytes, the size the
// recorder-tick reference replaces.
FString GetBenchFriendlyName();

// Writes StreamBytes of recognisable data into the stream archive in FrameBytes pieces.
void WriteStreamBytes(FArchive& Stream, int64_t StreamBytes, int64_t FrameBytes);

// A stored, finished replay: recorded, published by a tick and stopped.
bool RecordFinishedReplay(FStreamerFactory& Factory, const FString& StreamName, int64_t StreamBytes);

// A finished replay with CheckpointCount checkpoints, one every IntervalMS, written file by file with the
// module's own helpers instead of recorded: the files a recorder leaves (4 KiB of stream before each
// checkpoint, a 512-byte snapshot and a record each), without a sync to disk per checkpoint, so that one
// of 10,000 checkpoints takes seconds to make.
bool MakeReplayWithCheckpoints(const FString& StreamName, int CheckpointCount, uint32_t IntervalMS);

// Count finished replays under the replay root, written file by file with the module's own helpers
// (the same files a recorder leaves), named "replay0" .. "replay<Count-1>".
bool MakeStoredReplays(int Count, int64_t StreamBytes);

} // namespace ReplayBench
