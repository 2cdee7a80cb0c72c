/*
 * Puts the outcome of a seek into words or JSON members. The text form replaces values that do not
 * apply with "n/a", while the JSON form passes the numbers through, so a -1 stays visible there.
 * The two explaining functions compare the seek's target with what is stored about the replay: its
 * checkpoints for a failed seek, its length for a seek by time.
 */
#include "tools/replay/GotoReport.h"

#include "tools/replay/StreamerCalls.h"

namespace ReplayTool
{

namespace
{
// A value that does not apply (the streamer's -1, or any field of a failed seek) reads "n/a".
std::string ValueOrNotApplicable(bool bApplies, int64 Value, const char* Unit)
{
    // Zero is a real value: 0 gives "0 ms", while -1 gives "n/a".
    return bApplies && Value >= 0 ? std::to_string(Value) + Unit : "n/a";
}
} // namespace

std::string DescribeGotoResult(const FGotoResult& Result, int64 StreamPosition)
{
    const bool bSucceeded = Result.WasSuccessful();
    // Success is tested first, so that a -1 left in a failed result is not reported as the start
    // of the replay.
    const std::string Reached = !bSucceeded ? "n/a"
                                : Result.CheckpointIndex == -1
                                    ? "the start of the replay"
                                    : "checkpoint " + std::to_string(Result.CheckpointIndex);
    return "result                " + ResultName(Result.Result) + "\n" + "checkpoint reached    " + Reached +
           "\n" + "checkpoint time       " +
           ValueOrNotApplicable(bSucceeded, Result.CheckpointTimeInMS, " ms") + "\n" +
           "time past checkpoint  " + ValueOrNotApplicable(bSucceeded, Result.TimePastCheckpointInMS, " ms") +
           "\n" + "stream position       " + ValueOrNotApplicable(bSucceeded, StreamPosition, "") + "\n";
}

void WriteGotoResultFields(FJsonOutput& Json, const FGotoResult& Result, int64 StreamPosition)
{
    Json.Field("result", ResultName(Result.Result));
    Json.Field("checkpointIndex", Result.CheckpointIndex);
    Json.Field("checkpointTimeMs", Result.CheckpointTimeInMS);
    Json.Field("timePastCheckpointMs", Result.TimePastCheckpointInMS);
    Json.Field("streamPosition", StreamPosition);
}

std::string ExplainFailedSeek(const FSeekTarget& Target, const FReplayFiles& Files)
{
    const std::vector<FStoredCheckpoint> Checkpoints = ReadStoredCheckpoints(Files);
    const int64 Count = static_cast<int64>(Checkpoints.size());
    // With four checkpoints, target 9 gives "no checkpoint 9 (0–3)". An empty replay needs its own
    // text, as Count - 1 would be -1. Target -1 never enters this branch, since Count is at least
    // 0; it gets the general explanation below, as do seeks by time.
    if (!Target.bByTime && Target.Value >= Count)
    {
        return Count == 0 ? "no checkpoint " + std::to_string(Target.Value) + " (the replay has none)"
                          : "no checkpoint " + std::to_string(Target.Value) + " (0\u2013" +
                                std::to_string(Count - 1) + ")";
    }
    return "the checkpoint's snapshot or record does not open";
}

std::optional<std::string> WarnAboutSeekTime(const FSeekTarget& Target, const FStoredInfo& Info,
                                             const std::string& Name)
{
    // A length is compared only if the stored info is sound. For a replay of 60000 ms, a seek to
    // 60000 passes silently and one to 60001 warns. Name goes into the text as it is, so the
    // caller escapes it.
    if (!Target.bByTime || !Info.IsSound() || Target.Value <= Info.LengthInMS)
    {
        return std::nullopt;
    }
    return "warning: " + std::to_string(Target.Value) + " ms lies past the end of " + Name + " (" +
           std::to_string(Info.LengthInMS) + " ms); playback resumes from the last checkpoint before it";
}

} // namespace ReplayTool
