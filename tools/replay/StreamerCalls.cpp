/*
 * Turns the streamer's callback-reporting operations into functions that return a record. Each one
 * makes a result on its own stack, passes a delegate that assigns the delivered record to it, and
 * returns it as soon as the streamer call comes back. Nothing waits in between, so a streamer that
 * reported later would have its answer missed.
 */
#include "tools/replay/StreamerCalls.h"

namespace ReplayTool
{

namespace
{
// A delegate that copies the record it is handed into Target.
template <typename ResultType>
TDelegate<void(const ResultType&)> CopyInto(ResultType& Target)
{
    // Target is captured by reference and is a local of the calling function, so the delegate must
    // not be invoked once that function has returned.
    return TDelegate<void(const ResultType&)>::CreateLambda([&Target](const ResultType& Result)
                                                            { Target = Result; });
}
} // namespace

FStartStreamingResult StartStreaming(INetworkReplayStreamer& Streamer, const FStartStreamingRequest& Request)
{
    FStartStreamingResult Result;
    // Set before the call so that the record names the requested mode even if the delegate never
    // runs; a delivered record replaces this field too.
    Result.bRecording = Request.bRecord;
    Streamer.StartStreaming(Request, CopyInto(Result));
    return Result;
}

FGotoResult GotoTime(INetworkReplayStreamer& Streamer, uint32 TimeInMS)
{
    FGotoResult Result;
    Streamer.GotoTime(TimeInMS, CopyInto(Result), EReplayCheckpointType::Full);
    return Result;
}

FGotoResult GotoCheckpointIndex(INetworkReplayStreamer& Streamer, int32 CheckpointIndex)
{
    FGotoResult Result;
    Streamer.GotoCheckpointIndex(CheckpointIndex, CopyInto(Result), EReplayCheckpointType::Full);
    return Result;
}

FEnumerateStreamsResult EnumerateStreams(INetworkReplayStreamer& Streamer,
                                         const FNetworkReplayVersion& Filter)
{
    FEnumerateStreamsResult Result;
    Streamer.EnumerateStreams(Filter, INDEX_NONE, FString(), TArray<FString>(), CopyInto(Result));
    return Result;
}

FDeleteFinishedStreamResult DeleteFinishedStream(INetworkReplayStreamer& Streamer, const FString& StreamName)
{
    FDeleteFinishedStreamResult Result;
    Streamer.DeleteFinishedStream(StreamName, CopyInto(Result));
    return Result;
}

FKeepReplayResult KeepReplay(INetworkReplayStreamer& Streamer, const FString& StreamName)
{
    FKeepReplayResult Result;
    Streamer.KeepReplay(StreamName, true, CopyInto(Result));
    return Result;
}

std::string ResultName(EReplayOperationResult Result)
{
    return FString(LexToString(Result)).ToUtf8();
}

} // namespace ReplayTool
