/*
 * The handler stores the number of the stop signal in one process-wide flag, which waiting loops
 * poll through GetStopSignal. A later signal overwrites an earlier one, and nothing here sets the
 * flag back to 0.
 */
#include "tools/replay/StopSignals.h"

#include <csignal>

namespace ReplayTool
{

namespace
{
// A handler may write this type while normal code reads it.
volatile std::sig_atomic_t StopSignal = 0;

extern "C" void NoteStopSignal(int Signal)
{
    StopSignal = Signal;
}
} // namespace

void InstallStopSignalHandlers()
{
    struct sigaction Action = {};
    Action.sa_handler = NoteStopSignal;
    sigemptyset(&Action.sa_mask);
    // Interrupted system calls resume: the loop looks at the flag at its next tick.
    Action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &Action, nullptr);
    sigaction(SIGTERM, &Action, nullptr);
    sigaction(SIGHUP, &Action, nullptr);
}

int GetStopSignal()
{
    return StopSignal;
}

EExitCode ExitCodeForStopSignal(int Signal)
{
    switch (Signal)
    {
    case SIGTERM:
        return EExitCode::Terminated;
    case SIGHUP:
        return EExitCode::HungUp;
    default:
        return EExitCode::Interrupted;
    }
}

const char* StopSignalName(int Signal)
{
    switch (Signal)
    {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "SIGINT";
    }
}

} // namespace ReplayTool
