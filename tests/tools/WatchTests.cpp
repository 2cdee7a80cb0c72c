// replay watch: one line (or JSON object) for each replay that appears, goes live, finishes or is deleted;
// ended by a signal with the signal's exit code; over HTTP at most one listing a second.
#include "tests/common/NginxServer.h"
#include "tests/tools/ToolTestSupport.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <sstream>
#include <thread>

namespace ReplayToolTest
{

namespace
{
using namespace std::chrono_literals;

// Keeps replay watch running in the background while other calls record and delete replays, then
// ends it with a signal and examines everything it printed. Before acting, the local tests wait
// until the watcher catches the signal and has listed the folder, which fixes the order of the
// events. The remote test serves the same kind of folder over HTTP and counts the requests the
// server saw.
class Watch : public FReplayToolTest
{
protected:
    // "event name state" for each JSON line the watcher printed.
    static std::vector<std::string> Events(const std::string& Out)
    {
        std::vector<std::string> Seen;
        std::istringstream Lines(Out);
        for (std::string Line; std::getline(Lines, Line);)
        {
            const TSharedPtr<FJsonObject> Event = ParseJsonObject(Line);
            // A line that doesn't parse is a failure but is then skipped, so the remaining events
            // still show. It can't be an ASSERT, which needs a function returning void.
            EXPECT_TRUE(Event) << Line;
            if (Event)
            {
                Seen.push_back(StringMember(*Event, "event") + " " + StringMember(*Event, "name") + " " +
                               StringMember(*Event, "state"));
            }
        }
        return Seen;
    }
};

using RemoteWatch = TServedSavedDirTest<Watch>;
} // namespace

TEST_F(Watch, AMatchIsSeenToAppearGoLiveFinishAndGo)
{
    // Recorded before the watcher starts, so it must be reported as appearing already finished,
    // with no separate finished event.
    ASSERT_TRUE(RecordShortMatch("old"));
    FReplayProcess Watcher(WithSavedDir({"--json", "watch"}), CaptureDir());
    // A signal sent before the watcher catches it would end the process by default action, without
    // the orderly exit tested here.
    ASSERT_TRUE(Watcher.WaitUntilCatching(SIGINT, 30s));
    ASSERT_TRUE(Watcher.WaitForOutput("old", 30s)) << "the watcher did not list the folder";
    // Recording in real time keeps the replay unfinished long enough to be seen in that state.
    // Otherwise the watcher might find it only when finished.
    std::vector<std::string> RecordArgs = {"record", "cup", "--realtime"};
    RecordArgs.insert(RecordArgs.end(), ShortMatchArgs.begin(), ShortMatchArgs.end());
    ASSERT_EQ(Replay(RecordArgs).ExitCode, 0);
    // Gives the watcher time to notice the finish before the deletion removes the evidence. The
    // pause after the deletion does the same before the signal.
    std::this_thread::sleep_for(1s);
    ASSERT_EQ(Replay({"delete", "cup"}).ExitCode, 0);
    std::this_thread::sleep_for(1s);
    ASSERT_TRUE(Watcher.Signal(SIGINT));
    const FProcessResult Result = Watcher.Wait();
    EXPECT_EQ(Result.ExitCode, 130) << Result.Err;
    // The comparison covers order and number as well, so a repeated event fails. A deleted replay
    // is reported with its last state.
    const std::vector<std::string> Expected = {"appeared old finished", "appeared cup recording",
                                               "finished cup finished", "deleted cup finished"};
    EXPECT_EQ(Events(Result.Out), Expected) << Result.Out;
}

TEST_F(Watch, ASignalEndsAWatchWithItsExitCodeAndPeopleGetLines)
{
    ASSERT_TRUE(RecordShortMatch("old"));
    // The exit code is 128 plus the signal number: SIGINT is 2 and gives 130, SIGTERM is 15 and
    // gives 143, SIGHUP is 1 and gives 129.
    const std::vector<std::pair<int, int>> Signals = {{SIGINT, 130}, {SIGTERM, 143}, {SIGHUP, 129}};
    for (const auto& [Signal, ExitCode] : Signals)
    {
        FReplayProcess Watcher(WithSavedDir({"watch"}), CaptureDir());
        ASSERT_TRUE(Watcher.WaitUntilCatching(Signal, 30s));
        ASSERT_TRUE(Watcher.WaitForOutput("old appeared", 30s)) << "the watcher did not list the folder";
        ASSERT_TRUE(Watcher.Signal(Signal));
        const FProcessResult Result = Watcher.Wait();
        EXPECT_EQ(Result.ExitCode, ExitCode) << Signal;
        EXPECT_NE(Result.Out.find("Z  old appeared (finished)\n"), std::string::npos) << Result.Out;
    }
}

TEST_F(RemoteWatch, AWatchOverHttpListsAtMostOnceASecond)
{
    ASSERT_TRUE(RecordShortMatch("old"));
    ReplayTest::FNginxServer Server(SavedDir());
    ASSERT_TRUE(Server.IsRunning()) << Server.Error();
    FReplayProcess Watcher({"--saved-dir", Server.FolderUrl(), "--json", "watch"}, CaptureDir());
    // A fixed time, and not a wait for output, because the number of listings is judged against
    // it.
    std::this_thread::sleep_for(3500ms);
    ASSERT_TRUE(Watcher.Signal(SIGINT));
    const FProcessResult Result = Watcher.Wait();
    EXPECT_EQ(Result.ExitCode, 130) << Result.Err;
    EXPECT_EQ(Events(Result.Out), std::vector<std::string>{"appeared old finished"});
    // Read after the watcher has ended, so no further request from it can arrive.
    const std::vector<ReplayTest::FNginxRequest> Requests = Server.Requests();
    size_t Listings = 0;
    for (const ReplayTest::FNginxRequest& Request : Requests)
    {
        Listings += Request.Target.ends_with("/Demos/") ? 1 : 0;
    }
    // 3.5 s: listings at 0, 1, 2 and 3 s.
    EXPECT_GE(Listings, 2u);
    // The upper bound holds the rate: a fifth listing would be too many for 3.5 s. The lower bound
    // of 2 leaves room for a slow start.
    EXPECT_LE(Listings, 4u);
    std::printf("watch over HTTP, one finished replay: %zu listings and %zu requests in 3.5 s\n", Listings,
                Requests.size());
}

} // namespace ReplayToolTest
