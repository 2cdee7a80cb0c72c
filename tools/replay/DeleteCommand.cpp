#include "host/Core/DateTime.h"
#include "host/Core/FileManager.h"
#include "tools/replay/CommandSupport.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/ModuleMessages.h"
#include "tools/replay/Output.h"
#include "tools/replay/ReplayNames.h"
#include "tools/replay/ReplayStore.h"
#include "tools/replay/StreamerCalls.h"

#include <algorithm>

namespace ReplayTool
{

namespace
{
constexpr const char* CommandName = "delete";

constexpr const char* Description =
    "Deletes a finished replay (DeleteFinishedStream). A live replay is refused with the module's\n"
    "message. --force removes a live replay too, but only when its stream file has not changed for\n"
    "60 seconds (a recording whose program died), and says so.";

void PrintResult(const std::string& Result, bool bForced, bool bJson, const std::string& HumanText)
{
    if (!bJson)
    {
        PrintOut(HumanText);
        return;
    }
    FJsonOutput Json;
    Json.BeginObject();
    Json.Field("result", Result);
    Json.Field("forced", bForced);
    Json.EndObject();
    Json.Print();
}

// Seconds since the replay's files last changed: the newer of the stream and the info file, since
// the recorder rewrites the info file whenever the stream grows.
int64 SecondsSinceLastChange(const FReplayFiles& Files)
{
    IFileManager& FileManager = IFileManager::Get();
    const FDateTime Newest =
        std::max(FileManager.GetTimeStamp(*Files.StreamFile), FileManager.GetTimeStamp(*Files.InfoFile));
    return (FDateTime::UtcNow().GetTicks() - Newest.GetTicks()) / FDateTime::TicksPerSecond;
}

EExitCode ForceDeleteLiveReplay(const FReplayFiles& Files, bool bJson)
{
    const std::string Name = Files.StoredName.ToUtf8();
    const int64 Quiet = SecondsSinceLastChange(Files);
    if (Quiet < AbandonedRecordingSeconds)
    {
        return ReportFailure(CommandName,
                             "refusing to remove " + Name + ": it is live and its stream file changed " +
                                 std::to_string(std::max<int64>(Quiet, 0)) + " s ago; --force removes a " +
                                 "live replay only after " + std::to_string(AbandonedRecordingSeconds) +
                                 " s without change");
    }
    if (!IFileManager::Get().DeleteDirectory(*Files.Folder, false, true))
    {
        return ReportFailure(CommandName, "cannot remove the folder " + Files.Folder.ToUtf8());
    }
    PrintResult("Success", true, bJson,
                "Removed live replay " + Name + ": its stream file had not changed for " +
                    std::to_string(Quiet) + " s, so its recorder is taken to have died.\n");
    return EExitCode::Success;
}
} // namespace

EExitCode RunDeleteCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    bool bForce = false;
    FOptionTable Table;
    Table.AddFlag("--force", bForce, "also remove a live replay whose stream has not changed for 60 s");
    std::vector<std::string> Positionals;
    const FCommandArguments Command{CommandName, Description, 1, 1, "NAME"};
    FHostSession Session;
    if (const std::optional<EExitCode> Exit =
            StartCommand(Command, Table, Globals, Args, Positionals, Session))
    {
        return *Exit;
    }
    const FReplayFiles Files(Session.GetDemosRoot(), ToStoredName(ToHostString(Positionals[0])));
    const std::string Name = Files.StoredName.ToUtf8();
    if (!IFileManager::Get().DirectoryExists(*Files.Folder))
    {
        return ReportFailure(CommandName,
                             "no replay named " + Name + " in " + Session.GetDemosRoot().ToUtf8());
    }

    const TSharedPtr<INetworkReplayStreamer> Streamer = Session.CreateStreamer();
    FDeleteFinishedStreamResult Result;
    std::vector<std::string> ModuleMessages;
    {
        FModuleMessageCapture Capture;
        Result = DeleteFinishedStream(*Streamer, Files.StoredName);
        ModuleMessages = Capture.GetMessages();
    }
    if (Result.WasSuccessful())
    {
        PrintResult("Success", false, Globals.bJson, "Deleted " + Name + ".\n");
        return EExitCode::Success;
    }
    const bool bLive = !IFileManager::Get().FileExists(*Files.FinalMarker);
    if (bLive && bForce)
    {
        return ForceDeleteLiveReplay(Files, Globals.bJson);
    }
    if (Globals.bJson)
    {
        PrintResult(ResultName(Result.Result), false, true, "");
    }
    const std::string Reason = !ModuleMessages.empty() ? ModuleMessages.back()
                               : bLive                 ? "it is live"
                                                       : "the streamer answered " + ResultName(Result.Result);
    return ReportFailure(CommandName, "cannot delete " + Name + ": " + Reason);
}

} // namespace ReplayTool
