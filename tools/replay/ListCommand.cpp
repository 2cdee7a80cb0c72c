/*
 * Lists the stored replays as a JSON array or a text table. RunListCommand turns the options into
 * a version filter, has the streamer enumerate the matching replays, sorts them by name and then
 * adds what each replay's own files tell: info record, recording state and keep mark. Both
 * printers receive that finished list, so they share its order. A failed enumeration returns an
 * error before anything is printed, which keeps it distinct from an empty list.
 */
#include "tools/replay/Command.h"
#include "tools/replay/Host.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/Output.h"
#include "tools/replay/ReplayListing.h"
#include "tools/replay/ReplayStore.h"
#include "tools/replay/TextFormat.h"

#include <algorithm>
#include <limits>

namespace ReplayTool
{

namespace
{
constexpr const char* CommandName = "list";

constexpr const char* Description =
    "Lists the stored replays (EnumerateStreams), sorted by name. A filter value of 0 matches every\n"
    "replay. SIZE is the stream file's size; TIMESTAMP is its last change, in UTC. LIVE is \"no\" for a\n"
    "finished replay, \"live\" while its recorder holds its lock (or, without a lock file, while its\n"
    "files changed within 60 s) and \"dead\" when its recorder is gone without finishing it. KEPT is\n"
    "\"kept\" for a replay that keep protects from prune and delete, empty otherwise. A replay\n"
    "whose info file is damaged shows \"?\" for what that file holds, and says so under NOTE. A replay\n"
    "folder that cannot be read is an error, never an empty list; folders whose names no command can\n"
    "address are left out.";

// What the replay's own files add to the streamer's entry.
struct FListedReplay
{
    FStoredReplayEntry Entry;
    FStoredInfo Info;
    FRecordingStatus Recording;
    bool bKept = false;
};

// Words for the LIVE column of the table. PrintJson does not use them; it writes the state through
// StateName.
const char* LiveColumn(ERecordingState State)
{
    switch (State)
    {
    case ERecordingState::Finished:
        return "no";
    case ERecordingState::Recording:
        return "live";
    case ERecordingState::Abandoned:
        return "dead";
    }
    return "";
}

// An empty value means the option was not given. It becomes 0 in the filter, so giving 0 and
// leaving the option out have the same effect.
struct FListOptions
{
    std::optional<int64> NetworkVersion;
    std::optional<int64> Changelist;
};

void PrintJson(const std::vector<FListedReplay>& Replays)
{
    FJsonOutput Json;
    Json.BeginArray();
    for (const FListedReplay& Replay : Replays)
    {
        const FStoredReplayEntry& Entry = Replay.Entry;
        Json.BeginObject();
        Json.Field("name", Entry.Name.ToUtf8());
        Json.Field("friendlyName", Entry.FriendlyName.ToUtf8());
        Json.Field("lengthMs", ToLengthMs(Entry.LengthInMS));
        Json.Field("sizeBytes", Entry.SizeInBytes);
        // This flag comes from the streamer's entry, while the state below comes from the status
        // read separately from the replay's files.
        Json.Field("live", Entry.bLive);
        Json.Field("state", StateName(Replay.Recording.State));
        Json.Field("kept", Replay.bKept);
        // Taken from the info record, unlike the changelist, which comes from the streamer's
        // entry. Values are written even when the info file is damaged, so a consumer should look
        // at infoDamage before using them; the table shows "?" instead.
        Json.Field("networkVersion", Replay.Info.NetworkVersion);
        Json.Field("changelist", Entry.Changelist);
        Json.Field("infoDamage", Replay.Info.DescribeDamage());
        Json.Field("timestamp", Entry.TimeStamp.ToIso8601().ToUtf8());
        Json.EndObject();
    }
    Json.EndArray();
    Json.Print();
}

void PrintTable(const std::vector<FListedReplay>& Replays)
{
    // The sentence replaces an empty table in the text form only. PrintJson has no such case and
    // yields an empty array, so scripts can always parse its output.
    if (Replays.empty())
    {
        PrintReport("No replays.\n");
        return;
    }
    FTextTable Table;
    Table.AddColumn("NAME");
    Table.AddColumn("FRIENDLY NAME");
    Table.AddColumn("LENGTH", FTextTable::EAlign::Right);
    Table.AddColumn("SIZE", FTextTable::EAlign::Right);
    Table.AddColumn("LIVE");
    Table.AddColumn("KEPT");
    Table.AddColumn("NETWORK VERSION", FTextTable::EAlign::Right);
    Table.AddColumn("CHANGELIST", FTextTable::EAlign::Right);
    Table.AddColumn("TIMESTAMP");
    Table.AddColumn("NOTE");
    for (const FListedReplay& Replay : Replays)
    {
        const FStoredReplayEntry& Entry = Replay.Entry;
        // Goes by IsSound, so any damage it reports blanks the friendly name, length, network
        // version and changelist. Size, state, keep mark and timestamp do not pass through Known
        // and stay visible.
        const bool bKnown = Replay.Info.IsSound();
        const auto Known = [bKnown](const std::string& Text) { return bKnown ? Text : std::string("?"); };
        Table.AddRow({Entry.Name.ToUtf8(), Known(Entry.FriendlyName.ToUtf8()),
                      Known(FormatDuration(ToLengthMs(Entry.LengthInMS))), std::to_string(Entry.SizeInBytes),
                      LiveColumn(Replay.Recording.State), Replay.bKept ? "kept" : "",
                      Known(std::to_string(Replay.Info.NetworkVersion)),
                      Known(std::to_string(Entry.Changelist)), Entry.TimeStamp.ToIso8601().ToUtf8(),
                      Replay.Info.DescribeDamage()});
    }
    PrintReport(Table.Render());
}
} // namespace

EExitCode RunListCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    FListOptions Options;
    FOptionTable Table;
    // The filter's fields are cast to uint32 below. Without this limit a larger number would wrap
    // and select other replays: 4294967297 would become 1.
    constexpr int64 MaxUint32 = std::numeric_limits<uint32>::max();
    Table.AddNumber("--network-version", "N", Options.NetworkVersion, 0, MaxUint32,
                    "only replays of this network version");
    Table.AddNumber("--changelist", "N", Options.Changelist, 0, MaxUint32, "only replays of this changelist");
    std::vector<std::string> Positionals;
    const FCommandArguments Command{CommandName, Description, 0, 0, ""};
    FHostSession Session;
    if (const std::optional<EExitCode> Exit =
            StartCommand(Command, Table, Globals, Args, Positionals, Session))
    {
        return *Exit;
    }
    FNetworkReplayVersion Filter;
    Filter.NetworkVersion = static_cast<uint32>(Options.NetworkVersion.value_or(0));
    Filter.Changelist = static_cast<uint32>(Options.Changelist.value_or(0));
    const TSharedPtr<INetworkReplayStreamer> Streamer = Session.CreateStreamer();
    FEnumerateStreamsResult Result;
    if (std::string Error; !ListStoredReplays(*Streamer, Filter, Result, Error))
    {
        return ReportFailure(CommandName, Error);
    }
    // Sorting the entries here is enough: the loop below appends in the same order, and neither
    // printer sorts again.
    std::sort(Result.Streams.begin(), Result.Streams.end(),
              [](const FStoredReplayEntry& A, const FStoredReplayEntry& B) { return A.Name < B.Name; });
    const FString Root = Session.GetDemosRoot();
    std::vector<FListedReplay> Replays;
    for (const FStoredReplayEntry& Entry : Result.Streams)
    {
        const FReplayFiles Files(Root, Entry.Name);
        // The braces fill FListedReplay by position, so this order must follow the order in which
        // its fields are declared.
        Replays.push_back({Entry, ReadStoredInfo(Files.InfoFile), GetRecordingStatus(Files), IsKept(Files)});
    }
    if (Globals.bJson)
    {
        PrintJson(Replays);
    }
    else
    {
        PrintTable(Replays);
    }
    return EExitCode::Success;
}

} // namespace ReplayTool
