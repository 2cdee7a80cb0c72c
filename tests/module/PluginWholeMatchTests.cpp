/*
 * Takes one replay through its whole life with streamers from the loaded plug-in: record, list,
 * play, seek, stop and delete. RecordMatch writes generated bytes and notes in Checkpoints where
 * each snapshot was taken; the test then reads everything back through other streamers and
 * compares it with the same generators. No recorded data has to be kept for this, since MatchBytes
 * and SnapshotFor rebuild any part from its offset or index. RecordMatch must run first, as the
 * seek checks index into Checkpoints.
 */
#include "host/Engine/Tickable.h"
#include "tests/common/TestSupport.h"
#include "tests/module/PluginTestSupport.h"

#include <map>
#include <string>

namespace ReplayTest
{
namespace
{

// Each byte depends only on its absolute position, so chunks written one by one equal a single
// call over the whole range. Position * 13 alone would repeat every 256 bytes; the quotient shifts
// the pattern by one every 509 bytes, so positions 0 and 512 give 0 and 1. This lets a comparison
// notice data read from the wrong offset. Count must not be negative, because it is cast to an
// unsigned size.
std::string MatchBytes(int64 Offset, int64 Count)
{
    std::string Bytes(static_cast<SIZE_T>(Count), '\0');
    for (int64 Index = 0; Index < Count; ++Index)
    {
        const int64 Position = Offset + Index;
        Bytes[static_cast<SIZE_T>(Index)] = static_cast<char>((Position * 13 + Position / 509) & 0xff);
    }
    return Bytes;
}

// The index appears in the text and also picks the pattern's offset (0, 7919, 15838, 23757), so a
// mixed-up snapshot differs in both parts. With a one-digit index the size is 25 + 1 + 300 = 326
// bytes.
std::string SnapshotFor(int32 Index)
{
    return "game state at checkpoint " + std::to_string(Index) + MatchBytes(Index * 7919, 300);
}

// Bytes is taken by value because Serialize works in both directions and needs a writable buffer.
void Write(FArchive& Archive, std::string Bytes)
{
    Archive.Serialize(Bytes.data(), static_cast<int64>(Bytes.size()));
}

// The result has Count bytes whatever the archive delivers, so a short read has to show in the
// content, not in the length.
std::string Read(FArchive& Archive, int64 Count)
{
    std::string Bytes(static_cast<SIZE_T>(Count), '\0');
    Archive.Serialize(Bytes.data(), Count);
    return Bytes;
}

struct FRecordedCheckpoint
{
    uint32 TimeInMS;
    // Taken after the frame's chunk was written, so playback from the checkpoint resumes with the
    // next frame's bytes.
    int64 StreamPosition;
};

class FWholeMatchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(FLoadedPlugin::Get().IsLoaded()) << FLoadedPlugin::Get().Error();
        Factory = FLoadedPlugin::Get().CreateFactory();
        ASSERT_NE(Factory, nullptr);
    }

    // Records the match frame by frame, ticking through the host's frame step, with a checkpoint
    // every 15 frames; answers the stream's total length.
    int64 RecordMatch()
    {
        const TSharedPtr<INetworkReplayStreamer> Recorder = Factory->CreateStreamer();
        FStartStreamingRequest Request;
        Request.StreamName = TEXT("Grand Final");
        Request.FriendlyName = TEXT("Whole match");
        Request.NetworkVersion = 7;
        Request.Changelist = 99;
        Request.bRecord = true;
        TPluginResultLog<FStartStreamingResult> Started;
        Recorder->StartStreaming(Request, Started.Bind());
        EXPECT_EQ(Started.Results.size(), 1u);
        EXPECT_EQ(Started.Results.front().Result, EReplayOperationResult::Success);

        Write(*Recorder->GetHeaderArchive(), Header);
        // This reference is used up to the Tell() below, which is why the length is read before
        // StopStreaming ends the recording.
        FArchive& Stream = *Recorder->GetStreamArchive();
        for (int32 Frame = 0; Frame < 60; ++Frame)
        {
            // Sizes vary from 1 to 500 and the + 1 rules out an empty chunk: frame 0 writes 1
            // byte, frame 13 writes 481 + 1 = 482.
            const int64 ChunkSize = (Frame * 37) % 500 + 1;
            Write(Stream, MatchBytes(Stream.Tell(), ChunkSize));
            Recorder->SetLengthInMS(static_cast<uint32>(Frame * 100));
            // Holds for frames 0, 15, 30 and 45, which gives four checkpoints at 0, 1500, 3000 and
            // 4500 ms.
            if (Frame % 15 == 0)
            {
                // The size before the push is the new checkpoint's index. The snapshot has to be
                // in the checkpoint archive before FlushCheckpoint is called for it.
                const int32 Index = static_cast<int32>(Checkpoints.size());
                Write(*Recorder->GetCheckpointArchive(), SnapshotFor(Index));
                Checkpoints.push_back({static_cast<uint32>(Frame * 100), Stream.Tell()});
                Recorder->FlushCheckpoint(static_cast<uint32>(Frame * 100));
            }
            FTickableGameObject::TickObjects(0.016f);
        }
        const int64 Length = Stream.Tell();
        Recorder->StopStreaming();
        return Length;
    }

    std::vector<FStoredReplayEntry> List(INetworkReplayStreamer& Streamer)
    {
        // The same version and changelist that RecordMatch put into its request.
        FNetworkReplayVersion Filter;
        Filter.NetworkVersion = 7;
        Filter.Changelist = 99;
        TPluginResultLog<FEnumerateStreamsResult> Listed;
        Streamer.EnumerateStreams(Filter, 0, FString(), TArray<FString>(), Listed.Bind());
        EXPECT_EQ(Listed.Results.size(), 1u);
        EXPECT_EQ(Listed.Results.front().Result, EReplayOperationResult::Success);
        const TArray<FStoredReplayEntry>& Streams = Listed.Results.front().Streams;
        // Copied out, since Streams refers into Listed, which ends with this function.
        return std::vector<FStoredReplayEntry>(Streams.begin(), Streams.end());
    }

    // After a seek to checkpoint Index: the snapshot and the stream position are the recorded ones.
    void ExpectAtCheckpoint(INetworkReplayStreamer& Player, int32 Index, const std::string& Context)
    {
        FArchive* const Snapshot = Player.GetCheckpointArchive();
        ASSERT_NE(Snapshot, nullptr) << Context;
        const std::string Expected = SnapshotFor(Index);
        EXPECT_EQ(Snapshot->TotalSize(), static_cast<int64>(Expected.size())) << Context;
        EXPECT_EQ(Read(*Snapshot, static_cast<int64>(Expected.size())), Expected) << Context;
        const int64 Position = Checkpoints[static_cast<SIZE_T>(Index)].StreamPosition;
        // The position is checked before the read below moves it. The 64 bytes exist even after
        // the last checkpoint, because frame 46 alone adds 203.
        EXPECT_EQ(Player.GetStreamArchive()->Tell(), Position) << Context;
        EXPECT_EQ(Read(*Player.GetStreamArchive(), 64), MatchBytes(Position, 64)) << Context;
    }

    FSavedDirScope Saved;
    std::unique_ptr<INetworkReplayStreamingFactory> Factory;
    std::vector<FRecordedCheckpoint> Checkpoints;
    const std::string Header = "match header, version 7";
};

TEST_F(FWholeMatchTest, RecordListPlaySeekStopAndDelete)
{
    const int64 StreamLength = RecordMatch();
    ASSERT_EQ(Checkpoints.size(), 4u);

    const TSharedPtr<INetworkReplayStreamer> Catalogue = Factory->CreateStreamer();
    std::vector<FStoredReplayEntry> Listed = List(*Catalogue);
    ASSERT_EQ(Listed.size(), 1u);
    EXPECT_EQ(Listed.front().Name, FString(TEXT("Grand_Final")));
    EXPECT_EQ(Listed.front().FriendlyName, FString(TEXT("Whole match")));
    // The last frame is 59, so the last length set was 59 * 100.
    EXPECT_EQ(Listed.front().LengthInMS, 5900);
    EXPECT_EQ(Listed.front().SizeInBytes, StreamLength);
    EXPECT_FALSE(Listed.front().bLive);

    const TSharedPtr<INetworkReplayStreamer> Player = Factory->CreateStreamer();
    FStartStreamingRequest Request;
    Request.StreamName = Listed.front().Name;
    TPluginResultLog<FStartStreamingResult> Started;
    Player->StartStreaming(Request, Started.Bind());
    ASSERT_EQ(Started.Results.front().Result, EReplayOperationResult::Success);
    EXPECT_FALSE(Player->IsLive());
    EXPECT_EQ(Player->GetLengthInMS(), 5900u);
    EXPECT_EQ(Read(*Player->GetHeaderArchive(), static_cast<int64>(Header.size())), Header);

    std::string Played;
    while (Player->IsDataAvailable())
    {
        const int64 Remaining = StreamLength - Player->GetStreamArchive()->Tell();
        // Blocks of 777 bytes are larger than any recorded chunk, so reads cross frame borders;
        // the minimum cuts the last block to what is left.
        Played += Read(*Player->GetStreamArchive(), std::min<int64>(Remaining, 777));
        FTickableGameObject::TickObjects(0.016f);
    }
    EXPECT_EQ(Played, MatchBytes(0, StreamLength));

    // time -> checkpoint reached and time past it
    const std::map<uint32, std::pair<int32, int64>> Seeks = {
        {0, {0, 0}},      {1499, {0, 1499}}, {1500, {1, 0}},
        {3100, {2, 100}}, {5900, {3, 1400}}, {99999, {3, 95499}},
    };
    for (const auto& [Time, Expected] : Seeks)
    {
        TPluginResultLog<FGotoResult> Sought;
        Player->GotoTime(Time, Sought.Bind(), EReplayCheckpointType::Full);
        ASSERT_EQ(Sought.Results.size(), 1u);
        const FGotoResult& Result = Sought.Results.front();
        const std::string Context = "time " + std::to_string(Time);
        EXPECT_EQ(Result.Result, EReplayOperationResult::Success) << Context;
        EXPECT_EQ(Result.CheckpointIndex, Expected.first) << Context;
        EXPECT_EQ(Result.TimePastCheckpointInMS, Expected.second) << Context;
        EXPECT_EQ(Result.CheckpointTimeInMS,
                  static_cast<int32>(Checkpoints[static_cast<SIZE_T>(Expected.first)].TimeInMS))
            << Context;
        ExpectAtCheckpoint(*Player, Expected.first, Context);
    }
    // The order jumps backwards and forwards, so a seek cannot pass merely by continuing from the
    // previous position.
    for (const int32 Index : {3, 1, 0, 2})
    {
        TPluginResultLog<FGotoResult> Sought;
        Player->GotoCheckpointIndex(Index, Sought.Bind(), EReplayCheckpointType::Full);
        ASSERT_EQ(Sought.Results.size(), 1u);
        const std::string Context = "index " + std::to_string(Index);
        EXPECT_EQ(Sought.Results.front().Result, EReplayOperationResult::Success) << Context;
        EXPECT_EQ(Sought.Results.front().CheckpointIndex, Index) << Context;
        // A seek by index has no requested time to measure from, and -1 stands for that.
        EXPECT_EQ(Sought.Results.front().TimePastCheckpointInMS, -1) << Context;
        ExpectAtCheckpoint(*Player, Index, Context);
    }

    TPluginResultLog<FGotoResult> Restarted;
    // Index -1 means the start of the stream without a checkpoint: position 0 and an empty
    // checkpoint archive.
    Player->GotoCheckpointIndex(-1, Restarted.Bind(), EReplayCheckpointType::Full);
    EXPECT_EQ(Restarted.Results.front().CheckpointIndex, -1);
    EXPECT_EQ(Player->GetStreamArchive()->Tell(), 0);
    EXPECT_EQ(Player->GetCheckpointArchive()->TotalSize(), 0);

    Player->StopStreaming();
    EXPECT_EQ(Player->GetStreamerState(), EReplayStreamerState::Idle);

    TPluginResultLog<FDeleteFinishedStreamResult> Deleted;
    // The name is given as first requested, with its space; the folder that must vanish carries
    // the expanded name.
    Catalogue->DeleteFinishedStream(TEXT("Grand Final"), Deleted.Bind());
    ASSERT_EQ(Deleted.Results.size(), 1u);
    EXPECT_EQ(Deleted.Results.front().Result, EReplayOperationResult::Success);
    EXPECT_FALSE(PathExists(Saved.DemosPath() + "/Grand_Final"));
    EXPECT_TRUE(List(*Catalogue).empty());
}

} // namespace
} // namespace ReplayTest
