// A hostile web server in front of the saved-data folder: one that asks for the credentials in its URL,
// trickles its answers, or fills its headers with escape codes. Every command ends within its bounds
// and prints neither the credentials nor the server's raw text.
#include "tests/common/FaultyHttpServer.h"
#include "tests/common/NginxServer.h"
#include "tests/tools/ToolTestSupport.h"

#include <chrono>
#include <csignal>
#include <memory>
#include <thread>

namespace ReplayToolTest
{
namespace
{

using ReplayTest::EHttpFault;

// The fixture records one replay, cup, and puts a fault-injecting server in front of its folder. A
// test chooses the fault and runs the program through RunWithin, so a run that hangs ends as a
// failed test and not as a stuck suite.
class RemoteHostileServer : public FReplayToolTest
{
protected:
    // Both GTEST_SKIP and a failed ASSERT_TRUE return from SetUp, and GoogleTest then leaves the
    // test body out. That is why the bodies use Server without checking it for null.
    void SetUp() override
    {
        const std::string Missing = ReplayTest::MissingHttpFileManager();
        if (!Missing.empty())
        {
            GTEST_SKIP() << Missing;
        }
        ASSERT_TRUE(RecordShortMatch("cup"));
        Server = std::make_unique<ReplayTest::FFaultyHttpServer>(SavedDir());
    }

    // Runs the program on the server's folder at Url; a run still going after Seconds is killed and fails
    // the test.
    FProcessResult RunWithin(const std::string& Url, const std::vector<std::string>& Args, int Seconds) const
    {
        // The folder option goes before Args, so a case may start with a global option such as
        // --json as well as with a command.
        std::vector<std::string> Full{"--saved-dir", Url};
        Full.insert(Full.end(), Args.begin(), Args.end());
        FReplayProcess Process(Full, CaptureDir());
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(Seconds);
        // IsRunning also reaps a child that has ended, and Signal below relies on that. The steady
        // clock keeps the limit right when the wall clock is changed.
        while (Process.IsRunning() && std::chrono::steady_clock::now() < Deadline)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        // Signal sends nothing and returns false once IsRunning has seen the end, so only a run
        // that reached the deadline gets here. ADD_FAILURE does not return: Wait still collects
        // the killed child, whose exit code reads as -1, and its output.
        if (Process.Signal(SIGKILL))
        {
            ADD_FAILURE() << DescribeArgs(Full) << " still ran after " << Seconds << " s";
        }
        return Process.Wait();
    }

    // Text with "<Folder>" standing for the served folder's URL, which holds no credentials.
    std::string WithFolder(std::string Text) const
    {
        const std::string Placeholder = "<Folder>";
        // Each pass searches from the start again, so the loop ends only because the folder's URL
        // does not itself contain the placeholder. Text without one, such as "cup", comes back
        // unchanged.
        for (size_t At = Text.find(Placeholder); At != std::string::npos; At = Text.find(Placeholder))
        {
            Text.replace(At, Placeholder.size(), Server->FolderUrl());
        }
        return Text;
    }

    std::unique_ptr<ReplayTest::FFaultyHttpServer> Server;
};

TEST_F(RemoteHostileServer, CredentialsInTheUrlAreSentAndNeverPrinted)
{
    Server->RequireCredentials("viewer", "s3cret");
    const std::string Url =
        "http://viewer:s3cret@" + Server->FolderUrl().substr(std::string("http://").size());
    // A failing request, so that a log line names a file's URL.
    Server->SetFault(EHttpFault::ServerError, "cup.header");
    struct FCase
    {
        std::vector<std::string> Args;
        int ExitCode;
        // What standard output and standard error show between them.
        const char* Shown;
    };
    // The cases cover listing, a missing replay (1), a refused write (2) and a failed download
    // (1), in plain and JSON form. Their messages spell the folder's URL without user or password,
    // so a URL printed with them would not match either.
    const FCase Cases[] = {
        {{"list"}, 0, "cup"},
        {{"--json", "list"}, 0, "\"name\": \"cup\""},
        {{"info", "nope"}, 1, "replay info: no replay named nope in <Folder>/Demos/\n"},
        {{"--json", "info", "nope"},
         1,
         "\"error\": \"replay info: no replay named nope in <Folder>/Demos/\""},
        {{"delete", "cup"}, 2, "replay delete: the saved-data folder at <Folder> is read-only\n"},
        {{"--json", "keep", "cup"},
         2,
         "\"error\": \"replay keep: the saved-data folder at <Folder> is read-only\""},
        {{"-vv", "play", "cup"}, 1, "LogHttp: Warning: GET <Folder>/Demos/cup/cup.header: HTTP status 500"},
        {{"--json", "-v", "play", "cup"}, 1, "GET <Folder>/Demos/cup/cup.header: HTTP status 500"},
    };
    for (const FCase& Case : Cases)
    {
        const FProcessResult Run = RunWithin(Url, Case.Args, 60);
        const std::string Printed = Run.Out + Run.Err;
        EXPECT_EQ(Run.ExitCode, Case.ExitCode) << DescribeArgs(Case.Args) << "\n" << Printed;
        EXPECT_NE(Printed.find(WithFolder(Case.Shown)), std::string::npos) << DescribeArgs(Case.Args) << "\n"
                                                                           << Printed;
        // User and password are looked for separately and in both streams, so a message that hides
        // just one of them still fails.
        EXPECT_EQ(Printed.find("s3cret"), std::string::npos) << DescribeArgs(Case.Args) << "\n" << Printed;
        EXPECT_EQ(Printed.find("viewer"), std::string::npos) << DescribeArgs(Case.Args) << "\n" << Printed;
    }
}

// Two limits are tested apart. With --low-speed-time 1 alone, 2 bytes a second is below the 1024
// named in the log line, so the speed rule ends the request after 1 s. With --low-speed-limit 1
// the same 2 bytes a second is fast enough, and only --request-timeout 2 can end it.
TEST_F(RemoteHostileServer, ATricklingServerIsGivenUpWithinTheBoundsNamingTheUrlAndTheReason)
{
    // At 2 bytes a second the listing takes about 40 s and the stream's first window hours.
    struct FCase
    {
        std::vector<std::string> Args;
        const char* TrickledFile;
        const char* Logged;
    };
    const FCase Cases[] = {
        {{"--low-speed-time", "1", "list"},
         "Demos/",
         "LogHttp: Warning: GET <Folder>/Demos/: HTTP status 200, slower than 1024 bytes/s for 1 s\n"},
        {{"--request-timeout", "2", "--low-speed-limit", "1", "--json", "list"},
         "Demos/",
         "LogHttp: Warning: GET <Folder>/Demos/: HTTP status 200, not complete after 2 s, the longest a "
         "request may take\n"},
        {{"--low-speed-time", "1", "play", "cup"},
         "cup.demo",
         "LogHttp: Warning: GET <Folder>/Demos/cup/cup.demo: HTTP status 206, slower than 1024 bytes/s for "
         "1 s\n"},
        {{"--request-timeout", "2", "--low-speed-limit", "1", "--json", "play", "cup"},
         "cup.demo",
         "LogHttp: Warning: GET <Folder>/Demos/cup/cup.demo: HTTP status 206, not complete after 2 s, the "
         "longest a request may take\n"},
    };
    for (const FCase& Case : Cases)
    {
        Server->SetFault(EHttpFault::Trickle, Case.TrickledFile);
        // The 20 s bound is half of what the whole listing would take, so a program that waited
        // for all of it would be killed and fail.
        const FProcessResult Run = RunWithin(Server->FolderUrl(), Case.Args, 20);
        // The fault is cleared under the name it was set for, so that it does not reach into a
        // later case that trickles another file.
        Server->SetFault(EHttpFault::None, Case.TrickledFile);
        EXPECT_NE(Run.Err.find(WithFolder(Case.Logged)), std::string::npos) << DescribeArgs(Case.Args) << "\n"
                                                                            << Run.Out << Run.Err;
    }
}

TEST_F(RemoteHostileServer, TheServersHeaderTextIsEscapedBeforeItIsPrinted)
{
    Server->SetFault(EHttpFault::EscapeCodesInHeader, "cup.replayinfo");
    for (const std::vector<std::string>& Args :
         std::vector<std::vector<std::string>>{{"info", "cup"}, {"--json", "-vv", "list"}})
    {
        const FProcessResult Run = RunWithin(Server->FolderUrl(), Args, 60);
        const std::string Printed = Run.Out + Run.Err;
        EXPECT_NE(
            Run.Err.find(WithFolder("GET <Folder>/Demos/cup/cup.replayinfo: HTTP status 206, "
                                    "Content-Range \"bytes 0-9/10\\e[2J\\e]0;owned\\x07\\u009b31m\\xff\"")),
            std::string::npos)
            << DescribeArgs(Args) << "\n"
            << Printed;
        // These are the same four characters in raw form, c2 9b being U+009B in UTF-8. None may
        // reach either stream, where a terminal could act on them.
        for (const char* Raw : {"\x1b", "\x07", "\xc2\x9b", "\xff"})
        {
            EXPECT_EQ(Printed.find(Raw), std::string::npos) << DescribeArgs(Args) << "\n" << Printed;
        }
    }
}

} // namespace
} // namespace ReplayToolTest
