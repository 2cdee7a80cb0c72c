#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "tests/module/StreamerTestSupport.h"

#include <filesystem>

namespace ReplayTest
{
namespace
{

using FTickTest = FStreamerTest;

// Matched with starts_with, so it stops before the extension: a source file with a longer name
// passes too, provided it ends in ".cpp".
constexpr const char* StreamerSourcePrefix =
    "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming";

FNullReplayInfo ReadInfo(const char* StreamName)
{
    return ReplayLayout::ReadReplayInfo(FString::FromUtf8(StreamName));
}

// Growth of the stream is what makes a tick publish. The 100 bytes and the length 2500 go out
// together, while a later change of the length alone causes no write.
TEST_F(FTickTest, RecordingTickPublishesGrowthAfterFlushingIt)
{
    // Declared before the recorder and so destroyed after it, since the recorder opens its files
    // while this manager is in place.
    FRecordingFileManager FileManager;
    // With the demos folder and its trailing slash as root, operations are listed by relative
    // path, as in "ReplaceFile m/m.replayinfo" below.
    FileManager.Root = Saved.DemosPath() + "/";
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("m"));
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 100));
    Recorder->SetLengthInMS(2500);
    // Still in the writer's buffer.
    EXPECT_EQ(ReadFileBytes(ReplayFile("m", ".demo")), "");

    // Drops the operations of the start, so the ReplaceFile looked for below can come only from
    // this tick.
    FileManager.ClearOperations();
    AsNull(Recorder).Tick(0.0f);
    EXPECT_EQ(ReadFileBytes(ReplayFile("m", ".demo")), PatternBytes(0, 100));
    const FNullReplayInfo Published = ReadInfo("m");
    EXPECT_EQ(Published.DemoFileLastOffset, 100);
    EXPECT_EQ(Published.LengthInMS, 2500);
    EXPECT_EQ(AsNull(Recorder).GetReplayInfo().DemoFileLastOffset, 100);
    EXPECT_NE(FileManager.IndexOf("ReplaceFile m/m.replayinfo"), -1);

    // No bytes were added since the last tick, so this one must not touch a file: the disk keeps
    // the length 2500 although 3000 has been set.
    FileManager.ClearOperations();
    Recorder->SetLengthInMS(3000);
    AsNull(Recorder).Tick(0.0f);
    EXPECT_TRUE(FileManager.Operations().empty()) << ::testing::PrintToString(FileManager.Operations());
    EXPECT_EQ(ReadInfo("m").LengthInMS, 2500);
}

// A recorder holds its replay folder: moved away while it records, the folder keeps getting the info
// file beside the stream it describes, and nothing is made at the old path; removed, the ticks and the stop
// make nothing there either, and the stop does not mark the replay finished.
TEST_F(FTickTest, ARecorderWritesIntoTheFolderItStartedInWhereverItIsNow)
{
    for (const bool bRemoved : {false, true})
    {
        const std::string Moved = Saved.DemosPath() + "/moved";
        std::filesystem::remove_all(Moved);
        const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
        StartRecording(*Recorder, TEXT("m"));
        WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 100));
        AsNull(Recorder).Tick(0.0f);
        std::filesystem::rename(ReplayFolder("m"), Moved);
        if (bRemoved)
        {
            std::filesystem::remove_all(Moved);
        }

        WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(100, 50));
        AsNull(Recorder).Tick(0.0f);
        EXPECT_FALSE(PathExists(ReplayFolder("m"))) << bRemoved;
        if (!bRemoved)
        {
            EXPECT_EQ(ReadFileBytes(Moved + "/m.demo"), PatternBytes(0, 150));
            EXPECT_EQ(ReplayLayout::ReadReplayInfoFile(FString::FromUtf8(Moved + "/m.replayinfo"))
                          .DemoFileLastOffset,
                      150);
            EXPECT_FALSE(PathExists(Moved + "/m.replayinfo.tmp"));
        }
        Log.Clear();
        Recorder->StopStreaming();
        EXPECT_FALSE(PathExists(ReplayFolder("m"))) << bRemoved;
        EXPECT_FALSE(PathExists(Moved + "/m.final")) << bRemoved;
        EXPECT_EQ(
            Log.CountExact(TEXT("FNullNetworkReplayStreamer::StopStreaming. Couldn't make replay m durable; "
                                "it is not marked finished.")),
            1)
            << bRemoved;
    }
}

// The good first tick gives a baseline of 100. If the failed flush were ignored, the offset would
// show as 150, naming 50 bytes a reader might not find in the file.
TEST_F(FTickTest, AStreamFlushThatFailsPublishesNothing)
{
    FRecordingFileManager FileManager;
    FileManager.Root = Saved.DemosPath() + "/";
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("m"));
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 100));
    AsNull(Recorder).Tick(0.0f);
    ASSERT_EQ(ReadInfo("m").DemoFileLastOffset, 100);

    // Only flushes of the stream file fail. The info file could still be written, so an unchanged
    // offset shows that the tick itself held back.
    FileManager.ShouldFail = [](const std::string& Operation, const std::string& Path)
    { return Operation == "Flush" && Path.ends_with(".demo"); };
    // Hides the fixture's Log for the rest of the test, so the count below is taken from this
    // capture.
    FLogCapture Log;
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(100, 50));
    // Two ticks meet the same failure and one line is expected: a lasting fault is reported once,
    // not at every frame.
    AsNull(Recorder).Tick(0.0f);
    AsNull(Recorder).Tick(0.0f);
    EXPECT_EQ(ReadInfo("m").DemoFileLastOffset, 100);
    EXPECT_EQ(AsNull(Recorder).GetReplayInfo().DemoFileLastOffset, 100);
    EXPECT_EQ(Log.CountContaining(TEXT("FNullNetworkReplayStreamer::Tick. Writing the stream of m failed")),
              1);
}

// A streamer that has started nothing must cost no file access per frame, whether it is ticked
// directly or through the host's step.
TEST_F(FTickTest, IdleTickTouchesNoFile)
{
    FRecordingFileManager FileManager;
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    AsNull(Streamer).Tick(0.0f);
    FTickableGameObject::TickObjects(0.0f);
    EXPECT_TRUE(FileManager.Operations().empty()) << ::testing::PrintToString(FileManager.Operations());
}

// Neither streamer is ticked directly, so both have to be reached by TickObjects. The different
// sizes 11 and 22 show that each publishes its own offset.
TEST_F(FTickTest, TheHostsFrameStepTicksEveryStreamer)
{
    const TSharedPtr<INetworkReplayStreamer> First = CreateStreamer();
    const TSharedPtr<INetworkReplayStreamer> Second = CreateStreamer();
    StartRecording(*First, TEXT("one"));
    StartRecording(*Second, TEXT("two"));
    WriteBytes(*First->GetStreamArchive(), PatternBytes(0, 11));
    WriteBytes(*Second->GetStreamArchive(), PatternBytes(0, 22));
    FTickableGameObject::TickObjects(0.016f);
    EXPECT_EQ(ReadInfo("one").DemoFileLastOffset, 11);
    EXPECT_EQ(ReadInfo("two").DemoFileLastOffset, 22);
}

TEST_F(FTickTest, AStreamBeyondTheOffsetLimitNeverPublishesAWrappedOffset)
{
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("m"));
    FArchive& Stream = *Recorder->GetStreamArchive();
    WriteBytes(Stream, PatternBytes(0, 64));
    AsNull(Recorder).Tick(0.0f);
    ASSERT_EQ(ReadInfo("m").DemoFileLastOffset, 64);

    // A sparse file: the position passes 2^31 without writing gigabytes.
    const int64 FarPosition = int64{1} << 32;
    // The four bytes end at 2^32 + 4. Cut to 32 bits that is 4, a harmless looking offset, so the
    // test asks for the old 64 rather than just for a positive number.
    Stream.Seek(FarPosition);
    WriteBytes(Stream, "tail");
    // The second tick finds the stream still beyond the limit, and the count of 1 below shows that
    // the error is not repeated.
    AsNull(Recorder).Tick(0.0f);
    AsNull(Recorder).Tick(0.0f);

    // A long match is no faulty call: the limit is logged as an error, never a failed check.
    EXPECT_TRUE(Checks.Failures().empty());
    EXPECT_EQ(ReadInfo("m").DemoFileLastOffset, 64);
    EXPECT_EQ(AsNull(Recorder).GetReplayInfo().DemoFileLastOffset, 64);
    // Counts by the prefix alone, so another message from Tick with a different text would also
    // break the count.
    EXPECT_EQ(Log.CountContaining(TEXT("FNullNetworkReplayStreamer::Tick.")), 1);
    for (const FCapturedLog& Line : Log.Lines())
    {
        // Starting the recording may have logged lines of its own, so category and verbosity are
        // checked just for those from Tick.
        if (Line.Message.StartsWith(TEXT("FNullNetworkReplayStreamer::Tick."), ESearchCase::CaseSensitive))
        {
            EXPECT_EQ(Line.Category, FString(TEXT("LogNullReplay")));
            EXPECT_EQ(Line.Verbosity, ELogVerbosity::Error);
        }
    }
    // The stream is still flushed, so nothing written is lost.
    EXPECT_EQ(std::filesystem::file_size(ReplayFile("m", ".demo")), static_cast<uintmax_t>(FarPosition + 4));

    // Writing goes on after the limit has been reported: 4 + 4 bytes put the file's end at
    // FarPosition + 8.
    WriteBytes(Stream, "more");
    AsNull(Recorder).Tick(0.0f);
    EXPECT_EQ(std::filesystem::file_size(ReplayFile("m", ".demo")), static_cast<uintmax_t>(FarPosition + 8));
    EXPECT_TRUE(Checks.Failures().empty());
}

// Under the host's own check handler, which ends the process as games in development do, a recording
// past the limit keeps going to its stop.
TEST_F(FTickTest, ARecordingPastTheOffsetLimitKeepsGoingUnderACheckHandlerThatEndsTheProcess)
{
    // In this style the child process runs the test binary afresh instead of going on from a fork,
    // which matters when other threads exist.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // The body runs in the child, so replacing the handler and exiting leave this process alone.
    // The stream ends at 2^31 + 16 + 14, just past what a signed 32-bit offset can hold. Exit code
    // 0 means that the stop left the ".final" file; a check that ended the process earlier would
    // not get that far.
    EXPECT_EXIT(
        {
            FDebug::SetCheckFailureHandler(FCheckFailureHandler());
            const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
            StartRecording(*Recorder, TEXT("long"));
            FArchive& Stream = *Recorder->GetStreamArchive();
            WriteBytes(Stream, PatternBytes(0, 64));
            AsNull(Recorder).Tick(0.0f);
            Stream.Seek((int64{1} << 31) + 16);
            WriteBytes(Stream, "past the limit");
            AsNull(Recorder).Tick(0.0f);
            Recorder->StopStreaming();
            std::exit(std::filesystem::exists(ReplayFile("long", ".final")) ? 0 : 1);
        },
        ::testing::ExitedWithCode(0), "");
}

TEST_F(FTickTest, PlaybackOfAFinishedReplayReadsUpToThePublishedOffset)
{
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("m"));
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 100));
    Recorder->SetLengthInMS(4321);
    AsNull(Recorder).Tick(0.0f);
    // Written after the last tick, and the stop does not publish them: the file holds 120 bytes
    // while the offset stays at 100.
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(100, 20));
    Recorder->StopStreaming();

    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    ASSERT_EQ(StartPlayback(*Player, TEXT("m")).Result, EReplayOperationResult::Success);
    EXPECT_EQ(Player->GetLengthInMS(), 4321u);
    FArchive& Stream = *Player->GetStreamArchive();
    // The border is the published offset, not the file's end. Position 99 is below 100 and has
    // data, 100 has none, and 120 is the end of the file.
    const struct
    {
        int64 Position;
        bool bExpectAvailable;
    } Cases[] = {{0, true}, {99, true}, {100, false}, {120, false}};
    for (const auto& Case : Cases)
    {
        Stream.Seek(Case.Position);
        EXPECT_EQ(Player->IsDataAvailable(), Case.bExpectAvailable) << "position " << Case.Position;
    }
    Stream.Seek(0);
    EXPECT_EQ(ReadBytes(Stream, 100), PatternBytes(0, 100));
    EXPECT_FALSE(Player->IsDataAvailable());
}

TEST_F(FTickTest, PlaybackWithoutAnInfoFileWaitsForAPublishedOffset)
{
    std::filesystem::create_directories(ReplayFolder("m"));
    WriteFileBytes(ReplayFile("m", ".demo"), PatternBytes(0, 80));
    WriteFileBytes(ReplayFile("m", ".header"), "head");

    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    ASSERT_EQ(StartPlayback(*Player, TEXT("m")).Result, EReplayOperationResult::Success);
    EXPECT_FALSE(Player->IsDataAvailable());
    AsNull(Player).Tick(0.0f);
    EXPECT_FALSE(Player->IsDataAvailable());

    FNullReplayInfo Published;
    Published.DemoFileLastOffset = 60;
    ASSERT_TRUE(ReplayLayout::WriteReplayInfo(TEXT("m"), Published));
    AsNull(Player).Tick(0.0f);
    EXPECT_TRUE(Player->IsDataAvailable());
    EXPECT_EQ(AsNull(Player).GetReplayInfo().DemoFileLastOffset, 60);
}

TEST_F(FTickTest, APlayerFollowsALiveRecording)
{
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("live"));
    WriteBytes(*Recorder->GetHeaderArchive(), "head");
    Recorder->GetHeaderArchive()->Flush();
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 100));
    Recorder->SetLengthInMS(1000);
    AsNull(Recorder).Tick(0.0f);

    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    ASSERT_EQ(StartPlayback(*Player, TEXT("live")).Result, EReplayOperationResult::Success);
    EXPECT_TRUE(Recorder->IsLive());
    EXPECT_TRUE(Player->IsLive());
    // Reading all 100 bytes puts the player exactly at the published offset, where it has to wait.
    // This position must survive the reopening below.
    EXPECT_EQ(ReadBytes(*Player->GetStreamArchive(), 100), PatternBytes(0, 100));
    EXPECT_FALSE(Player->IsDataAvailable());

    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(100, 50));
    Recorder->SetLengthInMS(1500);
    AsNull(Player).Tick(0.0f);
    EXPECT_FALSE(Player->IsDataAvailable()) << "nothing new is published before the recorder's tick";
    AsNull(Recorder).Tick(0.0f);
    // Kept for comparison only. A player's tick can replace the archive, so callers have to fetch
    // it again after a tick instead of holding the pointer.
    FArchive* const Before = Player->GetStreamArchive();
    AsNull(Player).Tick(0.0f);
    EXPECT_NE(Player->GetStreamArchive(), Before) << "the stream file is reopened";
    // The reopened file carries on at the old position: 150 bytes at opening less the 100 already
    // read leave the 50 read below.
    EXPECT_EQ(Player->GetStreamArchive()->Tell(), 100);
    EXPECT_EQ(AsNull(Player).GetStreamSizeAtOpen(), 150);
    EXPECT_EQ(Player->GetLengthInMS(), 1500u);
    ASSERT_TRUE(Player->IsDataAvailable());
    EXPECT_EQ(ReadBytes(*Player->GetStreamArchive(), 50), PatternBytes(100, 50));
    EXPECT_FALSE(Player->IsDataAvailable());

    // The player's answer changes without a tick of its own.
    Recorder->StopStreaming();
    EXPECT_FALSE(Player->IsLive());
    EXPECT_TRUE(Recorder->IsLive()) << "after the stop the recorder's name is empty and names no replay";
    EXPECT_TRUE(Recorder->GetCurrentStreamName().IsEmpty());
}

TEST_F(FTickTest, AReplayWhoseRecorderVanishedStaysLive)
{
    TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("m"));
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 10));
    AsNull(Recorder).Tick(0.0f);
    // Let go without StopStreaming, so nothing marks the replay as finished and players go on
    // treating it as live.
    Recorder.Reset();

    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    StartPlayback(*Player, TEXT("m"));
    EXPECT_TRUE(Player->IsLive());
    AsNull(Player).Tick(0.0f);
    EXPECT_TRUE(Player->IsLive());
    Player->StopStreaming();

    const TSharedPtr<INetworkReplayStreamer> SecondPlayer = CreateStreamer();
    StartPlayback(*SecondPlayer, TEXT("m"));
    EXPECT_TRUE(SecondPlayer->IsLive()) << "a player's stop must not mark the replay finished";
}

TEST_F(FTickTest, AStreamFileThatDoesNotReopenIsTriedAgainAtTheNextTick)
{
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("m"));
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 10));
    AsNull(Recorder).Tick(0.0f);
    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    StartPlayback(*Player, TEXT("m"));
    // The file grows to 20 bytes after the player opened it at 10, which gives the player's next
    // tick a reason to reopen it.
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(10, 10));
    AsNull(Recorder).Tick(0.0f);

    {
        // The block limits the failure to one tick. Only opening the stream file for reading
        // fails, so the info file can still be read.
        FRecordingFileManager FileManager;
        FileManager.ShouldFail = [](const std::string& Operation, const std::string& Path)
        { return Operation == "CreateFileReader" && Path.ends_with(".demo"); };
        AsNull(Player).Tick(0.0f);
    }
    // After a failed reopen there is no archive at all, so callers must be ready for null between
    // ticks. The size at open keeps the 10 of the last opening that worked.
    EXPECT_EQ(Player->GetStreamArchive(), nullptr);
    EXPECT_EQ(AsNull(Player).GetStreamSizeAtOpen(), 10);
    EXPECT_FALSE(Player->IsDataAvailable());

    AsNull(Player).Tick(0.0f);
    ASSERT_NE(Player->GetStreamArchive(), nullptr);
    // The player had read nothing before the failure, so it resumes at 0 with all 20 bytes ahead
    // of it.
    EXPECT_EQ(Player->GetStreamArchive()->Tell(), 0);
    EXPECT_EQ(AsNull(Player).GetStreamSizeAtOpen(), 20);
    EXPECT_TRUE(Player->IsDataAvailable());
}

TEST_F(FTickTest, AStreamFileThatDoesNotReopenIsReadOnFromWhereThePlayerWas)
{
    // Over HTTP a reopen fails whenever an answer is cut short: the player must not start over.
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("m"));
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 10));
    AsNull(Recorder).Tick(0.0f);
    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    StartPlayback(*Player, TEXT("m"));
    EXPECT_EQ(ReadBytes(*Player->GetStreamArchive(), 10), PatternBytes(0, 10));
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(10, 10));
    AsNull(Recorder).Tick(0.0f);
    {
        FRecordingFileManager FileManager;
        FileManager.ShouldFail = [](const std::string& Operation, const std::string& Path)
        { return Operation == "CreateFileReader" && Path.ends_with(".demo"); };
        AsNull(Player).Tick(0.0f);
    }
    ASSERT_EQ(Player->GetStreamArchive(), nullptr);
    AsNull(Player).Tick(0.0f);
    ASSERT_NE(Player->GetStreamArchive(), nullptr);
    EXPECT_EQ(Player->GetStreamArchive()->Tell(), 10);
    EXPECT_EQ(ReadBytes(*Player->GetStreamArchive(), 10), PatternBytes(10, 10));
}

// An operation whose precondition is a state, called in another state: the check is reported with its
// text and the operation goes on.
TEST_F(FTickTest, StatePreconditionsAreReportedAndTheOperationGoesOn)
{
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    // The streamer is idle, so this gives the first failed check, yet the length is stored and
    // read back as 42. Asking for data gives the second, with false as its answer.
    Streamer->SetLengthInMS(42);
    EXPECT_EQ(Streamer->GetLengthInMS(), 42u);
    EXPECT_FALSE(Streamer->IsDataAvailable());

    StartRecording(*Streamer, TEXT("m"));
    WriteBytes(*Streamer->GetStreamArchive(), PatternBytes(0, 10));
    AsNull(Streamer).Tick(0.0f);
    Streamer->GetStreamArchive()->Seek(4);
    // Answered as in playback: position 4 is below the offset 10.
    EXPECT_TRUE(Streamer->IsDataAvailable());

    // Failures are kept in the order of the calls: one from SetLengthInMS and two from
    // IsDataAvailable, idle and while recording. GetLengthInMS adds none, hence three.
    const std::vector<FCapturedCheck> Failures = Checks.Failures();
    ASSERT_EQ(Failures.size(), 3u);
    EXPECT_EQ(Failures[0].Expression, "StreamerState == EReplayStreamerState::Recording");
    EXPECT_EQ(Failures[1].Expression, "StreamerState == EReplayStreamerState::Playback");
    EXPECT_EQ(Failures[2].Expression, "StreamerState == EReplayStreamerState::Playback");
    for (const FCapturedCheck& Failure : Failures)
    {
        EXPECT_TRUE(Failure.File.starts_with(StreamerSourcePrefix)) << Failure.File;
        EXPECT_TRUE(Failure.File.ends_with(".cpp")) << Failure.File;
    }
    // The three failures were wanted, so they are taken out of the fixture's record before the
    // test ends.
    Checks.Clear();
}

} // namespace
} // namespace ReplayTest
