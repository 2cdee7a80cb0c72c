#include "tools/replay/CommandSupport.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/Output.h"
#include "tools/replay/StreamerCalls.h"

#include <algorithm>
#include <limits>

namespace ReplayTool
{

namespace
{
constexpr const char* CommandName = "list";

constexpr const char* Description =
    "Lists the stored replays (EnumerateStreams), sorted by name. A filter value of 0 matches every\n"
    "replay. SIZE is the stream file's size; TIMESTAMP is its last change, in UTC.";

struct FListOptions
{
    std::optional<int64> NetworkVersion;
    std::optional<int64> Changelist;
};

void PrintJson(const TArray<FStoredReplayEntry>& Streams)
{
    FJsonOutput Json;
    Json.BeginArray();
    for (const FStoredReplayEntry& Entry : Streams)
    {
        Json.BeginObject();
        Json.Field("name", Entry.Name.ToUtf8());
        Json.Field("friendlyName", Entry.FriendlyName.ToUtf8());
        Json.Field("lengthMs", Entry.LengthInMS);
        Json.Field("sizeBytes", Entry.SizeInBytes);
        Json.Field("live", Entry.bLive);
        Json.Field("changelist", Entry.Changelist);
        Json.Field("timestamp", Entry.TimeStamp.ToIso8601().ToUtf8());
        Json.EndObject();
    }
    Json.EndArray();
    Json.Print();
}

void PrintTable(const TArray<FStoredReplayEntry>& Streams)
{
    if (Streams.IsEmpty())
    {
        PrintOut("No replays.\n");
        return;
    }
    FTextTable Table;
    Table.AddColumn("NAME");
    Table.AddColumn("FRIENDLY NAME");
    Table.AddColumn("LENGTH", FTextTable::EAlign::Right);
    Table.AddColumn("SIZE", FTextTable::EAlign::Right);
    Table.AddColumn("LIVE");
    Table.AddColumn("CHANGELIST", FTextTable::EAlign::Right);
    Table.AddColumn("TIMESTAMP");
    for (const FStoredReplayEntry& Entry : Streams)
    {
        Table.AddRow({Entry.Name.ToUtf8(), Entry.FriendlyName.ToUtf8(), FormatDuration(Entry.LengthInMS),
                      std::to_string(Entry.SizeInBytes), Entry.bLive ? "live" : "no",
                      std::to_string(Entry.Changelist), Entry.TimeStamp.ToIso8601().ToUtf8()});
    }
    PrintOut(Table.Render());
}
} // namespace

EExitCode RunListCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    FListOptions Options;
    FOptionTable Table;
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
    FEnumerateStreamsResult Result = EnumerateStreams(*Streamer, Filter);
    if (!Result.WasSuccessful())
    {
        return ReportFailure(CommandName, "cannot list the replays: " + ResultName(Result.Result));
    }
    std::sort(Result.Streams.begin(), Result.Streams.end(),
              [](const FStoredReplayEntry& A, const FStoredReplayEntry& B) { return A.Name < B.Name; });
    if (Globals.bJson)
    {
        PrintJson(Result.Streams);
    }
    else
    {
        PrintTable(Result.Streams);
    }
    return EExitCode::Success;
}

} // namespace ReplayTool
