// A player in one process follows a replay that another process is recording.
#include "tests/tools/ToolTestSupport.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace ReplayToolTest
{

namespace
{
// Starts a recorder as a process of its own, waits until its first files are on disk, then runs a
// follower on the same saved directory and compares what it wrote with what was stored.
// WaitForRecordingToStart must succeed before a follower starts, or there may be nothing to open.
// The last test kills the recorder instead of letting it finish.
class LiveFollow : public FReplayToolTest
{
protected:
    // Waits until the recorder has created the replay and written its header.
    bool WaitForRecordingToStart(FReplayProcess& Recorder) const
    {
        const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        // Ends early when the recorder exits, so a failed start does not cost the full 30 seconds.
        while (std::chrono::steady_clock::now() < Deadline && Recorder.IsRunning())
        {
            // The header counts only at its full 48 bytes, so one that is still being written is
            // not taken for a start.
            if (ReplayTest::ReadFileBytes(ReplayFile("live", ".header")).size() == 48 &&
                ReplayTest::PathExists(ReplayFile("live", ".replayinfo")))
            {
                return true;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return false;
    }
};
} // namespace

TEST_F(LiveFollow, FollowingARecordingInAnotherProcessGetsEveryByte)
{
    const std::vector<std::string> RecordArgs =
        WithSavedDir({"--json", "record", "live", "--realtime", "--duration", "1500", "--tick-hz", "30",
                      "--checkpoint-every", "500"});
    FReplayProcess Recorder(RecordArgs, CaptureDir());
    ASSERT_TRUE(WaitForRecordingToStart(Recorder));
    // If the marker were already there, the run below would be plain playback and prove nothing
    // about following.
    ASSERT_FALSE(ReplayTest::PathExists(ReplayFile("live", ".final")))
        << "the recording ended before the follower began";

    const std::string Followed = Temp / "followed.bin";
    // This call blocks until the follower exits, while the recorder runs on beside it in its own
    // process.
    const FProcessResult Follow = Replay({"--json", "play", "live", "--follow", "--out", Followed});
    const FProcessResult Recorded = Recorder.Wait();
    ASSERT_EQ(Recorded.ExitCode, 0) << Recorded.Err;
    ASSERT_EQ(Follow.ExitCode, 0) << Follow.Err;

    const TSharedPtr<FJsonObject> Record = ParseJsonObject(Recorded.Out);
    const TSharedPtr<FJsonObject> Play = ParseJsonObject(Follow.Out);
    ASSERT_TRUE(Record && Play);
    EXPECT_FALSE(BoolMember(*Play, "live"));
    // The expected counts come from the recorder's own report, so no tick count has to be fixed
    // here.
    EXPECT_EQ(NumberMember(*Play, "framesChecked"), NumberMember(*Record, "ticks"));
    EXPECT_EQ(NumberMember(*Play, "bytes"), NumberMember(*Record, "bytes"));

    const std::string Stored = ReplayTest::ReadFileBytes(ReplayFile("live", ".demo"));
    EXPECT_EQ(static_cast<int64>(Stored.size()), NumberMember(*Record, "bytes"));
    EXPECT_EQ(ReplayTest::ReadFileBytes(Followed), Stored);

    const std::string Replayed = Temp / "replayed.bin";
    ASSERT_EQ(Replay({"play", "live", "--out", Replayed}).ExitCode, 0);
    EXPECT_EQ(ReplayTest::ReadFileBytes(Followed), ReplayTest::ReadFileBytes(Replayed));
}

TEST_F(LiveFollow, FollowingARecordedFileReproducesTheFile)
{
    std::string Input;
    for (int Index = 0; Index < 20000; ++Index)
    {
        // The shifted term keeps neighbouring blocks of 256 bytes from being equal: byte 0 is 0
        // and byte 256 is 8, so a misplaced block would show.
        Input += static_cast<char>((Index * 131) ^ (Index >> 5));
    }
    ReplayTest::WriteFileBytes(Temp / "input.bin", Input);
    FReplayProcess Recorder(WithSavedDir({"record", "live", "--realtime", "--duration", "1000", "--tick-hz",
                                          "30", "--input", Temp / "input.bin"}),
                            CaptureDir());
    ASSERT_TRUE(WaitForRecordingToStart(Recorder));

    const std::string Followed = Temp / "followed.bin";
    const FProcessResult Follow = Replay({"play", "live", "--follow", "--out", Followed});
    EXPECT_EQ(Recorder.Wait().ExitCode, 0);
    ASSERT_EQ(Follow.ExitCode, 0) << Follow.Err;
    EXPECT_EQ(ReplayTest::ReadFileBytes(Followed), Input);
}

} // namespace ReplayToolTest

namespace ReplayToolTest
{

TEST_F(LiveFollow, AFollowerStopsAtOnceWhenTheRecorderIsKilled)
{
    // A minute of recording far outlasts the test, so the kill is what ends it.
    FReplayProcess Recorder(
        WithSavedDir({"record", "live", "--realtime", "--duration", "60000", "--tick-hz", "30"}),
        CaptureDir());
    ASSERT_TRUE(WaitForRecordingToStart(Recorder));
    FReplayProcess Follower(WithSavedDir({"play", "live", "--follow"}), CaptureDir());
    // SIGKILL cannot be caught, so the recorder gets no chance to write its finished marker.
    ASSERT_TRUE(Recorder.Signal(SIGKILL));
    Recorder.Wait();

    // The lock went with the recorder, so the follower knows at once that the replay stays unfinished.
    const FProcessResult Followed = Follower.Wait();
    EXPECT_EQ(Followed.ExitCode, 1) << Followed.Out << Followed.Err;
    EXPECT_NE(Followed.Err.find("the replay will not be finished: it is live and nobody holds its lock"),
              std::string::npos)
        << Followed.Err;
    EXPECT_NE(Replay({"list"}).Out.find("  dead  "), std::string::npos);

    // No ageing is needed here, unlike for a replay without a lock file: an unheld lock already
    // shows that the recorder is gone.
    const FProcessResult Deleted = Replay({"delete", "live", "--force"});
    EXPECT_EQ(Deleted.ExitCode, 0) << Deleted.Err;
    EXPECT_FALSE(ReplayTest::PathExists(ReplayFolder("live")));
}

} // namespace ReplayToolTest
