/*
 * Parses the global options, finds the command named by the arguments and runs it with whatever
 * follows its name. RunProgram returns the command's exit code, and main then finishes standard
 * output and may turn a success into a failure.
 */
#include "tools/replay/Command.h"
#include "tools/replay/Options.h"
#include "tools/replay/Output.h"

#include <string>
#include <vector>

using namespace ReplayTool;

// Runs the command the arguments name; CommandName receives its name once it is known.
static EExitCode RunProgram(const std::vector<std::string>& Args, std::string& CommandName)
{
    FGlobalOptions Globals;
    FOptionTable Table;
    AddGlobalOptions(Table, Globals);

    std::vector<std::string> Positionals;
    size_t CommandIndex = 0;
    std::string Error;
    const EParseOutcome Outcome = Table.Parse(Args, 0, true, Positionals, CommandIndex, Error);
    // Set before the outcome is examined, so that even a usage error is reported under the --json
    // or --quiet settings parsed so far.
    SetOutputMode(Globals.bJson, Globals.bQuiet);
    switch (Outcome)
    {
    case EParseOutcome::HelpRequested:
        PrintOut(DescribeProgram());
        return EExitCode::Success;
    case EParseOutcome::UsageError:
        return ReportUsageError("", Error);
    case EParseOutcome::Parsed:
        break;
    }
    // Comes before the check for a missing command, so --version works alone.
    if (Globals.bVersion)
    {
        PrintOut("replay " REPLAY_TOOL_VERSION "\n");
        return EExitCode::Success;
    }
    if (CommandIndex >= Args.size())
    {
        return ReportUsageError("", "missing COMMAND");
    }
    const FCommandEntry* Command = FindCommand(Args[CommandIndex]);
    if (!Command)
    {
        return ReportUsageError("", "unknown command '" + Args[CommandIndex] + "'");
    }
    // Filled in before the command runs, because main needs the name if finishing the output
    // fails.
    CommandName = Command->Name;
    // For the arguments --json info demo1 the command index is 1, and the command receives just
    // demo1.
    const std::vector<std::string> CommandArgs(Args.begin() + static_cast<std::ptrdiff_t>(CommandIndex) + 1,
                                               Args.end());
    return Command->Run(Globals, CommandArgs);
}

int main(int ArgumentCount, char** Arguments)
{
    const std::vector<std::string> Args(Arguments + 1, Arguments + ArgumentCount);
    std::string CommandName;
    const EExitCode Exit = RunProgram(Args, CommandName);
    // A report that did not reach standard output turns success into failure; a failure keeps its code.
    if (!FinishStandardOutput(CommandName) && Exit == EExitCode::Success)
    {
        return static_cast<int>(EExitCode::Failed);
    }
    return static_cast<int>(Exit);
}
