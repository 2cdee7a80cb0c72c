#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ReplayToolTest
{

struct FProcessResult
{
    int ExitCode = -1;
    std::string Out;
    std::string Err;
};

// The built replay program, started with Args; its standard output and error are collected in
// files under CaptureDir.
class FReplayProcess
{
public:
    FReplayProcess(const std::vector<std::string>& Args, const std::string& CaptureDir);
    // Another program (found on PATH when Program has no "/"), for runs the tool needs a setting for.
    FReplayProcess(const std::string& Program, const std::vector<std::string>& Args,
                   const std::string& CaptureDir);
    // The replay program with its standard input read from the open descriptor Input (a terminal).
    FReplayProcess(const std::vector<std::string>& Args, const std::string& CaptureDir, int Input);
    ~FReplayProcess();
    FReplayProcess(const FReplayProcess&) = delete;
    FReplayProcess& operator=(const FReplayProcess&) = delete;

    // Waits for the program to end. The exit code is -1 when it did not exit normally.
    FProcessResult Wait();
    // True while the program has not ended.
    bool IsRunning();
    // Sends the signal to the running program; false when it has ended.
    bool Signal(int SignalNumber);
    // Waits until the program's standard output holds Text; false when it ends or Bound passes first.
    bool WaitForOutput(const std::string& Text, std::chrono::milliseconds Bound);
    // Waits until the program has a handler for the signal; false when it ends or Bound passes first.
    bool WaitUntilCatching(int SignalNumber, std::chrono::milliseconds Bound);

private:
    // Standard input is Input, or /dev/null when it is -1.
    void Spawn(std::vector<std::string> Command, const std::string& CaptureDir, int Input = -1);

    pid_t Pid = -1;
    std::string OutPath;
    std::string ErrPath;
    bool bEnded = false;
    int Status = 0;
};

// Runs the program to its end.
FProcessResult RunReplay(const std::vector<std::string>& Args, const std::string& CaptureDir);

// Runs the program to its end with a pseudo-terminal as its standard input, on which Typed was typed
// beforehand (a "\x04" in it ends the input, as Ctrl-D does). Its output is collected as RunReplay's.
FProcessResult RunReplayOnTerminal(const std::vector<std::string>& Args, const std::string& Typed,
                                   const std::string& CaptureDir);

// The path of the program under test.
std::string GetReplayExecutable();

// The whole command line, for failure messages.
std::string DescribeArgs(const std::vector<std::string>& Args);

} // namespace ReplayToolTest
