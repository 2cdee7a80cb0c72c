// play --live-edge: a viewer joins at the newest checkpoint it can resume from and is told how far
// behind live that is; from there it reads (or follows) the rest of the stream.
#include "tests/common/NginxServer.h"
#include "tests/tools/ToolTestSupport.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

namespace ReplayToolTest
{

namespace
{
using namespace std::chrono_literals;

class LiveEdge : public FReplayToolTest
{
protected:
    // A finished short match, played with --live-edge over the saved-data folder Prefix names: it is joined
    // at its last checkpoint, the length of the match after it behind, and read from there to its end.
    void ExpectJoinedAtLastCheckpoint(const std::vector<std::string>& Prefix)
    {
        ASSERT_TRUE(RecordShortMatch("cup"));
        const TSharedPtr<FJsonObject> Info = ParseJsonObject(Replay({"--json", "info", "cup"}).Out);
        ASSERT_TRUE(Info);
        const TArray<TSharedPtr<FJsonValue>>& Checkpoints = Info->GetArrayField(TEXT("checkpoints"));
        ASSERT_FALSE(Checkpoints.IsEmpty());
        const FJsonObject& Last = *Checkpoints.Last()->AsObject();

        std::vector<std::string> Args = Prefix;
        Args.insert(Args.end(), {"--json", "play", "cup", "--live-edge"});
        const FProcessResult Played = RunReplay(Args, CaptureDir());
        ASSERT_EQ(Played.ExitCode, 0) << Played.Err;
        const TSharedPtr<FJsonObject> Play = ParseJsonObject(Played.Out);
        ASSERT_TRUE(Play);
        const FJsonObject& Goto = *Play->GetObjectField(TEXT("goto"));
        EXPECT_EQ(NumberMember(Goto, "checkpointIndex"), NumberMember(Last, "index"));
        EXPECT_EQ(NumberMember(*Play, "behindLiveMs"),
                  NumberMember(*Info, "lengthMs") - NumberMember(Last, "timeMs"));
        EXPECT_EQ(NumberMember(*Play, "startPosition"), NumberMember(Last, "streamOffset"));
        EXPECT_EQ(NumberMember(*Play, "endPosition"), NumberMember(*Info, "streamBytes"));

        Args.erase(std::find(Args.begin(), Args.end(), "--json"));
        const FProcessResult Human = RunReplay(Args, CaptureDir());
        EXPECT_NE(Human.Out.find("joined at checkpoint " + std::to_string(NumberMember(Last, "index")) +
                                 ", 0.5 s behind live\n"),
                  std::string::npos)
            << Human.Out;
    }
};

class RemoteLiveEdge : public LiveEdge
{
protected:
    void SetUp() override
    {
        const std::string Missing = ReplayTest::MissingHttpPrerequisite();
        if (!Missing.empty())
        {
            GTEST_SKIP() << Missing;
        }
    }
};
} // namespace

TEST_F(LiveEdge, AFinishedReplayIsJoinedAtItsLastCheckpoint)
{
    ExpectJoinedAtLastCheckpoint({"--saved-dir", SavedDir()});
}

TEST_F(RemoteLiveEdge, AFinishedReplayOverHttpIsJoinedAtItsLastCheckpoint)
{
    std::filesystem::create_directories(SavedDir() + "/Demos");
    ReplayTest::FNginxServer Server(SavedDir());
    ASSERT_TRUE(Server.IsRunning()) << Server.Error();
    ExpectJoinedAtLastCheckpoint({"--saved-dir", Server.FolderUrl()});
}

TEST_F(LiveEdge, ALiveReplayIsJoinedWithinACheckpointIntervalOfLiveAndFollowedToItsEnd)
{
    // Checkpoints every 500 ms: the newest usable one lies at most an interval behind, and a little more
    // while its record waits for the stream to be published up to it.
    FReplayProcess Recorder(WithSavedDir({"--json", "record", "live", "--realtime", "--duration", "4000",
                                          "--tick-hz", "30", "--checkpoint-every", "500"}),
                            CaptureDir());
    ASSERT_TRUE(WaitForRecordingToStart(Recorder, "live"));
    std::this_thread::sleep_for(1500ms);
    const std::string OutPath = Temp / "rest.bin";
    const FProcessResult Follow =
        Replay({"--json", "play", "live", "--live-edge", "--follow", "--out", OutPath});
    const FProcessResult Recorded = Recorder.Wait();
    ASSERT_EQ(Recorded.ExitCode, 0) << Recorded.Err;
    ASSERT_EQ(Follow.ExitCode, 0) << Follow.Err;
    const TSharedPtr<FJsonObject> Play = ParseJsonObject(Follow.Out);
    ASSERT_TRUE(Play);
    EXPECT_GE(NumberMember(*Play->GetObjectField(TEXT("goto")), "checkpointIndex"), 0);
    EXPECT_GE(NumberMember(*Play, "behindLiveMs"), 0);
    EXPECT_LE(NumberMember(*Play, "behindLiveMs"), 1000);
    const std::string Stored = ReplayTest::ReadFileBytes(ReplayFile("live", ".demo"));
    const int64 Start = NumberMember(*Play, "startPosition");
    EXPECT_EQ(ReplayTest::ReadFileBytes(OutPath), Stored.substr(static_cast<size_t>(Start)));
    EXPECT_TRUE(BoolMember(*Play, "ok"));
}

TEST_F(LiveEdge, ALiveEdgeWithAnotherStartIsAUsageError)
{
    ASSERT_TRUE(RecordShortMatch("cup"));
    for (const std::vector<std::string>& Extra :
         std::vector<std::vector<std::string>>{{"--from-time", "0"}, {"--from-checkpoint", "1"}})
    {
        std::vector<std::string> Args = {"play", "cup", "--live-edge"};
        Args.insert(Args.end(), Extra.begin(), Extra.end());
        const FProcessResult Result = Replay(Args);
        EXPECT_EQ(Result.ExitCode, 2) << DescribeArgs(Args);
        EXPECT_NE(Result.Err.find("--live-edge chooses where to start"), std::string::npos) << Result.Err;
    }
}

} // namespace ReplayToolTest
