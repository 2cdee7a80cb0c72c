#pragma once

#include "tools/replay/ExitCode.h"

namespace ReplayTool
{

// Ctrl-C (SIGINT) and SIGTERM ask a recording to stop: the handler only notes the signal, and the
// recording loop, which checks it at every tick, stops streaming cleanly so the replay is finished.
void InstallStopSignalHandlers();
// The signal that asked to stop, or 0.
int GetStopSignal();
// 130 for SIGINT, 143 for SIGTERM: what a shell reports for a program ended by the signal.
EExitCode ExitCodeForStopSignal(int Signal);
// "SIGINT", "SIGTERM".
const char* StopSignalName(int Signal);

} // namespace ReplayTool
