/*
 * Runs a program as a child process with its standard output and error sent to files, and hands
 * back its exit code and both texts. The constructors build the command line and pass it to Spawn.
 * IsRunning and Wait reap the child and set bEnded, which keeps Signal and the destructor from
 * using a process id that is no longer the child's. While the child runs, a test can wait for a
 * text or for a signal handler to appear, send a signal, and then collect the result with Wait.
 */
#include "tests/tools/ReplayProcess.h"

#include "tests/common/TestSupport.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <pty.h>
#include <spawn.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace ReplayToolTest
{

namespace
{
// Numbers the capture files, so that several children sharing one folder write to process0.out,
// process1.out and so on. It is atomic so that threads cannot draw the same number.
std::atomic<int> NextCaptureNumber{0};

// The program under test: the built one, or another build named by REPLAY_TEST_EXECUTABLE (to see
// which of these tests an older build fails).
std::string ReplayExecutable()
{
    const char* Override = std::getenv("REPLAY_TEST_EXECUTABLE");
    // A variable that is set but empty counts as not set.
    return Override && *Override ? Override : REPLAY_EXECUTABLE;
}
} // namespace

FReplayProcess::FReplayProcess(const std::vector<std::string>& Args, const std::string& CaptureDir)
{
    std::vector<std::string> Command{ReplayExecutable()};
    Command.insert(Command.end(), Args.begin(), Args.end());
    Spawn(Command, CaptureDir);
}

FReplayProcess::FReplayProcess(const std::string& Program, const std::vector<std::string>& Args,
                               const std::string& CaptureDir)
{
    std::vector<std::string> Command{Program};
    Command.insert(Command.end(), Args.begin(), Args.end());
    Spawn(Command, CaptureDir);
}

// Input becomes the child's standard input. The descriptor still belongs to the caller, who has to
// close it.
FReplayProcess::FReplayProcess(const std::vector<std::string>& Args, const std::string& CaptureDir, int Input)
{
    std::vector<std::string> Command{ReplayExecutable()};
    Command.insert(Command.end(), Args.begin(), Args.end());
    Spawn(Command, CaptureDir, Input);
}

void FReplayProcess::Spawn(std::vector<std::string> Command, const std::string& CaptureDir, int Input)
{
    const std::string Prefix = CaptureDir + "/process" + std::to_string(NextCaptureNumber++);
    OutPath = Prefix + ".out";
    ErrPath = Prefix + ".err";

    std::vector<char*> Argv;
    for (std::string& Argument : Command)
    {
        // posix_spawnp wants pointers to writable characters, which is why Command is taken by
        // value. It must not change from here on, or the pointers would dangle.
        Argv.push_back(Argument.data());
    }
    Argv.push_back(nullptr);

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    if (Input >= 0)
    {
        posix_spawn_file_actions_adddup2(&Actions, Input, STDIN_FILENO);
    }
    else
    {
        // A program that reads its input then meets the end of it at once and does not take what
        // is meant for the test runner.
        posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    }
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, OutPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    posix_spawn_file_actions_addopen(&Actions, STDERR_FILENO, ErrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0644);
    if (posix_spawnp(&Pid, Command[0].c_str(), &Actions, nullptr, Argv.data(), environ) != 0)
    {
        // A child that never started counts as ended, so nobody waits for it. It also keeps Signal
        // from calling kill with -1, which would address every process the user may signal.
        Pid = -1;
        bEnded = true;
    }
    posix_spawn_file_actions_destroy(&Actions);
}

FReplayProcess::~FReplayProcess()
{
    if (!bEnded)
    {
        kill(Pid, SIGKILL);
        Wait();
    }
}

bool FReplayProcess::IsRunning()
{
    if (bEnded)
    {
        return false;
    }
    // With WNOHANG, waitpid returns 0 while the child runs and its id once it has ended. The end
    // is reported only once, so Status is kept for Wait.
    bEnded = waitpid(Pid, &Status, WNOHANG) == Pid;
    return !bEnded;
}

FProcessResult FReplayProcess::Wait()
{
    while (!bEnded)
    {
        const pid_t Ended = waitpid(Pid, &Status, 0);
        // An interrupted wait is tried again, while any other error ends the loop, which would
        // otherwise never finish.
        bEnded = Ended == Pid || (Ended < 0 && errno != EINTR);
    }
    FProcessResult Result;
    // A child that was killed by a signal or never started has no exit code and gets -1.
    Result.ExitCode = Pid > 0 && WIFEXITED(Status) ? WEXITSTATUS(Status) : -1;
    Result.Out = ReplayTest::ReadFileBytes(OutPath);
    Result.Err = ReplayTest::ReadFileBytes(ErrPath);
    return Result;
}

FProcessResult RunReplay(const std::vector<std::string>& Args, const std::string& CaptureDir)
{
    FReplayProcess Process(Args, CaptureDir);
    return Process.Wait();
}

FProcessResult RunReplayOnTerminal(const std::vector<std::string>& Args, const std::string& Typed,
                                   const std::string& CaptureDir)
{
    int Master = -1;
    int Terminal = -1;
    if (openpty(&Master, &Terminal, nullptr, nullptr, nullptr) != 0)
    {
        return FProcessResult();
    }
    // Only the program's standard input stays open in it.
    fcntl(Master, F_SETFD, FD_CLOEXEC);
    fcntl(Terminal, F_SETFD, FD_CLOEXEC);
    // The terminal holds the typed line until the program reads it.
    const bool bTyped = write(Master, Typed.data(), Typed.size()) == static_cast<ssize_t>(Typed.size());
    FProcessResult Result;
    if (bTyped)
    {
        // The copy that dup2 makes in the child does not carry the close-on-exec flag, so standard
        // input survives there while both original descriptors are closed.
        FReplayProcess Process(Args, CaptureDir, Terminal);
        close(Terminal);
        // Marks the descriptor as closed, so that the check below closes it only when no process
        // was started.
        Terminal = -1;
        Result = Process.Wait();
    }
    if (Terminal >= 0)
    {
        close(Terminal);
    }
    // The master side stays open until the program has ended, because closing it hangs up the
    // terminal.
    close(Master);
    return Result;
}

std::string GetReplayExecutable()
{
    return ReplayExecutable();
}

bool FReplayProcess::Signal(int SignalNumber)
{
    // After the child has been reaped its id may belong to another process, so nothing is sent.
    return !bEnded && kill(Pid, SignalNumber) == 0;
}

// The kernel lists the signals a process has handlers for in /proc/PID/status, "SigCgt:" as a hex mask.
static bool IsCatching(pid_t Pid, int SignalNumber)
{
    std::ifstream Status("/proc/" + std::to_string(Pid) + "/status");
    std::string Line;
    while (std::getline(Status, Line))
    {
        if (Line.rfind("SigCgt:", 0) == 0)
        {
            const uint64_t Mask = std::stoull(Line.substr(7), nullptr, 16);
            // Signal 1 is bit 0. In a mask of 4002, bits 1 and 14 are set, so signals 2 and 15
            // have handlers.
            return (Mask >> (SignalNumber - 1)) & 1;
        }
    }
    return false;
}

bool FReplayProcess::WaitForOutput(const std::string& Text, std::chrono::milliseconds Bound)
{
    const auto Deadline = std::chrono::steady_clock::now() + Bound;
    // The text is looked for before the child's state, so output of a child that has already ended
    // is still found.
    while (ReplayTest::ReadFileBytes(OutPath).find(Text) == std::string::npos)
    {
        if (!IsRunning() || std::chrono::steady_clock::now() > Deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

// A signal such as SIGTERM that arrives before its handler is installed ends the process by
// default, so a test of the handler waits here first.
bool FReplayProcess::WaitUntilCatching(int SignalNumber, std::chrono::milliseconds Bound)
{
    const auto Deadline = std::chrono::steady_clock::now() + Bound;
    while (!IsCatching(Pid, SignalNumber))
    {
        if (!IsRunning() || std::chrono::steady_clock::now() > Deadline)
        {
            return false;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return true;
}

std::string DescribeArgs(const std::vector<std::string>& Args)
{
    std::string Text = "replay";
    for (const std::string& Argument : Args)
    {
        Text += " '" + Argument + "'";
    }
    return Text;
}

} // namespace ReplayToolTest
