/*
 * Exercises how a replay streamer stores checkpoints and seeks back to them. A recorder pairs each
 * snapshot file with a small JSON record holding the stream position and time of the flush, both
 * under the same index. A player goes the other way: it picks an index directly or by time, opens
 * the snapshot, then moves its stream archive to the recorded position. Most tests first make a
 * replay on disk and then damage, delete or withhold one piece to pin down what the seek reports.
 * Failed engine checks are collected in Checks and log lines in Log, so tests that provoke check
 * failures count them and then clear them.
 */
#include "Runtime/NetworkReplayStreaming/ReplayLayout/CheckpointRecord.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "tests/module/StreamerTestSupport.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace ReplayTest
{
namespace
{

// Has no file extension, so it matches a check raised in any source file whose path begins this
// way.
constexpr const char* StreamerSourcePrefix =
    "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming";

// One checkpoint of a fixture replay: its time, the stream position at its flush, and whether its
// snapshot was written.
struct FFixtureCheckpoint
{
    // Ends up as both time1 and time2 of the record that the flush writes.
    uint32 TimeInMS;
    // Counted from the start of the stream, not from the previous checkpoint. Positions must not
    // decrease from one checkpoint to the next, because the fixture writes only the gap between
    // them.
    int64 StreamPosition;
    // When false, the flush still writes its record, which leaves a checkpoint that can be listed
    // by time but not loaded.
    bool bSnapshot = true;
};

// Puts the index in both the text and the pattern offset, so loading the wrong snapshot can't pass
// by chance. Index 1 gives "snapshot-1-" followed by 37 pattern bytes from offset 1000, 48 bytes
// in all.
std::string SnapshotBytes(int32 Index)
{
    return "snapshot-" + std::to_string(Index) + "-" + PatternBytes(Index * 1000, 37);
}

class FCheckpointTest : public FStreamerTest
{
protected:
    // Lies beyond each fixture checkpoint, the last of which is at 150000, so there is still
    // stream data to read after any seek.
    static constexpr int64 StreamLength = 200000;

    // Records replay "m" through the streamer: the stream pattern up to each checkpoint's position,
    // then the snapshot and the flush.
    void RecordFixture(const std::vector<FFixtureCheckpoint>& Checkpoints)
    {
        // An ASSERT in this helper returns only from the helper. The calling test carries on, so a
        // failed start shows up there as further failures.
        const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
        ASSERT_EQ(StartRecording(*Recorder, TEXT("m")).Result, EReplayOperationResult::Success);
        WriteBytes(*Recorder->GetHeaderArchive(), "header");
        FArchive& Stream = *Recorder->GetStreamArchive();
        for (int32 Index = 0; Index < static_cast<int32>(Checkpoints.size()); ++Index)
        {
            const FFixtureCheckpoint& Checkpoint = Checkpoints[static_cast<SIZE_T>(Index)];
            // Pattern bytes depend on their offset in the stream, so each chunk starts at Tell()
            // and continues the last one. For checkpoints at 1000 and 81234 the second write is
            // 80234 bytes from offset 1000. A reader can later tell from the bytes alone where it
            // stands.
            WriteBytes(Stream, PatternBytes(Stream.Tell(), Checkpoint.StreamPosition - Stream.Tell()));
            AsNull(Recorder).Tick(0.0f);
            if (Checkpoint.bSnapshot)
            {
                // Snapshots are opened on demand, so skipping this call is enough to leave no
                // snapshot file for the index.
                WriteBytes(*Recorder->GetCheckpointArchive(), SnapshotBytes(Index));
            }
            Recorder->FlushCheckpoint(Checkpoint.TimeInMS);
        }
        WriteBytes(Stream, PatternBytes(Stream.Tell(), StreamLength - Stream.Tell()));
        AsNull(Recorder).Tick(0.0f);
        Recorder->StopStreaming();
        // Drops the messages of the recording itself, so a test that counts log lines sees only
        // what its own player caused.
        Log.Clear();
    }

    // A player of "m" whose stream archive stands at a known position.
    TSharedPtr<INetworkReplayStreamer> StartPlayer(int64 StartPosition = 5555)
    {
        // The default of 5555 matches no checkpoint position in the fixtures, so finding it again
        // after a seek proves that the stream was not moved. Pass a smaller value when the stream
        // is shorter than that.
        TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
        EXPECT_EQ(StartPlayback(*Player, TEXT("m")).Result, EReplayOperationResult::Success);
        Player->GetStreamArchive()->Seek(StartPosition);
        return Player;
    }

    std::string EventPath(int32 Index) const
    {
        return ReplayFolder("m") + "/events/event" + std::to_string(Index);
    }
    std::string SnapshotPath(int32 Index) const
    {
        return ReplayFolder("m") + "/checkpoints/checkpoint" + std::to_string(Index);
    }
};

TEST_F(FCheckpointTest, TheFirstCheckpointArchiveIsCreatedOnceAndLogged)
{
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("m"));
    FArchive* const First = Recorder->GetCheckpointArchive();
    ASSERT_NE(First, nullptr);
    // A second request before any flush must return the same archive. A new one would start the
    // snapshot file again and lose what was already written, and it would also log the creation
    // twice.
    EXPECT_EQ(Recorder->GetCheckpointArchive(), First);
    const FString Created =
        TEXT("FNullNetworkReplayStreamer::GetCheckpointArchive. Creating new checkpoint file.");
    EXPECT_EQ(Log.CountExact(Created, TEXT("LogNullReplay")), 1);
    EXPECT_TRUE(PathExists(SnapshotPath(0)));
    EXPECT_FALSE(PathExists(SnapshotPath(1)));
}

TEST_F(FCheckpointTest, FlushWritesTheRecordBesideTheSnapshot)
{
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("m"));
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 81234));
    WriteBytes(*Recorder->GetCheckpointArchive(), "state");
    // No Tick comes before the flush, so the position in the record has to come from the archive's
    // own write position.
    Recorder->FlushCheckpoint(5000);

    EXPECT_EQ(Log.CountExact(TEXT("FNullNetworkReplayStreamer::FlushCheckpoint. TimeInMS: 5000")), 1);
    EXPECT_EQ(ReadFileBytes(SnapshotPath(0)), "state");
    // The position is stored as text in "meta", while the flush time appears as a number in both
    // time fields. The comparison is byte for byte, so changes to key order, tabs or the missing
    // final newline fail here.
    const std::string Json = "{\n"
                             "\t\"group\": \"checkpoint\",\n"
                             "\t\"meta\": \"81234\",\n"
                             "\t\"time1\": 5000,\n"
                             "\t\"time2\": 5000\n"
                             "}";
    EXPECT_EQ(ReadFileBytes(EventPath(0)), ArchiveStringBytes(Json));
    // The record is written under a temporary name and then moved into place, so a finished flush
    // leaves only the final file.
    EXPECT_FALSE(PathExists(EventPath(0) + ".tmp"));
    // The counter holds the number of the next checkpoint, so it goes from 0 to 1 with the first
    // flush.
    EXPECT_EQ(AsNull(Recorder).GetCurrentCheckpointIndex(), 1);

    // The next archive is snapshot number 1; a flush without one still writes its record.
    ASSERT_NE(Recorder->GetCheckpointArchive(), nullptr);
    EXPECT_TRUE(PathExists(SnapshotPath(1)));
    // Closes snapshot 1 with record 1. The flush at 7000 then takes number 2 with no archive
    // requested, which gives event2 without checkpoint2 and leaves the counter at 3.
    Recorder->FlushCheckpoint(6000);
    Recorder->FlushCheckpoint(7000);
    EXPECT_TRUE(PathExists(EventPath(2)));
    EXPECT_FALSE(PathExists(SnapshotPath(2)));
    EXPECT_EQ(AsNull(Recorder).GetCurrentCheckpointIndex(), 3);
}

TEST_F(FCheckpointTest, ARecordThatCannotBeWrittenStillUsesUpItsNumber)
{
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("m"));
    {
        FRecordingFileManager FileManager;
        // Fails only the final move of the record into place. The temporary file has been written
        // by then, so the test also covers its removal.
        FileManager.ShouldFail = [](const std::string& Operation, const std::string& Path)
        { return Operation == "ReplaceFile" && Path.find("/events/") != std::string::npos; };
        Recorder->FlushCheckpoint(1000);
    }
    EXPECT_FALSE(PathExists(EventPath(0)));
    EXPECT_FALSE(PathExists(EventPath(0) + ".tmp"));
    // Moving on to 1 keeps the next snapshot from reusing the number of the lost record. The price
    // is a gap in the records, and a search by time stops at such a gap.
    EXPECT_EQ(AsNull(Recorder).GetCurrentCheckpointIndex(), 1);
}

// What a goto is expected to give, over the fixture replay.
struct FGotoCase
{
    const char* Description;
    // GotoTime with this time, or GotoCheckpointIndex with the index when no time is given.
    std::optional<uint32> TimeInMS;
    int32 Index;
    EReplayOperationResult ExpectedResult;
    // For a seek by time this is the requested time minus the checkpoint's time, or the whole
    // requested time when the seek lands at the start. A seek by index expects -1.
    int64 ExpectedTimePast;
    // -1 stands for the start of the replay, and -2 means that no checkpoint time was obtained. A
    // record that can't be parsed gives 0 instead.
    int32 ExpectedCheckpointTime;
    // Uses the same -1 and -2, but separately from the time: when only the record is missing, the
    // index is still the real one while the time is -2.
    int32 ExpectedCheckpointIndex;
    // Stream position afterwards (5555 means not moved).
    int64 ExpectedStreamPosition;
    // Snapshot expected through GetCheckpointArchive: an index, -1 for the empty start archive, -2 for
    // none at all.
    int32 ExpectedSnapshot;
};

class FGotoTest : public FCheckpointTest
{
protected:
    void Check(const std::vector<FGotoCase>& Cases)
    {
        for (const FGotoCase& Case : Cases)
        {
            // Each case gets a new player, so neither the stream position nor a loaded snapshot
            // carries over from the case before.
            const TSharedPtr<INetworkReplayStreamer> Player = StartPlayer();
            TResultLog<FGotoResult> Results;
            if (Case.TimeInMS)
            {
                Player->GotoTime(*Case.TimeInMS, Results.Bind(), EReplayCheckpointType::Full);
            }
            else
            {
                Player->GotoCheckpointIndex(Case.Index, Results.Bind(), EReplayCheckpointType::Full);
            }
            // The callback must have run exactly once by the time the seek returns; nothing here
            // ticks the player to finish it later.
            ASSERT_EQ(Results.Results.size(), 1u) << Case.Description;
            const FGotoResult& Result = Results.Results.front();
            EXPECT_EQ(Result.Result, Case.ExpectedResult) << Case.Description;
            EXPECT_EQ(Result.TimePastCheckpointInMS, Case.ExpectedTimePast) << Case.Description;
            EXPECT_EQ(Result.CheckpointTimeInMS, Case.ExpectedCheckpointTime) << Case.Description;
            EXPECT_EQ(Result.CheckpointIndex, Case.ExpectedCheckpointIndex) << Case.Description;
            ASSERT_NE(Player->GetStreamArchive(), nullptr) << Case.Description;
            // Has to come before the 16-byte read at the end of the loop, which moves the stream.
            EXPECT_EQ(Player->GetStreamArchive()->Tell(), Case.ExpectedStreamPosition) << Case.Description;

            FArchive* const Snapshot = Player->GetCheckpointArchive();
            if (Case.ExpectedSnapshot == -2)
            {
                EXPECT_EQ(Snapshot, nullptr) << Case.Description;
                // Asking for the archive with no snapshot loaded raises the playback check. The
                // failures are cleared for each case so that the count of one holds for the next.
                EXPECT_EQ(Checks.Count("StreamerState != EReplayStreamerState::Playback"), 1)
                    << Case.Description;
                Checks.Clear();
            }
            else if (Case.ExpectedSnapshot == -1)
            {
                ASSERT_NE(Snapshot, nullptr) << Case.Description;
                EXPECT_EQ(Snapshot->TotalSize(), 0) << Case.Description;
                EXPECT_TRUE(Snapshot->AtEnd()) << Case.Description;
            }
            else
            {
                ASSERT_NE(Snapshot, nullptr) << Case.Description;
                const std::string Expected = SnapshotBytes(Case.ExpectedSnapshot);
                EXPECT_EQ(ReadBytes(*Snapshot, static_cast<int64>(Expected.size())), Expected)
                    << Case.Description;
            }
            // The position alone could be right on an archive over the wrong data, so the bytes
            // found there are compared too. Unmoved streams are left out, as 5555 is the player's
            // own starting point.
            if (Case.ExpectedStreamPosition != 5555)
            {
                const int64 Position = Case.ExpectedStreamPosition;
                EXPECT_EQ(ReadBytes(*Player->GetStreamArchive(), 16), PatternBytes(Position, 16))
                    << Case.Description;
            }
        }
    }
};

TEST_F(FGotoTest, SeeksToCheckpointsByTimeAndByIndex)
{
    // The first checkpoint is at time 0, so no time can fall before it and only index -1 reaches
    // the start. Time 15000 picks index 1, since 10000 <= 15000 < 20000, with 5000 ms left to play
    // from position 81234.
    RecordFixture({{0, 1000}, {10000, 81234}, {20000, 150000}});
    Check({
        {"time between checkpoints", 15000, 0, EReplayOperationResult::Success, 5000, 10000, 1, 81234, 1},
        {"time of the last checkpoint", 20000, 0, EReplayOperationResult::Success, 0, 20000, 2, 150000, 2},
        {"time after the last checkpoint", 25000, 0, EReplayOperationResult::Success, 5000, 20000, 2, 150000,
         2},
        {"time of the first checkpoint", 0, 0, EReplayOperationResult::Success, 0, 0, 0, 1000, 0},
        {"index 1", std::nullopt, 1, EReplayOperationResult::Success, -1, 10000, 1, 81234, 1},
        {"index 0", std::nullopt, 0, EReplayOperationResult::Success, -1, 0, 0, 1000, 0},
        {"index -1 is the start", std::nullopt, -1, EReplayOperationResult::Success, -1, -1, -1, 0, -1},
        {"missing snapshot", std::nullopt, 3, EReplayOperationResult::Unspecified, -1, -2, -2, 5555, -2},
        {"negative index", std::nullopt, -7, EReplayOperationResult::Unspecified, -1, -2, -2, 5555, -2},
    });
}

TEST_F(FGotoTest, TimesBeforeTheFirstCheckpointGoToTheStartOfTheReplay)
{
    // With the first checkpoint at 5000, a seek to 3000 has none to use. It succeeds at stream
    // position 0 with an empty snapshot, and all 3000 ms remain to be played.
    RecordFixture({{5000, 1000}, {10000, 81234}});
    Check({
        {"before the first checkpoint", 3000, 0, EReplayOperationResult::Success, 3000, -1, -1, 0, -1},
        {"between", 7000, 0, EReplayOperationResult::Success, 2000, 5000, 0, 1000, 0},
    });
}

TEST_F(FGotoTest, AReplayWithoutCheckpointsStartsAtTheBeginning)
{
    // Having no checkpoints is a normal case and not an error: the whole requested time is
    // reported as still to be played from position 0.
    RecordFixture({});
    Check({{"no records", 12345, 0, EReplayOperationResult::Success, 12345, -1, -1, 0, -1}});
}

TEST_F(FGotoTest, AMissingSnapshotIsLoggedWithItsIndexAndPath)
{
    RecordFixture({{0, 1000}, {10000, 81234}, {20000, 150000, false}});
    const TSharedPtr<INetworkReplayStreamer> Player = StartPlayer();
    // The record for index 2 exists, so it is the missing snapshot that stops the seek. The
    // callback is unbound, which the failure path must tolerate.
    Player->GotoCheckpointIndex(2, FGotoCallback(), EReplayCheckpointType::Full);
    const FString Expected =
        FString(TEXT("FNullNetworkReplayStreamer::GotoCheckpointIndex. Index: 2. Couldn't open "
                     "checkpoint file ")) +
        ReplayLayout::GetCheckpointFilePath(TEXT("m"), 2);
    EXPECT_EQ(Log.CountExact(Expected, TEXT("LogNullReplay")), 1);
    EXPECT_EQ(Player->GetStreamArchive()->Tell(), 5555);
}

TEST_F(FGotoTest, AMissingRecordReachesTheSnapshotButNotTheStreamPosition)
{
    RecordFixture({{0, 1000}, {10000, 81234}, {20000, 150000}});
    // Removes only the record, so snapshot 2 can still be opened but nothing says where in the
    // stream it belongs. The seek by index succeeds with time -2 and leaves the stream at 5555.
    std::filesystem::remove(EventPath(2));
    Check({
        {"missing record by index", std::nullopt, 2, EReplayOperationResult::Success, -1, -2, 2, 5555, 2},
        // Listing by time stops at the first missing record.
        {"time past the missing record", 25000, 0, EReplayOperationResult::Success, 15000, 10000, 1, 81234,
         1},
    });
}

TEST_F(FGotoTest, ARecordThatDoesNotParseGivesTimeZeroAndTheStartOfTheStream)
{
    RecordFixture({{0, 1000}, {10000, 81234}, {20000, 150000}});
    // The file can still be read as an archive string, so what fails is the parsing of its text.
    // The seek goes ahead with a time of 0 and position 0, and snapshot 1 is loaded all the same.
    WriteArchiveStringFile(EventPath(1), TEXT("not json"));
    Check({{"damaged record", std::nullopt, 1, EReplayOperationResult::Success, -1, 0, 1, 0, 1}});
    int JsonWarnings = 0;
    for (const FCapturedLog& Line : Log.Lines())
    {
        JsonWarnings += Line.Category == TEXT("LogJson") && Line.Verbosity == ELogVerbosity::Warning ? 1 : 0;
    }
    // One seek reads the damaged record once, so a second warning would mean it was parsed twice.
    EXPECT_EQ(JsonWarnings, 1);
}

TEST_F(FGotoTest, TheStreamIsReopenedSoALiveReplaysNewDataIsVisible)
{
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("m"));
    WriteBytes(*Recorder->GetHeaderArchive(), "header");
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 100));
    AsNull(Recorder).Tick(0.0f);
    const TSharedPtr<INetworkReplayStreamer> Player = StartPlayer(10);
    // Records the length when the player opened the stream, so a later change in this value shows
    // that the seek opened it again.
    EXPECT_EQ(AsNull(Player).GetStreamSizeAtOpen(), 100);

    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(100, 400));
    WriteBytes(*Recorder->GetCheckpointArchive(), SnapshotBytes(0));
    // The checkpoint is at position 500, past the 100 bytes the player knew of when it opened the
    // stream. It can be reached only if the seek picks up the new length.
    Recorder->FlushCheckpoint(3000);
    AsNull(Recorder).Tick(0.0f);

    TResultLog<FGotoResult> Results;
    Player->GotoCheckpointIndex(0, Results.Bind(), EReplayCheckpointType::Full);
    EXPECT_EQ(Results.Only().Result, EReplayOperationResult::Success);
    EXPECT_EQ(AsNull(Player).GetStreamSizeAtOpen(), 500);
    EXPECT_EQ(Player->GetStreamArchive()->Tell(), 500);
}

TEST_F(FCheckpointTest, APlayerNeverWritesCheckpointFiles)
{
    RecordFixture({{0, 1000}});
    const std::string RecordBefore = ReadFileBytes(EventPath(0));
    const std::string SnapshotBefore = ReadFileBytes(SnapshotPath(0));
    const TSharedPtr<INetworkReplayStreamer> Player = StartPlayer();

    EXPECT_EQ(Player->GetCheckpointArchive(), nullptr);
    Player->FlushCheckpoint(99);
    // One failure comes from the request for an archive and one from the flush; both are refused
    // because of the playback state.
    EXPECT_EQ(Checks.Count("StreamerState != EReplayStreamerState::Playback"), 2);
    for (const FCapturedCheck& Failure : Checks.Failures())
    {
        // Confirms that the streamer's own guards fired, and not a check deeper in the file or
        // archive code.
        EXPECT_TRUE(Failure.File.starts_with(StreamerSourcePrefix)) << Failure.File;
    }
    Checks.Clear();
    EXPECT_EQ(ReadFileBytes(EventPath(0)), RecordBefore);
    EXPECT_EQ(ReadFileBytes(SnapshotPath(0)), SnapshotBefore);
    EXPECT_FALSE(PathExists(SnapshotPath(1)));
    EXPECT_FALSE(PathExists(EventPath(1)));
    EXPECT_EQ(Player->GetStreamArchive()->Tell(), 5555);
}

TEST_F(FCheckpointTest, WithoutAStreamArchiveNoArchiveIsTouched)
{
    const TSharedPtr<INetworkReplayStreamer> Idle = CreateStreamer();
    TResultLog<FGotoResult> Results;
    Idle->GotoCheckpointIndex(0, Results.Bind(), EReplayCheckpointType::Full);
    Idle->GotoTime(1000, Results.Bind(), EReplayCheckpointType::Full);
    // Calls the load directly, past the state check that stops the two seeks above. It therefore
    // reaches the check on the stream archive, and even -1, the start of the replay, fails without
    // one.
    AsNull(Idle).LoadCheckpoint(-1, Results.Bind(), 0);
    Idle->FlushCheckpoint(1000);

    ASSERT_EQ(Results.Results.size(), 3u);
    for (const FGotoResult& Result : Results.Results)
    {
        EXPECT_EQ(Result.Result, EReplayOperationResult::Unspecified);
        EXPECT_EQ(Result.TimePastCheckpointInMS, -1);
        EXPECT_EQ(Result.CheckpointTimeInMS, -2);
        EXPECT_EQ(Result.CheckpointIndex, -2);
    }
    // Seeks are for playback; the load itself and the flush need the stream archive.
    EXPECT_EQ(Checks.Count("StreamerState == EReplayStreamerState::Playback"), 2);
    EXPECT_EQ(Checks.Count("FileAr.Get() != nullptr"), 2);
    Checks.Clear();
    EXPECT_EQ(AsNull(Idle).GetCurrentCheckpointIndex(), 0);
    // The flush is logged even though it is refused, so this message alone doesn't prove that a
    // checkpoint was written.
    EXPECT_EQ(Log.CountExact(TEXT("FNullNetworkReplayStreamer::FlushCheckpoint. TimeInMS: 1000")), 1);
    EXPECT_FALSE(PathExists(Saved.DemosPath()));

    // Without a stream name there is no replay folder to create a snapshot in.
    EXPECT_EQ(Idle->GetCheckpointArchive(), nullptr);
    EXPECT_FALSE(PathExists(Saved.DemosPath()));
}

TEST_F(FCheckpointTest, ARecordingWhoseStreamDidNotOpenKeepsItsCheckpointArchive)
{
    FRecordingFileManager FileManager;
    // Only the stream file fails to open, which leaves a recorder that has a replay name and
    // folder but no stream archive.
    FileManager.ShouldFail = [](const std::string& Operation, const std::string& Path)
    { return Operation == "CreateFileWriter" && Path.ends_with(".demo"); };
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("m"));
    FArchive* const Snapshot = Recorder->GetCheckpointArchive();
    ASSERT_NE(Snapshot, nullptr);
    Recorder->FlushCheckpoint(10);
    EXPECT_EQ(Checks.Count("FileAr.Get() != nullptr"), 1);
    Checks.Clear();
    // The refused flush must neither close the snapshot nor use up its number. This differs from a
    // record that fails to be written, where the counter does move on.
    EXPECT_EQ(Recorder->GetCheckpointArchive(), Snapshot);
    EXPECT_EQ(AsNull(Recorder).GetCurrentCheckpointIndex(), 0);
    EXPECT_FALSE(PathExists(EventPath(0)));
}

// After a crash the record of the last checkpoint must not point past what players may read: its stream
// is flushed to the disk and published before the record is written.
TEST_F(FCheckpointTest, AFlushPublishesTheStreamUpToTheCheckpointBeforeItsRecord)
{
    FRecordingFileManager FileManager;
    // Operations are recorded with paths relative to this root, which is why the lookups below use
    // names such as "m/m.demo".
    FileManager.Root = Saved.DemosPath() + "/";
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    ASSERT_EQ(StartRecording(*Recorder, TEXT("m")).Result, EReplayOperationResult::Success);
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 100));
    WriteBytes(*Recorder->GetCheckpointArchive(), SnapshotBytes(0));
    // Starting the recording also touches files, and those earlier operations could be found in
    // place of the ones made by the flush.
    FileManager.ClearOperations();
    // There is no Tick before or after, so the flush has to publish the 100 bytes by itself.
    Recorder->FlushCheckpoint(500);

    EXPECT_EQ(ReadFileBytes(ReplayFile("m", ".demo")), PatternBytes(0, 100));
    EXPECT_EQ(ReplayLayout::ReadReplayInfo(TEXT("m")).DemoFileLastOffset, 100);
    const int StreamDurable = FileManager.IndexOf("FlushToDisk m/m.demo");
    const int InfoPublished = FileManager.IndexOf("ReplaceFile m/m.replayinfo");
    const int RecordWritten = FileManager.IndexOf("CreateFileWriter m/events/event0.tmp");
    // Only the first index needs this test. If a later operation were missing, its negative index
    // would fail the comparison with the one before it.
    ASSERT_GE(StreamDurable, 0);
    EXPECT_LT(StreamDurable, InfoPublished);
    EXPECT_LT(InfoPublished, RecordWritten);
    Recorder->StopStreaming();
}

TEST_F(FCheckpointTest, APlayerTakesACheckpointPastThePublishedOffsetAsNotThereYet)
{
    RecordFixture({{1000, 1000}, {2000, 5000}});
    // As a recorder killed between the record and the publication of its stream would leave it.
    FNullReplayInfo Published = ReplayLayout::ReadReplayInfo(TEXT("m"));
    // Falls between the two checkpoints: the one at 1000 is within the published stream and the
    // one at 5000 is not.
    Published.DemoFileLastOffset = 3000;
    ASSERT_TRUE(ReplayLayout::WriteReplayInfo(TEXT("m"), Published));

    const TSharedPtr<INetworkReplayStreamer> Player = StartPlayer();
    TResultLog<FGotoResult> Results;
    Player->GotoCheckpointIndex(1, Results.Bind(), EReplayCheckpointType::Full);
    EXPECT_EQ(Results.Only().Result, EReplayOperationResult::Success);
    // Looks the same to the caller as a missing record: the seek succeeds, but the time is -2 and
    // the stream stays where it was. Callers can't rely on the result code alone to know that the
    // stream moved.
    EXPECT_EQ(Results.Only().CheckpointTimeInMS, -2);
    EXPECT_EQ(Player->GetStreamArchive()->Tell(), 5555);

    Results.Results.clear();
    // Checkpoint 1 at 2000 ms would be the nearest, but it is not counted yet. The seek falls back
    // to index 0 at 1000 ms, leaving 10000 - 1000 = 9000 ms.
    Player->GotoTime(10000, Results.Bind(), EReplayCheckpointType::Full);
    EXPECT_EQ(Results.Only().CheckpointIndex, 0);
    EXPECT_EQ(Results.Only().TimePastCheckpointInMS, 9000);

    // Once the recorder publishes the stream, the checkpoint is there, before the player's next tick.
    Published.DemoFileLastOffset = StreamLength;
    ASSERT_TRUE(ReplayLayout::WriteReplayInfo(TEXT("m"), Published));
    Results.Results.clear();
    // No Tick runs after the info file is written, so the seek itself has to read the published
    // offset again.
    Player->GotoCheckpointIndex(1, Results.Bind(), EReplayCheckpointType::Full);
    EXPECT_EQ(Results.Only().CheckpointTimeInMS, 2000);
    EXPECT_EQ(Player->GetStreamArchive()->Tell(), 5000);
}

TEST_F(FCheckpointTest, ASeekWhileRecordingFailsAndLeavesTheRecordingUntouched)
{
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    ASSERT_EQ(StartRecording(*Recorder, TEXT("m")).Result, EReplayOperationResult::Success);
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 100));
    AsNull(Recorder).Tick(0.0f);
    WriteBytes(*Recorder->GetCheckpointArchive(), SnapshotBytes(0));
    Recorder->FlushCheckpoint(500);
    // Kept to show that the refused seeks don't swap the recorder's writing archive for another
    // one.
    FArchive* const Stream = Recorder->GetStreamArchive();

    TResultLog<FGotoResult> Results;
    Recorder->GotoCheckpointIndex(0, Results.Bind(), EReplayCheckpointType::Full);
    Recorder->GotoTime(500, Results.Bind(), EReplayCheckpointType::Full);
    ASSERT_EQ(Results.Results.size(), 2u);
    for (const FGotoResult& Result : Results.Results)
    {
        EXPECT_EQ(Result.Result, EReplayOperationResult::Unspecified);
        EXPECT_EQ(Result.CheckpointIndex, -2);
    }
    EXPECT_EQ(Checks.Count("StreamerState == EReplayStreamerState::Playback"), 2);
    Checks.Clear();

    EXPECT_EQ(Recorder->GetStreamArchive(), Stream);
    // Continues the pattern at offset 100. If a seek had moved or reopened the stream, these 50
    // bytes would land elsewhere and the 150-byte comparison would fail.
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(100, 50));
    AsNull(Recorder).Tick(0.0f);
    Recorder->StopStreaming();
    EXPECT_EQ(ReadFileBytes(ReplayFile("m", ".demo")), PatternBytes(0, 150));
    EXPECT_EQ(ReplayLayout::ReadReplayInfo(TEXT("m")).DemoFileLastOffset, 150);
}

// Seeks read the form FlushCheckpoint writes without the generic JSON record reader; every text, in that
// form or near it, must give the item that reader gives.
TEST_F(FCheckpointTest, ARecordFileReadsAsTheJsonReaderReadsItsText)
{
    // Builds the exact layout of a flushed record but inserts the values unchecked, so a case can
    // keep that layout and still hold a number or string that needs the full parser.
    const auto Written = [](const std::string& Group, const std::string& Meta, const std::string& Time1,
                            const std::string& Time2)
    {
        return "{\n\t\"group\": \"" + Group + "\",\n\t\"meta\": \"" + Meta + "\",\n\t\"time1\": " + Time1 +
               ",\n\t\"time2\": " + Time2 + "\n}";
    };
    // Covers both sides of what a quick reader may accept: 4294967295 is the largest uint32 and
    // 4294967296 the first value beyond it, followed by leading zeros, fractions, escapes, a raw
    // tab and non-ASCII text. The text cut at 60 characters ends inside the "time2" key. The later
    // ones change key case, repeat a key, drop the whitespace or reorder the fields.
    const std::vector<std::string> Texts = {
        Written("checkpoint", "81234", "10000", "10000"),
        Written("", "", "0", "4294967295"),
        Written(" ~!#", "-12x", "7", "8"),
        Written("checkpoint", "1", "4294967296", "99999999999"),
        Written("checkpoint", "1", "01", "00"),
        Written("checkpoint", "1", "1.5", "2e3"),
        Written("checkpoint", "1", "-1", "true"),
        Written("check\\\"point", "\\u0041", "1", "2"),
        Written("caf\u00e9", "tab\there", "1", "2"),
        Written("checkpoint", "1", "2", "3") + "\n",
        Written("checkpoint", "1", "2", "3").substr(0, 60),
        "{\n\t\"GROUP\": \"checkpoint\",\n\t\"meta\": \"1\",\n\t\"time1\": 2,\n\t\"time2\": 3\n}",
        "{\n\t\"group\": \"checkpoint\",\n\t\"meta\": \"1\",\n\t\"time1\": 2,\n\t\"time2\": 3,\n\t\"time1\": "
        "4\n}",
        "{\"group\":\"checkpoint\",\"meta\":\"1\",\"time1\":2,\"time2\":3}",
        "{\n\t\"meta\": \"1\",\n\t\"group\": \"checkpoint\",\n\t\"time1\": 2,\n\t\"time2\": 3\n}",
        "not json",
        "",
    };
    // No recording creates this folder, so it has to exist before the record files are written
    // into it.
    std::filesystem::create_directories(ReplayFolder("records"));
    for (SIZE_T Index = 0; Index < Texts.size(); ++Index)
    {
        const FString Text = FString::FromUtf8(Texts[Index]);
        const std::string Path = ReplayFolder("records") + "/record" + std::to_string(Index);
        WriteArchiveStringFile(Path, Text);
        const std::unique_ptr<FArchive> Reader(
            IFileManager::Get().CreateFileReader(*FString::FromUtf8(Path), 0));
        ASSERT_NE(Reader, nullptr) << Path;
        const FNullCheckpointListItem Read = ReplayLayout::ReadCheckpointRecord(*Reader);
        // The expected values come from the general reader and not from constants, so the test
        // demands agreement between the two without fixing what an odd text should mean.
        FNullCheckpointListItem Expected;
        Expected.FromJsonText(Text);
        EXPECT_EQ(Read.Group, Expected.Group) << Texts[Index];
        EXPECT_EQ(Read.Meta, Expected.Meta) << Texts[Index];
        EXPECT_EQ(Read.Time1, Expected.Time1) << Texts[Index];
        EXPECT_EQ(Read.Time2, Expected.Time2) << Texts[Index];
    }
}

// Uses times above 2147483647, which turn negative as int32. A signed comparison would sort
// 3000000000 before 100 and pick the wrong checkpoint.
TEST(FCheckpointChoiceTest, ComparesTimesAsUnsignedNumbers)
{
    TArray<uint32> CheckpointTimes;
    CheckpointTimes.Add(100u);
    CheckpointTimes.Add(3000000000u);
    const struct
    {
        uint32 Time;
        int32 ExpectedIndex;
        // The result is a signed 32-bit value, so a large distance wraps: 2999999999 - 100 =
        // 2999999899 is expected as -1294967397. From 3000000000 to 4000000000 the distance is
        // 1000000000, which fits.
        int32 ExpectedTimePast;
    } Cases[] = {
        {50, -1, 50},
        {100, 0, 0},
        {2999999999u, 0, static_cast<int32>(2999999899u)},
        {4000000000u, 1, 1000000000},
    };
    for (const auto& Case : Cases)
    {
        const FCheckpointChoice Choice = NullReplay::ChooseCheckpointForTime(CheckpointTimes, Case.Time);
        EXPECT_EQ(Choice.CheckpointIndex, Case.ExpectedIndex) << "time " << Case.Time;
        EXPECT_EQ(Choice.TimePastCheckpointInMS, Case.ExpectedTimePast) << "time " << Case.Time;
    }
}

} // namespace
} // namespace ReplayTest
