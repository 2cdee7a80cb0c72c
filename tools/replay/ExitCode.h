#pragma once

namespace ReplayTool
{

// The program's exit codes: what a script needs to tell success, a failed operation and a wrong call apart.
enum class EExitCode : int
{
    Success = 0,
    Failed = 1,
    Usage = 2,
    // A recording stopped by Ctrl-C (128 + SIGINT) or by SIGTERM (128 + SIGTERM), its replay finished.
    Interrupted = 130,
    Terminated = 143,
};

} // namespace ReplayTool
