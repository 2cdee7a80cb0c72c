// A player in one process follows a replay that another process is recording.
#include "tests/tools/ToolTestSupport.h"

#include <csignal>

namespace ReplayToolTest
{

namespace
{
// Adds nothing to the base fixture; it gives these tests a suite name of their own.
class LiveFollow : public FReplayToolTest
{
};
} // namespace

TEST_F(LiveFollow, FollowingARecordingInAnotherProcessGetsEveryByte)
{
    const std::vector<std::string> RecordArgs =
        WithSavedDir({"--json", "record", "live", "--realtime", "--duration", "1500", "--tick-hz", "30",
                      "--checkpoint-every", "500"});
    FReplayProcess Recorder(RecordArgs, CaptureDir());
    ASSERT_TRUE(WaitForRecordingToStart(Recorder, "live"));
    // With the marker already there, the play below would read a finished replay and the test
    // would not exercise following.
    ASSERT_FALSE(ReplayTest::PathExists(ReplayFile("live", ".final")))
        << "the recording ended before the follower began";

    const std::string Followed = Temp / "followed.bin";
    const FProcessResult Follow = Replay({"--json", "play", "live", "--follow", "--out", Followed});
    // Replay has returned by now, so the follower ended by itself before the recorder is waited
    // for. The macro stops this test if the helper fails fatally.
    ASSERT_NO_FATAL_FAILURE(ExpectFollowedWholeRecording(Recorder.Wait(), Follow, "live", Followed));

    const std::string Replayed = Temp / "replayed.bin";
    // A plain play of the finished recording must yield the same bytes as the follower got while
    // it was being written.
    ASSERT_EQ(Replay({"play", "live", "--out", Replayed}).ExitCode, 0);
    EXPECT_EQ(ReplayTest::ReadFileBytes(Followed), ReplayTest::ReadFileBytes(Replayed));
}

TEST_F(LiveFollow, FollowingARecordedFileReproducesTheFile)
{
    std::string Input;
    for (int Index = 0; Index < 20000; ++Index)
    {
        // The cast keeps the low eight bits. The shifted term stops the pattern from repeating
        // every 256 bytes: index 0 gives 0 and index 256 gives 8, so a block delivered from the
        // wrong place shows up.
        Input += static_cast<char>((Index * 131) ^ (Index >> 5));
    }
    ReplayTest::WriteFileBytes(Temp / "input.bin", Input);
    FReplayProcess Recorder(WithSavedDir({"record", "live", "--realtime", "--duration", "1000", "--tick-hz",
                                          "30", "--input", Temp / "input.bin"}),
                            CaptureDir());
    ASSERT_TRUE(WaitForRecordingToStart(Recorder, "live"));

    const std::string Followed = Temp / "followed.bin";
    const FProcessResult Follow = Replay({"play", "live", "--follow", "--out", Followed});
    EXPECT_EQ(Recorder.Wait().ExitCode, 0);
    ASSERT_EQ(Follow.ExitCode, 0) << Follow.Err;
    // The comparison is with the bytes given to the recorder, not with its stored stream, so it
    // covers recording and following together.
    EXPECT_EQ(ReplayTest::ReadFileBytes(Followed), Input);
}

} // namespace ReplayToolTest

namespace ReplayToolTest
{

TEST_F(LiveFollow, AFollowerStopsAtOnceWhenTheRecorderIsKilled)
{
    // A minute of recording is far longer than the test needs, so the recorder is still at work
    // when it is killed.
    FReplayProcess Recorder(
        WithSavedDir({"record", "live", "--realtime", "--duration", "60000", "--tick-hz", "30"}),
        CaptureDir());
    ASSERT_TRUE(WaitForRecordingToStart(Recorder, "live"));
    FReplayProcess Follower(WithSavedDir({"play", "live", "--follow"}), CaptureDir());
    // SIGKILL cannot be caught, so the recorder has no chance to write its finished marker or tidy
    // up.
    ASSERT_TRUE(Recorder.Signal(SIGKILL));
    // Waiting makes sure the process is gone, and its lock with it, before the follower's result
    // is judged.
    Recorder.Wait();

    // The lock went with the recorder, so the follower knows at once that the replay stays unfinished.
    const FProcessResult Followed = Follower.Wait();
    EXPECT_EQ(Followed.ExitCode, 1) << Followed.Out << Followed.Err;
    EXPECT_NE(Followed.Err.find("the replay will not be finished: it is live and nobody holds its lock"),
              std::string::npos)
        << Followed.Err;
    EXPECT_NE(Replay({"list"}).Out.find("  dead  "), std::string::npos);

    // The replay left by the killed recorder has no finished marker; delete with --force must
    // still remove its whole folder.
    const FProcessResult Deleted = Replay({"delete", "live", "--force"});
    EXPECT_EQ(Deleted.ExitCode, 0) << Deleted.Err;
    EXPECT_FALSE(ReplayTest::PathExists(ReplayFolder("live")));
}

} // namespace ReplayToolTest
