#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"
#include "host/Core/Files/FileManager.h"
#include "host/Core/Platform/DateTime.h"
#include "tools/match/SyntheticMatch.h"
#include "tools/replay/Command.h"
#include "tools/replay/Host.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/Output.h"
#include "tools/replay/OutputFile.h"
#include "tools/replay/Playback.h"
#include "tools/replay/ProgressLine.h"
#include "tools/replay/ReplayStore.h"
#include "tools/replay/ReplayWait.h"
#include "tools/replay/StopSignals.h"
#include "tools/replay/StreamPacing.h"
#include "tools/replay/TextFormat.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <functional>
#include <limits>
#include <thread>

namespace ReplayTool
{

namespace
{
constexpr const char* CommandName = "play";

constexpr const char* Description =
    "Plays a replay back: reads the header, seeks if asked (printing the seek's result), then reads\n"
    "the stream while data is available, ticking the host loop. With --follow it keeps ticking until\n"
    "the replay is finished and every published byte is read; it gives up as soon as the recorder is\n"
    "gone (nobody holds the replay's lock; without a lock file, or over HTTP where no lock can be seen,\n"
    "after 60 seconds without change), when the replay is gone or recorded again, and when its final\n"
    "published offset cannot be read. Ctrl-C stops it with the summary of what was read. The bytes\n"
    "read go to the files given (\"-\" is standard output, and the report then goes to standard\n"
    "error); a file of the replay itself is refused. A synthetic match (as its header says) is\n"
    "checked frame by frame, and a seek's snapshot against the checkpoint reached. With --wait a replay\n"
    "that is not there yet is waited for (an hour, or DURATION: 90, 90s, 15m, 2h). With --pace the\n"
    "stream is handed on at match speed (or FACTOR times it), by the times of the replay's checkpoints\n"
    "and its length.";

// How often a follower ticks, and how often, when a tick brought nothing new, it looks whether the
// recorder is still there.
struct FFollowPace
{
    std::chrono::microseconds TickInterval;
    double RecorderCheckSeconds;
};

// On a local folder a look is cheap, and a recorder's lock tells at once when it is gone. Over HTTP every
// look is a request to a server that many viewers share, so a follower ticks once per frame of a 60 Hz
// game, and only the files' age (which changes by the second) can tell that the recorder is gone.
constexpr FFollowPace LocalFollowPace{std::chrono::milliseconds(5), 0.25};
constexpr FFollowPace RemoteFollowPace{std::chrono::microseconds(1000000 / 60), 1.0};

const FFollowPace& ChooseFollowPace(const FString& Folder)
{
    return IsHttpUrl(Folder) ? RemoteFollowPace : LocalFollowPace;
}

// A finished replay's last info file is read this many times, a tick apart, before a follower gives up
// on confirming the final published offset.
constexpr int32 FinalOffsetLooks = 10;

struct FPlayOptions
{
    std::optional<std::string> OutFile;
    std::optional<std::string> HeaderOutFile;
    bool bFollow = false;
    std::optional<int64> FromTimeMs;
    std::optional<int64> FromCheckpoint;
    bool bLiveEdge = false;
    // --pace's text, and its factor once parsed.
    std::optional<std::string> Pace;
    double PaceFactor = 1.0;
    // --wait's text, and its bound once parsed.
    std::optional<std::string> Wait;
    int64 WaitSeconds = 0;
};

struct FPlaySummary
{
    FString Name;
    int64 HeaderBytes = 0;
    int64 StartPosition = 0;
    int64 EndPosition = 0;
    bool bLiveAtEnd = false;
    // The signal that stopped the playback, or 0.
    int StopSignal = 0;
    std::optional<FSeekOutcome> Seek;
    // With --live-edge: how far the checkpoint joined at lay behind the replay's length at the time.
    std::optional<int64> BehindLiveMs;
    // One entry is enough to make "ok" false and the run fail, even when the stream was read to
    // its end.
    std::vector<std::string> Problems;
};

// A paced piece is handed on in parts this large, each once its last byte is due.
constexpr size_t PacedPartBytes = 4096;

// Hands Piece, read from Position on, to Played: at once, or part by part as Pacer lets it. A stop signal
// ends a paced delivery: the stream is put back to the end of what was handed on.
void DeliverPiece(INetworkReplayStreamer& Streamer, std::vector<uint8>& Piece, int64 Position,
                  FPlayedStream& Played, FStreamPacer* Pacer, const std::function<void()>& OnPart)
{
    if (!Pacer)
    {
        Played.Take(Piece);
        return;
    }
    std::vector<uint8> Part;
    size_t Delivered = 0;
    while (Delivered < Piece.size())
    {
        const size_t End = std::min(Piece.size(), Delivered + PacedPartBytes);
        Pacer->WaitUntilDue(Position + static_cast<int64>(End));
        if (GetStopSignal() != 0)
        {
            Streamer.GetStreamArchive()->Seek(Position + static_cast<int64>(Delivered));
            return;
        }
        Part.assign(Piece.begin() + static_cast<std::ptrdiff_t>(Delivered),
                    Piece.begin() + static_cast<std::ptrdiff_t>(End));
        Played.Take(Part);
        Delivered = End;
        if (OnPart)
        {
            OnPart();
        }
    }
}

// Reads every byte that is published now, piece by piece; answers how many there were.
int64 ReadAllPublishedBytes(INetworkReplayStreamer& Streamer, FPlayedStream& Played,
                            std::vector<uint8>& Piece, FStreamPacer* Pacer,
                            const std::function<void()>& OnPart = nullptr)
{
    int64 Total = 0;
    while (true)
    {
        Piece.clear();
        const int64 Before = GetStreamPosition(Streamer);
        const int64 Read = ReadPublishedBytes(Streamer, Piece);
        DeliverPiece(Streamer, Piece, Before, Played, Pacer, OnPart);
        Total += Read;
        // A read that did not move the position (a file cut short under it) waits for the next tick.
        if (Read == 0 || GetStreamPosition(Streamer) <= Before)
        {
            return Total;
        }
    }
}

// What the streamer reported through its error state (a recording it stopped following), as one text.
std::string TakeStreamerErrors(INetworkReplayStreamer& Streamer)
{
    class FCollector final : public FNetResultManager
    {
    public:
        void HandleNetResult(const FNetResult& Result) override
        {
            Text += (Text.empty() ? "" : "; ") + Result.Message.ToUtf8();
        }
        std::string Text;
    } Collector;
    Streamer.HandleLastError(Collector);
    return Collector.Text.empty() ? std::string("the streamer stopped with an error") : Collector.Text;
}

// What the final info file of a finished replay says of the stream read: read to its final offset
// (Problem empty), not (Problem), or not known yet (bSettled false: the player may still take it).
struct FFinalOffsetCheck
{
    bool bSettled = true;
    std::string Problem;
};

FFinalOffsetCheck CheckFinalOffset(INetworkReplayStreamer& Streamer, const FReplayFiles& Files,
                                   bool bLastLook)
{
    const FStoredInfo Info = ReadStoredInfo(Files.InfoFile);
    const int64 Position = GetStreamPosition(Streamer);
    if (!Info.IsSound())
    {
        return {bLastLook, "the final published offset could not be read: " + Info.DescribeDamage()};
    }
    const int64 Final = Info.DemoFileLastOffset;
    if (Final < Position)
    {
        return {true, "the final published offset " + std::to_string(Final) + " lies before position " +
                          std::to_string(Position) +
                          ", already read: the replay was recorded again while it was followed"};
    }
    if (Final > Position && Position < IFileManager::Get().FileSize(*Files.StreamFile))
    {
        // The player's own read of the info file has not brought the final offset.
        return {bLastLook, "the final published offset " + std::to_string(Final) +
                               " could not be read by the player, which stopped at position " +
                               std::to_string(Position)};
    }
    return {};
}

// Why a follower of a live replay stops early, from a look at the replay's files; "" while it may go on.
// The follower read the replay's files, so with no lock to tell and neither of them left, it is gone.
std::string CheckRecorder(const FReplayFiles& Files)
{
    const FRecordingStatus Status = GetRecordingStatus(Files);
    if (Status.bGone)
    {
        return "the replay is gone: neither its stream nor its info file exists any more";
    }
    if (Status.State == ERecordingState::Abandoned)
    {
        return "the replay will not be finished: " + EscapeForTerminal(Status.Describe());
    }
    return std::string();
}

// Ticks the host at the follower's pace, and reads what each tick published, until the replay is
// finished and read to its final offset; false, with Error, when it cannot be.
class FFollower
{
public:
    FFollower(INetworkReplayStreamer& InStreamer, const FReplayFiles& InFiles, FPlayedStream& InPlayed,
              int64 InStartPosition, FStreamPacer* InPacer)
        : Streamer(InStreamer), Files(InFiles), Played(InPlayed), StartPosition(InStartPosition),
          Pacer(InPacer), Pace(ChooseFollowPace(Files.Folder)),
          Progress("play " + Streamer.GetCurrentStreamName().ToUtf8(), 0)
    {
    }

    bool Run(std::string& Error)
    {
        double LastRecorderCheck = FGenericPlatformTime::Seconds();
        double LastTick = LastRecorderCheck;
        int32 FinalLooks = 0;
        while (true)
        {
            // Liveness is taken before the tick: once the marker exists, the info file the tick reads is
            // final.
            const bool bWasLive = Streamer.IsLive();
            const std::chrono::steady_clock::time_point TickClock = std::chrono::steady_clock::now();
            const double TickStart = FGenericPlatformTime::Seconds();
            TickHostFrame(static_cast<float>(TickStart - LastTick));
            LastTick = TickStart;
            const int64 Read =
                ReadAllPublishedBytes(Streamer, Played, Piece, Pacer, [this] { ShowProgress(); });
            ShowProgress();
            if (Streamer.HasError())
            {
                Error = TakeStreamerErrors(Streamer);
                return false;
            }
            if (!bWasLive)
            {
                const FFinalOffsetCheck Final =
                    CheckFinalOffset(Streamer, Files, ++FinalLooks >= FinalOffsetLooks);
                if (Final.bSettled)
                {
                    Error = Final.Problem;
                    return Error.empty();
                }
            }
            else if (Read == 0 && TickStart - LastRecorderCheck >= Pace.RecorderCheckSeconds)
            {
                LastRecorderCheck = TickStart;
                Error = CheckRecorder(Files);
                if (!Error.empty())
                {
                    return false;
                }
            }
            if (GetStopSignal() != 0)
            {
                Error = std::string("stopped by ") + StopSignalName(GetStopSignal()) +
                        " before the replay was finished";
                return false;
            }
            // One tick per frame, however much the last one brought.
            std::this_thread::sleep_until(TickClock + Pace.TickInterval);
        }
    }

private:
    // The bytes read, the match time they reach and how far that lies behind live, shown only while the
    // line is drawn. A follower that read every published byte is at the published length; one that is
    // behind (paced) takes its time from the replay's checkpoints and info file, read again at most once
    // a second while it is past the times known.
    void ShowProgress()
    {
        if (!Progress.IsEnabled())
        {
            return;
        }
        const int64 LengthMs = Streamer.GetLengthInMS();
        // A paced follower hands on less than it has read.
        const int64 Position = StartPosition + Played.GetBytes();
        int64 ReachedMs = LengthMs;
        if (Position < GetStreamPosition(Streamer) || Streamer.IsDataAvailable())
        {
            const double Now = FGenericPlatformTime::Seconds();
            if (!Timeline || (!Timeline->Knows(Position) && Now - LastTimelineRead >= 1.0))
            {
                Timeline.emplace(Files);
                LastTimelineRead = Now;
            }
            ReachedMs = std::min<int64>(static_cast<int64>(Timeline->TimeAt(Position)), LengthMs);
        }
        char Behind[32];
        std::snprintf(Behind, sizeof(Behind), "%.1f s", static_cast<double>(LengthMs - ReachedMs) / 1000.0);
        Progress.Update(Played.GetBytes(), "bytes, " + FormatDuration(LengthMs) + " published, match time " +
                                               FormatDuration(ReachedMs) + ", " + Behind + " behind live");
    }

    INetworkReplayStreamer& Streamer;
    const FReplayFiles& Files;
    FPlayedStream& Played;
    const int64 StartPosition;
    FStreamPacer* Pacer;
    const FFollowPace& Pace;
    FProgressLine Progress;
    std::optional<FStreamTimeline> Timeline;
    double LastTimelineRead = 0.0;
    std::vector<uint8> Piece;
};

// Reads until the published data is used up (without a follow), ticking the host between reads.
bool ReadPublishedStream(INetworkReplayStreamer& Streamer, FPlayedStream& Played, FStreamPacer* Pacer,
                         std::string& Error)
{
    FProgressLine Progress("play " + Streamer.GetCurrentStreamName().ToUtf8(), 0);
    double LastTick = FGenericPlatformTime::Seconds();
    std::vector<uint8> Piece;
    while (true)
    {
        const double TickStart = FGenericPlatformTime::Seconds();
        TickHostFrame(static_cast<float>(TickStart - LastTick));
        LastTick = TickStart;
        const int64 Read = ReadAllPublishedBytes(Streamer, Played, Piece, Pacer);
        Progress.Update(Played.GetBytes(), "bytes");
        if (Read == 0)
        {
            return true;
        }
        if (GetStopSignal() != 0)
        {
            Error = std::string("stopped by ") + StopSignalName(GetStopSignal());
            return false;
        }
    }
}

void PrintJson(const FPlaySummary& Summary, const FPlayedStream& Played)
{
    FJsonOutput Json;
    Json.BeginObject();
    Json.Field("name", Summary.Name.ToUtf8());
    Json.Field("headerBytes", Summary.HeaderBytes);
    Json.Field("bytes", Played.GetBytes());
    Json.Field("startPosition", Summary.StartPosition);
    Json.Field("endPosition", Summary.EndPosition);
    Json.Field("framesChecked", Played.GetChecker().FramesChecked());
    Json.Field("live", Summary.bLiveAtEnd);
    Json.Field("stoppedBy", Summary.StopSignal != 0 ? StopSignalName(Summary.StopSignal) : "");
    if (Summary.Seek)
    {
        Json.BeginObject("goto");
        WriteGotoResultFields(Json, Summary.Seek->Result, Summary.Seek->StreamPosition);
        Json.EndObject();
    }
    if (Summary.BehindLiveMs)
    {
        Json.Field("behindLiveMs", *Summary.BehindLiveMs);
    }
    Json.Field("ok", Summary.Problems.empty());
    Json.BeginArray("problems");
    for (const std::string& Problem : Summary.Problems)
    {
        Json.Element(Problem);
    }
    Json.EndArray();
    Json.EndObject();
    Json.Print();
}

// "joined at checkpoint 4, 2.3 s behind live", or "joined at the start, ..." without a usable checkpoint.
std::string DescribeJoin(const FSeekOutcome& Seek, int64 BehindLiveMs)
{
    const std::string Where = Seek.Result.CheckpointIndex == -1
                                  ? "the start"
                                  : "checkpoint " + std::to_string(Seek.Result.CheckpointIndex);
    char Behind[32];
    std::snprintf(Behind, sizeof(Behind), "%.1f s", static_cast<double>(BehindLiveMs) / 1000.0);
    return "joined at " + Where + ", " + Behind + " behind live";
}

void PrintHuman(const FPlaySummary& Summary, const FPlayedStream& Played)
{
    std::string Text;
    Text += "Played " + EscapeForTerminal(Summary.Name.ToUtf8()) + ": " + std::to_string(Played.GetBytes()) +
            " stream bytes from position " + std::to_string(Summary.StartPosition) + " to " +
            std::to_string(Summary.EndPosition) + ", header " + std::to_string(Summary.HeaderBytes) +
            " bytes";
    if (Played.IsSynthetic())
    {
        Text += ", " + Plural(Played.GetChecker().FramesChecked(), "frame") + " checked";
    }
    if (Summary.StopSignal != 0)
    {
        Text += std::string(" (stopped by ") + StopSignalName(Summary.StopSignal) + ")";
    }
    Text += Summary.bLiveAtEnd ? " (still live)\n" : "\n";
    for (const std::string& Problem : Summary.Problems)
    {
        Text += "  problem: " + EscapeForTerminal(Problem) + "\n";
    }
    PrintReport(Text);
}

// Playback from the start, sought or not, begins at frame 0. After a synthetic checkpoint it
// begins at the frame the snapshot names, so a NextFrame of 120 makes the checker expect 120.
// Without a usable snapshot no value is returned, since a guess could report good frames as wrong.
std::optional<uint32> ExpectedFirstFrame(const FPlaySummary& Summary)
{
    if (!Summary.Seek || Summary.Seek->Result.CheckpointIndex == -1)
    {
        return 0u;
    }
    if (Summary.Seek->Snapshot && Summary.Seek->Snapshot->Kind == EMatchKind::Synthetic)
    {
        return Summary.Seek->Snapshot->NextFrame;
    }
    return std::nullopt;
}
// The header, read in pieces: copied to --header-out and its first bytes kept to tell the match kind.
struct FHeaderRead
{
    int64 Bytes = 0;
    std::optional<FMatchHeader> MatchHeader;
};

// Without a header archive the result is 0 bytes and no match header. With no output open, just
// the head is read and the byte count is computed from the archive's size; otherwise the whole
// header passes through ReadHeader and the count is what it delivered.
FHeaderRead ReadAndCopyHeader(INetworkReplayStreamer& Streamer, FOutputFile& HeaderOutput)
{
    FHeaderRead Read;
    FArchive* const Archive = Streamer.GetHeaderArchive();
    if (!Archive)
    {
        return Read;
    }
    // One byte more than a match header tells a longer header from one of the right size.
    constexpr size_t HeadBytes = FMatchHeader::Bytes + 1;
    std::vector<uint8> Head;
    if (!HeaderOutput.IsOpen())
    {
        Read.Bytes = std::max<int64>(Archive->TotalSize() - Archive->Tell(), 0);
        Head.resize(static_cast<size_t>(std::min<int64>(Read.Bytes, HeadBytes)));
        if (!Head.empty())
        {
            Archive->Serialize(Head.data(), static_cast<int64>(Head.size()));
        }
        Read.MatchHeader = FMatchHeader::FromBytes(Head);
        return Read;
    }
    Read.Bytes = ReadHeader(Streamer,
                            [&](const uint8* Data, size_t Num)
                            {
                                // Fills Head up to HeadBytes and then keeps nothing more. If
                                // HeadBytes were 33 and 30 were already kept, a piece of 100 bytes
                                // would add 3 and later pieces 0. The inner min stops the unsigned
                                // subtraction from wrapping.
                                const size_t Keep =
                                    std::min(Num, HeadBytes - std::min(Head.size(), HeadBytes));
                                Head.insert(Head.end(), Data, Data + Keep);
                                // The result is not looked at: HeaderOutput keeps a write error
                                // until RunPlayCommand closes it.
                                HeaderOutput.Write(Data, Num);
                            });
    Read.MatchHeader = FMatchHeader::FromBytes(Head);
    return Read;
}

bool OpenOutputs(const FPlayOptions& Options, const FReplayFiles& Files, FOutputFile& Output,
                 FOutputFile& HeaderOutput, std::string& Error)
{
    if (Options.OutFile && !Output.Open("--out", *Options.OutFile, Files, Error))
    {
        return false;
    }
    if (Options.HeaderOutFile && !HeaderOutput.Open("--header-out", *Options.HeaderOutFile, Files, Error))
    {
        return false;
    }
    // Done before the first report is printed, since text on standard output would end up in the
    // middle of the data.
    if (Output.IsStandardOutput() || HeaderOutput.IsStandardOutput())
    {
        SendReportsToStandardError();
    }
    return true;
}

// The newest checkpoint a player can resume from now (its record and snapshot there, its stream
// position published), or -1, the start of the replay, when there is none.
int64 FindNewestUsableCheckpoint(const FReplayFiles& Files, const FStoredInfo& Info)
{
    int64 Newest = -1;
    for (const FStoredCheckpoint& Checkpoint : ReadStoredCheckpoints(Files))
    {
        const bool bUsable = Checkpoint.bRecordParsed && Checkpoint.RecordProblems.empty() &&
                             Checkpoint.bSnapshotExists && Info.IsSound() &&
                             !IsPastPublishedOffset(Checkpoint, Info);
        Newest = bUsable ? Checkpoint.Index : Newest;
    }
    return Newest;
}

FSeekTarget ChooseSeekTarget(const FPlayOptions& Options, const FReplayFiles& Files, const FStoredInfo& Info)
{
    if (Options.bLiveEdge)
    {
        return {false, FindNewestUsableCheckpoint(Files, Info)};
    }
    return {Options.FromTimeMs.has_value(), Options.FromTimeMs.value_or(Options.FromCheckpoint.value_or(0))};
}

// The seek asked for before playing; answers the exit code when it failed.
std::optional<EExitCode> SeekFirst(INetworkReplayStreamer& Streamer, const FPlayOptions& Options,
                                   const FReplayFiles& Files, const FStoredInfo& Info, bool bJson,
                                   FPlaySummary& Summary)
{
    const std::string Name = EscapeForTerminal(Files.StoredName.ToUtf8());
    const FSeekTarget Target = ChooseSeekTarget(Options, Files, Info);
    Summary.Seek = SeekPlayback(Streamer, Target, IFileManager::Get().FileSize(*Files.StreamFile));
    Summary.Problems.insert(Summary.Problems.end(), Summary.Seek->Problems.begin(),
                            Summary.Seek->Problems.end());
    if (!Summary.Seek->Result.WasSuccessful())
    {
        PrintReport(bJson ? "" : DescribeGotoResult(Summary.Seek->Result, Summary.Seek->StreamPosition));
        return ReportFailure(CommandName, "the seek in " + Name +
                                              " failed: " + ResultName(Summary.Seek->Result.Result) + ": " +
                                              ExplainFailedSeek(Target, Files));
    }
    if (const std::optional<std::string> Warning = WarnAboutSeekTime(Target, Info, Name))
    {
        PrintWarning(CommandName, *Warning);
    }
    if (Options.bLiveEdge)
    {
        const int64 JoinedMs = std::max<int64>(Summary.Seek->Result.CheckpointTimeInMS, 0);
        Summary.BehindLiveMs = std::max<int64>(Info.GetLengthMs() - JoinedMs, 0);
    }
    // Printed now, not with the summary: a follower may read on until the match ends.
    if (!bJson)
    {
        const std::string Join =
            Summary.BehindLiveMs ? DescribeJoin(*Summary.Seek, *Summary.BehindLiveMs) + "\n" : "";
        PrintReport(DescribeGotoResult(Summary.Seek->Result, Summary.Seek->StreamPosition) + Join + "\n");
    }
    return std::nullopt;
}

// Whether the info file publishes more of the stream than Position.
bool IsShortOfPublishedOffset(const FReplayFiles& Files, int64 Position)
{
    const FStoredInfo Info = ReadStoredInfo(Files.InfoFile);
    return Info.IsSound() && Position >= 0 && Info.DemoFileLastOffset > Position;
}

// What the end of the playback shows: where it stopped, and data that was published but is missing.
void FinishSummary(INetworkReplayStreamer& Streamer, const FReplayFiles& Files, const FPlayedStream& Played,
                   bool bRead, FPlaySummary& Summary)
{
    Summary.EndPosition = GetStreamPosition(Streamer);
    Summary.bLiveAtEnd = Streamer.IsLive();
    // The streamer stops at the end of the stream file as it stops at the published offset: which of them
    // came first, the info file tells.
    if (bRead && !Streamer.IsDataAvailable() && IsShortOfPublishedOffset(Files, Summary.EndPosition))
    {
        Summary.Problems.push_back("the stream file ends at position " + std::to_string(Summary.EndPosition) +
                                   ", before the published offset");
    }
    const FFrameChecker& Checker = Played.GetChecker();
    Summary.Problems.insert(Summary.Problems.end(), Checker.Problems().begin(), Checker.Problems().end());
}

// Waits, as --wait asks, for a replay that is not there yet; it is looked for as often as a follower
// looks for its recorder.
std::optional<EExitCode> AwaitReplay(const FPlayOptions& Options, const FReplayFiles& Files)
{
    InstallStopSignalHandlers();
    const std::string Name = EscapeForTerminal(Files.StoredName.ToUtf8());
    switch (WaitForReplay(Files, Options.WaitSeconds, ChooseFollowPace(Files.Folder).RecorderCheckSeconds))
    {
    case EWaitOutcome::Appeared:
        return std::nullopt;
    case EWaitOutcome::TimedOut:
        return ReportFailure(CommandName,
                             Name + " did not appear within " + DescribeWaitSeconds(Options.WaitSeconds));
    case EWaitOutcome::Stopped:
        break;
    }
    ReportFailure(CommandName, std::string("stopped by ") + StopSignalName(GetStopSignal()) +
                                   " while waiting for " + Name + " to appear");
    return ExitCodeForStopSignal(GetStopSignal());
}

void PrintSummary(const FPlaySummary& Summary, const FPlayedStream& Played, bool bJson)
{
    if (bJson)
    {
        PrintJson(Summary, Played);
    }
    else
    {
        PrintHuman(Summary, Played);
    }
}
} // namespace

EExitCode RunPlayCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    FPlayOptions Options;
    FOptionTable Table;
    Table.AddText("--out", "FILE", Options.OutFile,
                  "write the stream bytes read to FILE (- for standard output)");
    Table.AddText("--header-out", "FILE", Options.HeaderOutFile,
                  "write the header to FILE (- for standard output)");
    Table.AddFlag("--follow", Options.bFollow, "keep reading a live replay until it is finished");
    Table.AddNumber("--from-time", "MS", Options.FromTimeMs, 0, std::numeric_limits<uint32>::max(),
                    "seek to this replay time first (GotoTime)");
    Table.AddNumber("--from-checkpoint", "K", Options.FromCheckpoint, -1, std::numeric_limits<int32>::max(),
                    "seek to checkpoint K first, -1 for the start (GotoCheckpointIndex)");
    const FOptionsCheck CheckOptions = [&Options]() -> std::string
    {
        if (Options.FromTimeMs && Options.FromCheckpoint)
        {
            return "give at most one of --from-time and --from-checkpoint";
        }
        if (Options.bLiveEdge && (Options.FromTimeMs || Options.FromCheckpoint))
        {
            return "--live-edge chooses where to start: give no --from-time or --from-checkpoint with it";
        }
        if (Options.Wait)
        {
            const std::optional<int64> Seconds = ParseWaitSeconds(*Options.Wait);
            if (!Seconds)
            {
                return "invalid value '" + *Options.Wait +
                       "' for --wait: expected a whole number of seconds, optionally followed by s, m or h";
            }
            Options.WaitSeconds = *Seconds;
        }
        if (Options.Pace)
        {
            const std::optional<double> Factor = ParsePaceFactor(*Options.Pace);
            if (!Factor)
            {
                return "invalid value '" + *Options.Pace +
                       "' for --pace: expected a factor of match speed from 0.01 to 1000 (1, 2, 0.5)";
            }
            Options.PaceFactor = *Factor;
        }
        if (Options.OutFile && Options.HeaderOutFile && IsStandardOutputPath(*Options.OutFile) &&
            IsStandardOutputPath(*Options.HeaderOutFile))
        {
            return "--out and --header-out cannot both be standard output";
        }
        return "";
    };
    Table.AddFlag("--live-edge", Options.bLiveEdge,
                  "start at the newest usable checkpoint and say how far behind live it is");
    Table.AddOptionalText("--pace", "FACTOR", Options.Pace, "1",
                          "deliver the stream at match speed, or FACTOR times as fast (2, 0.5)");
    Table.AddOptionalText("--wait", "DURATION", Options.Wait, std::to_string(DefaultWaitSeconds),
                          "wait for a replay that is not there yet, an hour or DURATION (90, 90s, 15m, 2h)");
    const FReplayAwait Await = [&Options](const FReplayFiles& Files) -> std::optional<EExitCode>
    { return Options.Wait ? AwaitReplay(Options, Files) : std::nullopt; };
    FHostSession Session;
    std::optional<FReplayFiles> Located;
    if (const std::optional<EExitCode> Exit = OpenNamedReplay(CommandName, Description, Table, Globals, Args,
                                                              Session, Located, CheckOptions, Await))
    {
        return *Exit;
    }
    const FReplayFiles& Files = *Located;
    FPlaySummary Summary;
    Summary.Name = Files.StoredName;
    const std::string Name = EscapeForTerminal(Summary.Name.ToUtf8());
    FOutputFile Output;
    FOutputFile HeaderOutput;
    std::string Error;
    if (!OpenOutputs(Options, Files, Output, HeaderOutput, Error))
    {
        return ReportFailure(CommandName, Error);
    }

    InstallStopSignalHandlers();
    const TSharedPtr<INetworkReplayStreamer> Streamer = Session.CreateStreamer();
    if (const std::optional<EExitCode> Exit = StartPlaybackOrReport(CommandName, *Streamer, Files))
    {
        return *Exit;
    }
    const FStoredInfo Info = ReadStoredInfo(Files.InfoFile);
    if (!Info.IsSound())
    {
        Summary.Problems.push_back(Info.DescribeDamage() + "; the published offset is unknown");
    }
    const FHeaderRead Header = ReadAndCopyHeader(*Streamer, HeaderOutput);
    Summary.HeaderBytes = Header.Bytes;
    if (!HeaderOutput.Close(Error))
    {
        return ReportFailure(CommandName, Error);
    }

    if (Options.FromTimeMs || Options.FromCheckpoint || Options.bLiveEdge)
    {
        if (const std::optional<EExitCode> Exit =
                SeekFirst(*Streamer, Options, Files, Info, Globals.bJson, Summary))
        {
            return *Exit;
        }
    }
    Summary.StartPosition = std::max<int64>(GetStreamPosition(*Streamer), 0);

    const std::optional<bool> bSyntheticByHeader =
        Header.MatchHeader ? std::optional<bool>(Header.MatchHeader->Kind == EMatchKind::Synthetic)
                           : std::nullopt;
    FPlayedStream Played(Summary.StartPosition, ExpectedFirstFrame(Summary),
                         Output.IsOpen() ? &Output : nullptr, bSyntheticByHeader);
    std::optional<FStreamPacer> Pacer;
    if (Options.Pace)
    {
        Pacer.emplace(Files, Summary.StartPosition, Options.PaceFactor);
    }
    FStreamPacer* const PacerOrNull = Pacer ? &*Pacer : nullptr;
    const bool bRead =
        Options.bFollow ? FFollower(*Streamer, Files, Played, Summary.StartPosition, PacerOrNull).Run(Error)
                        : ReadPublishedStream(*Streamer, Played, PacerOrNull, Error);
    Played.Finish();
    std::string OutputError;
    if (!Output.Close(OutputError))
    {
        return ReportFailure(CommandName, OutputError);
    }
    Summary.StopSignal = bRead ? 0 : GetStopSignal();
    if (!bRead)
    {
        // The reason the reading stopped short heads the problems, so the report says what the exit code
        // does.
        Summary.Problems.insert(Summary.Problems.begin(), Error);
    }
    FinishSummary(*Streamer, Files, Played, bRead, Summary);
    Streamer->StopStreaming();
    PrintSummary(Summary, Played, Globals.bJson);
    if (Summary.StopSignal != 0)
    {
        return ExitCodeForStopSignal(Summary.StopSignal);
    }
    if (!bRead)
    {
        return ReportFailure(CommandName, Name + ": " + Error);
    }
    if (!Summary.Problems.empty())
    {
        return ReportFailure(CommandName, Name + ": " + std::to_string(Summary.Problems.size()) +
                                              " problem(s) in what was played");
    }
    return EExitCode::Success;
}

} // namespace ReplayTool
