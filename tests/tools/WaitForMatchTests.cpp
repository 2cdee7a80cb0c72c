// A viewer started before its match: play --wait waits for the replay to appear, then plays or follows it
// whole; it gives up at its bound, stops on a signal, and over HTTP looks once a second.
#include "tests/common/NginxServer.h"
#include "tests/tools/ToolTestSupport.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <thread>

namespace ReplayToolTest
{

namespace
{
using namespace std::chrono_literals;

class WaitForMatch : public FReplayToolTest
{
protected:
    // Starts "play NAME --follow --wait=60" (over Prefix's saved-data folder), then, a second later, a
    // recorder of NAME; the follower must read all of it.
    void ExpectWaitedAndFollowed(const std::vector<std::string>& Prefix, const std::string& Name)
    {
        std::vector<std::string> Args = Prefix;
        const std::string OutPath = Temp / (Name + ".bin");
        Args.insert(Args.end(), {"--json", "play", Name, "--follow", "--wait=60", "--out", OutPath});
        FReplayProcess Follower(Args, CaptureDir());
        std::this_thread::sleep_for(1s);
        ASSERT_TRUE(Follower.IsRunning()) << "the follower did not wait";
        std::vector<std::string> RecordArgs = {"--json", "record", Name, "--realtime"};
        RecordArgs.insert(RecordArgs.end(), ShortMatchArgs.begin(), ShortMatchArgs.end());
        const FProcessResult Recorded = Replay(RecordArgs);
        ExpectFollowedWholeRecording(Recorded, Follower.Wait(), Name, OutPath);
    }
};

using RemoteWaitForMatch = TServedSavedDirTest<WaitForMatch>;
} // namespace

TEST_F(WaitForMatch, AFollowerStartedBeforeTheMatchFollowsItWhole)
{
    ExpectWaitedAndFollowed({"--saved-dir", SavedDir()}, "early");
}

TEST_F(WaitForMatch, AWaitEndsAtItsBoundOnASignalOrOnAWrongValue)
{
    struct FCase
    {
        std::vector<std::string> Args;
        int Signal;
        int ExitCode;
        std::string Error;
    };
    const std::vector<FCase> Cases = {
        {{"--wait=1"}, 0, 1, "replay play: late did not appear within 1 s"},
        {{"--wait=1s", "--follow"}, 0, 1, "replay play: late did not appear within 1 s"},
        {{"--wait"}, SIGINT, 130, "replay play: stopped by SIGINT while waiting for late to appear"},
        {{"--wait=2h"}, SIGTERM, 143, "replay play: stopped by SIGTERM while waiting for late to appear"},
        {{"--wait=1m"}, SIGHUP, 129, "replay play: stopped by SIGHUP while waiting for late to appear"},
        {{"--wait=0"}, 0, 2, "invalid value '0' for --wait"},
        {{"--wait=5d"}, 0, 2, "invalid value '5d' for --wait"},
        {{"--wait="}, 0, 2, "invalid value '' for --wait"},
    };
    for (const FCase& Case : Cases)
    {
        std::vector<std::string> Args = {"play", "late"};
        Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
        FReplayProcess Player(WithSavedDir(Args), CaptureDir());
        if (Case.Signal != 0)
        {
            ASSERT_TRUE(Player.WaitUntilCatching(Case.Signal, 30s)) << DescribeArgs(Args) << " did not wait";
            ASSERT_TRUE(Player.Signal(Case.Signal)) << DescribeArgs(Args) << " did not wait";
        }
        const FProcessResult Result = Player.Wait();
        EXPECT_EQ(Result.ExitCode, Case.ExitCode) << DescribeArgs(Args) << "\n" << Result.Err;
        EXPECT_NE(Result.Err.find(Case.Error), std::string::npos) << DescribeArgs(Args) << "\n" << Result.Err;
    }
}

TEST_F(RemoteWaitForMatch, AFollowerOverHttpStartedBeforeTheMatchFollowsItWhole)
{
    ReplayTest::FNginxServer Server(SavedDir());
    ASSERT_TRUE(Server.IsRunning()) << Server.Error();
    ExpectWaitedAndFollowed({"--saved-dir", Server.FolderUrl()}, "early");
}

TEST_F(RemoteWaitForMatch, AWaitOverHttpLooksOnceASecond)
{
    // A wait of 3 s looks at 0, 1, 2 and 3 s: one request each, for the info file.
    ReplayTest::FNginxServer Server(SavedDir());
    ASSERT_TRUE(Server.IsRunning()) << Server.Error();
    const FProcessResult Result =
        RunReplay({"--saved-dir", Server.FolderUrl(), "play", "late", "--wait=3"}, CaptureDir());
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_NE(Result.Err.find("late did not appear within 3 s"), std::string::npos) << Result.Err;
    size_t Looks = 0;
    const std::vector<ReplayTest::FNginxRequest> Requests = Server.Requests(4);
    for (const ReplayTest::FNginxRequest& Request : Requests)
    {
        const bool bLook = Request.Target.ends_with("/late.replayinfo");
        EXPECT_TRUE(!bLook || (Request.Method == "HEAD" && Request.Status == 404))
            << Request.Method << " " << Request.Target << ": " << Request.Status;
        Looks += bLook ? 1 : 0;
    }
    EXPECT_GE(Looks, 3u);
    EXPECT_LE(Looks, 4u);
    // A wait that ends at its bound asks for nothing else.
    EXPECT_EQ(Requests.size(), Looks);
    std::printf("waiting over HTTP for 3 s: %zu requests, %zu of them looks for the info file\n",
                Requests.size(), Looks);
}

} // namespace ReplayToolTest
