#include "host/Core/DateTime.h"
#include "host/Core/FileManager.h"
#include "host/Core/FileManagerHttp.h"
#include "tools/replay/Command.h"
#include "tools/replay/Host.h"
#include "tools/replay/Match.h"
#include "tools/replay/Output.h"
#include "tools/replay/Playback.h"
#include "tools/replay/ReplayStore.h"

#include <algorithm>
#include <chrono>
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
    "after 60 seconds without change). The bytes read go to the files given (\"-\" is standard output,\n"
    "and the report then goes to standard error); a file of the replay itself is refused. A synthetic\n"
    "match (as its header says) is checked frame by frame, and a seek's snapshot against the checkpoint\n"
    "reached.";

// How often a follower that got nothing new looks again, and looks whether the recorder is still there.
struct FFollowPace
{
    std::chrono::microseconds PollInterval;
    double RecorderCheckSeconds;
};

// On a local folder a look is cheap, and a recorder's lock tells at once when it is gone. Over HTTP every
// look is a request to a server that many viewers share, so a follower looks once per frame of a 60 Hz
// game, and only the files' age (which changes by the second) can tell that the recorder is gone.
constexpr FFollowPace LocalFollowPace{std::chrono::milliseconds(5), 0.25};
constexpr FFollowPace RemoteFollowPace{std::chrono::microseconds(1000000 / 60), 1.0};

struct FPlayOptions
{
    std::optional<std::string> OutFile;
    std::optional<std::string> HeaderOutFile;
    bool bFollow = false;
    std::optional<int64> FromTimeMs;
    std::optional<int64> FromCheckpoint;
};

struct FPlaySummary
{
    FString Name;
    int64 HeaderBytes = 0;
    int64 StartPosition = 0;
    int64 EndPosition = 0;
    bool bLiveAtEnd = false;
    std::optional<FSeekOutcome> Seek;
    std::vector<std::string> Problems;
};

// Reads until the published data is used up, or with bFollow until the replay is finished too.
bool ReadStream(INetworkReplayStreamer& Streamer, const FReplayFiles& Files, bool bFollow,
                FPlayedStream& Played, std::string& Error)
{
    FProgressLine Progress("play " + Streamer.GetCurrentStreamName().ToUtf8(), 0);
    double LastRecorderCheck = FGenericPlatformTime::Seconds();
    double LastTick = LastRecorderCheck;
    const FFollowPace& Pace = IsHttpUrl(Files.Folder) ? RemoteFollowPace : LocalFollowPace;
    std::vector<uint8> Piece;
    while (true)
    {
        // Liveness is taken before the tick: once the marker exists, the info file the tick reads is final.
        const bool bWasLive = bFollow && Streamer.IsLive();
        const double TickStart = FGenericPlatformTime::Seconds();
        TickHostFrame(static_cast<float>(TickStart - LastTick));
        LastTick = TickStart;
        Piece.clear();
        const int64 Read = ReadPublishedBytes(Streamer, Piece);
        Played.Take(Piece);
        Progress.Update(Played.GetBytes(), "bytes");
        if (!bFollow)
        {
            if (Read == 0)
            {
                return true;
            }
            continue;
        }
        if (!bWasLive)
        {
            return true;
        }
        if (Read > 0)
        {
            continue;
        }
        const double Now = FGenericPlatformTime::Seconds();
        if (Now - LastRecorderCheck >= Pace.RecorderCheckSeconds)
        {
            LastRecorderCheck = Now;
            const FRecordingStatus Status = GetRecordingStatus(Files);
            if (Status.State == ERecordingState::Abandoned)
            {
                Error = "the replay will not be finished: " + EscapeForTerminal(Status.Describe());
                return false;
            }
        }
        std::this_thread::sleep_for(Pace.PollInterval);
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
    if (Summary.Seek)
    {
        Json.BeginObject("goto");
        WriteGotoResultFields(Json, Summary.Seek->Result, Summary.Seek->StreamPosition);
        Json.EndObject();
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

void PrintHuman(const FPlaySummary& Summary, const FPlayedStream& Played)
{
    std::string Text;
    if (Summary.Seek)
    {
        Text += DescribeGotoResult(Summary.Seek->Result, Summary.Seek->StreamPosition) + "\n";
    }
    Text += "Played " + EscapeForTerminal(Summary.Name.ToUtf8()) + ": " + std::to_string(Played.GetBytes()) +
            " stream bytes from position " + std::to_string(Summary.StartPosition) + " to " +
            std::to_string(Summary.EndPosition) + ", header " + std::to_string(Summary.HeaderBytes) +
            " bytes";
    if (Played.IsSynthetic())
    {
        Text += ", " + Plural(Played.GetChecker().FramesChecked(), "frame") + " checked";
    }
    Text += Summary.bLiveAtEnd ? " (still live)\n" : "\n";
    for (const std::string& Problem : Summary.Problems)
    {
        Text += "  problem: " + EscapeForTerminal(Problem) + "\n";
    }
    PrintReport(Text);
}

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
                                const size_t Keep =
                                    std::min(Num, HeadBytes - std::min(Head.size(), HeadBytes));
                                Head.insert(Head.end(), Data, Data + Keep);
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
    if (Output.IsStandardOutput() || HeaderOutput.IsStandardOutput())
    {
        SendReportsToStandardError();
    }
    return true;
}

// The seek asked for before playing; answers the exit code when it failed.
std::optional<EExitCode> SeekFirst(INetworkReplayStreamer& Streamer, const FPlayOptions& Options,
                                   const FReplayFiles& Files, const FStoredInfo& Info, bool bJson,
                                   FPlaySummary& Summary)
{
    const std::string Name = EscapeForTerminal(Files.StoredName.ToUtf8());
    const FSeekTarget Target{Options.FromTimeMs.has_value(),
                             Options.FromTimeMs.value_or(Options.FromCheckpoint.value_or(0))};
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
    return std::nullopt;
}

// What the end of the playback shows: where it stopped, and data that was published but is missing.
void FinishSummary(INetworkReplayStreamer& Streamer, const FPlayedStream& Played, bool bRead,
                   FPlaySummary& Summary)
{
    Summary.EndPosition = GetStreamPosition(Streamer);
    Summary.bLiveAtEnd = Streamer.IsLive();
    if (bRead && Streamer.IsDataAvailable())
    {
        Summary.Problems.push_back("the stream file ends at position " + std::to_string(Summary.EndPosition) +
                                   ", before the published offset");
    }
    const FFrameChecker& Checker = Played.GetChecker();
    Summary.Problems.insert(Summary.Problems.end(), Checker.Problems().begin(), Checker.Problems().end());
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
        if (Options.OutFile && Options.HeaderOutFile && IsStandardOutputPath(*Options.OutFile) &&
            IsStandardOutputPath(*Options.HeaderOutFile))
        {
            return "--out and --header-out cannot both be standard output";
        }
        return "";
    };
    FHostSession Session;
    std::optional<FReplayFiles> Located;
    if (const std::optional<EExitCode> Exit =
            OpenNamedReplay(CommandName, Description, Table, Globals, Args, Session, Located, CheckOptions))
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

    const TSharedPtr<INetworkReplayStreamer> Streamer = Session.CreateStreamer();
    FStartStreamingRequest Request;
    Request.StreamName = Summary.Name;
    const FStartStreamingResult Started = StartStreaming(*Streamer, Request);
    if (!Started.WasSuccessful())
    {
        return ReportFailure(CommandName, "cannot open " + Name +
                                              " for playback: " + ResultName(Started.Result) +
                                              " (its header or stream file is missing)");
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

    if (Options.FromTimeMs || Options.FromCheckpoint)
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
    const bool bRead = ReadStream(*Streamer, Files, Options.bFollow, Played, Error);
    Played.Finish();
    std::string OutputError;
    if (!Output.Close(OutputError))
    {
        return ReportFailure(CommandName, OutputError);
    }
    FinishSummary(*Streamer, Played, bRead, Summary);
    Streamer->StopStreaming();
    PrintSummary(Summary, Played, Globals.bJson);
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
