#include "host/Core/Platform/DateTime.h"
#include "host/NetworkReplayStreaming/ReplayResults.h"
#include "tools/replay/Command.h"
#include "tools/replay/Host.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/ModuleMessages.h"
#include "tools/replay/Options.h"
#include "tools/replay/Output.h"
#include "tools/replay/ReplayListing.h"
#include "tools/replay/ReplayStore.h"
#include "tools/replay/TextFormat.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <iostream>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace ReplayTool
{

// The limits of one prune; a finished replay beyond any of them goes.
struct FPruneLimits
{
    // Keep this many of the newest finished replays.
    std::optional<int64> KeepLast;
    // Remove a finished replay whose stream file is older than this.
    std::optional<int64> OlderThanSeconds;
    // Keep the newest finished replays whose stream files together fit in this many bytes.
    std::optional<int64> MaxSizeBytes;

    bool IsAnySet() const { return KeepLast || OlderThanSeconds || MaxSizeBytes; }
};

// "30s", "15m", "12h", "7d": a whole number of seconds, minutes, hours or days, in seconds. Nothing for
// any other text, or for a duration too long to count in the host's clock ticks.
std::optional<int64> ParseDuration(const std::string& Text);
// "500K", "10M", "2G": a whole number of bytes, optionally followed by K, M, G or T (either case) for
// units of 1024, 1024^2, ... Nothing for any other text, or for a size beyond a signed 64-bit count.
std::optional<int64> ParseSize(const std::string& Text);

// A finished replay that a prune removes, with the limits it is beyond ("keep-last", "older-than",
// "max-size", in that order).
struct FPrunedReplay
{
    FStoredReplayEntry Entry;
    std::vector<std::string> Limits;
};

// The stream file's size as the prune counts it: a missing stream file takes no room.
int64 CountedBytes(const FStoredReplayEntry& Entry);

// The finished replays of Finished that lie beyond the limits at time Now (UTC), oldest first. Replays
// are ordered by their stream file's time, then by name, and only the oldest ones go: a newer replay is
// never removed while an older one is kept.
std::vector<FPrunedReplay> ChoosePrunedReplays(std::vector<FStoredReplayEntry> Finished,
                                               const FPruneLimits& Limits, FDateTime Now);

namespace
{
constexpr int64 MaxInt64 = std::numeric_limits<int64>::max();

// Digits, then one of the units, each with the number of its base unit it stands for; Value is the
// product. False for anything else or for a product beyond Maximum.
struct FUnit
{
    char Letter;
    int64 Multiplier;
};

bool ParseWithUnit(const std::string& Text, const std::vector<FUnit>& Units, bool bUnitRequired,
                   int64 Maximum, int64& Value)
{
    const size_t DigitsEnd = Text.find_first_not_of("0123456789");
    const std::string Digits = Text.substr(0, DigitsEnd);
    const std::string Suffix = DigitsEnd == std::string::npos ? std::string() : Text.substr(DigitsEnd);
    int64 Multiplier = 1;
    if (!Suffix.empty() || bUnitRequired)
    {
        const auto Unit = std::find_if(Units.begin(), Units.end(),
                                       [&Suffix](const FUnit& Candidate)
                                       { return Suffix.size() == 1 && Suffix[0] == Candidate.Letter; });
        if (Unit == Units.end())
        {
            return false;
        }
        Multiplier = Unit->Multiplier;
    }
    int64 Count = 0;
    if (Digits.empty() || !ParseWholeNumber(Digits, 0, Maximum / Multiplier, Count))
    {
        return false;
    }
    Value = Count * Multiplier;
    return true;
}

std::string LowerCase(std::string Text)
{
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char Letter) { return static_cast<char>(std::tolower(Letter)); });
    return Text;
}
} // namespace

std::optional<int64> ParseDuration(const std::string& Text)
{
    static const std::vector<FUnit> Units = {{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}};
    int64 Seconds = 0;
    // The age is compared in clock ticks, so the duration must fit in them.
    if (!ParseWithUnit(Text, Units, true, MaxInt64 / FDateTime::TicksPerSecond, Seconds))
    {
        return std::nullopt;
    }
    return Seconds;
}

std::optional<int64> ParseSize(const std::string& Text)
{
    static const std::vector<FUnit> Units = {
        {'k', int64(1) << 10}, {'m', int64(1) << 20}, {'g', int64(1) << 30}, {'t', int64(1) << 40}};
    int64 Bytes = 0;
    if (!ParseWithUnit(LowerCase(Text), Units, false, MaxInt64, Bytes))
    {
        return std::nullopt;
    }
    return Bytes;
}

int64 CountedBytes(const FStoredReplayEntry& Entry)
{
    return std::max<int64>(Entry.SizeInBytes, 0);
}

std::vector<FPrunedReplay> ChoosePrunedReplays(std::vector<FStoredReplayEntry> Finished,
                                               const FPruneLimits& Limits, FDateTime Now)
{
    std::sort(Finished.begin(), Finished.end(),
              [](const FStoredReplayEntry& A, const FStoredReplayEntry& B)
              { return A.TimeStamp != B.TimeStamp ? A.TimeStamp > B.TimeStamp : B.Name < A.Name; });

    // Newest first: the kept replays are the run before the first that is beyond a limit. Counts and
    // sizes only grow and ages only rise along the run, so every replay after that one is beyond a
    // limit of its own too.
    std::vector<FPrunedReplay> Pruned;
    int64 NewerBytes = 0;
    for (size_t Index = 0; Index < Finished.size(); ++Index)
    {
        const FStoredReplayEntry& Entry = Finished[Index];
        NewerBytes += CountedBytes(Entry);
        std::vector<std::string> Beyond;
        if (Limits.KeepLast && static_cast<int64>(Index) >= *Limits.KeepLast)
        {
            Beyond.push_back("keep-last");
        }
        if (Limits.OlderThanSeconds && Now.GetTicks() - Entry.TimeStamp.GetTicks() >
                                           *Limits.OlderThanSeconds * FDateTime::TicksPerSecond)
        {
            Beyond.push_back("older-than");
        }
        if (Limits.MaxSizeBytes && NewerBytes > *Limits.MaxSizeBytes)
        {
            Beyond.push_back("max-size");
        }
        if (!Beyond.empty() || !Pruned.empty())
        {
            Pruned.push_back({Entry, std::move(Beyond)});
        }
    }
    std::reverse(Pruned.begin(), Pruned.end());
    return Pruned;
}

namespace
{
constexpr const char* CommandName = "prune";

constexpr const char* Description =
    "Deletes the finished replays beyond the limits, oldest first (by the time of the stream file),\n"
    "each through DeleteFinishedStream, and lists them. --keep-last keeps the N newest finished\n"
    "replays; --older-than removes those older than DURATION (30s, 15m, 12h, 7d); --max-size keeps the\n"
    "newest whose stream files together fit in SIZE bytes (500K, 10M, 2G: units of 1024). A replay\n"
    "beyond any limit goes, and with it every older one. Live replays (being recorded, or left\n"
    "unfinished by a recorder that died) and kept replays (see keep) are never removed and count\n"
    "toward no limit. --dry-run lists what would go and removes nothing. When standard input is a\n"
    "terminal, prune lists what would go and asks before it removes anything; --yes removes without\n"
    "asking. Without a terminal nothing is asked.";

struct FPruneOptions
{
    std::optional<int64> KeepLast;
    std::optional<std::string> OlderThan;
    std::optional<std::string> MaxSize;
    bool bDryRun = false;
    bool bYes = false;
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
    // Finished replays that carry the keep mark.
    size_t MarkedKept = 0;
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

// The listed replays that nobody records, that have their marker and that are not kept; the others are
// counted in the outcome's LiveKept or MarkedKept.
std::vector<FStoredReplayEntry> SelectFinished(const TArray<FStoredReplayEntry>& Streams, const FString& Root,
                                               FPruneOutcome& Outcome)
{
    std::vector<FStoredReplayEntry> Finished;
    for (const FStoredReplayEntry& Entry : Streams)
    {
        const FReplayFiles Files(Root, Entry.Name);
        // The listing's marker test comes first; the lock catches a recorder that started on the name
        // since, or that holds a replay whose marker is still there.
        if (Entry.bLive || GetRecordingStatus(Files).State != ERecordingState::Finished)
        {
            ++Outcome.LiveKept;
        }
        else if (IsKept(Files))
        {
            ++Outcome.MarkedKept;
        }
        else
        {
            Finished.push_back(Entry);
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
        Json.Field("lengthMs", ToLengthMs(Replay.Entry.LengthInMS));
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
    Json.Field("markedKept", static_cast<int64>(Outcome.MarkedKept));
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

std::string RenderTable(const FPruneOutcome& Outcome, bool bDryRun)
{
    const std::string Left = CountReplays(Outcome.Kept, "finished") + " kept, " +
                             CountReplays(Outcome.LiveKept, "live") + " and " +
                             CountReplays(Outcome.MarkedKept, "marked kept") + " left alone.\n";
    if (Outcome.Removed.empty())
    {
        return "Nothing to prune: " + Left;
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
        Table.AddRow({Entry.Name.ToUtf8(), Entry.FriendlyName.ToUtf8(),
                      FormatDuration(ToLengthMs(Entry.LengthInMS)), std::to_string(Entry.SizeInBytes),
                      Entry.TimeStamp.ToIso8601().ToUtf8(), JoinLimits(Replay.Limits)});
    }
    const size_t Count = Outcome.Removed.size();
    return Table.Render() + "\n" + (bDryRun ? "Would remove " : "Removed ") + std::to_string(Count) +
           (Count == 1 ? " replay, " : " replays, ") + std::to_string(Outcome.RemovedBytes) +
           " stream bytes (" + FormatBytes(Outcome.RemovedBytes) + "); " + Left;
}

// The chosen replays as a dry run reports them.
FPruneOutcome PreviewOutcome(const std::vector<FPrunedReplay>& Chosen, const FPruneOutcome& Outcome)
{
    FPruneOutcome Preview = Outcome;
    Preview.Removed = Chosen;
    for (const FPrunedReplay& Replay : Chosen)
    {
        Preview.RemovedBytes += CountedBytes(Replay.Entry);
    }
    return Preview;
}

// On a terminal, shows what would go on standard error and asks; anything but "y" or "yes" declines.
bool ConfirmOnTerminal(const FPruneOutcome& Preview)
{
    const size_t Count = Preview.Removed.size();
    const std::string Question = RenderTable(Preview, true) + "Remove " + std::to_string(Count) +
                                 (Count == 1 ? " replay" : " replays") + "? [y/N] ";
    std::fputs(Question.c_str(), stderr);
    std::fflush(stderr);
    std::string Answer;
    if (!std::getline(std::cin, Answer))
    {
        return false;
    }
    Answer = LowerCase(Answer);
    return Answer == "y" || Answer == "yes";
}

// Whether the prune must ask before it removes the chosen replays.
bool MustAsk(const FPruneOptions& Options, const std::vector<FPrunedReplay>& Chosen)
{
    return !Options.bDryRun && !Options.bYes && !Chosen.empty() && IsStandardInputTerminal();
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
    Table.AddFlag("--yes", Options.bYes, "remove without asking, also on a terminal");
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
    if (const std::optional<EExitCode> Exit = OpenHostSession(Session, Globals, CommandName))
    {
        return *Exit;
    }

    const TSharedPtr<INetworkReplayStreamer> Streamer = Session.CreateStreamer();
    // One listing serves the whole prune: the replays are chosen from it and deleted by name.
    FEnumerateStreamsResult Listed;
    if (std::string Error; !ListStoredReplays(*Streamer, FNetworkReplayVersion(), Listed, Error))
    {
        return ReportFailure(CommandName, Error);
    }
    FPruneOutcome Outcome;
    std::vector<FStoredReplayEntry> Finished =
        SelectFinished(Listed.Streams, Session.GetDemosRoot(), Outcome);
    const size_t FinishedCount = Finished.size();
    std::vector<FPrunedReplay> Chosen =
        ChoosePrunedReplays(std::move(Finished), *Limits, FDateTime::UtcNow());
    Outcome.Kept = FinishedCount - Chosen.size();
    if (MustAsk(Options, Chosen) && !ConfirmOnTerminal(PreviewOutcome(Chosen, Outcome)))
    {
        return ReportFailure(CommandName, "nothing removed: not confirmed (--yes removes without asking)");
    }
    if (Options.bDryRun)
    {
        Outcome = PreviewOutcome(Chosen, Outcome);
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
        PrintReport(RenderTable(Outcome, Options.bDryRun));
    }
    return ReportFailures(Outcome.Failures);
}

} // namespace ReplayTool
