#include "tools/replay/GotoReport.h"

#include "tools/replay/StreamerCalls.h"

namespace ReplayTool
{

std::string DescribeGotoResult(const FGotoResult& Result, int64 StreamPosition)
{
    const std::string Reached = Result.CheckpointIndex == -1
                                    ? "the start of the replay"
                                    : "checkpoint " + std::to_string(Result.CheckpointIndex);
    return "result                " + ResultName(Result.Result) + "\n" + "checkpoint reached    " + Reached +
           "\n" + "checkpoint time       " + std::to_string(Result.CheckpointTimeInMS) + " ms\n" +
           "time past checkpoint  " + std::to_string(Result.TimePastCheckpointInMS) + " ms\n" +
           "stream position       " + std::to_string(StreamPosition) + "\n";
}

void WriteGotoResultFields(FJsonOutput& Json, const FGotoResult& Result, int64 StreamPosition)
{
    Json.Field("result", ResultName(Result.Result));
    Json.Field("checkpointIndex", Result.CheckpointIndex);
    Json.Field("checkpointTimeMs", Result.CheckpointTimeInMS);
    Json.Field("timePastCheckpointMs", Result.TimePastCheckpointInMS);
    Json.Field("streamPosition", StreamPosition);
}

} // namespace ReplayTool
