/*
 * Plays a stored replay through a streamer and reports on what it finds. StartPlaybackOrReport
 * comes first, since the readers work on archives the streamer holds once playback is open. Stream
 * bytes then go from ReadPublishedBytes into FPlayedStream::Take, piece by piece, and Finish
 * settles what is still open at the end. SeekPlayback moves the same stream position that
 * ReadPublishedBytes reads from, and compares the place reached with the checkpoint's snapshot.
 * IsSeekComplete is the shared test of success for the seek and both of its reports.
 */
#include "tools/replay/Playback.h"

#include "host/Core/Files/FileManager.h"
#include "tools/match/FrameChecker.h"
#include "tools/replay/Host.h"
#include "tools/replay/Output.h"

#include <algorithm>

namespace ReplayTool
{

std::optional<EExitCode> StartPlaybackOrReport(const std::string& Command, INetworkReplayStreamer& Streamer,
                                               const FReplayFiles& Files)
{
    FStartStreamingRequest Request;
    Request.StreamName = Files.StoredName;
    const FStartStreamingResult Started = StartStreaming(Streamer, Request);
    if (Started.WasSuccessful())
    {
        return std::nullopt;
    }
    return ReportFailure(Command, "cannot open " + EscapeForTerminal(Files.StoredName.ToUtf8()) +
                                      " for playback: " + ResultName(Started.Result) +
                                      " (its header or stream file is missing)");
}

int64 ReadHeader(INetworkReplayStreamer& Streamer, const std::function<void(const uint8*, size_t)>& Consume)
{
    FArchive* const Header = Streamer.GetHeaderArchive();
    if (!Header)
    {
        return 0;
    }
    // A position past the end would give a negative count, which the cast to size_t below would
    // turn into a huge buffer.
    const int64 Total = std::max<int64>(Header->TotalSize() - Header->Tell(), 0);
    std::vector<uint8> Piece(static_cast<size_t>(std::min(Total, MaxReadPieceBytes)));
    int64 Done = 0;
    while (Done < Total && !Header->IsError())
    {
        const int64 Take = std::min(static_cast<int64>(Piece.size()), Total - Done);
        Header->Serialize(Piece.data(), Take);
        // A piece whose read failed is neither handed on nor counted, so the answer equals the
        // bytes Consume was given.
        if (Header->IsError())
        {
            break;
        }
        Consume(Piece.data(), static_cast<size_t>(Take));
        Done += Take;
    }
    return Done;
}

// How many bytes from the stream's position on are published, up to Limit. The streamer answers only
// whether the byte at the position is, so the count is found by moving the position forward (a seek
// reads nothing) and asking again: doubling until a position is not published, then halving the gap.
static int64 CountPublishedBytesAhead(INetworkReplayStreamer& Streamer, FArchive& Stream, int64 Limit)
{
    if (!Streamer.IsDataAvailable())
    {
        return 0;
    }
    const int64 Start = Stream.Tell();
    const auto IsPublished = [&](int64 Count)
    {
        Stream.Seek(Start + Count - 1);
        return Streamer.IsDataAvailable();
    };
    // Known bytes are known to be published; Beyond becomes a count that is not. With Limit 100
    // and 37 bytes published, 2, 4, 8, 16 and 32 succeed and 64 fails; the halving then tries 48,
    // 40, 36, 38 and 37 and ends with Known 37, Beyond 38.
    int64 Known = 1;
    int64 Beyond = 2;
    while (Known < Limit)
    {
        const int64 Probe = std::min(Beyond, Limit);
        if (!IsPublished(Probe))
        {
            Beyond = Probe;
            break;
        }
        Known = Probe;
        Beyond *= 2;
    }
    if (Known >= Limit)
    {
        // The probes moved the position, and the caller reads from it next, so it is put back on
        // both ways out.
        Stream.Seek(Start);
        return Limit;
    }
    while (Beyond - Known > 1)
    {
        const int64 Middle = Known + (Beyond - Known) / 2;
        (IsPublished(Middle) ? Known : Beyond) = Middle;
    }
    Stream.Seek(Start);
    return Known;
}

int64 ReadPublishedBytes(INetworkReplayStreamer& Streamer, std::vector<uint8>& Bytes)
{
    FArchive* const Stream = Streamer.GetStreamArchive();
    if (!Stream)
    {
        return 0;
    }
    // The published offset may claim more than the file holds: only the bytes present are read.
    const int64 Start = Stream->Tell();
    const int64 Present = std::max<int64>(Stream->TotalSize() - Start, 0);
    // The lower bound 1 fits a search that starts from one published byte; when nothing is
    // present, the test below still answers 0.
    const int64 Count =
        CountPublishedBytesAhead(Streamer, *Stream, std::clamp<int64>(Present, 1, MaxReadPieceBytes));
    if (Count == 0 || Present == 0)
    {
        return 0;
    }
    const size_t First = Bytes.size();
    Bytes.resize(First + static_cast<size_t>(Count));
    Stream->Serialize(Bytes.data() + First, Count);
    if (Stream->IsError())
    {
        // The file is shorter than its published offset (it was cut): keep only what is there.
        const int64 Kept = std::clamp<int64>(Stream->TotalSize() - Start, 0, Count);
        Bytes.resize(First + static_cast<size_t>(Kept));
        return Kept;
    }
    return Count;
}

int64 GetStreamPosition(INetworkReplayStreamer& Streamer)
{
    FArchive* const Stream = Streamer.GetStreamArchive();
    return Stream ? Stream->Tell() : -1;
}

// bSynthetic has three states: empty while the kind of stream is unknown, then true or false. A
// value from the header settles it at once, and Undecided then stays unused.
FPlayedStream::FPlayedStream(int64 StartPosition, std::optional<uint32> ExpectedFirstFrame,
                             FOutputFile* InOutput, std::optional<bool> bSyntheticByHeader)
    : Output(InOutput), Checker(StartPosition, ExpectedFirstFrame), bSynthetic(bSyntheticByHeader)
{
}

// Piece is not emptied here. ReadPublishedBytes appends, so a caller that reuses one vector must
// clear it between calls, or the same bytes are counted and written twice.
void FPlayedStream::Take(std::vector<uint8>& Piece)
{
    if (Piece.empty())
    {
        return;
    }
    Bytes += static_cast<int64>(Piece.size());
    if (Output)
    {
        Output->Write(Piece.data(), Piece.size());
    }
    if (!bSynthetic)
    {
        // A tag may be split between two pieces, so bytes are held back until there are enough to
        // compare. Decide deals with all of them, this piece included, hence the return without
        // feeding it again.
        Undecided.insert(Undecided.end(), Piece.begin(), Piece.end());
        if (Undecided.size() >= FrameTag.size())
        {
            Decide();
        }
        return;
    }
    if (*bSynthetic)
    {
        Checker.Feed(Piece.data(), Piece.size());
    }
}

// Runs at most once per stream, from Take when enough bytes are held or from Finish when they
// never came.
void FPlayedStream::Decide()
{
    bSynthetic = StartsWithFrameTag(Undecided);
    if (*bSynthetic)
    {
        Checker.Feed(Undecided.data(), Undecided.size());
    }
    Undecided.clear();
}

void FPlayedStream::Finish()
{
    // After this bSynthetic holds a value even if no byte arrived, which the dereference below
    // needs.
    if (!bSynthetic)
    {
        Decide();
    }
    if (*bSynthetic)
    {
        Checker.Finish();
    }
}

namespace
{
// The snapshot's first bytes: one more than a snapshot of this program holds, so that a longer one is
// told apart, and never more, whatever size the file has.
std::vector<uint8> ReadCheckpointArchive(INetworkReplayStreamer& Streamer)
{
    FArchive* const Archive = Streamer.GetCheckpointArchive();
    if (!Archive)
    {
        return {};
    }
    const int64 Available = std::max<int64>(Archive->TotalSize() - Archive->Tell(), 0);
    std::vector<uint8> Bytes(static_cast<size_t>(std::min<int64>(Available, FCheckpointSnapshot::Bytes + 1)));
    if (!Bytes.empty())
    {
        Archive->Serialize(Bytes.data(), static_cast<int64>(Bytes.size()));
    }
    return Bytes;
}

void CheckSnapshot(const FSeekOutcome& Outcome, const std::vector<uint8>& Bytes,
                   std::vector<std::string>& Problems)
{
    // The tag is tested first: bytes without it are not this program's snapshot and are no
    // problem. With the tag but no parsed snapshot, the data counts as damaged.
    if (!HasTag(Bytes, FCheckpointSnapshot::Tag))
    {
        return;
    }
    if (!Outcome.Snapshot)
    {
        Problems.push_back("the snapshot of checkpoint " + std::to_string(Outcome.Result.CheckpointIndex) +
                           " is damaged");
        return;
    }
    const FCheckpointSnapshot& Snapshot = *Outcome.Snapshot;
    if (static_cast<int64>(Snapshot.CheckpointIndex) != Outcome.Result.CheckpointIndex ||
        static_cast<int64>(Snapshot.TimeMs) != Outcome.Result.CheckpointTimeInMS ||
        static_cast<int64>(Snapshot.StreamOffset) != Outcome.StreamPosition)
    {
        Problems.push_back(
            "the seek reached checkpoint " + std::to_string(Outcome.Result.CheckpointIndex) + " at " +
            std::to_string(Outcome.Result.CheckpointTimeInMS) + " ms, stream position " +
            std::to_string(Outcome.StreamPosition) + ", but its snapshot describes checkpoint " +
            std::to_string(Snapshot.CheckpointIndex) + " at " + std::to_string(Snapshot.TimeMs) +
            " ms, stream position " + std::to_string(Snapshot.StreamOffset));
    }
}
} // namespace

// Index -1 is the start of the replay, where the time is not looked at. Success with index 2 and
// time 30000 is complete; with index 2 and time -2 it is not.
bool IsSeekComplete(const FGotoResult& Result)
{
    return Result.WasSuccessful() && (Result.CheckpointIndex == -1 || Result.CheckpointTimeInMS != -2);
}

FSeekOutcome SeekPlayback(INetworkReplayStreamer& Streamer, const FSeekTarget& Target, int64 StreamFileBytes)
{
    FSeekOutcome Outcome;
    // Value is narrowed here, so the caller must keep it within uint32 for a time and int32 for an
    // index: 4294967296 ms would seek to 0.
    Outcome.Result = Target.bByTime ? GotoTime(Streamer, static_cast<uint32>(Target.Value))
                                    : GotoCheckpointIndex(Streamer, static_cast<int32>(Target.Value));
    Outcome.StreamPosition = GetStreamPosition(Streamer);
    if (!Outcome.Result.WasSuccessful())
    {
        return Outcome;
    }
    // Stops before the snapshot is read: the stream has not moved, so comparing its position with
    // a snapshot would say nothing about the seek.
    if (!IsSeekComplete(Outcome.Result))
    {
        Outcome.Problems.push_back("checkpoint " + std::to_string(Outcome.Result.CheckpointIndex) +
                                   " was not reached: the streamer answered Success but left the stream "
                                   "where it was");
        return Outcome;
    }
    // A position equal to the file size is allowed. There is no return here, so the snapshot check
    // can still add its own problem.
    if (StreamFileBytes >= 0 && Outcome.StreamPosition > StreamFileBytes)
    {
        Outcome.Problems.push_back("the stream position " + std::to_string(Outcome.StreamPosition) +
                                   " of checkpoint " + std::to_string(Outcome.Result.CheckpointIndex) +
                                   " lies past the end of the stream file (" +
                                   std::to_string(StreamFileBytes) + " bytes)");
    }
    if (Outcome.Result.CheckpointIndex == -1)
    {
        if (Outcome.StreamPosition != 0)
        {
            Outcome.Problems.push_back(
                "the seek reached the start of the replay but left the stream at position " +
                std::to_string(Outcome.StreamPosition));
        }
        return Outcome;
    }
    const std::vector<uint8> Bytes = ReadCheckpointArchive(Streamer);
    Outcome.Snapshot = FCheckpointSnapshot::FromBytes(Bytes);
    // Problems is part of Outcome, which CheckSnapshot sees as const; it reads the other fields
    // and appends only through the third parameter. Snapshot must be set before the call.
    CheckSnapshot(Outcome, Bytes, Outcome.Problems);
    return Outcome;
}

namespace
{
// A value that does not apply (the streamer's -1, or any field of a failed seek) reads "n/a".
std::string ValueOrNotApplicable(bool bApplies, int64 Value, const char* Unit)
{
    return bApplies && Value >= 0 ? std::to_string(Value) + Unit : "n/a";
}
} // namespace

std::string DescribeGotoResult(const FGotoResult& Result, int64 StreamPosition)
{
    const bool bSucceeded = IsSeekComplete(Result);
    // A complete seek and a failed one show the streamer's own result. Only a success without
    // arrival is reworded: index 2 with time -2 reads as not reached, and the lines below it read
    // "n/a".
    const std::string Answer = bSucceeded || !Result.WasSuccessful()
                                   ? ResultName(Result.Result)
                                   : "not reached (the streamer answered " + ResultName(Result.Result) + ")";
    const std::string Reached = !bSucceeded ? "n/a"
                                : Result.CheckpointIndex == -1
                                    ? "the start of the replay"
                                    : "checkpoint " + std::to_string(Result.CheckpointIndex);
    return "result                " + Answer + "\n" + "checkpoint reached    " + Reached + "\n" +
           "checkpoint time       " + ValueOrNotApplicable(bSucceeded, Result.CheckpointTimeInMS, " ms") +
           "\n" + "time past checkpoint  " +
           ValueOrNotApplicable(bSucceeded, Result.TimePastCheckpointInMS, " ms") + "\n" +
           "stream position       " + ValueOrNotApplicable(bSucceeded, StreamPosition, "") + "\n";
}

void WriteGotoResultFields(FJsonOutput& Json, const FGotoResult& Result, int64 StreamPosition)
{
    Json.Field("result", ResultName(Result.Result));
    Json.Field("reached", IsSeekComplete(Result));
    // "result" can be a success while "reached" is false, so a reader must test "reached" before
    // looking for the values.
    if (!IsSeekComplete(Result))
    {
        return;
    }
    Json.Field("checkpointIndex", Result.CheckpointIndex);
    Json.Field("checkpointTimeMs", Result.CheckpointTimeInMS);
    Json.Field("timePastCheckpointMs", Result.TimePastCheckpointInMS);
    Json.Field("streamPosition", StreamPosition);
}

namespace
{
// The tests go from missing files to the published offset; what is left by elimination is a
// snapshot or record that exists but does not open.
std::string ExplainUnusableCheckpoint(const FStoredCheckpoint& Checkpoint, const FReplayFiles& Files)
{
    const std::string Name = "checkpoint " + std::to_string(Checkpoint.Index);
    if (!Checkpoint.bSnapshotExists)
    {
        return Name + " has no snapshot";
    }
    if (!Checkpoint.bRecordExists)
    {
        return Name + " has no record";
    }
    const FStoredInfo Info = ReadStoredInfo(Files.InfoFile);
    if (IsPastPublishedOffset(Checkpoint, Info))
    {
        const bool bLive = !IFileManager::Get().FileExists(*Files.FinalMarker);
        return Name + " lies past the published offset " + std::to_string(Info.DemoFileLastOffset) +
               " (its stream position is " + std::to_string(Checkpoint.StreamOffset) +
               "): " + DescribeUnpublishedCheckpoint(bLive);
    }
    return "the snapshot or record of " + Name + " does not open";
}
} // namespace

std::string ExplainFailedSeek(const FSeekTarget& Target, const FReplayFiles& Files)
{
    const std::vector<FStoredCheckpoint> Checkpoints = ReadStoredCheckpoints(Files);
    const int64 Count = static_cast<int64>(Checkpoints.size());
    if (!Target.bByTime && Target.Value >= Count)
    {
        return Count == 0 ? "no checkpoint " + std::to_string(Target.Value) + " (the replay has none)"
                          : "no checkpoint " + std::to_string(Target.Value) + " (0\u2013" +
                                std::to_string(Count - 1) + ")";
    }
    const auto Found = std::find_if(Checkpoints.begin(), Checkpoints.end(),
                                    [&Target](const FStoredCheckpoint& Checkpoint)
                                    { return Checkpoint.Index == Target.Value; });
    // A seek by time does not name a checkpoint, so bByTime is tested first: a seek to 2 ms could
    // match checkpoint 2 above by chance.
    if (Target.bByTime || Found == Checkpoints.end())
    {
        return "the checkpoint's snapshot or record does not open";
    }
    return ExplainUnusableCheckpoint(*Found, Files);
}

std::optional<std::string> WarnAboutSeekTime(const FSeekTarget& Target, const FStoredInfo& Info,
                                             const std::string& Name)
{
    // The length is used only when the info is sound. The end itself is not past it: with a length
    // of 60000 ms, 60000 gives no warning and 60001 does.
    if (!Target.bByTime || !Info.IsSound() || Target.Value <= Info.GetLengthMs())
    {
        return std::nullopt;
    }
    return "warning: " + std::to_string(Target.Value) + " ms lies past the end of " + Name + " (" +
           std::to_string(Info.GetLengthMs()) + " ms); playback resumes from the last checkpoint before it";
}

} // namespace ReplayTool
