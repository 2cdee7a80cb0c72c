/*
 * Takes streamers through start, tick and stop and checks what each step leaves in the replay's
 * folder. A recording start creates the stream, header and info files, a tick publishes how far
 * the stream has got, and a stop makes the files durable before it creates the empty .final
 * marker. Tests that need a finished replay get it from RecordFinishedReplay, and
 * FRecordingFileManager logs or fails file operations where their order or failure is the subject.
 * Some tests reuse one streamer on purpose, to show that nothing from an earlier run leaks into
 * the next.
 */
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "tests/module/StreamerTestSupport.h"

#include <filesystem>

namespace ReplayTest
{
namespace
{

using FStartStopTest = FStreamerTest;

// Reads the info file on disk, not the record held by the streamer, so a test sees what has really
// been published.
FNullReplayInfo ReadInfo(const char* StreamName)
{
    return ReplayLayout::ReadReplayInfo(FString::FromUtf8(StreamName));
}

// A finished replay "m" made by a real recording: 100 stream bytes published, header "head".
void RecordFinishedReplay(const TSharedPtr<INetworkReplayStreamer>& Recorder, uint32 LengthInMS = 5000)
{
    FStartStreamingRequest Request;
    Request.StreamName = TEXT("m");
    Request.bRecord = true;
    Request.NetworkVersion = 3;
    Request.Changelist = 77;
    Request.FriendlyName = TEXT("finished");
    // The unbound callback drops the result, yet the next lines dereference both archives, so this
    // helper works only where the start succeeds.
    Recorder->StartStreaming(Request, FStartStreamingCallback());
    WriteBytes(*Recorder->GetHeaderArchive(), "head");
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 100));
    Recorder->SetLengthInMS(LengthInMS);
    // Has to come between the writes and the stop: the tick counts the 100 bytes into the
    // published offset, and a stop does not count bytes written after the last tick.
    FStreamerTest::AsNull(Recorder).Tick(0.0f);
    Recorder->StopStreaming();
}

TEST_F(FStartStopTest, PlaybackWithoutANameIsReplayNotFoundAndChangesNothing)
{
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    FStartStreamingRequest Request;
    Request.bRecord = false;
    TResultLog<FStartStreamingResult> Results;
    Streamer->StartStreaming(Request, Results.Bind());

    // The callback must have run exactly once; this is asserted before the single result is used.
    ASSERT_EQ(Results.Results.size(), 1u);
    EXPECT_EQ(Results.Only().Result, EReplayOperationResult::ReplayNotFound);
    EXPECT_FALSE(Results.Only().bRecording);
    EXPECT_EQ(Streamer->GetStreamerState(), EReplayStreamerState::Idle);
    EXPECT_TRUE(Streamer->GetCurrentStreamName().IsEmpty());
    EXPECT_EQ(Streamer->GetStreamArchive(), nullptr);
    // Not even the root folder is created by the failed start.
    EXPECT_FALSE(PathExists(Saved.DemosPath()));
}

TEST_F(FStartStopTest, RecordingStartWritesTheRequestIntoTheFirstInfoFile)
{
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    const FStartStreamingResult Result =
        StartRecording(*Streamer, TEXT("Match 7.2"), 12, 3456, TEXT("Friday"));
    EXPECT_EQ(Result.Result, EReplayOperationResult::Success);
    EXPECT_TRUE(Result.bRecording);
    EXPECT_EQ(Streamer->GetStreamerState(), EReplayStreamerState::Recording);
    // The streamer keeps the name as it was given, while the files lie under the expanded name
    // Match_7_2.
    EXPECT_EQ(Streamer->GetCurrentStreamName(), FString(TEXT("Match 7.2")));
    EXPECT_NE(Streamer->GetHeaderArchive(), nullptr);
    EXPECT_NE(Streamer->GetStreamArchive(), nullptr);

    const FNullReplayInfo Info = ReadInfo("Match_7_2");
    EXPECT_TRUE(Info.bLoaded);
    EXPECT_EQ(Info.NetworkVersion, 12u);
    EXPECT_EQ(Info.Changelist, 3456u);
    EXPECT_EQ(Info.FriendlyName, FString(TEXT("Friday")));
    // Length and offset are zero because the first info file is written by the start, before
    // anything is streamed or ticked.
    EXPECT_EQ(Info.LengthInMS, 0);
    EXPECT_EQ(Info.DemoFileLastOffset, 0);
    EXPECT_TRUE(PathExists(ReplayFile("Match_7_2", ".demo")));
    EXPECT_TRUE(PathExists(ReplayFile("Match_7_2", ".header")));
}

TEST_F(FStartStopTest, RecordingOverAnExistingReplayReplacesItsWholeFolder)
{
    RecordFinishedReplay(CreateStreamer());
    // The helper records no checkpoints or events, so they are planted here to show that the new
    // recording clears subfolders too.
    std::filesystem::create_directories(ReplayFolder("m") + "/checkpoints");
    std::filesystem::create_directories(ReplayFolder("m") + "/events");
    WriteFileBytes(ReplayFolder("m") + "/checkpoints/checkpoint0", "old snapshot");
    WriteFileBytes(ReplayFolder("m") + "/events/event0", "old record");
    ASSERT_TRUE(PathExists(ReplayFile("m", ".final")));

    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    EXPECT_EQ(StartRecording(*Streamer, TEXT("m")).Result, EReplayOperationResult::Success);
    EXPECT_FALSE(PathExists(ReplayFolder("m") + "/checkpoints"));
    EXPECT_FALSE(PathExists(ReplayFolder("m") + "/events"));
    EXPECT_FALSE(PathExists(ReplayFile("m", ".final")));
    // The new stream file is empty: the 100 bytes of the earlier recording are gone, not appended
    // to.
    EXPECT_EQ(ReadFileBytes(ReplayFile("m", ".demo")), "");
    EXPECT_TRUE(Streamer->IsLive());
}

// Which files of replay "m" exist when a playback starts, and what the start answers.
struct FPlaybackStartCase
{
    const char* Description;
    bool bHeader;
    bool bStream;
    bool bInfo;
    EReplayOperationResult ExpectedResult;
};

TEST_F(FStartStopTest, PlaybackStartOpensWhatIsThere)
{
    // Header and stream are both needed for Success. The info file is optional, and without it the
    // playback starts with a default record.
    const FPlaybackStartCase Cases[] = {
        {"all files", true, true, true, EReplayOperationResult::Success},
        {"no header", false, true, true, EReplayOperationResult::Unspecified},
        {"no stream", true, false, true, EReplayOperationResult::Unspecified},
        {"no info file", true, true, false, EReplayOperationResult::Success},
        {"nothing", false, false, false, EReplayOperationResult::Unspecified},
    };
    for (const FPlaybackStartCase& Case : Cases)
    {
        // Clears what the previous case left, so each case removes files from a complete replay.
        std::filesystem::remove_all(ReplayFolder("m"));
        RecordFinishedReplay(CreateStreamer());
        for (const auto& [bKeep, Extension] :
             {std::pair{Case.bHeader, ".header"}, std::pair{Case.bStream, ".demo"},
              std::pair{Case.bInfo, ".replayinfo"}})
        {
            if (!bKeep)
            {
                std::filesystem::remove(ReplayFile("m", Extension));
            }
        }

        const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
        const FStartStreamingResult Result = StartPlayback(*Player, TEXT("m"));
        EXPECT_EQ(Result.Result, Case.ExpectedResult) << Case.Description;
        EXPECT_FALSE(Result.bRecording) << Case.Description;
        // Holds for the failing cases too: a playback that could not open its files still leaves
        // the streamer in Playback, so the state alone does not tell whether the start worked.
        EXPECT_EQ(Player->GetStreamerState(), EReplayStreamerState::Playback) << Case.Description;
        // The two files are opened independently; a missing header does not keep the stream from
        // being opened, nor the other way round.
        EXPECT_EQ(Player->GetHeaderArchive() != nullptr, Case.bHeader) << Case.Description;
        EXPECT_EQ(Player->GetStreamArchive() != nullptr, Case.bStream) << Case.Description;
        const FNullReplayInfo& Info = AsNull(Player).GetReplayInfo();
        EXPECT_EQ(Info.bLoaded, Case.bInfo) << Case.Description;
        EXPECT_EQ(Info.DemoFileLastOffset, Case.bInfo ? 100 : 0) << Case.Description;
        EXPECT_EQ(Info.LengthInMS, Case.bInfo ? 5000 : 0) << Case.Description;
        EXPECT_EQ(Info.FriendlyName, Case.bInfo ? FString(TEXT("finished")) : FString()) << Case.Description;
        // This size comes from the stream file, not from the info file: with no info file it is
        // still 100 while DemoFileLastOffset is 0.
        EXPECT_EQ(AsNull(Player).GetStreamSizeAtOpen(), Case.bStream ? 100 : 0) << Case.Description;
    }
}

TEST_F(FStartStopTest, StopAfterRecordingStoresTheLengthAndMarksTheReplayFinished)
{
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    ASSERT_EQ(StartRecording(*Streamer, TEXT("m")).Result, EReplayOperationResult::Success);
    WriteBytes(*Streamer->GetStreamArchive(), PatternBytes(0, 40));
    // Publishes offset 40. The ten bytes written further down reach the file, which ends at 50,
    // but the stop leaves the offset at 40.
    AsNull(Streamer).Tick(0.0f);
    Streamer->SetLengthInMS(1234);
    // Written after the last tick: in the file, but not counted in the published offset.
    WriteBytes(*Streamer->GetStreamArchive(), PatternBytes(40, 10));
    Streamer->StopStreaming();

    const FNullReplayInfo Info = ReadInfo("m");
    EXPECT_EQ(Info.LengthInMS, 1234);
    EXPECT_EQ(Info.DemoFileLastOffset, 40);
    EXPECT_EQ(ReadFileBytes(ReplayFile("m", ".demo")), PatternBytes(0, 50));
    EXPECT_TRUE(PathExists(ReplayFile("m", ".final")));
    // The marker carries no content; its existence alone says that the replay is finished.
    EXPECT_EQ(ReadFileBytes(ReplayFile("m", ".final")), "");
    EXPECT_EQ(Streamer->GetHeaderArchive(), nullptr);
    EXPECT_EQ(Streamer->GetStreamArchive(), nullptr);
    EXPECT_EQ(Streamer->GetStreamerState(), EReplayStreamerState::Idle);
    EXPECT_TRUE(Streamer->GetCurrentStreamName().IsEmpty());
}

// How a streamer's work on replay "m" ends, and what that leaves in the replay's folder.
enum class EEnding
{
    // The Stop values end with StopStreaming, the Destroy values by dropping the last reference
    // without a stop.
    StopRecording,
    StopPlayback,
    StopIdle,
    DestroyRecording,
    DestroyPlayback,
};

struct FEndingCase
{
    const char* Description;
    EEnding Ending;
    bool bExpectMarker;
    // Whether the info file's bytes differ from those read just before the ending.
    bool bExpectInfoRewritten;
};

TEST_F(FStartStopTest, OnlyTheRecorderMarksItsReplayFinished)
{
    const FEndingCase Cases[] = {
        {"stop after recording", EEnding::StopRecording, true, true},
        {"stop after playback", EEnding::StopPlayback, false, false},
        {"stop while idle", EEnding::StopIdle, false, false},
        {"recorder destroyed without a stop", EEnding::DestroyRecording, false, false},
        {"player destroyed without a stop", EEnding::DestroyPlayback, false, false},
    };
    for (const FEndingCase& Case : Cases)
    {
        // Removes the whole root, not just replay "m", because a stray marker directly under the
        // root is checked for below.
        std::filesystem::remove_all(Saved.DemosPath());
        TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
        const bool bRecording =
            Case.Ending == EEnding::StopRecording || Case.Ending == EEnding::DestroyRecording;
        if (bRecording)
        {
            StartRecording(*Streamer, TEXT("m"));
            WriteBytes(*Streamer->GetStreamArchive(), PatternBytes(0, 30));
            AsNull(Streamer).Tick(0.0f);
            // Set after the tick, so the info file does not hold 999 yet. A stop writes it and
            // changes the bytes; destroying the recorder does not.
            Streamer->SetLengthInMS(999);
        }
        else
        {
            // These files are written by hand and without a marker, so a marker found afterwards
            // must come from the streamer under test.
            std::filesystem::create_directories(ReplayFolder("m"));
            FNullReplayInfo Published;
            Published.LengthInMS = 5;
            ASSERT_TRUE(ReplayLayout::WriteReplayInfo(TEXT("m"), Published));
            WriteFileBytes(ReplayFile("m", ".demo"), "data");
            WriteFileBytes(ReplayFile("m", ".header"), "head");
            // In the idle case the streamer is never started and has no stream name when it is
            // stopped.
            if (Case.Ending != EEnding::StopIdle)
            {
                StartPlayback(*Streamer, TEXT("m"));
            }
        }
        const std::string InfoBefore = ReadFileBytes(ReplayFile("m", ".replayinfo"));

        if (Case.Ending == EEnding::DestroyRecording || Case.Ending == EEnding::DestroyPlayback)
        {
            // Drops the only reference, so the streamer is destroyed in the middle of its work.
            Streamer.Reset();
        }
        else
        {
            Streamer->StopStreaming();
            EXPECT_EQ(Streamer->GetStreamerState(), EReplayStreamerState::Idle) << Case.Description;
        }

        EXPECT_EQ(PathExists(ReplayFile("m", ".final")), Case.bExpectMarker) << Case.Description;
        // An idle streamer's name is empty, and a marker path built from an empty name would end
        // up here.
        EXPECT_FALSE(PathExists(Saved.DemosPath() + "/.final")) << Case.Description;
        EXPECT_EQ(ReadFileBytes(ReplayFile("m", ".replayinfo")) != InfoBefore, Case.bExpectInfoRewritten)
            << Case.Description;
    }
}

TEST_F(FStartStopTest, TheMarkerIsCreatedOnlyAfterTheReplayIsDurable)
{
    FRecordingFileManager FileManager;
    // Operations are logged relative to this root, which is why the lookups below say "m/m.demo".
    FileManager.Root = Saved.DemosPath() + "/";
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    StartRecording(*Streamer, TEXT("m"));
    WriteBytes(*Streamer->GetStreamArchive(), PatternBytes(0, 30));
    // Forgets what the start did, so the positions below belong to the stop alone.
    FileManager.ClearOperations();
    Streamer->StopStreaming();

    // The checks below rely on IndexOf being negative for an operation that did not happen. The
    // chain begins with a position of at least 0 and each later one must be greater, so a missing
    // step fails as well as a misplaced one.
    const int StreamDurable = FileManager.IndexOf("FlushToDisk m/m.demo");
    const int HeaderDurable = FileManager.IndexOf("FlushToDisk m/m.header");
    const int InfoDurable = FileManager.IndexOf("FlushToDisk m/m.replayinfo.tmp");
    const int InfoReplaced = FileManager.IndexOf("ReplaceFile m/m.replayinfo");
    const int FolderDurable = FileManager.IndexOf("FlushDirectoryToDisk m");
    const int MarkerCreated = FileManager.IndexOf("CreateFileWriter m/m.final");
    const std::string Operations = ::testing::PrintToString(FileManager.Operations());
    EXPECT_GE(StreamDurable, 0) << Operations;
    // The header needs no fixed place relative to the stream or the info file; it must only be
    // durable before the marker is created.
    EXPECT_GE(HeaderDurable, 0) << Operations;
    // The info file states how many stream bytes are valid, so those bytes must reach the disk
    // first, or a crash could leave an offset beyond the data.
    EXPECT_GT(InfoDurable, StreamDurable) << Operations;
    EXPECT_GT(InfoReplaced, InfoDurable) << Operations;
    // A rename is durable only once its folder is flushed, so the flush has to follow the
    // replacement.
    EXPECT_GT(FolderDurable, InfoReplaced) << Operations;
    EXPECT_GT(MarkerCreated, FolderDurable) << Operations;
    EXPECT_GT(MarkerCreated, HeaderDurable) << Operations;
}

TEST_F(FStartStopTest, AReplayThatCannotBeMadeDurableIsNotMarkedFinished)
{
    for (const char* FailingOperation : {"FlushToDisk", "ReplaceFile", "FlushDirectoryToDisk"})
    {
        // Installed first: the recorder's folder, held from its start, is opened through it.
        FRecordingFileManager FileManager;
        // Declared after FileManager and so destroyed before it at the end of each pass.
        const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
        StartRecording(*Streamer, TEXT("m"));
        WriteBytes(*Streamer->GetStreamArchive(), PatternBytes(0, 30));
        AsNull(Streamer).Tick(0.0f);
        const std::string PublishedInfo = ReadFileBytes(ReplayFile("m", ".replayinfo"));
        // Gives the stop something new to write; if the replacement went through despite the
        // failure, the info file would differ from PublishedInfo.
        Streamer->SetLengthInMS(777);
        Log.Clear();
        // Set only now, so that the start and the tick work normally. The path is ignored: every
        // operation of the chosen kind fails during the stop.
        FileManager.ShouldFail = [&](const std::string& Operation, const std::string&)
        { return Operation == FailingOperation; };
        Streamer->StopStreaming();
        EXPECT_FALSE(PathExists(ReplayFile("m", ".final"))) << FailingOperation;
        // A failed stop still ends the recording; the failure shows in the log and in the missing
        // marker.
        EXPECT_EQ(Streamer->GetStreamerState(), EReplayStreamerState::Idle) << FailingOperation;
        EXPECT_EQ(
            Log.CountExact(TEXT("FNullNetworkReplayStreamer::StopStreaming. Couldn't make replay m durable; "
                                "it is not marked finished.")),
            1)
            << FailingOperation;
        // When the replacement fails, the earlier info file stays whole and the temporary one
        // beside it is removed.
        if (std::string(FailingOperation) == "ReplaceFile")
        {
            EXPECT_EQ(ReadFileBytes(ReplayFile("m", ".replayinfo")), PublishedInfo);
            EXPECT_FALSE(PathExists(ReplayFile("m", ".replayinfo.tmp")));
        }
    }
}

TEST_F(FStartStopTest, AReusedStreamerStartsEachRecordingAfresh)
{
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    RecordFinishedReplay(Streamer, 5000);

    // A playback in between leaves the played replay's record in the streamer.
    StartPlayback(*Streamer, TEXT("m"));
    AsNull(Streamer).Tick(0.0f);
    // Makes sure that there is a stale offset to leak; without it the checks below would prove
    // nothing.
    ASSERT_EQ(AsNull(Streamer).GetReplayInfo().DemoFileLastOffset, 100);
    Streamer->StopStreaming();

    StartRecording(*Streamer, TEXT("second"), 9, 10, TEXT("again"));
    FNullReplayInfo First = ReadInfo("second");
    EXPECT_EQ(First.LengthInMS, 0);
    EXPECT_EQ(First.DemoFileLastOffset, 0);
    EXPECT_EQ(First.NetworkVersion, 9u);
    EXPECT_EQ(First.Changelist, 10u);
    EXPECT_EQ(First.FriendlyName, FString(TEXT("again")));
    EXPECT_EQ(AsNull(Streamer).GetCurrentCheckpointIndex(), 0);

    // Fewer bytes than the earlier replay's offset are still published at the first tick.
    WriteBytes(*Streamer->GetStreamArchive(), PatternBytes(0, 50));
    // Had the offset of 100 survived, the 50 bytes would look like no progress and might not be
    // published.
    AsNull(Streamer).Tick(0.0f);
    EXPECT_EQ(ReadInfo("second").DemoFileLastOffset, 50);
    EXPECT_EQ(Streamer->GetLengthInMS(), 0u);
}

TEST_F(FStartStopTest, ARecordingWhoseFilesCannotBeCreatedStillRecords)
{
    FRecordingFileManager FileManager;
    // Fails just the creation of the stream file, so the header and info files are still made.
    FileManager.ShouldFail = [](const std::string& Operation, const std::string& Path)
    { return Operation == "CreateFileWriter" && Path.ends_with(".demo"); };
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    const FStartStreamingResult Result = StartRecording(*Streamer, TEXT("m"));
    // The result reports the failure while bRecording and the state say that recording goes on, so
    // a caller has to check the stream archive for null before writing.
    EXPECT_EQ(Result.Result, EReplayOperationResult::Unspecified);
    EXPECT_TRUE(Result.bRecording);
    EXPECT_EQ(Streamer->GetStreamerState(), EReplayStreamerState::Recording);
    EXPECT_EQ(Streamer->GetStreamArchive(), nullptr);
    EXPECT_NE(Streamer->GetHeaderArchive(), nullptr);

    const std::string InfoBefore = ReadFileBytes(ReplayFile("m", ".replayinfo"));
    // A changed length that a tick could publish; without a stream archive the info file must stay
    // as it was.
    Streamer->SetLengthInMS(10);
    AsNull(Streamer).Tick(0.0f);
    EXPECT_EQ(ReadFileBytes(ReplayFile("m", ".replayinfo")), InfoBefore);
}

TEST_F(FStartStopTest, AStartWhileRecordingLeavesTheEarlierReplayLive)
{
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    StartRecording(*Streamer, TEXT("first"));
    WriteBytes(*Streamer->GetStreamArchive(), PatternBytes(0, 20));
    AsNull(Streamer).Tick(0.0f);
    // Starts over without a stop. The first replay keeps its 20 bytes and its published offset but
    // gets no marker, so it still counts as live.
    StartRecording(*Streamer, TEXT("second"));
    // Finishes "second" alone; the streamer no longer works on "first".
    Streamer->StopStreaming();

    EXPECT_FALSE(PathExists(ReplayFile("first", ".final")));
    EXPECT_TRUE(PathExists(ReplayFile("second", ".final")));
    EXPECT_EQ(ReadFileBytes(ReplayFile("first", ".demo")), PatternBytes(0, 20));
    EXPECT_EQ(ReadInfo("first").DemoFileLastOffset, 20);
}

} // namespace
} // namespace ReplayTest
