#pragma once

#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"
#include "host/NetworkReplayStreaming/ReplayResults.h"

#include <string>

namespace ReplayTool
{

// The streamer's reporting operations as plain calls: each hands a callback that copies the result
// record, which the streamer invokes before it returns. A record that was never delivered keeps
// its initial values, Result Unspecified.
FStartStreamingResult StartStreaming(INetworkReplayStreamer& Streamer, const FStartStreamingRequest& Request);
FGotoResult GotoTime(INetworkReplayStreamer& Streamer, uint32 TimeInMS);
FGotoResult GotoCheckpointIndex(INetworkReplayStreamer& Streamer, int32 CheckpointIndex);
FEnumerateStreamsResult EnumerateStreams(INetworkReplayStreamer& Streamer,
                                         const FNetworkReplayVersion& Filter);
FDeleteFinishedStreamResult DeleteFinishedStream(INetworkReplayStreamer& Streamer, const FString& StreamName);
FKeepReplayResult KeepReplay(INetworkReplayStreamer& Streamer, const FString& StreamName);

// "Success", "ReplayNotFound", ...: the result code's name.
std::string ResultName(EReplayOperationResult Result);

} // namespace ReplayTool
