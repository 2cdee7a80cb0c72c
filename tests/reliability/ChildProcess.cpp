/*
 * Runs a program as a child process, reads its standard output line by line through a pipe and
 * collects its wait status. The constructor forks and keeps the read end, ReadLine buffers what
 * arrives in Pending, and Wait reaps the child once and remembers the status for later calls.
 * ExitedWith and KilledBy decode that status.
 */
#include "tests/reliability/ChildProcess.h"

#include <cerrno>
#include <csignal>
#include <thread>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ReliabilityTest
{
namespace
{

// Runs in the forked child. The copy made by dup2 stays open across execv, while the close-on-exec
// pipe ends do not. If execv fails, _exit ends the child with 127 without running the parent's
// exit handlers.
[[noreturn]] void ExecChild(const std::string& Program, const std::vector<std::string>& Arguments,
                            int OutputFd)
{
    ::dup2(OutputFd, STDOUT_FILENO);
    ::close(OutputFd);
    std::vector<char*> Argv;
    Argv.push_back(const_cast<char*>(Program.c_str()));
    for (const std::string& Argument : Arguments)
    {
        Argv.push_back(const_cast<char*>(Argument.c_str()));
    }
    Argv.push_back(nullptr);
    ::execv(Program.c_str(), Argv.data());
    ::_exit(127);
}

// Clamped at zero because poll takes a negative timeout as waiting forever.
int MillisecondsLeft(std::chrono::steady_clock::time_point Deadline)
{
    const auto Left =
        std::chrono::duration_cast<std::chrono::milliseconds>(Deadline - std::chrono::steady_clock::now());
    return Left.count() < 0 ? 0 : static_cast<int>(Left.count());
}

} // namespace

// The parent closes its write end so that ReadLine can see end of file when the child's side
// closes.
FChildProcess::FChildProcess(const std::string& Program, const std::vector<std::string>& Arguments)
{
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0)
    {
        return;
    }
    Pid = ::fork();
    if (Pid == 0)
    {
        ::close(Pipe[0]);
        ExecChild(Program, Arguments, Pipe[1]);
    }
    ::close(Pipe[1]);
    OutputFd = Pipe[0];
    if (Pid < 0)
    {
        ::close(OutputFd);
        OutputFd = -1;
    }
}

FChildProcess::~FChildProcess()
{
    if (IsRunning())
    {
        // Killed and reaped here so that no child outlives the object as a process or a zombie.
        Kill(SIGKILL);
        Wait(std::chrono::seconds(30));
    }
    if (OutputFd >= 0)
    {
        ::close(OutputFd);
    }
}

bool FChildProcess::ReadLine(std::string& OutLine, std::chrono::milliseconds Timeout)
{
    // One deadline covers the whole call, however many reads a line needs.
    const auto Deadline = std::chrono::steady_clock::now() + Timeout;
    while (true)
    {
        // Buffered text is served first: with "a\nb\nc" pending, two calls return "a" and "b"
        // without polling, and "c" waits for its line break.
        const std::string::size_type Break = Pending.find('\n');
        if (Break != std::string::npos)
        {
            OutLine = Pending.substr(0, Break);
            Pending.erase(0, Break + 1);
            return true;
        }
        if (OutputFd < 0)
        {
            return false;
        }
        pollfd Poll{OutputFd, POLLIN, 0};
        const int Ready = ::poll(&Poll, 1, MillisecondsLeft(Deadline));
        if (Ready < 0 && errno == EINTR)
        {
            continue;
        }
        if (Ready <= 0)
        {
            return false;
        }
        char Buffer[4096];
        const ssize_t Got = ::read(OutputFd, Buffer, sizeof(Buffer));
        if (Got <= 0)
        {
            return false;
        }
        Pending.append(Buffer, static_cast<std::string::size_type>(Got));
    }
}

void FChildProcess::Kill(int Signal)
{
    if (IsRunning())
    {
        ::kill(Pid, Signal);
    }
}

int FChildProcess::Wait(std::chrono::milliseconds Timeout)
{
    // A child can be reaped only once, so later calls answer from the stored status.
    if (Pid <= 0 || bReaped)
    {
        return Status;
    }
    const auto Deadline = std::chrono::steady_clock::now() + Timeout;
    while (true)
    {
        int WaitStatus = 0;
        const pid_t Done = ::waitpid(Pid, &WaitStatus, WNOHANG);
        if (Done == Pid)
        {
            bReaped = true;
            Status = WaitStatus;
            return Status;
        }
        if (Done < 0 && errno != EINTR)
        {
            bReaped = true;
            return Status;
        }
        // Checked after waitpid, so even a zero timeout notices a child that has already ended.
        if (std::chrono::steady_clock::now() >= Deadline)
        {
            ::kill(Pid, SIGKILL);
            ::waitpid(Pid, &WaitStatus, 0);
            bReaped = true;
            // Marks a timeout; ExitedWith and KilledBy both reject negative values.
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

bool ExitedWith(int WaitStatus, int Code)
{
    return WaitStatus >= 0 && WIFEXITED(WaitStatus) && WEXITSTATUS(WaitStatus) == Code;
}

bool KilledBy(int WaitStatus, int Signal)
{
    return WaitStatus >= 0 && WIFSIGNALED(WaitStatus) && WTERMSIG(WaitStatus) == Signal;
}

} // namespace ReliabilityTest
