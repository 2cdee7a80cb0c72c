#pragma once

// The commands: their exit codes, their table, and the steps every command shares (arguments,
// help, error reports, the host session and the replay named on the command line).

#include "host/Core/Strings/String.h"
#include "tools/replay/Host.h"
#include "tools/replay/Options.h"
#include "tools/replay/ReplayStore.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ReplayTool
{

// The program's exit codes: what a script needs to tell success, a failed operation and a wrong call apart.
enum class EExitCode : int
{
    Success = 0,
    Failed = 1,
    Usage = 2,
    // A recording stopped by a closed terminal (128 + SIGHUP), Ctrl-C (128 + SIGINT) or SIGTERM
    // (128 + SIGTERM), its replay finished.
    HungUp = 129,
    Interrupted = 130,
    Terminated = 143,
};

using FCommandFunction = EExitCode (*)(FGlobalOptions& Globals, const std::vector<std::string>& Args);

// Whether a command may change the saved-data folder. One that writes is refused on a folder read
// over HTTP, which is read-only.
enum class ESavedDataAccess
{
    Reads,
    Writes,
};

// One sub-command: its name, what follows it, a line for the program's help, its entry, and whether
// it writes.
struct FCommandEntry
{
    const char* Name;
    const char* Synopsis;
    const char* Summary;
    FCommandFunction Run;
    ESavedDataAccess Access;
};

// Every command, in the order the program's help lists them.
const std::vector<FCommandEntry>& GetCommands();
const FCommandEntry* FindCommand(const std::string& Name);

EExitCode RunRecordCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args);
EExitCode RunListCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args);
EExitCode RunInfoCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args);
EExitCode RunPlayCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args);
EExitCode RunGotoCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args);
EExitCode RunVerifyCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args);
EExitCode RunDeleteCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args);
EExitCode RunKeepCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args);
EExitCode RunUnkeepCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args);
EExitCode RunPruneCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args);
EExitCode RunWatchCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args);
EExitCode RunExportCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args);
EExitCode RunImportCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args);
EExitCode RunDemoCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args);

// What a command takes: its options (the reporting options are added for it) and how many
// positional arguments, with a text that explains them.
struct FCommandArguments
{
    const char* CommandName;
    // The paragraph under the usage line of the command's help.
    const char* Description;
    size_t MinPositionals = 0;
    size_t MaxPositionals = 0;
    const char* PositionalsText = "";
};

// Parses a command's arguments into Table's variables and Positionals. Answers an exit code when
// the command ends here: 0 after printing the help, 2 after a usage error (reported on stderr).
std::optional<EExitCode> ParseCommandArguments(const FCommandArguments& Command, FOptionTable& Table,
                                               FGlobalOptions& Globals, const std::vector<std::string>& Args,
                                               std::vector<std::string>& Positionals);

// Reports a usage error of the command and answers the usage exit code.
EExitCode ReportUsageError(const std::string& Command, const std::string& Message);
// Reports a failure of the command and answers the failure exit code.
EExitCode ReportFailure(const std::string& Command, const std::string& Message);
// Reports that Name, shown escaped for the terminal, is not a replay name; answers the failure exit code.
EExitCode ReportNotAReplayName(const std::string& Command, const std::string& Name);

// Opens the host session for the command; answers an exit code after reporting why it did not open.
// A command that writes is refused on a read-only saved-data folder (a URL) before anything happens.
std::optional<EExitCode> OpenHostSession(FHostSession& Session, const FGlobalOptions& Globals,
                                         const std::string& Command);

// ParseCommandArguments, then OpenHostSession. Answers an exit code when the command ends here.
std::optional<EExitCode> StartCommand(const FCommandArguments& Command, FOptionTable& Table,
                                      FGlobalOptions& Globals, const std::vector<std::string>& Args,
                                      std::vector<std::string>& Positionals, FHostSession& Session);

// The longest stored name whose files all fit the file system's 255-byte file names: the longest
// file name of a replay adds ".replayinfo.tmp" to it.
inline constexpr size_t MaxStoredNameBytes = 240;

// The files of the replay named on the command line, in its stored form, whether it exists or not.
// Reports a name that is no folder of its own or too long, and answers nothing.
std::optional<FReplayFiles> NameReplay(const std::string& Command, const FHostSession& Session,
                                       const std::string& NameArgument);

// The files of the existing replay named on the command line, in its stored form. Reports the
// failure (no such replay, a name that is no folder of its own or too long) and answers nothing.
std::optional<FReplayFiles> LocateReplay(const std::string& Command, const FHostSession& Session,
                                         const std::string& NameArgument);

// A command's own check of its parsed options: the usage error, or empty when they fit together.
using FOptionsCheck = std::function<std::string()>;

// A command's wait for the replay it names to appear: the exit code, after reporting why, when the
// command ends without it.
using FReplayAwait = std::function<std::optional<EExitCode>(const FReplayFiles&)>;

// The opening of a command on one existing replay, named by its only argument: parses the arguments
// into Table's variables, applies CheckOptions, opens the host session, waits with Await when given,
// and finds the replay's files into Files. Answers an exit code, after reporting why, when the command
// ends here.
std::optional<EExitCode> OpenNamedReplay(const char* CommandName, const char* Description,
                                         FOptionTable& Table, FGlobalOptions& Globals,
                                         const std::vector<std::string>& Args, FHostSession& Session,
                                         std::optional<FReplayFiles>& Files,
                                         const FOptionsCheck& CheckOptions = nullptr,
                                         const FReplayAwait& Await = nullptr);

// The text of a help screen for the whole program.
std::string DescribeProgram();

} // namespace ReplayTool
