#include "tools/replay/Command.h"
#include "tools/replay/Host.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/Output.h"
#include "tools/replay/ReplayNames.h"
#include "tools/replay/ReplayStore.h"

#include <algorithm>

namespace ReplayTool
{

namespace
{
constexpr const char* CommandName = "keep";

constexpr const char* Description =
    "Asks the streamer to keep a replay (KeepReplay). Replays on local disk stay until they are\n"
    "deleted, so this confirms that the replay exists and changes nothing. An automatically named\n"
    "replay (demo1, demo2, ...) is not protected by it: once --max-auto automatic replays exist, the\n"
    "next recording without a name reuses the oldest of them.";

// "demo" followed by a number without leading zeros: a name the streamer chooses and reuses.
bool IsAutomaticName(const std::string& Name)
{
    const std::string Prefix = "demo";
    return Name.size() > Prefix.size() && Name.compare(0, Prefix.size(), Prefix) == 0 &&
           Name[Prefix.size()] != '0' &&
           std::all_of(Name.begin() + static_cast<std::ptrdiff_t>(Prefix.size()), Name.end(),
                       [](char C) { return C >= '0' && C <= '9'; });
}

std::string DescribeKeep(const std::string& Name)
{
    std::string Text = EscapeForTerminal(Name) +
                       " exists; replays on local disk stay until they are deleted, "
                       "so keep changes nothing.\n";
    if (IsAutomaticName(Name))
    {
        Text += "Note: " + Name +
                " is an automatic name; once --max-auto automatic replays exist, the next "
                "recording without a name reuses the oldest of them. Record under a name of your own to keep "
                "a match for good.\n";
    }
    return Text;
}
} // namespace

EExitCode RunKeepCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    FOptionTable Table;
    std::vector<std::string> Positionals;
    const FCommandArguments Command{CommandName, Description, 1, 1, "NAME"};
    FHostSession Session;
    if (const std::optional<EExitCode> Exit =
            StartCommand(Command, Table, Globals, Args, Positionals, Session))
    {
        return *Exit;
    }
    const FString Name = ToStoredName(ToHostString(Positionals[0]));
    if (!IsReplayFolderName(Name))
    {
        return ReportNotAReplayName(CommandName, Name.ToUtf8());
    }
    const TSharedPtr<INetworkReplayStreamer> Streamer = Session.CreateStreamer();
    const FKeepReplayResult Result = KeepReplay(*Streamer, Name);
    if (Globals.bJson)
    {
        FJsonOutput Json;
        Json.BeginObject();
        Json.Field("result", ResultName(Result.Result));
        Json.Field("name", Name.ToUtf8());
        Json.EndObject();
        Json.Print();
    }
    else if (Result.WasSuccessful())
    {
        PrintReport(DescribeKeep(Name.ToUtf8()));
    }
    if (!Result.WasSuccessful())
    {
        return ReportFailure(CommandName,
                             "cannot keep " + EscapeForTerminal(Name.ToUtf8()) + ": " +
                                 ResultName(Result.Result) +
                                 (Result.Result == EReplayOperationResult::ReplayNotFound
                                      ? " (no such replay in " + Session.GetDemosRoot().ToUtf8() + ")"
                                      : std::string()));
    }
    return EExitCode::Success;
}

} // namespace ReplayTool
