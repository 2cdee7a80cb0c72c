/*
 * Polls the replay folder and prints the differences between one listing and the next. Each pass
 * builds a map from replay name to recording state, compares it with the map of the last
 * successful pass, and then takes its place. A change that comes and goes between two passes is
 * therefore not seen. The stop flag ends both the loop and its sleeps, and its signal gives the
 * exit code.
 */
#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"
#include "Runtime/Json/Public/Serialization/JsonWriter.h"
#include "host/Core/Platform/DateTime.h"
#include "tools/replay/Command.h"
#include "tools/replay/Host.h"
#include "tools/replay/Output.h"
#include "tools/replay/ReplayListing.h"
#include "tools/replay/ReplayStore.h"
#include "tools/replay/StopSignals.h"
#include "tools/replay/TextFormat.h"

#include <algorithm>
#include <chrono>
#include <map>
#include <thread>

namespace ReplayTool
{

namespace
{
constexpr const char* CommandName = "watch";

constexpr const char* Description =
    "Watches the replay folder and prints one line when a replay appears, goes live, finishes, is left\n"
    "unfinished by a recorder that is gone, or is deleted (with --json, one JSON object a line). The\n"
    "replays there at the start are printed as appearing. The folder is listed every 0.25 s, over HTTP\n"
    "once a second. Ctrl-C, SIGTERM or SIGHUP end it (exit code 130, 143, 129).";

// How often the replay folder is listed: over HTTP each listing is a request to a shared server.
constexpr double LocalListingSeconds = 0.25;
constexpr double RemoteListingSeconds = 1.0;
// Stop signals are looked at this often between listings.
constexpr double SignalLookSeconds = 0.05;

using FReplayStates = std::map<std::string, ERecordingState>;

// Names the change of a replay that was already listed, by the state it has moved to. "appeared"
// and "deleted" depend on presence in the listing and are chosen in PrintChanges.
const char* EventName(ERecordingState State)
{
    switch (State)
    {
    case ERecordingState::Finished:
        return "finished";
    case ERecordingState::Recording:
        return "live";
    case ERecordingState::Abandoned:
        return "dead";
    }
    return "";
}

// State is used only for "appeared". A name that matches no branch is described as finished, so a
// new event needs a branch of its own here.
std::string DescribeEvent(const std::string& Event, const std::string& Name, const char* State)
{
    const std::string Shown = EscapeForTerminal(Name);
    if (Event == "appeared")
    {
        return Shown + " appeared (" + State + ")";
    }
    if (Event == "deleted")
    {
        return Shown + " was deleted";
    }
    if (Event == "live")
    {
        return Shown + " went live";
    }
    if (Event == "dead")
    {
        return Shown + " died: its recorder is gone without finishing it";
    }
    return Shown + " finished";
}

// Prints one event: a line for people, or one condensed JSON object a line.
void PrintEvent(bool bJson, const std::string& Event, const std::string& Name, const char* State)
{
    // This is the time of printing, so it tells when the change was noticed, which can be a
    // listing interval or more after it happened.
    const std::string Time = FDateTime::UtcNow().ToIso8601().ToUtf8();
    if (!bJson)
    {
        PrintReport(Time + "  " + DescribeEvent(Event, Name, State) + "\n");
        return;
    }
    FString Text;
    const auto Writer = TJsonWriterFactory<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>::Create(&Text);
    Writer->BeginObject();
    Writer->WriteField(TEXT("event"), ToHostString(Event));
    Writer->WriteField(TEXT("name"), ToHostString(Name));
    Writer->WriteField(TEXT("state"), ToHostString(State));
    Writer->WriteField(TEXT("time"), ToHostString(Time));
    Writer->EndObject();
    Writer->Close();
    PrintOut(Text.ToUtf8() + "\n");
}

// The state of every listed replay; false, with Error, when the folder cannot be listed.
bool ListStates(INetworkReplayStreamer& Streamer, const FString& Root, FReplayStates& States,
                std::string& Error)
{
    FEnumerateStreamsResult Result;
    if (!ListStoredReplays(Streamer, FNetworkReplayVersion(), Result, Error))
    {
        return false;
    }
    // The loop swaps its two maps, so States arrives holding an older listing. Without this, a
    // deleted replay would linger in it and its deletion would go unreported.
    States.clear();
    for (const FStoredReplayEntry& Entry : Result.Streams)
    {
        // The state is looked up separately for each replay, so a pass costs more than the listing
        // alone.
        States[Entry.Name.ToUtf8()] = GetRecordingStatus(FReplayFiles(Root, Entry.Name)).State;
    }
    return true;
}

// Going from a (recording) and b (finished) to a (finished) and c (recording) prints a as
// finished, c as appeared and b as deleted. Deletions come last, after the changes in name order.
void PrintChanges(bool bJson, const FReplayStates& Before, const FReplayStates& Now)
{
    for (const auto& [Name, State] : Now)
    {
        const auto Old = Before.find(Name);
        if (Old == Before.end())
        {
            PrintEvent(bJson, "appeared", Name, StateName(State));
        }
        else if (Old->second != State)
        {
            PrintEvent(bJson, EventName(State), Name, StateName(State));
        }
    }
    for (const auto& [Name, State] : Before)
    {
        if (!Now.contains(Name))
        {
            // The replay is gone, so the state given is the last one seen.
            PrintEvent(bJson, "deleted", Name, StateName(State));
        }
    }
}

// Sleeps until Seconds (the host clock) or a stop signal.
void SleepUntil(double Seconds)
{
    // The flag is tested before each short sleep because a signal need not cut a sleep short. The
    // remaining time is computed afresh each round, so oversleeping does not add up.
    while (GetStopSignal() == 0)
    {
        const double Remaining = Seconds - FGenericPlatformTime::Seconds();
        if (Remaining <= 0.0)
        {
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(Remaining, SignalLookSeconds)));
    }
}
} // namespace

EExitCode RunWatchCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    FOptionTable Table;
    std::vector<std::string> Positionals;
    const FCommandArguments Command{CommandName, Description, 0, 0, ""};
    FHostSession Session;
    if (const std::optional<EExitCode> Exit =
            StartCommand(Command, Table, Globals, Args, Positionals, Session))
    {
        return *Exit;
    }
    // Must come before the loop, which ends only through the flag these handlers set.
    InstallStopSignalHandlers();
    const FString Root = Session.GetDemosRoot();
    const double Interval = IsHttpUrl(Root) ? RemoteListingSeconds : LocalListingSeconds;
    const TSharedPtr<INetworkReplayStreamer> Streamer = Session.CreateStreamer();
    // Empty at first, which makes the first successful pass report each replay it finds as
    // appeared.
    FReplayStates Known;
    FReplayStates Now;
    bool bFailing = false;
    while (GetStopSignal() == 0)
    {
        const double ListingStart = FGenericPlatformTime::Seconds();
        std::string Error;
        if (ListStates(*Streamer, Root, Now, Error))
        {
            PrintChanges(Globals.bJson, Known, Now);
            // Known changes only after a successful listing. An outage thus prints no false
            // deletions, and what changed meanwhile is reported once the folder can be read again.
            Known.swap(Now);
            bFailing = false;
        }
        else if (!bFailing)
        {
            // A folder that cannot be read now is reported once, and listed again.
            PrintWarning(CommandName, Error);
            // Silences repeated warnings until a listing succeeds; a later failure is then
            // reported anew.
            bFailing = true;
        }
        // Counted from the start of the listing: one that takes 0.1 s of a 0.25 s interval leaves
        // 0.15 s to sleep, and one longer than the interval is followed by the next at once.
        SleepUntil(ListingStart + Interval);
    }
    return ExitCodeForStopSignal(GetStopSignal());
}

} // namespace ReplayTool
