// A whole recording with checkpoints, run once for every file operation it makes with that operation
// failing (and once more with the disk staying full from that operation on). Whatever fails, the
// streamer must not crash, must report what it defines (Unspecified, missing archives), and afterwards
// every listed replay plays back byte-exact up to its published offset, with no published info record
// lost.

#include "tests/reliability/FaultInjectingFileManager.h"
#include "tests/reliability/PatternReplay.h"
#include "tests/reliability/ReliabilityTestSupport.h"

#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"

#include <filesystem>

namespace ReliabilityTest
{
namespace
{

// ExpectSoundAfter picks the seed by replay name, so each replay is played back against its own
// pattern and a mix-up between the two recordings can show.
constexpr uint32 KeeperSeed = 5;
constexpr uint32 FaultedSeed = 77;
const FString KeeperName = FString(TEXT("keeper"));
const FString FaultedName = FString(TEXT("faulted"));

// Every run uses this same plan. RunEveryFaultPoint depends on that: it counts the operations of a
// fault-free run and takes that count as the range of fault positions for the runs that follow.
FRecordingPlan FaultedPlan()
{
    FRecordingPlan Plan;
    Plan.StreamName = FaultedName;
    Plan.Seed = FaultedSeed;
    // The plan has to stay long enough for a fault-free run to count more than 50 operations, as
    // RunEveryFaultPoint asserts. Each operation it adds costs one more whole recording in both
    // sweeps.
    Plan.NumFrames = 24;
    Plan.CheckpointEvery = 6;
    Plan.FramesPerTick = 2;
    return Plan;
}

// Copied out of the file manager before it goes away, so the checks can run once the faults are no
// longer active.
struct FFaultedRun
{
    FRecordingOutcome Outcome;
    int64 Operations = 0;
    std::map<EFaultOperation, int64> OperationsByKind;
    std::vector<std::string> Faults;
    std::map<std::string, std::string> Published;
};

// Each call builds its own file manager, so counting starts again from zero and FailAt means the
// same position in every run. FailAt is 1-based, and 0 injects nothing.
FFaultedRun RecordWithFault(int64 FailAt, bool bPersistent)
{
    FFaultedRun Run;
    FFaultInjectingFileManager FileManager;
    // The recorder's replay folder is opened once; when that fails it writes by whole paths.
    FileManager.CountOnly({EFaultOperation::CreateWriter, EFaultOperation::Write, EFaultOperation::SyncFile,
                           EFaultOperation::ReplaceFile, EFaultOperation::SyncDirectory,
                           EFaultOperation::MakeDirectory, EFaultOperation::OpenFolder});
    // Set up before the streamer exists, so that its first counted operation is number 1. Reads,
    // listings and deletions are outside the counted kinds: they take no number and do not fail.
    FileManager.FailOperation(FailAt, bPersistent);
    {
        // The inner block releases this reference before the totals are read, so operations made
        // while the streamer shuts down are still counted.
        const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
        Run.Outcome = RecordPatternReplay(*Streamer, FaultedPlan());
    }
    Run.Operations = FileManager.OperationCount();
    Run.OperationsByKind = FileManager.OperationCountsByKind();
    Run.Faults = FileManager.InjectedFaults();
    Run.Published = FileManager.PublishedFiles();
    return Run;
}

// Compares the whole "<operation> <path>" entry, so Path must be spelled exactly as the file
// manager received it.
bool HasFault(const FFaultedRun& Run, EFaultOperation Operation, const std::string& Path)
{
    const std::string Fault = std::string(LexToString(Operation)) + " " + Path;
    return std::find(Run.Faults.begin(), Run.Faults.end(), Fault) != Run.Faults.end();
}

int32 CountFaults(const FFaultedRun& Run, EFaultOperation Operation, const std::string& PathPart)
{
    // The trailing space keeps a kind whose name merely begins another kind's name from matching
    // that one's entries.
    const std::string Prefix = std::string(LexToString(Operation)) + " ";
    int32 Count = 0;
    for (const std::string& Fault : Run.Faults)
    {
        Count += Fault.rfind(Prefix, 0) == 0 && Fault.find(PathPart) != std::string::npos ? 1 : 0;
    }
    return Count;
}

bool HasLeftoverTemporaryFile(const std::string& Folder)
{
    std::error_code Error;
    // With the error code passed in, a folder that cannot be opened gives an empty range instead
    // of an exception. A run that failed before making its folder therefore counts as having no
    // leftovers.
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Folder, Error))
    {
        if (Entry.path().extension() == ".tmp")
        {
            return true;
        }
    }
    return false;
}

class FFaultInjectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
        FRecordingPlan Keeper;
        Keeper.StreamName = KeeperName;
        Keeper.Seed = KeeperSeed;
        Keeper.NumFrames = 30;
        Keeper.CheckpointEvery = 10;
        RecordPatternReplay(*Streamer, Keeper);
        KeeperBefore = SnapshotTree(ReplayFolderPath(KeeperName));
        ASSERT_FALSE(KeeperBefore.empty());
    }

    // Everything a faulted run must leave true.
    void ExpectSoundAfter(const FFaultedRun& Run)
    {
        EXPECT_TRUE(Checks.Failures().empty()) << Checks.Failures().front().Expression;

        // Only a refused writer for the stream or the header may make the start fail. With any
        // other fault, the start still has to report success.
        const bool bDataFilesCreated =
            !HasFault(Run, EFaultOperation::CreateWriter, ReplayFilePath(FaultedName, ".demo")) &&
            !HasFault(Run, EFaultOperation::CreateWriter, ReplayFilePath(FaultedName, ".header"));
        EXPECT_EQ(Run.Outcome.StartResult.Result,
                  bDataFilesCreated ? EReplayOperationResult::Success : EReplayOperationResult::Unspecified);
        EXPECT_EQ(Run.Outcome.CheckpointArchivesMissing,
                  CountFaults(Run, EFaultOperation::CreateWriter, "/checkpoints/checkpoint"));

        // The faulted replay may be absent from the list, but if it is listed it must play back.
        // An ASSERT here leaves only this method, which is why RunEveryFaultPoint asks HasFailure
        // afterwards.
        for (const FStoredReplayEntry& Entry : ListReplays())
        {
            ASSERT_TRUE(Entry.Name == KeeperName || Entry.Name == FaultedName) << Entry.Name.ToUtf8();
            EXPECT_TRUE(
                PlaysBackPublishedPattern(Entry.Name, Entry.Name == KeeperName ? KeeperSeed : FaultedSeed))
                << Entry.Name.ToUtf8();
        }
        EXPECT_EQ(DescribeDifference(KeeperBefore, SnapshotTree(ReplayFolderPath(KeeperName))), "");

        ExpectLastPublishedInfoInPlace(Run);
        EXPECT_TRUE(CheckpointRecordsParse(FaultedName));
        EXPECT_FALSE(HasLeftoverTemporaryFile(ReplayFolderPath(FaultedName)));
        if (ReplayTest::PathExists(ReplayFilePath(FaultedName, ".final")))
        {
            // A finished replay publishes every byte that was recorded.
            EXPECT_EQ(ReplayLayout::ReadReplayInfo(FaultedName).DemoFileLastOffset,
                      Run.Outcome.StreamBytesWritten);
        }
    }

    // The info file holds exactly what its last successful replacement put there, or is absent when no
    // replacement succeeded.
    static void ExpectLastPublishedInfoInPlace(const FFaultedRun& Run)
    {
        const std::string InfoPath = ReplayFilePath(FaultedName, ".replayinfo");
        const auto Published = Run.Published.find(InfoPath);
        // Published starts empty in each run, so an info file left under this name by an earlier
        // run fails the check as well.
        if (Published == Run.Published.end())
        {
            EXPECT_FALSE(ReplayTest::PathExists(InfoPath));
            return;
        }
        EXPECT_TRUE(ReplayTest::ReadFileBytes(InfoPath) == Published->second)
            << "the last published info record is lost";
    }

    void RunEveryFaultPoint(bool bPersistent)
    {
        const FFaultedRun Clean = RecordWithFault(0, false);
        const int64 Operations = Clean.Operations;
        ASSERT_GT(Operations, 50);
        const std::string Kinds = DescribeOperationCounts(Clean.OperationsByKind);
        int64 Injected = 0;
        for (int64 FailAt = 1; FailAt <= Operations; ++FailAt)
        {
            SCOPED_TRACE("failing operation " + std::to_string(FailAt) + " of " + std::to_string(Operations));
            Checks.Clear();
            const FFaultedRun Run = RecordWithFault(FailAt, bPersistent);
            // Up to operation FailAt the run matches the fault-free one, so that operation must be
            // reached. An empty list would mean that the recording does not repeat its operations
            // in the same order.
            ASSERT_FALSE(Run.Faults.empty());
            SCOPED_TRACE("first fault: " + Run.Faults.front());
            Injected += static_cast<int64>(Run.Faults.size());
            ExpectSoundAfter(Run);
            // Stops at the first bad position, since the next run records under the same name in
            // the same saved folder and its results would be hard to tell apart.
            if (HasFailure())
            {
                return;
            }
        }
        std::printf("[ fault points ] %lld operations (%s), %lld faults injected\n",
                    static_cast<long long>(Operations), Kinds.c_str(), static_cast<long long>(Injected));
    }

    // Declared first and so destroyed last: the saved folder outlives both captures.
    ReplayTest::FSavedDirScope Saved;
    ReplayTest::FLogCapture Log;
    ReplayTest::FCheckCapture Checks;
    FTreeSnapshot KeeperBefore;
};

TEST_F(FFaultInjectionTest, RecordingWithoutFaultsIsSound)
{
    // Run on its own, this shows that the checks hold without faults, and by requiring the
    // ".final" file it makes sure that the full-length check is really made.
    const FFaultedRun Run = RecordWithFault(0, false);
    EXPECT_TRUE(Run.Faults.empty());
    EXPECT_EQ(Run.Outcome.StartResult.Result, EReplayOperationResult::Success);
    EXPECT_TRUE(ReplayTest::PathExists(ReplayFilePath(FaultedName, ".final")));
    ExpectSoundAfter(Run);
}

TEST_F(FFaultInjectionTest, EverySingleFailingOperationLeavesSoundReplays)
{
    RunEveryFaultPoint(false);
}

TEST_F(FFaultInjectionTest, DiskStayingFullFromAnyOperationLeavesSoundReplays)
{
    // With FailAt 1 every counted operation fails. With FailAt equal to the total, the last
    // operation of the fault-free run fails, along with any that the recorder makes after it.
    RunEveryFaultPoint(true);
}

} // namespace
} // namespace ReliabilityTest
