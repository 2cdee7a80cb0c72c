#pragma once

namespace ReplayTool
{

// The program's exit codes: what a script needs to tell success, a failed operation and a wrong call apart.
enum class EExitCode : int
{
    Success = 0,
    Failed = 1,
    Usage = 2,
};

} // namespace ReplayTool
