#pragma once

#include <chrono>
#include <string>
#include <sys/types.h>
#include <vector>

namespace ReliabilityTest
{

// A program started with fork and exec, its standard output read through a pipe. The process is killed
// and reaped on destruction if it is still running.
class FChildProcess
{
public:
    // Starts Program with Arguments (the program path is argument 0). Check IsRunning for success.
    FChildProcess(const std::string& Program, const std::vector<std::string>& Arguments);
    ~FChildProcess();
    FChildProcess(const FChildProcess&) = delete;
    FChildProcess& operator=(const FChildProcess&) = delete;

    bool IsRunning() const { return Pid > 0 && !bReaped; }
    // The next line of standard output without its line break; false at the end of the output or after
    // Timeout.
    bool ReadLine(std::string& OutLine, std::chrono::milliseconds Timeout);
    void Kill(int Signal);
    // Waits for the process to end and answers its wait status; -1 after Timeout (the process is then
    // killed).
    int Wait(std::chrono::milliseconds Timeout);

private:
    pid_t Pid = -1;
    int OutputFd = -1;
    bool bReaped = false;
    int Status = -1;
    std::string Pending;
};

// Whether a wait status says the process exited with Code.
bool ExitedWith(int WaitStatus, int Code);
// Whether a wait status says the process was killed by Signal.
bool KilledBy(int WaitStatus, int Signal);

} // namespace ReliabilityTest
