// A saved-data folder given as a URL is read-only: every command that writes refuses at once.
#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"
#include "tests/tools/ToolTestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace ReplayToolTest
{

namespace
{
// A loopback port that listens and never accepts: a client that connects waits in its backlog, where
// a look at the socket finds it.
class FSilentListener
{
public:
    FSilentListener()
    {
        Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Length = sizeof(Address);
        // The zeroed port lets the kernel pick a free one at bind, and getsockname reads back
        // which. The order matters, as each call needs the one before it. When one fails, Port
        // stays 0, which the test checks, and the destructor still closes an opened socket.
        if (Socket < 0 || bind(Socket, reinterpret_cast<sockaddr*>(&Address), Length) != 0 ||
            listen(Socket, 16) != 0 ||
            getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
        {
            return;
        }
        Port = ntohs(Address.sin_port);
    }
    ~FSilentListener()
    {
        if (Socket >= 0)
        {
            close(Socket);
        }
    }
    // A copy would hold the same descriptor and close it a second time.
    FSilentListener(const FSilentListener&) = delete;
    FSilentListener& operator=(const FSilentListener&) = delete;

    int GetPort() const { return Port; }
    bool WasConnected() const
    {
        pollfd Waiting{Socket, POLLIN, 0};
        // A listening socket is readable when a connection waits to be accepted, and the zero
        // timeout makes this a look without waiting. As nothing is accepted, a connection made by
        // one command is still reported after the next.
        return poll(&Waiting, 1, 0) > 0;
    }

private:
    int Socket = -1;
    int Port = 0;
};

class RemoteWriteRefusal : public FReplayToolTest
{
};

// The first word of each entry is also the command name expected in the message. A missing replay
// name or --dry-run must not change the answer: a bare record and a dry prune are refused like the
// rest.
const std::vector<std::vector<std::string>> WritingCommands = {
    {"record", "match"},
    {"record"},
    {"demo"},
    {"delete", "match"},
    {"delete", "match", "--force"},
    {"keep", "match"},
    {"unkeep", "match"},
    {"import", "match.tar"},
    {"prune", "--keep-last", "1"},
    {"prune", "--keep-last", "1", "--dry-run"},
};
} // namespace

TEST_F(RemoteWriteRefusal, EveryCommandThatWritesRefusesWithTwoBeforeAskingTheServer)
{
    FSilentListener Server;
    ASSERT_GT(Server.GetPort(), 0);
    const std::string Url = "http://127.0.0.1:" + std::to_string(Server.GetPort()) + "/Saved";
    for (const std::vector<std::string>& Command : WritingCommands)
    {
        std::vector<std::string> Args{"--saved-dir", Url};
        Args.insert(Args.end(), Command.begin(), Command.end());
        const FProcessResult Result = RunReplay(Args, CaptureDir());
        EXPECT_EQ(Result.ExitCode, 2) << DescribeArgs(Args) << "\n" << Result.Err;
        // The whole of standard error is compared, so an extra warning or log line fails the test
        // too.
        EXPECT_EQ(Result.Err,
                  "replay " + Command[0] + ": the saved-data folder at " + Url + " is read-only\n")
            << DescribeArgs(Args);
        EXPECT_EQ(Result.Out, "") << DescribeArgs(Args);
        // The command has ended by now, so a connection it made is already in the backlog.
        EXPECT_FALSE(Server.WasConnected()) << DescribeArgs(Args) << " asked the server";
    }
}

TEST_F(RemoteWriteRefusal, TheEnvironmentsUrlIsRefusedTooAndJsonGetsTheErrorObject)
{
    const std::string Url = "http://127.0.0.1:9/Saved";
    // Going through env sets the variable for this one child and leaves the test's own environment
    // alone. As env replaces itself with the program, the exit code is the program's.
    FReplayProcess Process(
        "env", {"REPLAY_SAVED_DIR=" + Url, GetReplayExecutable(), "record", "match", "--json"}, CaptureDir());
    const FProcessResult Result = Process.Wait();
    EXPECT_EQ(Result.ExitCode, 2) << Result.Err;
    EXPECT_EQ(Result.Err, "replay record: the saved-data folder at " + Url + " is read-only\n");
    // With --json the error goes to standard output as an object, while standard error keeps the
    // plain line. The object's message has no newline at its end.
    const TSharedPtr<FJsonObject> Error = ParseJsonObject(Result.Out);
    ASSERT_TRUE(Error);
    EXPECT_EQ(StringMember(*Error, "error"),
              "replay record: the saved-data folder at " + Url + " is read-only");
    EXPECT_EQ(NumberMember(*Error, "code"), 2);
    // The refused recording must not fall back to a local folder either.
    EXPECT_FALSE(ReplayTest::PathExists(SavedDir()));
}

// This is the reverse of the HTTP tests: it runs only where HTTP support is absent. The commands
// here only read, so it is the missing support that turns them away, with 2 as for a refused
// write.
TEST_F(RemoteWriteRefusal, AUrlInABuildWithoutHttpSupportIsAUsageError)
{
    if (IsHttpFileManagerAvailable())
    {
        GTEST_SKIP() << "this build reads URLs over HTTP (it has libcurl)";
    }
    const std::string Url = "http://127.0.0.1:9/Saved";
    for (const char* Command : {"list", "info", "play", "goto", "verify"})
    {
        std::vector<std::string> Args{"--saved-dir", Url, Command};
        // Each command gets the arguments it needs, for example goto match --time 0, so that the
        // URL is the only thing left to complain about.
        if (std::string(Command) != "list")
        {
            Args.push_back("match");
        }
        if (std::string(Command) == "goto")
        {
            Args.insert(Args.end(), {"--time", "0"});
        }
        const FProcessResult Result = RunReplay(Args, CaptureDir());
        EXPECT_EQ(Result.ExitCode, 2) << DescribeArgs(Args);
        EXPECT_EQ(Result.Err,
                  "replay " + std::string(Command) + ": cannot read the saved-data folder at " + Url +
                      ": this build of replay has no HTTP support (it was built without libcurl)\n")
            << DescribeArgs(Args);
    }
}

} // namespace ReplayToolTest
