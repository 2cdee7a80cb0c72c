/*
 * Runs several streamers in one process against the same replay root to show that a replay has one
 * recorder at a time. Starting a recording takes the replay's lock, and stopping or destroying the
 * recorder gives it up, so the order of starts and stops inside a test decides who is refused. The
 * tests disturb a live recording with a second recorder, a replaced lock file, a dropped pointer
 * or a delete, then compare the answers, the log and the bytes on disk.
 */
#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/ReplayFiles.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "tests/module/StreamerTestSupport.h"

#include <filesystem>
#include <set>

namespace ReplayTest
{
namespace
{

class FRecorderLockTest : public FStreamerTest
{
protected:
    // Every file under the replay root with its bytes, to show that nothing changed.
    std::map<std::string, std::string> FilesUnderRoot() const
    {
        // Comparing two of these maps catches an added, removed or changed file, but not a new
        // empty folder, since directories are skipped.
        std::map<std::string, std::string> Files;
        // The iterator throws if the root does not exist, so call this after a recording has
        // created it.
        for (const auto& Entry : std::filesystem::recursive_directory_iterator(Saved.DemosPath()))
        {
            if (Entry.is_regular_file())
            {
                Files[Entry.path().string()] = ReadFileBytes(Entry.path().string());
            }
        }
        return Files;
    }

    // Deletes through a fresh streamer, so the request does not come from the recorder itself. The
    // result is read straight after the call, which relies on the callback having run by then.
    FDeleteFinishedStreamResult DeleteFinished(const FString& Name)
    {
        TResultLog<FDeleteFinishedStreamResult> Results;
        CreateStreamer()->DeleteFinishedStream(Name, Results.Bind());
        return Results.Only();
    }
};

TEST_F(FRecorderLockTest, ASecondRecorderOfAReplayBeingRecordedIsRefusedAndTouchesNoFile)
{
    const TSharedPtr<INetworkReplayStreamer> First = CreateStreamer();
    ASSERT_EQ(StartRecording(*First, TEXT("match"), 1, 2, TEXT("first")).Result,
              EReplayOperationResult::Success);
    WriteBytes(*First->GetStreamArchive(), PatternBytes(0, 100));
    // Publishes the 100 bytes before the snapshot. First is not ticked again until the comparison
    // is done, so a difference can only come from Second.
    AsNull(First).Tick(0.0f);
    const std::map<std::string, std::string> Before = FilesUnderRoot();

    const TSharedPtr<INetworkReplayStreamer> Second = CreateStreamer();
    const FStartStreamingResult Refused = StartRecording(*Second, TEXT("match"), 3, 4, TEXT("second"));
    EXPECT_EQ(Refused.Result, EReplayOperationResult::Unspecified);
    EXPECT_EQ(Second->GetStreamArchive(), nullptr);
    EXPECT_EQ(Second->GetHeaderArchive(), nullptr);
    // The expected text stops before the process id, which changes from run to run.
    EXPECT_EQ(Log.CountContaining(TEXT("FNullNetworkReplayStreamer::StartStreaming. Replay match is being "
                                       "recorded by process ")),
              1);
    // Whatever the refused host goes on to do, the replay stays the first recorder's.
    AsNull(Second).Tick(0.0f);
    // A stop normally writes the info file and the marker; here it must do neither, as the replay
    // belongs to First.
    Second->StopStreaming();
    EXPECT_EQ(FilesUnderRoot(), Before);

    // The pattern goes on at 100, so the file equals PatternBytes(0, 150) only if both writes
    // landed in order with nothing cut off in between.
    WriteBytes(*First->GetStreamArchive(), PatternBytes(100, 50));
    AsNull(First).Tick(0.0f);
    First->StopStreaming();
    EXPECT_EQ(ReadFileBytes(ReplayFile("match", ".demo")), PatternBytes(0, 150));
    EXPECT_EQ(ReplayLayout::ReadReplayInfo(TEXT("match")).FriendlyName, FString(TEXT("first")));
    EXPECT_TRUE(PathExists(ReplayFile("match", ".final")));

    // The stop gave the replay up: the next recorder takes it over.
    const TSharedPtr<INetworkReplayStreamer> Third = CreateStreamer();
    EXPECT_EQ(StartRecording(*Third, TEXT("match")).Result, EReplayOperationResult::Success);
    EXPECT_FALSE(PathExists(ReplayFile("match", ".final")));
}

// Whoever removed the lock file, the replay's path may lead to another recorder's files from then on: the
// recorder writes nothing more by name, does not call the replay finished, and keeps others out meanwhile.
TEST_F(FRecorderLockTest, ARecorderWhoseLockFileIsReplacedWritesNoMoreAndDoesNotFinish)
{
    const TSharedPtr<INetworkReplayStreamer> First = CreateStreamer();
    ASSERT_EQ(StartRecording(*First, TEXT("match")).Result, EReplayOperationResult::Success);
    WriteBytes(*First->GetStreamArchive(), PatternBytes(0, 100));
    AsNull(First).Tick(0.0f);
    // Removing and writing anew, rather than overwriting, makes the path lead to a different file
    // from the one the recorder locked.
    std::filesystem::remove(ReplayFile("match", ".lock"));
    WriteFileBytes(ReplayFile("match", ".lock"), "planted");

    const TSharedPtr<INetworkReplayStreamer> Second = CreateStreamer();
    // Nobody has locked the planted file, yet the start is refused: an unlocked file at the path
    // is not enough to take the replay.
    EXPECT_EQ(StartRecording(*Second, TEXT("match")).Result, EReplayOperationResult::Unspecified);
    EXPECT_EQ(Log.CountContaining(TEXT("Replay match is held by another process whose lock file was removed "
                                       "or replaced; it is left as it is.")),
              1);

    // A checkpoint looks at the lock at once (a tick at most once a second); from then on nothing is
    // published.
    EXPECT_EQ(First->GetCheckpointArchive(), nullptr);
    // The stream archive still takes bytes after the loss. What must not happen is their
    // publication: the offset stays 100 instead of moving to 150.
    WriteBytes(*First->GetStreamArchive(), PatternBytes(100, 50));
    AsNull(First).Tick(0.0f);
    First->StopStreaming();
    // Reported once, although a checkpoint, a tick and a stop all ran after the loss.
    EXPECT_EQ(Log.CountContaining(TEXT("The lock file of replay match was removed or replaced while it was "
                                       "recorded; nothing more is written into its folder, and it is not "
                                       "marked finished.")),
              1);
    EXPECT_EQ(ReplayLayout::ReadReplayInfo(TEXT("match")).DemoFileLastOffset, 100);
    EXPECT_FALSE(PathExists(ReplayFile("match", ".final")));
    EXPECT_EQ(ReadFileBytes(ReplayFile("match", ".lock")), "planted");
}

TEST_F(FRecorderLockTest, ARecorderMayStartItsOwnReplayAgain)
{
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    ASSERT_EQ(StartRecording(*Recorder, TEXT("again")).Result, EReplayOperationResult::Success);
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 10));
    EXPECT_EQ(StartRecording(*Recorder, TEXT("again")).Result, EReplayOperationResult::Success);
    // Asked after the second start: if ending the first recording released the lock too late, it
    // would be free here.
    EXPECT_EQ(IFileManager::Get().GetFileLockStatus(*ReplayLayout::GetReplayLockPath(TEXT("again"))).State,
              EFileLockState::Held);
}

TEST_F(FRecorderLockTest, ARecorderThatIsGoneWithoutAStopLeavesItsLockFree)
{
    {
        const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
        ASSERT_EQ(StartRecording(*Recorder, TEXT("dropped")).Result, EReplayOperationResult::Success);
        EXPECT_TRUE(ReplayLayout::IsReplayBeingRecorded(TEXT("dropped")));
    }
    // The end of the scope destroyed the streamer without a stop, which frees the lock but does
    // not finish the replay.
    EXPECT_FALSE(PathExists(ReplayFile("dropped", ".final")));
    EXPECT_FALSE(ReplayLayout::IsReplayBeingRecorded(TEXT("dropped")));
    EXPECT_EQ(IFileManager::Get().GetFileLockStatus(*ReplayLayout::GetReplayLockPath(TEXT("dropped"))).State,
              EFileLockState::Free);
}

// The automatic name that the stream files alone would choose is being recorded: it is passed over.
TEST_F(FRecorderLockTest, AnAutomaticNameNeverTakesAReplayBeingRecorded)
{
    FNetworkReplayStreaming::SetMaxNumberOfAutomaticReplays(2);
    const TSharedPtr<INetworkReplayStreamer> Live = CreateStreamer();
    ASSERT_EQ(StartRecording(*Live, TEXT("demo1")).Result, EReplayOperationResult::Success);
    WriteBytes(*Live->GetStreamArchive(), "live bytes");
    // Flushed before the time is set, because bytes written out later would change the
    // modification time again.
    Live->GetStreamArchive()->Flush();
    // With a maximum of 2 and both files present, the older one is reused. Hour 9 makes demo1
    // older than demo2 at hour 10, so only its lock keeps it from being chosen.
    SetModificationTime(ReplayFile("demo1", ".demo"), 9, 0);
    std::filesystem::create_directories(ReplayFolder("demo2"));
    WriteFileBytes(ReplayFile("demo2", ".demo"), "finished");
    SetModificationTime(ReplayFile("demo2", ".demo"), 10, 0);

    const TSharedPtr<INetworkReplayStreamer> Automatic = CreateStreamer();
    ASSERT_EQ(StartRecording(*Automatic, FString()).Result, EReplayOperationResult::Success);
    EXPECT_EQ(Automatic->GetCurrentStreamName(), FString(TEXT("demo2")));
    EXPECT_EQ(ReadFileBytes(ReplayFile("demo1", ".demo")), "live bytes");

    // With both names being recorded there is no name to take, and nothing is touched.
    const TSharedPtr<INetworkReplayStreamer> Third = CreateStreamer();
    // Live and Automatic are still in scope and hold demo1 and demo2, and the maximum of 2 rules
    // out a demo3.
    EXPECT_EQ(StartRecording(*Third, FString()).Result, EReplayOperationResult::Unspecified);
    EXPECT_EQ(Log.CountContaining(TEXT("No automatic replay name is free to record.")), 1);
    EXPECT_EQ(ReadFileBytes(ReplayFile("demo1", ".demo")), "live bytes");
}

TEST_F(FRecorderLockTest, AutomaticNamesOfRecordersInOneProcessDiffer)
{
    FNetworkReplayStreaming::SetMaxNumberOfAutomaticReplays(0);
    // Keeps the earlier recorders alive, and with them their locks, while the next name is chosen.
    std::vector<TSharedPtr<INetworkReplayStreamer>> Recorders;
    std::set<std::string> Names;
    for (int Index = 0; Index < 4; ++Index)
    {
        Recorders.push_back(CreateStreamer());
        ASSERT_EQ(StartRecording(*Recorders.back(), FString()).Result, EReplayOperationResult::Success);
        Names.insert(Recorders.back()->GetCurrentStreamName().ToUtf8());
    }
    // A name given out twice would leave fewer than four entries in the set.
    EXPECT_EQ(Names, (std::set<std::string>{"demo1", "demo2", "demo3", "demo4"}));
}

// A replay that is finished but recorded again holds its new recorder's lock: deleting it would take the
// new recording with it.
TEST_F(FRecorderLockTest, DeletingAFinishedReplayBeingRecordedAgainIsRefused)
{
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    ASSERT_EQ(StartRecording(*Recorder, TEXT("again")).Result, EReplayOperationResult::Success);
    // Planted by hand, since starting a recording removes the marker.
    WriteFileBytes(ReplayFile("again", ".final"), "");

    EXPECT_EQ(DeleteFinished(TEXT("again")).Result, EReplayOperationResult::Unspecified);
    EXPECT_EQ(Log.CountContaining(TEXT("Replay again is being recorded again; it is not deleted.")), 1);
    EXPECT_TRUE(PathExists(ReplayFile("again", ".demo")));

    Recorder->StopStreaming();
    // The stop gave up the lock, so the same request now succeeds and takes the whole folder.
    EXPECT_EQ(DeleteFinished(TEXT("again")).Result, EReplayOperationResult::Success);
    EXPECT_FALSE(PathExists(ReplayFolder("again")));
}

} // namespace
} // namespace ReplayTest
