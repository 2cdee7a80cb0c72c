/*
 * Deletes one named replay in up to two stages. The command first asks a streamer to delete it as
 * a finished stream. If that fails, the replay has no final marker and --force was given,
 * ForceDeleteLiveReplay removes the folder itself, provided the recording counts as abandoned and
 * its lock can be taken. A kept replay is turned away before either stage unless --force is given.
 */
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Files/FileManager.h"
#include "tools/replay/Command.h"
#include "tools/replay/Host.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/ModuleMessages.h"
#include "tools/replay/Output.h"
#include "tools/replay/ReplayStore.h"

namespace ReplayTool
{

namespace
{
constexpr const char* CommandName = "delete";

constexpr const char* Description =
    "Deletes a finished replay (DeleteFinishedStream). A live replay is refused with the module's\n"
    "message. --force removes a live replay too, but only when its recorder is gone: nobody holds its\n"
    "lock (or, for a replay without a lock file, its files have not changed for 60 seconds); it says so.\n"
    "A replay that is being recorded is never removed. A kept replay (see keep) is refused unless\n"
    "--force is given.";

// Prints one form or the other: with bJson the HumanText is ignored, so a caller that reports its
// failure separately may pass an empty one. "forced" tells that ForceDeleteLiveReplay removed the
// folder, not merely that --force was on the command line.
void PrintResult(const std::string& Name, const std::string& Result, bool bForced, bool bJson,
                 const std::string& HumanText)
{
    if (!bJson)
    {
        PrintReport(HumanText);
        return;
    }
    FJsonOutput Json;
    Json.BeginObject();
    Json.Field("name", Name);
    Json.Field("result", Result);
    Json.Field("forced", bForced);
    Json.EndObject();
    Json.Print();
}

EExitCode ForceDeleteLiveReplay(const FReplayFiles& Files, bool bJson)
{
    const std::string Name = EscapeForTerminal(Files.StoredName.ToUtf8());
    const FRecordingStatus Status = GetRecordingStatus(Files);
    // Any state but Abandoned ends here with nothing touched. This first look may be outdated a
    // moment later, so the lock below has the last word.
    if (Status.State != ERecordingState::Abandoned)
    {
        return ReportFailure(CommandName,
                             "refusing to remove " + Name + ": " + EscapeForTerminal(Status.Describe()));
    }
    // Holding the lock while the folder goes keeps a new recorder of the name out; failing to take it
    // means one has just started.
    const TUniquePtr<IFileLock> Lock(IFileManager::Get().TryLockFile(*Files.LockFile));
    if (!Lock)
    {
        // The status is read afresh, because the one above still says Abandoned and would not
        // explain why the lock is taken.
        return ReportFailure(CommandName, "refusing to remove " + Name + ": " +
                                              EscapeForTerminal(GetRecordingStatus(Files).Describe()));
    }
    Lock->SetPurpose(ReplayLayout::DeletingLockPurpose);
    if (!IFileManager::Get().DeleteDirectory(*Files.Folder, false, true))
    {
        return ReportFailure(CommandName, "cannot remove the folder " + Files.Folder.ToUtf8());
    }
    // The JSON name is the plain stored name, while the text for people uses the escaped one.
    // Status dates from before the lock was taken, so it still describes why the replay could go.
    PrintResult(Files.StoredName.ToUtf8(), "Success", true, bJson,
                "Removed live replay " + Name + ": " + EscapeForTerminal(Status.Describe()) + ".\n");
    return EExitCode::Success;
}
} // namespace

EExitCode RunDeleteCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    bool bForce = false;
    FOptionTable Table;
    Table.AddFlag("--force", bForce, "also remove a kept replay, or a live one whose recorder is gone");
    FHostSession Session;
    std::optional<FReplayFiles> Located;
    if (const std::optional<EExitCode> Exit =
            OpenNamedReplay(CommandName, Description, Table, Globals, Args, Session, Located))
    {
        return *Exit;
    }
    const FReplayFiles& Files = *Located;
    const std::string Name = Files.StoredName.ToUtf8();
    // The streamer knows nothing of the keep mark, so the refusal comes before it is asked.
    if (!bForce && IsKept(Files))
    {
        return ReportFailure(CommandName, "cannot delete " + EscapeForTerminal(Name) +
                                              ": it is kept ('replay unkeep' lifts the mark, --force "
                                              "deletes it anyway)");
    }

    const TSharedPtr<INetworkReplayStreamer> Streamer = Session.CreateStreamer();
    FDeleteFinishedStreamResult Result;
    std::vector<std::string> ModuleMessages;
    {
        // The capture covers just the delete call, and its messages are copied out before the
        // block ends it.
        FModuleMessageCapture Capture;
        Result = DeleteFinishedStream(*Streamer, Files.StoredName);
        ModuleMessages = Capture.GetMessages();
    }
    if (Result.WasSuccessful())
    {
        PrintResult(Name, "Success", false, Globals.bJson, "Deleted " + EscapeForTerminal(Name) + ".\n");
        return EExitCode::Success;
    }
    // Looked up after the streamer has failed: no final marker means live. A finished replay that
    // could not be deleted therefore never reaches the forced removal, even with --force.
    const bool bLive = !IFileManager::Get().FileExists(*Files.FinalMarker);
    if (bLive && bForce)
    {
        return ForceDeleteLiveReplay(Files, Globals.bJson);
    }
    // In JSON mode a failure yields both the result object and the error report that follows.
    if (Globals.bJson)
    {
        PrintResult(Name, ResultName(Result.Result), false, true, "");
    }
    // The module's last message is the most specific reason; the live state and then the bare
    // result name stand in when it gave none.
    const std::string Reason = !ModuleMessages.empty() ? ModuleMessages.back()
                               : bLive                 ? "it is live"
                                                       : "the streamer answered " + ResultName(Result.Result);
    return ReportFailure(CommandName,
                         "cannot delete " + EscapeForTerminal(Name) + ": " + EscapeForTerminal(Reason));
}

} // namespace ReplayTool
