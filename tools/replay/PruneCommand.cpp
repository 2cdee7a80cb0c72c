#include "host/Core/DateTime.h"
#include "tools/replay/CommandSupport.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/ModuleMessages.h"
#include "tools/replay/Output.h"
#include "tools/replay/PrunePlan.h"
#include "tools/replay/ReplayStore.h"
#include "tools/replay/StreamerCalls.h"

#include <limits>

namespace ReplayTool
{

namespace
{
constexpr const char* CommandName = "prune";

constexpr const char* Description =
    "Deletes the finished replays beyond the limits, oldest first (by the time of the stream file),\n"
    "each through DeleteFinishedStream, and lists them. --keep-last keeps the N newest finished\n"
    "replays; --older-than removes those older than DURATION (30s, 15m, 12h, 7d); --max-size keeps the\n"
    "newest whose stream files together fit in SIZE bytes (500K, 10M, 2G: units of 1024). A replay\n"
    "beyond any limit goes, and with it every older one. Live replays (being recorded, or left\n"
    "unfinished by a recorder that died) are never removed and count toward no limit. --dry-run lists\n"
    "what would go and removes nothing.";

struct FPruneOptions
{
    std::optional<int64> KeepLast;
    std::optional<std::string> OlderThan;
    std::optional<std::string> MaxSize;
    bool bDryRun = false;
};

// A replay that the prune tried to delete and the streamer kept, with the streamer's reason.
struct FPruneFailure
{
    std::string Name;
    std::string Result;
    std::string Reason;
};

struct FPruneOutcome
{
    std::vector<FPrunedReplay> Removed;
    std::vector<FPruneFailure> Failures;
    int64 RemovedBytes = 0;
    size_t Kept = 0;
    size_t LiveKept = 0;
};

// Turns the option texts into limits; on a malformed value reports the usage error and answers nothing.
std::optional<FPruneLimits> ReadLimits(const FPruneOptions& Options)
{
    FPruneLimits Limits;
    Limits.KeepLast = Options.KeepLast;
    if (Options.OlderThan)
    {
        Limits.OlderThanSeconds = ParseDuration(*Options.OlderThan);
        if (!Limits.OlderThanSeconds)
        {
            ReportUsageError(CommandName, "invalid value '" + *Options.OlderThan +
                                              "' for --older-than: expected a whole number followed by s, "
                                              "m, h or d (30s, 15m, 12h, 7d)");
            return std::nullopt;
        }
    }
    if (Options.MaxSize)
    {
        Limits.MaxSizeBytes = ParseSize(*Options.MaxSize);
        if (!Limits.MaxSizeBytes)
        {
            ReportUsageError(CommandName, "invalid value '" + *Options.MaxSize +
                                              "' for --max-size: expected a whole number of bytes, "
                                              "optionally followed by K, M, G or T (units of 1024)");
            return std::nullopt;
        }
    }
    if (!Limits.IsAnySet())
    {
        ReportUsageError(CommandName, "prune needs at least one of --keep-last, --older-than, --max-size");
        return std::nullopt;
    }
    return Limits;
}

// The listed replays that nobody records and that have their marker; the others are counted in LiveKept.
std::vector<FStoredReplayEntry> SelectFinished(const TArray<FStoredReplayEntry>& Streams, const FString& Root,
                                               size_t& LiveKept)
{
    std::vector<FStoredReplayEntry> Finished;
    for (const FStoredReplayEntry& Entry : Streams)
    {
        // The listing's marker test comes first; the lock catches a recorder that started on the name
        // since, or that holds a replay whose marker is still there.
        if (!Entry.bLive &&
            GetRecordingStatus(FReplayFiles(Root, Entry.Name)).State == ERecordingState::Finished)
        {
            Finished.push_back(Entry);
        }
        else
        {
            ++LiveKept;
        }
    }
    return Finished;
}

// Deletes the chosen replays, oldest first, and sorts them into removed and kept by the streamer.
void DeleteChosen(INetworkReplayStreamer& Streamer, std::vector<FPrunedReplay> Chosen, FPruneOutcome& Outcome)
{
    FModuleMessageCapture Capture;
    for (FPrunedReplay& Replay : Chosen)
    {
        const size_t MessagesBefore = Capture.GetMessages().size();
        const FDeleteFinishedStreamResult Result = DeleteFinishedStream(Streamer, Replay.Entry.Name);
        if (Result.WasSuccessful())
        {
            Outcome.RemovedBytes += CountedBytes(Replay.Entry);
            Outcome.Removed.push_back(std::move(Replay));
            continue;
        }
        const std::vector<std::string>& Messages = Capture.GetMessages();
        Outcome.Failures.push_back({Replay.Entry.Name.ToUtf8(), ResultName(Result.Result),
                                    Messages.size() > MessagesBefore
                                        ? Messages.back()
                                        : "the streamer answered " + ResultName(Result.Result)});
        ++Outcome.Kept;
    }
}

std::string JoinLimits(const std::vector<std::string>& Limits)
{
    std::string Joined;
    for (const std::string& Limit : Limits)
    {
        Joined += (Joined.empty() ? "" : ", ") + Limit;
    }
    return Joined;
}

void PrintJson(const FPruneOutcome& Outcome, bool bDryRun)
{
    FJsonOutput Json;
    Json.BeginObject();
    Json.Field("dryRun", bDryRun);
    Json.BeginArray("removed");
    for (const FPrunedReplay& Replay : Outcome.Removed)
    {
        Json.BeginObject();
        Json.Field("name", Replay.Entry.Name.ToUtf8());
        Json.Field("friendlyName", Replay.Entry.FriendlyName.ToUtf8());
        Json.Field("lengthMs", Replay.Entry.LengthInMS);
        Json.Field("sizeBytes", Replay.Entry.SizeInBytes);
        Json.Field("timestamp", Replay.Entry.TimeStamp.ToIso8601().ToUtf8());
        Json.BeginArray("limits");
        for (const std::string& Limit : Replay.Limits)
        {
            Json.Element(Limit);
        }
        Json.EndArray();
        Json.EndObject();
    }
    Json.EndArray();
    Json.Field("removedBytes", Outcome.RemovedBytes);
    Json.Field("kept", static_cast<int64>(Outcome.Kept));
    Json.Field("liveKept", static_cast<int64>(Outcome.LiveKept));
    Json.BeginArray("failed");
    for (const FPruneFailure& Failure : Outcome.Failures)
    {
        Json.BeginObject();
        Json.Field("name", Failure.Name);
        Json.Field("result", Failure.Result);
        Json.Field("reason", Failure.Reason);
        Json.EndObject();
    }
    Json.EndArray();
    Json.EndObject();
    Json.Print();
}

std::string CountReplays(size_t Count, const char* Kind)
{
    return std::to_string(Count) + " " + Kind + (Count == 1 ? " replay" : " replays");
}

void PrintTable(const FPruneOutcome& Outcome, bool bDryRun)
{
    const std::string Left = CountReplays(Outcome.Kept, "finished") + " kept, " +
                             CountReplays(Outcome.LiveKept, "live") + " left alone.\n";
    if (Outcome.Removed.empty())
    {
        PrintReport("Nothing to prune: " + Left);
        return;
    }
    FTextTable Table;
    Table.AddColumn("NAME");
    Table.AddColumn("FRIENDLY NAME");
    Table.AddColumn("LENGTH", FTextTable::EAlign::Right);
    Table.AddColumn("SIZE", FTextTable::EAlign::Right);
    Table.AddColumn("TIMESTAMP");
    Table.AddColumn("BEYOND");
    for (const FPrunedReplay& Replay : Outcome.Removed)
    {
        const FStoredReplayEntry& Entry = Replay.Entry;
        Table.AddRow({Entry.Name.ToUtf8(), Entry.FriendlyName.ToUtf8(), FormatDuration(Entry.LengthInMS),
                      std::to_string(Entry.SizeInBytes), Entry.TimeStamp.ToIso8601().ToUtf8(),
                      JoinLimits(Replay.Limits)});
    }
    const size_t Count = Outcome.Removed.size();
    PrintReport(Table.Render() + "\n" + (bDryRun ? "Would remove " : "Removed ") + std::to_string(Count) +
                (Count == 1 ? " replay, " : " replays, ") + std::to_string(Outcome.RemovedBytes) +
                " stream bytes (" + FormatBytes(Outcome.RemovedBytes) + "); " + Left);
}

EExitCode ReportFailures(const std::vector<FPruneFailure>& Failures)
{
    for (const FPruneFailure& Failure : Failures)
    {
        PrintError(CommandName,
                   "cannot delete " + EscapeForTerminal(Failure.Name) + ": " +
                       EscapeForTerminal(Failure.Reason),
                   static_cast<int>(EExitCode::Failed));
    }
    return Failures.empty() ? EExitCode::Success : EExitCode::Failed;
}
} // namespace

EExitCode RunPruneCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    FPruneOptions Options;
    FOptionTable Table;
    Table.AddNumber("--keep-last", "N", Options.KeepLast, 0, std::numeric_limits<int32>::max(),
                    "keep the N newest finished replays");
    Table.AddText("--older-than", "DURATION", Options.OlderThan,
                  "remove finished replays older than DURATION (30s, 15m, 12h, 7d)");
    Table.AddText("--max-size", "SIZE", Options.MaxSize,
                  "keep the newest finished replays whose streams fit in SIZE (500K, 10M, 2G)");
    Table.AddFlag("--dry-run", Options.bDryRun, "list what would be removed and remove nothing");
    std::vector<std::string> Positionals;
    const FCommandArguments Command{CommandName, Description, 0, 0, ""};
    if (const std::optional<EExitCode> Exit =
            ParseCommandArguments(Command, Table, Globals, Args, Positionals))
    {
        return *Exit;
    }
    const std::optional<FPruneLimits> Limits = ReadLimits(Options);
    if (!Limits)
    {
        return EExitCode::Usage;
    }
    FHostSession Session;
    if (!OpenHostSession(Session, Globals, CommandName))
    {
        return EExitCode::Failed;
    }

    const TSharedPtr<INetworkReplayStreamer> Streamer = Session.CreateStreamer();
    // One listing serves the whole prune: the replays are chosen from it and deleted by name.
    const FEnumerateStreamsResult Listed = EnumerateStreams(*Streamer, FNetworkReplayVersion());
    if (!Listed.WasSuccessful())
    {
        return ReportFailure(CommandName, "cannot list the replays: " + ResultName(Listed.Result));
    }
    FPruneOutcome Outcome;
    std::vector<FStoredReplayEntry> Finished =
        SelectFinished(Listed.Streams, Session.GetDemosRoot(), Outcome.LiveKept);
    const size_t FinishedCount = Finished.size();
    std::vector<FPrunedReplay> Chosen =
        ChoosePrunedReplays(std::move(Finished), *Limits, FDateTime::UtcNow());
    Outcome.Kept = FinishedCount - Chosen.size();
    if (Options.bDryRun)
    {
        for (const FPrunedReplay& Replay : Chosen)
        {
            Outcome.RemovedBytes += CountedBytes(Replay.Entry);
        }
        Outcome.Removed = std::move(Chosen);
    }
    else
    {
        DeleteChosen(*Streamer, std::move(Chosen), Outcome);
    }

    if (Globals.bJson)
    {
        PrintJson(Outcome, Options.bDryRun);
    }
    else
    {
        PrintTable(Outcome, Options.bDryRun);
    }
    return ReportFailures(Outcome.Failures);
}

} // namespace ReplayTool
