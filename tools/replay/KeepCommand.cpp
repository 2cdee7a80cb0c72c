#include "tools/replay/CommandSupport.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/Output.h"
#include "tools/replay/ReplayNames.h"
#include "tools/replay/StreamerCalls.h"

namespace ReplayTool
{

namespace
{
constexpr const char* CommandName = "keep";

constexpr const char* Description =
    "Asks the streamer to keep a replay (KeepReplay). Replays on local disk stay until they are\n"
    "deleted, so this only confirms that the replay exists.";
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
    const TSharedPtr<INetworkReplayStreamer> Streamer = Session.CreateStreamer();
    const FKeepReplayResult Result = KeepReplay(*Streamer, Name);
    if (Globals.bJson)
    {
        FJsonOutput Json;
        Json.BeginObject();
        Json.Field("result", ResultName(Result.Result));
        Json.Field("name", Result.ReplayName.ToUtf8());
        Json.EndObject();
        Json.Print();
    }
    else if (Result.WasSuccessful())
    {
        PrintOut("Kept " + Result.ReplayName.ToUtf8() + ".\n");
    }
    if (!Result.WasSuccessful())
    {
        return ReportFailure(CommandName,
                             "cannot keep " + Name.ToUtf8() + ": " + ResultName(Result.Result) +
                                 (Result.Result == EReplayOperationResult::ReplayNotFound
                                      ? " (no such replay in " + Session.GetDemosRoot().ToUtf8() + ")"
                                      : std::string()));
    }
    return EExitCode::Success;
}

} // namespace ReplayTool
