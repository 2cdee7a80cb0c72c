#pragma once

#include "tools/replay/ExitCode.h"
#include "tools/replay/GlobalOptions.h"

#include <string>
#include <vector>

namespace ReplayTool
{

using FCommandFunction = EExitCode (*)(FGlobalOptions& Globals, const std::vector<std::string>& Args);

// One sub-command: its name, what follows it, a line for the program's help, and its entry.
struct FCommandEntry
{
    const char* Name;
    const char* Synopsis;
    const char* Summary;
    FCommandFunction Run;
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
EExitCode RunPruneCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args);
EExitCode RunDemoCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args);

} // namespace ReplayTool
