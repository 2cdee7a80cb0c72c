#pragma once

// The signals that ask a recording or a playback to stop, and what the program reports for them.

#include "tools/replay/Command.h"

namespace ReplayTool
{

// Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed terminal) ask a recording to stop: the handler only
// notes the signal, and the recording loop, which checks it at every tick, stops streaming cleanly so
// the replay is finished.
void InstallStopSignalHandlers();
// The signal that asked to stop, or 0.
int GetStopSignal();
// 128 + the signal (130, 143, 129): what a shell reports for a program ended by the signal.
EExitCode ExitCodeForStopSignal(int Signal);
// "SIGINT", "SIGTERM", "SIGHUP".
const char* StopSignalName(int Signal);

} // namespace ReplayTool
