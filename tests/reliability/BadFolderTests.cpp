// Replay folders in unexpected shapes: a replay root that is a file, a replay folder that is a symbolic
// link out of the root, checkpoint folders that are missing or are files, FIFOs in place of records.

#include "tests/reliability/BadInputSupport.h"

#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"

#include <filesystem>

#include <sys/stat.h>
#include <unistd.h>

namespace ReliabilityTest
{
namespace
{

const FString VictimName = FString(TEXT("victim"));
constexpr uint32 VictimSeed = 9;
constexpr uint32 LinkedSeed = 17;

FDeleteFinishedStreamResult DeleteFinished(const FString& Name)
{
    FDeleteFinishedStreamResult Deleted;
    CreateStreamer()->DeleteFinishedStream(Name, FDeleteFinishedStreamCallback::CreateLambda(
                                                     [&Deleted](const FDeleteFinishedStreamResult& Result)
                                                     { Deleted = Result; }));
    return Deleted;
}

TEST(FBadReplayRootTest, ReplayRootThatIsAFileRefusesEverythingAndStaysUnchanged)
{
    ReplayTest::FSavedDirScope Saved;
    ReplayTest::FLogCapture Log;
    ReplayTest::FCheckCapture Checks;
    ReplayTest::WriteFileBytes(Saved.DemosPath(), "not a folder");
    const FTreeSnapshot Before = SnapshotTree(Saved.Dir().Path());

    FRecordingPlan Plan;
    Plan.StreamName = VictimName;
    Plan.NumFrames = 10;
    Plan.CheckpointEvery = 5;
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    const FRecordingOutcome Recorded = RecordPatternReplay(*Recorder, Plan);
    EXPECT_EQ(Recorded.StartResult.Result, EReplayOperationResult::Unspecified);

    EXPECT_TRUE(ListReplays().empty());
    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    FStartStreamingRequest Request;
    Request.StreamName = VictimName;
    FStartStreamingResult Started;
    Player->StartStreaming(Request,
                           FStartStreamingCallback::CreateLambda(
                               [&Started](const FStartStreamingResult& Result) { Started = Result; }));
    EXPECT_EQ(Started.Result, EReplayOperationResult::Unspecified);
    EXPECT_EQ(Player->GetStreamArchive(), nullptr);
    FTickableGameObject::TickObjects(0.0f);
    EXPECT_FALSE(Player->IsDataAvailable());
    Player->StopStreaming();

    EXPECT_EQ(DeleteFinished(VictimName).Result, EReplayOperationResult::Unspecified);
    EXPECT_EQ(
        Log.CountContaining(FString(TEXT("Can't delete network replay stream victim because it is live!"))),
        1);
    EXPECT_EQ(DescribeDifference(Before, SnapshotTree(Saved.Dir().Path())), "");
    EXPECT_TRUE(Checks.Failures().empty());
}

class FBadFolderTest : public FBadInputTest
{
protected:
    // A complete replay "linked" outside the root, and a link to it in the root.
    void MakeLinkedReplayOutsideRoot()
    {
        const std::string Elsewhere = Saved.Dir() / "elsewhere";
        const FString Linked = FString(TEXT("linked"));
        RecordReplay(Linked, LinkedSeed, 10);
        std::filesystem::rename(ReplayFolderPath(Linked), Elsewhere);
        std::filesystem::create_directory_symlink(Elsewhere, ReplayFolderPath(Linked));
        // The outside folder is part of what must stay unchanged.
        OutsideBefore = SnapshotTree(Saved.Dir().Path(), "Demos");
    }

    FRecordingOutcome RecordVictimWithCheckpoints() { return RecordReplay(VictimName, VictimSeed, 20, 5); }
};

TEST_F(FBadFolderTest, ReplayFolderThatIsALinkIsNotListedAndIsNeverWrittenThrough)
{
    MakeLinkedReplayOutsideRoot();
    const FString Linked = FString(TEXT("linked"));
    // The link is not a replay folder of the root.
    EXPECT_FALSE(IsListed(ListReplays(), Linked));

    // Deleting the finished replay removes the link, never what it points to.
    EXPECT_EQ(DeleteFinished(Linked).Result, EReplayOperationResult::Success);
    EXPECT_FALSE(std::filesystem::exists(std::filesystem::symlink_status(ReplayFolderPath(Linked))));

    // Recording under the name replaces the link by a folder of its own.
    std::filesystem::create_directory_symlink(Saved.Dir() / "elsewhere", ReplayFolderPath(Linked));
    const FRecordingOutcome Recorded = RecordReplay(Linked, VictimSeed, 10);
    EXPECT_EQ(Recorded.StartResult.Result, EReplayOperationResult::Success);
    EXPECT_FALSE(std::filesystem::is_symlink(ReplayFolderPath(Linked)));
    EXPECT_TRUE(IsListed(ListReplays(), Linked));
    EXPECT_TRUE(PlaysBackPublishedPattern(Linked, VictimSeed));
}

TEST_F(FBadFolderTest, MissingCheckpointsFolderFailsSeeksByNumberAndTimeWithTheLoggedReason)
{
    RecordVictimWithCheckpoints();
    std::filesystem::remove_all(ReplayFolderPath(VictimName) + "/checkpoints");
    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    ASSERT_EQ(StartPlayback(*Player, VictimName).Result, EReplayOperationResult::Success);
    Log.Clear();

    const FGotoResult ByIndex = GotoCheckpoint(*Player, 1);
    EXPECT_EQ(ByIndex.Result, EReplayOperationResult::Unspecified);
    EXPECT_EQ(ByIndex.TimePastCheckpointInMS, -1);
    EXPECT_EQ(ByIndex.CheckpointTimeInMS, -2);
    EXPECT_EQ(ByIndex.CheckpointIndex, -2);
    const FString Reason =
        FString(TEXT(
            "FNullNetworkReplayStreamer::GotoCheckpointIndex. Index: 1. Couldn't open checkpoint file ")) +
        ReplayLayout::GetCheckpointFilePath(VictimName, 1);
    EXPECT_EQ(Log.CountExact(Reason), 1) << Reason.ToUtf8();

    const FGotoResult ByTime = GotoTime(*Player, 1000);
    EXPECT_EQ(ByTime.Result, EReplayOperationResult::Unspecified);
    EXPECT_EQ(Log.CountContaining(FString(TEXT("Index: 3. Couldn't open checkpoint file"))), 1);

    // The stream itself still plays from where it was.
    EXPECT_TRUE(Player->IsDataAvailable());
    Player->StopStreaming();
    EXPECT_FALSE(std::filesystem::exists(ReplayFolderPath(VictimName) + "/checkpoints"));
}

TEST_F(FBadFolderTest, MissingEventsFolderSeeksByTimeToTheStartAndByNumberWithoutMovingTheStream)
{
    RecordVictimWithCheckpoints();
    std::filesystem::remove_all(ReplayFolderPath(VictimName) + "/events");
    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    ASSERT_EQ(StartPlayback(*Player, VictimName).Result, EReplayOperationResult::Success);

    const FGotoResult ByTime = GotoTime(*Player, 300);
    EXPECT_EQ(ByTime.Result, EReplayOperationResult::Success);
    EXPECT_EQ(ByTime.CheckpointIndex, -1);
    EXPECT_EQ(ByTime.TimePastCheckpointInMS, 300);

    const FGotoResult ByIndex = GotoCheckpoint(*Player, 1);
    EXPECT_EQ(ByIndex.Result, EReplayOperationResult::Success);
    EXPECT_EQ(ByIndex.CheckpointIndex, 1);
    EXPECT_EQ(ByIndex.CheckpointTimeInMS, -2);
    EXPECT_EQ(Player->GetStreamArchive()->Tell(), 0);
    Player->StopStreaming();
}

TEST_F(FBadFolderTest, CheckpointsFolderThatIsAFileGivesMissingCheckpointArchives)
{
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    FRecordingPlan Plan;
    Plan.StreamName = VictimName;
    Plan.Seed = VictimSeed;
    Plan.NumFrames = 20;
    Plan.CheckpointEvery = 5;
    Plan.OnStarted = [](const FStartStreamingResult&)
    { ReplayTest::WriteFileBytes(ReplayFolderPath(VictimName) + "/checkpoints", "in the way"); };
    const FRecordingOutcome Recorded = RecordPatternReplay(*Recorder, Plan);
    EXPECT_EQ(Recorded.StartResult.Result, EReplayOperationResult::Success);
    EXPECT_EQ(Recorded.CheckpointArchivesMissing, 4);
    EXPECT_EQ(ReplayTest::ReadFileBytes(ReplayFolderPath(VictimName) + "/checkpoints"), "in the way");
    EXPECT_TRUE(PlaysBackPublishedPattern(VictimName, VictimSeed));

    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    ASSERT_EQ(StartPlayback(*Player, VictimName).Result, EReplayOperationResult::Success);
    EXPECT_EQ(GotoCheckpoint(*Player, 0).Result, EReplayOperationResult::Unspecified);
    EXPECT_EQ(Log.CountContaining(FString(TEXT("Index: 0. Couldn't open checkpoint file"))), 1);
    Player->StopStreaming();
}

// Opening a FIFO for reading waits for a writer, which never comes here. The replay without its info
// record is not listed, and a seek reads the checkpoint records before the FIFO only; without an info
// record no stream byte is published, so none of them is there yet and the seek goes to the start.
TEST_F(FBadFolderTest, FifosInThePlaceOfRecordFilesStallNothing)
{
    RecordVictimWithCheckpoints();
    const std::string Folder = ReplayFolderPath(VictimName);
    for (const std::string& Record : {Folder + "/victim.replayinfo", Folder + "/events/event2"})
    {
        ASSERT_TRUE(std::filesystem::remove(Record)) << Record;
        ASSERT_EQ(::mkfifo(Record.c_str(), 0600), 0) << Record;
    }
    // A regression would block in an open; the alarm ends the test program instead of leaving it hanging.
    ::alarm(60);
    const std::vector<FStoredReplayEntry> Listed = ListReplays();
    EXPECT_FALSE(IsListed(Listed, VictimName));
    EXPECT_TRUE(IsListed(Listed, NeighbourName));
    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    ASSERT_EQ(StartPlayback(*Player, VictimName).Result, EReplayOperationResult::Success);
    const FGotoResult ByTime = GotoTime(*Player, 1000000);
    EXPECT_EQ(ByTime.Result, EReplayOperationResult::Success);
    EXPECT_EQ(ByTime.CheckpointIndex, -1);
    Player->StopStreaming();
    ::alarm(0);
}

} // namespace
} // namespace ReliabilityTest
