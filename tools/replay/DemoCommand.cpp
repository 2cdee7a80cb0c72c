/*
 * Runs a self-checking demonstration of recording and playback in one process. FDemo records a
 * synthetic match while a second streamer reads it live, and keeps the recorded bytes and
 * checkpoints as the reference for what follows. Listing, seeking and verification are then each
 * compared with that reference, and their outcomes gather in one list of checks. A failed check
 * does not end the run, but an error while recording does. A stop signal ends the recording early
 * and skips the later checks, and the report is still printed.
 */
#include "host/Core/Files/FileManager.h"
#include "host/Core/Platform/DateTime.h"
#include "tools/replay/Command.h"
#include "tools/replay/DemoReport.h"
#include "tools/replay/Host.h"
#include "tools/replay/MatchRecorder.h"
#include "tools/replay/Output.h"
#include "tools/replay/Pacing.h"
#include "tools/replay/Playback.h"
#include "tools/replay/ProgressLine.h"
#include "tools/replay/RecordedComparison.h"
#include "tools/replay/ReplayVerifier.h"
#include "tools/replay/StopSignals.h"
#include "tools/replay/TextFormat.h"

#include <algorithm>
#include <limits>

namespace ReplayTool
{

namespace
{
constexpr const char* CommandName = "demo";

constexpr const char* Description =
    "In the saved-data folder, records a synthetic 60-second match at 60 Hz with a checkpoint every\n"
    "5 seconds while a second streamer follows it live in the same process; then lists it, seeks by\n"
    "time to three points and by index to one, checks every byte read against what was recorded,\n"
    "verifies the replay and prints a short report with the mean and worst cost of a recorder tick\n"
    "and of a player tick. Exits with 0 only if every check passed. Ctrl-C, SIGTERM or SIGHUP stop\n"
    "the recording, finish the replay, print the report so far and exit with 130, 143 or 129.";

constexpr const char* DemoReplayName = "demo_match";
// 60000 ms at 60 Hz makes 3600 ticks, and a checkpoint every 5000 ms falls on every 300th of them.
constexpr uint32 DemoDurationMs = 60000;
constexpr uint32 DemoTickHz = 60;
constexpr uint32 DemoCheckpointEveryMs = 5000;
// Before the first checkpoint, exactly on one, and between two.
constexpr uint32 DemoSeekTimesMs[] = {2500, 30000, 47210};
// Counts from zero, as an index into the recorded checkpoints: 3 is the fourth one.
constexpr int32 DemoSeekCheckpoint = 3;

// Call Run first; PrintReport and AllPassed read what it has gathered. The checks after the
// recording depend on the members that RecordWhileFollowing fills, so they cannot run before it.
class FDemo
{
public:
    FDemo(FHostSession& InSession, uint64 Seed, bool bInRealtime) : Session(InSession), bRealtime(bInRealtime)
    {
        Plan.StreamName = FString::FromUtf8(DemoReplayName);
        Plan.FriendlyName = FString(TEXT("Demo match"));
        Plan.DurationMs = DemoDurationMs;
        Plan.TickHz = DemoTickHz;
        Plan.CheckpointEveryMs = DemoCheckpointEveryMs;
        Plan.Seed = Seed;
        // The kept copy is the reference that the follower's bytes, the seeks and the listed size
        // are compared with.
        Plan.bKeepStreamCopy = true;
    }

    bool Run(std::string& Error);
    void PrintReport(bool bJson) const;
    bool AllPassed() const;

private:
    // The three marks around the recorder and the player in the host's tick order.
    struct FTickMarks
    {
        // References to marks that live in RecordWhileFollowing, so this struct must not outlive
        // that call.
        const FFrameMark& BeforeRecorder;
        const FFrameMark& BetweenStreamers;
        const FFrameMark& AfterPlayer;
    };

    bool RecordWhileFollowing(std::string& Error);
    // Records every tick and, in the same host frames, reads what the player sees, until the
    // recording is stopped and the player has read every published byte.
    bool FollowRecording(FMatchRecorder& Recorder, INetworkReplayStreamer& Player, const FTickMarks& Marks,
                         FRecordedComparison& Comparison, FPlayedStream& Followed, int64& BytesReadWhileLive,
                         std::string& Error);
    void CheckListing();
    void CheckSeek(INetworkReplayStreamer& Seeker, const FSeekTarget& Target);
    void CheckVerify();
    void AddCheck(std::string Name, bool bPassed, std::string Detail);
    FRecordedCheckpoint ExpectedCheckpoint(const FSeekTarget& Target) const;

    // Not owned: the session has to outlive the demo, which creates its streamers from it.
    FHostSession& Session;
    const bool bRealtime;
    FRecordingPlan Plan;
    // This and the next members are copied from the recorder once following has ended, because the
    // recorder itself is gone when RecordWhileFollowing returns.
    std::vector<uint8> Recorded;
    std::vector<FRecordedCheckpoint> Checkpoints;
    // The name the recorder reports after its start, not the one in the plan. Every later lookup
    // goes by it.
    FString StoredName;
    int64 HeaderBytes = 0;
    uint32 Ticks = 0;
    std::vector<FDemoCheck> Checks;
    FDurationStats RecorderTicks;
    FDurationStats PlayerTicks;
    double WallSeconds = 0.0;
};

void FDemo::AddCheck(std::string Name, bool bPassed, std::string Detail)
{
    Checks.push_back({std::move(Name), bPassed, std::move(Detail)});
}

bool FDemo::AllPassed() const
{
    return AllChecksPassed(Checks);
}

// Answers false just when recording or following could not be carried through, with the reason in
// Error. Failed checks still answer true and show up in AllPassed.
bool FDemo::Run(std::string& Error)
{
    const double Start = FGenericPlatformTime::Seconds();
    if (!RecordWhileFollowing(Error))
    {
        return false;
    }
    // The remaining checks assume the full match: the listing expects 60000 ms, and a seek to
    // 47210 ms has no such point in a recording stopped at 20 seconds.
    if (GetStopSignal() != 0)
    {
        WallSeconds = FGenericPlatformTime::Seconds() - Start;
        return true;
    }
    CheckListing();
    {
        const TSharedPtr<INetworkReplayStreamer> Seeker = Session.CreateStreamer();
        FStartStreamingRequest Request;
        Request.StreamName = StoredName;
        const FStartStreamingResult Started = StartStreaming(*Seeker, Request);
        AddCheck("open for seeking", Started.WasSuccessful(), ResultName(Started.Result));
        // If the replay does not open, the seeks are skipped without entries of their own; the
        // failed check just added already makes the demo fail.
        if (Started.WasSuccessful())
        {
            for (const uint32 TimeMs : DemoSeekTimesMs)
            {
                // One streamer serves all the seeks in turn, so each starts from where the
                // previous one finished reading, and the targets also jump backwards.
                CheckSeek(*Seeker, {true, TimeMs});
            }
            CheckSeek(*Seeker, {false, DemoSeekCheckpoint});
        }
    }
    CheckVerify();
    WallSeconds = FGenericPlatformTime::Seconds() - Start;
    return true;
}

bool FDemo::RecordWhileFollowing(std::string& Error)
{
    // The marks stand around the two streamers in the host's tick order: mark, recorder, mark, player, mark.
    FFrameMark BeforeRecorder;
    // The order of these declarations is what gives the marks their meaning. Creating the player
    // before the recorder, or moving a mark, would charge one streamer's time to the other.
    const TSharedPtr<INetworkReplayStreamer> RecorderStreamer = Session.CreateStreamer();
    FFrameMark BetweenStreamers;
    const TSharedPtr<INetworkReplayStreamer> Player = Session.CreateStreamer();
    FFrameMark AfterPlayer;
    const FTickMarks Marks{BeforeRecorder, BetweenStreamers, AfterPlayer};

    FMatchRecorder Recorder(*RecorderStreamer, Plan);
    if (!Recorder.Start(Error))
    {
        return false;
    }
    StoredName = Recorder.GetStreamName();
    FStartStreamingRequest Request;
    Request.StreamName = StoredName;
    const FStartStreamingResult Started = StartStreaming(*Player, Request);
    if (!Started.WasSuccessful())
    {
        // The recorder has already started, so it is stopped before the error is returned.
        Recorder.Stop();
        Error = "the follower cannot open " + StoredName.ToUtf8() + ": " + ResultName(Started.Result);
        return false;
    }
    // The header's content is discarded; its byte count is compared with the recorder's below.
    const int64 FollowedHeaderBytes = ReadHeader(*Player, [](const uint8*, size_t) {});
    FRecordedComparison Comparison(Recorder.GetStreamCopy(), 0);
    FPlayedStream Followed(0, 0u, nullptr);
    int64 BytesReadWhileLive = 0;
    if (!FollowRecording(Recorder, *Player, Marks, Comparison, Followed, BytesReadWhileLive, Error))
    {
        return false;
    }

    Recorded = Recorder.GetStreamCopy();
    Checkpoints = Recorder.GetCheckpoints();
    HeaderBytes = Recorder.GetHeaderBytes();
    Ticks = Recorder.GetTicksDone();
    const bool bFinished =
        IFileManager::Get().FileExists(*FReplayFiles(Session.GetDemosRoot(), StoredName).FinalMarker);
    const std::string Stopped =
        GetStopSignal() != 0 ? ", stopped by " + std::string(StopSignalName(GetStopSignal())) : std::string();
    // Demands the full number of ticks, so a recording stopped at 1200 of 3600 fails this check.
    // RunDemoCommand looks at the stop signal before the checks for that reason.
    AddCheck("record", Ticks == Recorder.GetTotalTicks() && !Checkpoints.empty() && bFinished,
             std::to_string(Ticks) + " ticks, " + std::to_string(Checkpoints.size()) + " checkpoints, " +
                 std::to_string(Recorded.size()) + " stream bytes" + Stopped +
                 (bFinished ? "" : ", not marked finished"));
    AddCheck("follow live: header", FollowedHeaderBytes == HeaderBytes,
             std::to_string(FollowedHeaderBytes) + " of " + std::to_string(HeaderBytes) + " header bytes");
    const FFrameChecker& Frames = Followed.GetChecker();
    // Each recorded tick must have arrived as one checked frame; a stream without problems but
    // with frames missing does not pass.
    const bool bFramesGood = Frames.ProblemCount() == 0 && Frames.FramesChecked() == Ticks;
    // Asking for bytes read while live shows that the player really followed, since reading the
    // whole replay after its end would also give an exact comparison.
    AddCheck("follow live: stream", Comparison.IsExact() && bFramesGood && BytesReadWhileLive > 0,
             std::to_string(Followed.GetBytes()) + " bytes read, " + std::to_string(BytesReadWhileLive) +
                 " of them while the replay was live, " + Comparison.Describe() + ", " +
                 std::to_string(Frames.FramesChecked()) + " frames checked" +
                 (Frames.Problems().empty() ? std::string() : ": " + Frames.Problems().front()));
    return true;
}

bool FDemo::FollowRecording(FMatchRecorder& Recorder, INetworkReplayStreamer& Player, const FTickMarks& Marks,
                            FRecordedComparison& Comparison, FPlayedStream& Followed,
                            int64& BytesReadWhileLive, std::string& Error)
{
    FProgressLine Progress("demo: recording and following", Recorder.GetTotalTicks());
    const FWallClockPacer Pacer;
    std::vector<uint8> Piece;
    bool bRecording = true;
    bool bFollowing = true;
    while (bFollowing)
    {
        // One pass records a tick, runs a host frame in which the streamers tick, then reads what
        // the player can see. After the stop, passes go on without recording until the player has
        // caught up.
        if (bRecording && !Recorder.RecordNextTick(Error))
        {
            Recorder.Stop();
            return false;
        }
        // Liveness is taken before the tick: once the marker exists, the info file the tick reads is final.
        const bool bWasLive = Player.IsLive();
        TickHostFrame(1.0f / DemoTickHz);
        if (bRecording && !Recorder.CheckWrites(Error))
        {
            Recorder.Stop();
            return false;
        }
        // The difference of neighbouring marks is the time of the streamer between them: marks at
        // 10.000, 10.002 and 10.003 s give 2 ms for the recorder and 1 ms for the player.
        RecorderTicks.Add(Marks.BetweenStreamers.GetSeconds() - Marks.BeforeRecorder.GetSeconds());
        PlayerTicks.Add(Marks.AfterPlayer.GetSeconds() - Marks.BetweenStreamers.GetSeconds());
        Piece.clear();
        const int64 Read = ReadPublishedBytes(Player, Piece);
        // bRecording is cleared further down, so bytes read in the very pass that stops the
        // recording still count as read live.
        BytesReadWhileLive += bRecording ? Read : 0;
        // The same piece is tested twice: byte by byte against the recorder's copy, and as a
        // sequence of frames.
        Comparison.Compare(Piece);
        Followed.Take(Piece);
        Progress.Update(Recorder.GetTicksDone());
        // A stop signal ends the recording early, and cleanly: the replay is finished and followed to its
        // end.
        if (bRecording && (Recorder.IsFinished() || GetStopSignal() != 0))
        {
            Recorder.Stop();
            bRecording = false;
        }
        else if (bRecording && bRealtime)
        {
            // Ticks count from zero, so the tick just done is GetTicksDone() - 1. The target is
            // the elapsed match time, converted to seconds, rather than a fixed sleep per tick, so
            // one slow frame does not delay all the later ones.
            Pacer.WaitUntil(Recorder.ElapsedMsAfterTick(Recorder.GetTicksDone() - 1) / 1000.0);
        }
        // The pass that stops the recording had bWasLive set before its tick, so at least one more
        // follows. The loop ends after a pass that began with the player no longer live and left
        // no data waiting.
        bFollowing = bRecording || bWasLive || Player.IsDataAvailable();
    }
    Followed.Finish();
    return true;
}

void FDemo::CheckListing()
{
    const TSharedPtr<INetworkReplayStreamer> Streamer = Session.CreateStreamer();
    const FEnumerateStreamsResult Result = EnumerateStreams(*Streamer, FNetworkReplayVersion());
    for (const FStoredReplayEntry& Entry : Result.Streams)
    {
        if (Entry.Name == StoredName)
        {
            // The entry must be finished, exactly as long as planned and as large as the
            // recorder's stream copy.
            const bool bGood = !Entry.bLive && Entry.LengthInMS == static_cast<int32>(DemoDurationMs) &&
                               Entry.SizeInBytes == static_cast<int64>(Recorded.size());
            AddCheck("list", bGood,
                     StoredName.ToUtf8() + ": " + FormatDuration(Entry.LengthInMS) + ", " +
                         std::to_string(Entry.SizeInBytes) + " bytes, " +
                         (Entry.bLive ? "live" : "finished"));
            return;
        }
    }
    // Reached when no entry has the stored name; the result and the count tell a failed
    // enumeration from a list that lacks the replay.
    AddCheck("list", false,
             StoredName.ToUtf8() + " is not listed (" + ResultName(Result.Result) + ", " +
                 std::to_string(Result.Streams.Num()) + " replays)");
}

FRecordedCheckpoint FDemo::ExpectedCheckpoint(const FSeekTarget& Target) const
{
    // Index -1 stands for the start of the replay, with no checkpoint to load. An index outside
    // the recorded checkpoints falls back to it too.
    const FRecordedCheckpoint Start{-1, 0, 0};
    if (!Target.bByTime)
    {
        return Target.Value >= 0 && Target.Value < static_cast<int64>(Checkpoints.size())
                   ? Checkpoints[static_cast<size_t>(Target.Value)]
                   : Start;
    }
    FRecordedCheckpoint Expected = Start;
    // Takes the last checkpoint not later than the target, which relies on their ascending times.
    // With checkpoints at 45000 and 50000 ms, 47210 gives the one at 45000; a target exactly on a
    // checkpoint gives that checkpoint.
    for (const FRecordedCheckpoint& Checkpoint : Checkpoints)
    {
        if (Checkpoint.TimeMs <= Target.Value)
        {
            Expected = Checkpoint;
        }
    }
    return Expected;
}

void FDemo::CheckSeek(INetworkReplayStreamer& Seeker, const FSeekTarget& Target)
{
    const std::string Name = Target.bByTime ? "seek to " + std::to_string(Target.Value) + " ms"
                                            : "seek to checkpoint " + std::to_string(Target.Value);
    const FRecordedCheckpoint Expected = ExpectedCheckpoint(Target);
    const FSeekOutcome Outcome = SeekPlayback(Seeker, Target);
    const FGotoResult& Result = Outcome.Result;
    // The time left to play after the checkpoint: 47210 ms from one at 45000 leaves 2210, and 2500
    // ms from the start leaves all 2500. A seek by index expects -1.
    const int64 ExpectedTimePast = !Target.bByTime        ? -1
                                   : Expected.Index == -1 ? Target.Value
                                                          : Target.Value - Expected.TimeMs;
    // The result gives the start a checkpoint time of -1, while ExpectedCheckpoint gives it time
    // 0, so the time is translated before it is compared.
    const bool bReachedExpected =
        Result.WasSuccessful() && Result.CheckpointIndex == Expected.Index &&
        Result.CheckpointTimeInMS == (Expected.Index == -1 ? -1 : static_cast<int64>(Expected.TimeMs)) &&
        Result.TimePastCheckpointInMS == ExpectedTimePast &&
        Outcome.StreamPosition == Expected.StreamOffset && Outcome.Problems.empty();

    // Everything from the position reached to the end must be what was recorded there.
    const int64 StartPosition = std::max<int64>(Outcome.StreamPosition, 0);
    // The snapshot tells which frame comes next after a checkpoint; without one, playback is
    // expected to begin at frame 0.
    const std::optional<uint32> FirstFrame =
        Outcome.Snapshot ? std::optional<uint32>(Outcome.Snapshot->NextFrame) : std::optional<uint32>(0u);
    FRecordedComparison Comparison(Recorded, StartPosition);
    FPlayedStream Played(StartPosition, FirstFrame, nullptr);
    std::vector<uint8> Piece;
    // Reads at least once, then until a host frame brings nothing new. An empty read can serve as
    // the end because the replay is finished and no longer grows.
    do
    {
        Piece.clear();
        TickHostFrame(1.0f / DemoTickHz);
        ReadPublishedBytes(Seeker, Piece);
        Comparison.Compare(Piece);
        Played.Take(Piece);
    } while (!Piece.empty());
    Played.Finish();

    const std::string Reached = Result.CheckpointIndex == -1
                                    ? "start of the replay"
                                    : "checkpoint " + std::to_string(Result.CheckpointIndex) + " at " +
                                          std::to_string(Result.CheckpointTimeInMS) + " ms";
    // A seek by checkpoint number passes no time, which the result carries as -1.
    const std::string TimePast = Result.TimePastCheckpointInMS < 0
                                     ? ""
                                     : " + " + std::to_string(Result.TimePastCheckpointInMS) + " ms";
    std::string Detail = ResultName(Result.Result) + ", " + Reached + TimePast + ", position " +
                         std::to_string(Outcome.StreamPosition) + "; then " +
                         std::to_string(Played.GetBytes()) + " bytes, " + Comparison.Describe();
    // The expected place is added when the seek missed it, so the line shows both where it should
    // have landed and where it did.
    if (!bReachedExpected)
    {
        Detail += "; expected " +
                  (Expected.Index == -1 ? std::string("the start")
                                        : "checkpoint " + std::to_string(Expected.Index)) +
                  " at position " + std::to_string(Expected.StreamOffset);
    }
    if (!Outcome.Problems.empty())
    {
        Detail += "; " + Outcome.Problems.front();
    }
    if (Played.GetChecker().ProblemCount() > 0)
    {
        Detail += "; " + Played.GetChecker().Problems().front();
    }
    AddCheck(Name, bReachedExpected && Comparison.IsExact() && Played.GetChecker().ProblemCount() == 0,
             Detail);
}

void FDemo::CheckVerify()
{
    const FReplayFiles Files(Session.GetDemosRoot(), StoredName);
    const FVerifyReport Report = VerifyStoredReplay(Files);
    // A report without problems is not enough: the frame and checkpoint counts must equal the
    // recorder's, so a verification that covered part of the replay fails.
    const bool bGood = Report.IsOk() && Report.FramesChecked == Ticks &&
                       Report.CheckpointsChecked == static_cast<int32>(Checkpoints.size());
    // Reading the first problem relies on a report that is not OK holding at least one.
    AddCheck("verify", bGood,
             Report.IsOk()
                 ? std::to_string(Report.FramesChecked) + " frames and " +
                       std::to_string(Report.CheckpointsChecked) + " checkpoints checked"
                 : std::to_string(Report.Problems.size()) + " problem(s): " + Report.Problems.front());
}

// Duration, tick rate and checkpoint interval are the planned values, while ticks, checkpoints and
// bytes are what was recorded. A demo stopped after 1200 ticks still shows the planned 60000 ms.
void FDemo::PrintReport(bool bJson) const
{
    FDemoSummary Summary;
    Summary.Name = StoredName.ToUtf8();
    Summary.DurationMs = DemoDurationMs;
    Summary.TickHz = DemoTickHz;
    Summary.CheckpointEveryMs = DemoCheckpointEveryMs;
    Summary.Ticks = Ticks;
    Summary.Checkpoints = static_cast<int64>(Checkpoints.size());
    Summary.Bytes = static_cast<int64>(Recorded.size());
    Summary.RecorderTicks = RecorderTicks;
    Summary.PlayerTicks = PlayerTicks;
    Summary.WallSeconds = WallSeconds;
    Summary.Checks = Checks;
    PrintDemoReport(Summary, bJson);
}
} // namespace

EExitCode RunDemoCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    // Stays empty unless --seed is given, so that 0 remains a seed of its own and the default of 1
    // applies to a missing option alone. The lower bound of 0 keeps the later cast to unsigned
    // exact.
    std::optional<int64> Seed;
    bool bRealtime = false;
    FOptionTable Table;
    Table.AddNumber("--seed", "N", Seed, 0, std::numeric_limits<int64>::max(),
                    "seed of the synthetic match (default 1)");
    Table.AddFlag("--realtime", bRealtime, "record at the pace of the wall clock (takes 60 seconds)");
    std::vector<std::string> Positionals;
    const FCommandArguments Command{CommandName, Description, 0, 0, ""};
    FHostSession Session;
    if (const std::optional<EExitCode> Exit =
            StartCommand(Command, Table, Globals, Args, Positionals, Session))
    {
        return *Exit;
    }
    // Installed before the recording starts, since the demo notices a stop by polling
    // GetStopSignal.
    InstallStopSignalHandlers();
    FDemo Demo(Session, static_cast<uint64>(Seed.value_or(1)), bRealtime);
    std::string Error;
    if (!Demo.Run(Error))
    {
        return ReportFailure(CommandName, Error);
    }
    Demo.PrintReport(Globals.bJson);
    // Comes before the checks: a stopped recording fails its "record" check, and the exit code
    // would otherwise be that of a failure instead of the signal's.
    if (GetStopSignal() != 0)
    {
        return ExitCodeForStopSignal(GetStopSignal());
    }
    if (!Demo.AllPassed())
    {
        return ReportFailure(CommandName, "some checks failed");
    }
    return EExitCode::Success;
}

} // namespace ReplayTool
