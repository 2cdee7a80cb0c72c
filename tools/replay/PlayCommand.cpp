#include "host/Core/DateTime.h"
#include "host/Core/FileManager.h"
#include "host/Core/UniquePtr.h"
#include "tools/replay/CommandSupport.h"
#include "tools/replay/GotoReport.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/Output.h"
#include "tools/replay/PlaybackSeek.h"
#include "tools/replay/PlayedStream.h"
#include "tools/replay/Progress.h"
#include "tools/replay/ReplayNames.h"
#include "tools/replay/ReplayStore.h"
#include "tools/replay/StreamPlayer.h"
#include "tools/replay/StreamerCalls.h"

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
    "the replay is finished and every published byte is read; it gives up when a live replay has not\n"
    "grown for 60 seconds. The bytes read go to the files given. A synthetic match is checked frame by\n"
    "frame, and a seek's snapshot against the checkpoint reached.";

// How long a follower sleeps when a tick brought nothing new.
constexpr auto FollowPollInterval = std::chrono::milliseconds(5);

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

TUniquePtr<FArchive> OpenOutput(const std::optional<std::string>& Path)
{
    return Path ? TUniquePtr<FArchive>(IFileManager::Get().CreateFileWriter(*ToHostString(*Path))) : nullptr;
}

// Reads until the published data is used up, or with bFollow until the replay is finished too.
bool ReadStream(INetworkReplayStreamer& Streamer, bool bFollow, FPlayedStream& Played, std::string& Error)
{
    FProgressLine Progress("play " + Streamer.GetCurrentStreamName().ToUtf8(), 0);
    double LastGrowth = FGenericPlatformTime::Seconds();
    double LastTick = LastGrowth;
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
        const double Now = FGenericPlatformTime::Seconds();
        if (Read > 0)
        {
            LastGrowth = Now;
            continue;
        }
        if (Now - LastGrowth >= AbandonedRecordingSeconds)
        {
            Error = "the live replay has not grown for " + std::to_string(AbandonedRecordingSeconds) +
                    " seconds; its recorder seems to have stopped without finishing it";
            return false;
        }
        std::this_thread::sleep_for(FollowPollInterval);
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
    Text += "Played " + Summary.Name.ToUtf8() + ": " + std::to_string(Played.GetBytes()) +
            " stream bytes from position " + std::to_string(Summary.StartPosition) + " to " +
            std::to_string(Summary.EndPosition) + ", header " + std::to_string(Summary.HeaderBytes) +
            " bytes";
    if (Played.IsSynthetic())
    {
        Text += ", " + std::to_string(Played.GetChecker().FramesChecked()) + " frames checked";
    }
    Text += Summary.bLiveAtEnd ? " (still live)\n" : "\n";
    for (const std::string& Problem : Summary.Problems)
    {
        Text += "  problem: " + Problem + "\n";
    }
    PrintOut(Text);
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
} // namespace

EExitCode RunPlayCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    FPlayOptions Options;
    FOptionTable Table;
    Table.AddText("--out", "FILE", Options.OutFile, "write the stream bytes read to FILE");
    Table.AddText("--header-out", "FILE", Options.HeaderOutFile, "write the header to FILE");
    Table.AddFlag("--follow", Options.bFollow, "keep reading a live replay until it is finished");
    Table.AddNumber("--from-time", "MS", Options.FromTimeMs, 0, std::numeric_limits<uint32>::max(),
                    "seek to this replay time first (GotoTime)");
    Table.AddNumber("--from-checkpoint", "K", Options.FromCheckpoint, -1, std::numeric_limits<int32>::max(),
                    "seek to checkpoint K first, -1 for the start (GotoCheckpointIndex)");
    std::vector<std::string> Positionals;
    const FCommandArguments Command{CommandName, Description, 1, 1, "NAME"};
    if (const std::optional<EExitCode> Exit =
            ParseCommandArguments(Command, Table, Globals, Args, Positionals))
    {
        return *Exit;
    }
    if (Options.FromTimeMs && Options.FromCheckpoint)
    {
        return ReportUsageError(CommandName, "give at most one of --from-time and --from-checkpoint");
    }

    FHostSession Session;
    if (!OpenHostSession(Session, Globals, CommandName))
    {
        return EExitCode::Failed;
    }
    FPlaySummary Summary;
    Summary.Name = ToStoredName(ToHostString(Positionals[0]));
    const FReplayFiles Files(Session.GetDemosRoot(), Summary.Name);
    if (!IFileManager::Get().DirectoryExists(*Files.Folder))
    {
        return ReportFailure(CommandName, "no replay named " + Summary.Name.ToUtf8() + " in " +
                                              Session.GetDemosRoot().ToUtf8());
    }

    const TSharedPtr<INetworkReplayStreamer> Streamer = Session.CreateStreamer();
    FStartStreamingRequest Request;
    Request.StreamName = Summary.Name;
    const FStartStreamingResult Started = StartStreaming(*Streamer, Request);
    if (!Started.WasSuccessful())
    {
        return ReportFailure(CommandName, "cannot open " + Summary.Name.ToUtf8() +
                                              " for playback: " + ResultName(Started.Result) +
                                              " (its header or stream file is missing)");
    }
    std::vector<uint8> Header = ReadHeaderBytes(*Streamer);
    Summary.HeaderBytes = static_cast<int64>(Header.size());
    if (Options.HeaderOutFile)
    {
        if (!WriteWholeFile(ToHostString(*Options.HeaderOutFile), Header))
        {
            return ReportFailure(CommandName, "cannot write --header-out " + *Options.HeaderOutFile);
        }
    }

    if (Options.FromTimeMs || Options.FromCheckpoint)
    {
        const FSeekTarget Target{Options.FromTimeMs.has_value(),
                                 Options.FromTimeMs.value_or(Options.FromCheckpoint.value_or(0))};
        Summary.Seek = SeekPlayback(*Streamer, Target);
        Summary.Problems = Summary.Seek->Problems;
        if (!Summary.Seek->Result.WasSuccessful())
        {
            PrintOut(Globals.bJson ? ""
                                   : DescribeGotoResult(Summary.Seek->Result, Summary.Seek->StreamPosition));
            return ReportFailure(CommandName, "the seek in " + Summary.Name.ToUtf8() +
                                                  " failed: " + ResultName(Summary.Seek->Result.Result) +
                                                  " (the checkpoint's snapshot file does not open)");
        }
    }
    Summary.StartPosition = std::max<int64>(GetStreamPosition(*Streamer), 0);

    const TUniquePtr<FArchive> Output = OpenOutput(Options.OutFile);
    if (Options.OutFile && !Output)
    {
        return ReportFailure(CommandName, "cannot create --out " + *Options.OutFile);
    }
    FPlayedStream Played(Summary.StartPosition, ExpectedFirstFrame(Summary), Output.get());
    std::string Error;
    const bool bRead = ReadStream(*Streamer, Options.bFollow, Played, Error);
    Played.Finish();
    if (Output && !Output->Close())
    {
        return ReportFailure(CommandName, "cannot write --out " + *Options.OutFile);
    }
    Summary.EndPosition = GetStreamPosition(*Streamer);
    Summary.bLiveAtEnd = Streamer->IsLive();
    if (bRead && Streamer->IsDataAvailable())
    {
        Summary.Problems.push_back("the stream file ends at position " + std::to_string(Summary.EndPosition) +
                                   ", before the published offset");
    }
    const FFrameChecker& Checker = Played.GetChecker();
    Summary.Problems.insert(Summary.Problems.end(), Checker.Problems().begin(), Checker.Problems().end());
    Streamer->StopStreaming();
    if (Globals.bJson)
    {
        PrintJson(Summary, Played);
    }
    else
    {
        PrintHuman(Summary, Played);
    }
    if (!bRead)
    {
        return ReportFailure(CommandName, Summary.Name.ToUtf8() + ": " + Error);
    }
    if (!Summary.Problems.empty())
    {
        return ReportFailure(CommandName, Summary.Name.ToUtf8() + ": " +
                                              std::to_string(Summary.Problems.size()) +
                                              " problem(s) in what was played");
    }
    return EExitCode::Success;
}

} // namespace ReplayTool
