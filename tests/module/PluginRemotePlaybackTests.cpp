// The plug-in, loaded as an engine loads it, reads over HTTP a replay that another process records into a
// folder nginx serves: it lists it, follows it to its end as it grows, and seeks in it as it does in the
// folder itself.
#include "Runtime/HttpFileManager/Public/HttpSavedDirScope.h"
#include "host/Core/Files/Paths.h"
#include "host/Engine/Tickable.h"
#include "tests/common/NginxServer.h"
#include "tests/common/TestSupport.h"
#include "tests/module/PluginTestSupport.h"
#include "tests/reliability/ChildProcess.h"
#include "tests/reliability/PatternReplay.h"

#include <sys/stat.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace ReplayTest
{
namespace
{
using namespace std::chrono_literals;

// The recorder receives this on its command line and the tests rebuild the expected header, stream
// and snapshots from it, so both processes must use the same value.
constexpr uint32 Seed = 4711;
// At 33 ms of replay time a frame, 150 frames give 4950 ms.
constexpr int32 Frames = 150;
// 150 / 30 gives five checkpoints, with indices 0 to 4, the first at 30 * 33 = 990 ms. Changing
// these counts means changing SeekTargets too.
constexpr int32 CheckpointEvery = 30;

// What a seek reached: the result, the stream position, the snapshot and the stream from there on.
struct FSeekReached
{
    FGotoResult Result;
    // Stays -1 when the player has no stream archive.
    int64 StreamPosition = -1;
    // Empty when the seek reached no checkpoint.
    std::string Snapshot;
    std::string Rest;
};

// One seek to try. Value is milliseconds when bByTime is set and a checkpoint index otherwise; a
// time is cast to unsigned before use, so negative values belong to index seeks.
struct FSeekTarget
{
    bool bByTime;
    int32 Value;
    bool bSucceeds;
};

// The recording has five checkpoints, one every 990 ms of replay time, and lasts 4950 ms.
const std::vector<FSeekTarget> SeekTargets = {
    {true, 0, true},    {true, 500, true},  {true, 990, true},   {true, 1000, true},
    {true, 2500, true}, {true, 4949, true}, {true, 99999, true}, {false, -1, true},
    {false, 0, true},   {false, 2, true},   {false, 4, true},    {false, 5, false},
};

// Every byte the player's stream makes available from its position on.
std::string ReadPublished(INetworkReplayStreamer& Player)
{
    // Reads bytewise because IsDataAvailable tells whether there is more, not how much. It does
    // not wait: on a live replay it returns what is there now, and the caller has to tick and call
    // again for the rest. Without a stream the answer is empty.
    std::string Bytes;
    FArchive* const Stream = Player.GetStreamArchive();
    char Byte = 0;
    while (Stream && Player.IsDataAvailable())
    {
        Stream->Serialize(&Byte, 1);
        Bytes += Byte;
    }
    return Bytes;
}

class FPluginRemotePlaybackTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Checked first, so a machine that cannot run the server skips the tests instead of
        // failing them.
        const std::string Missing = MissingHttpPrerequisite();
        if (!Missing.empty())
        {
            GTEST_SKIP() << Missing;
        }
        ASSERT_TRUE(FLoadedPlugin::Get().IsLoaded()) << FLoadedPlugin::Get().Error();
        Factory = FLoadedPlugin::Get().CreateFactory();
        ASSERT_NE(Factory, nullptr);
        // The folder must exist before the server is pointed at it. mkdir also fails on an
        // existing folder, so success shows that the test starts with a new one.
        ASSERT_EQ(mkdir(SavedDir().c_str(), 0755), 0);
        Server = std::make_unique<FNginxServer>(SavedDir());
        ASSERT_TRUE(Server->IsRunning()) << Server->Error();
    }

    std::string SavedDir() const { return Temp / "Saved"; }

    // The recorder, in a process of its own: Frames frames of the seed's pattern, a checkpoint every
    // CheckpointEvery frames, FrameDelay between frames. Answers once its start has been reported.
    std::unique_ptr<ReliabilityTest::FChildProcess> StartRecorder(std::chrono::microseconds FrameDelay)
    {
        // The seed and counts go over as arguments, and the child's output lines are the signals
        // that come back: one when it has started, one when it has stopped.
        auto Recorder = std::make_unique<ReliabilityTest::FChildProcess>(
            RELIABILITY_PROCESS_PATH,
            std::vector<std::string>{"record", "--saved-dir", SavedDir(), "--name", "live", "--seed",
                                     std::to_string(Seed), "--frames", std::to_string(Frames),
                                     "--checkpoint-every", std::to_string(CheckpointEvery),
                                     "--frame-delay-us", std::to_string(FrameDelay.count())});
        std::string Line;
        EXPECT_TRUE(Recorder->ReadLine(Line, 60s));
        EXPECT_EQ(Line, "started Success");
        WaitForHeader();
        return Recorder;
    }

    // The recorder reports its start before it writes the header, and a player reads the header once, as
    // it starts; so the followers here start once the header is in the folder.
    void WaitForHeader() const
    {
        const std::string HeaderFile = SavedDir() + "/Demos/live/live.header";
        // A steady clock keeps the limit right even if the system time is changed during the wait.
        const auto Deadline = std::chrono::steady_clock::now() + 60s;
        struct stat Stat = {};
        // A file that exists but is still shorter than the full header counts as not ready, since
        // a player starting then would read a partial header.
        while ((stat(HeaderFile.c_str(), &Stat) != 0 ||
                Stat.st_size < static_cast<off_t>(ReliabilityTest::HeaderBytes(Seed).size())) &&
               std::chrono::steady_clock::now() < Deadline)
        {
            std::this_thread::sleep_for(1ms);
        }
        // The loop also ends on timeout. Stat began as zeros, so a header that never appeared
        // shows here as size 0.
        EXPECT_EQ(Stat.st_size, static_cast<off_t>(ReliabilityTest::HeaderBytes(Seed).size())) << HeaderFile;
    }

    // Waits for the recorder's end; answers the stream bytes it wrote.
    static int64 FinishRecorder(ReliabilityTest::FChildProcess& Recorder)
    {
        // The last line carries the total, so "stopped 12345" gives 12345 from the text after the
        // eight characters of the prefix. The line is read before waiting for the exit.
        std::string Line;
        EXPECT_TRUE(Recorder.ReadLine(Line, 120s));
        EXPECT_EQ(Line.rfind("stopped ", 0), 0u) << Line;
        EXPECT_TRUE(ReliabilityTest::ExitedWith(Recorder.Wait(120s), 0));
        return std::atoll(Line.c_str() + std::string("stopped ").size());
    }

    // Lists the replays with a new streamer, so nothing is carried over from an earlier listing. A
    // failed listing gives an empty vector, which the callers catch by asserting that there is one
    // entry.
    std::vector<FStoredReplayEntry> List()
    {
        const TSharedPtr<INetworkReplayStreamer> Streamer = Factory->CreateStreamer();
        TPluginResultLog<FEnumerateStreamsResult> Listed;
        Streamer->EnumerateStreams(FNetworkReplayVersion(), 0, FString(), TArray<FString>(), Listed.Bind());
        EXPECT_EQ(Listed.Results.size(), 1u);
        if (Listed.Results.empty() || !Listed.Results.front().WasSuccessful())
        {
            return {};
        }
        const TArray<FStoredReplayEntry>& Streams = Listed.Results.front().Streams;
        // Copied out because the result log ends with this function.
        return std::vector<FStoredReplayEntry>(Streams.begin(), Streams.end());
    }

    // Opens the replay for playback and seeks to every target in turn, reading what each reached.
    std::vector<FSeekReached> SeekEverywhere()
    {
        // One player makes all the seeks, so each starts from wherever the previous one left the
        // stream, backwards as well as forwards: the seek to 99999 ms is followed by one to index
        // -1. The answers are in the order of SeekTargets, and callers match them by index.
        const TSharedPtr<INetworkReplayStreamer> Player = Factory->CreateStreamer();
        TPluginResultLog<FStartStreamingResult> Started;
        FStartStreamingRequest Request;
        Request.StreamName = FString(TEXT("live"));
        Player->StartStreaming(Request, Started.Bind());
        EXPECT_TRUE(Started.Results.size() == 1 && Started.Results.front().WasSuccessful());
        std::vector<FSeekReached> Reached;
        for (const FSeekTarget& Target : SeekTargets)
        {
            TPluginResultLog<FGotoResult> Sought;
            if (Target.bByTime)
            {
                Player->GotoTime(static_cast<uint32>(Target.Value), Sought.Bind(),
                                 EReplayCheckpointType::Full);
            }
            else
            {
                Player->GotoCheckpointIndex(Target.Value, Sought.Bind(), EReplayCheckpointType::Full);
            }
            FSeekReached& Seek = Reached.emplace_back();
            EXPECT_EQ(Sought.Results.size(), 1u);
            Seek.Result = Sought.Results.empty() ? FGotoResult() : Sought.Results.front();
            FArchive* const Stream = Player->GetStreamArchive();
            // Must be taken before ReadPublished, which moves the position to the end of the data.
            Seek.StreamPosition = Stream ? Stream->Tell() : -1;
            // A player asks for the snapshot only where a seek reached a checkpoint.
            if (Seek.Result.WasSuccessful() && Seek.Result.CheckpointIndex >= 0)
            {
                Seek.Snapshot = ReliabilityTest::ReadWholeArchive(*Player->GetCheckpointArchive());
            }
            Seek.Rest = ReadPublished(*Player);
        }
        Player->StopStreaming();
        return Reached;
    }

    // Members are destroyed in reverse order, so the server goes before the folder it serves.
    FTempDir Temp;
    std::unique_ptr<INetworkReplayStreamingFactory> Factory;
    std::unique_ptr<FNginxServer> Server;
};
} // namespace

TEST_F(FPluginRemotePlaybackTest, AReplayRecordedByAnotherProcessIsListedAndFollowedToItsEndOverHttp)
{
    // With 16 ms between frames, 150 frames take about 2.4 s, which leaves time to list the replay
    // and begin following it while it is still being written.
    const std::unique_ptr<ReliabilityTest::FChildProcess> Recorder = StartRecorder(16ms);
    // From here on this process finds its saved folder at the server's address. The recorder is a
    // process of its own and keeps writing to the real folder.
    const FHttpSavedDirScope Remote(FString::FromUtf8(Server->FolderUrl()));

    const std::vector<FStoredReplayEntry> WhileLive = List();
    ASSERT_EQ(WhileLive.size(), 1u);
    EXPECT_EQ(WhileLive[0].Name, FString(TEXT("live")));
    EXPECT_EQ(WhileLive[0].FriendlyName, ReliabilityTest::FriendlyNameForSeed(Seed));
    EXPECT_TRUE(WhileLive[0].bLive);

    const TSharedPtr<INetworkReplayStreamer> Player = Factory->CreateStreamer();
    ReliabilityTest::FPlaybackOptions Options;
    Options.StreamName = FString(TEXT("live"));
    Options.bFollow = true;
    Options.PollInterval = 5ms;
    const ReliabilityTest::FPlaybackOutcome Played = ReliabilityTest::PlayPatternReplay(*Player, Options);
    // Called after the playback has ended, so waiting for the recorder cannot use up the time in
    // which the replay is live.
    const int64 Recorded = FinishRecorder(*Recorder);

    ASSERT_TRUE(Played.StartResult.WasSuccessful());
    EXPECT_FALSE(Played.bTimedOut);
    EXPECT_GT(Played.BytesReadWhileLive, 0) << "the replay was finished before it was followed";
    EXPECT_EQ(Played.Header, ReliabilityTest::HeaderBytes(Seed));
    EXPECT_EQ(static_cast<int64>(Played.Bytes.size()), Recorded);
    // Compared inside EXPECT_TRUE so that a mismatch does not print both streams.
    EXPECT_TRUE(Played.Bytes == ReliabilityTest::PatternBytes(Seed, 0, Recorded)) << "a byte read differs";

    const std::vector<FStoredReplayEntry> Finished = List();
    ASSERT_EQ(Finished.size(), 1u);
    EXPECT_FALSE(Finished[0].bLive);
    EXPECT_EQ(Finished[0].SizeInBytes, Recorded);
    EXPECT_EQ(Finished[0].LengthInMS, Frames * 33);
}

TEST_F(FPluginRemotePlaybackTest, ASeekInAReplayBeingRecordedReachesItsCheckpointAndReadsOnToItsEnd)
{
    const std::unique_ptr<ReliabilityTest::FChildProcess> Recorder = StartRecorder(16ms);
    // Checkpoint 1 is there for players once its record is in place.
    const std::string RecordOfCheckpoint1 = SavedDir() + "/Demos/live/events/event1";
    const auto Deadline = std::chrono::steady_clock::now() + 30s;
    while (!PathExists(RecordOfCheckpoint1) && std::chrono::steady_clock::now() < Deadline)
    {
        std::this_thread::sleep_for(1ms);
    }
    // Tells a timeout of the wait above apart from a failing seek.
    ASSERT_TRUE(PathExists(RecordOfCheckpoint1));
    const FHttpSavedDirScope Remote(FString::FromUtf8(Server->FolderUrl()));

    const TSharedPtr<INetworkReplayStreamer> Player = Factory->CreateStreamer();
    TPluginResultLog<FStartStreamingResult> Started;
    FStartStreamingRequest Request;
    Request.StreamName = FString(TEXT("live"));
    Player->StartStreaming(Request, Started.Bind());
    ASSERT_TRUE(Started.Results.size() == 1 && Started.Results.front().WasSuccessful());
    TPluginResultLog<FGotoResult> Sought;
    Player->GotoCheckpointIndex(1, Sought.Bind(), EReplayCheckpointType::Full);
    // Noted right after the seek and judged at the end. Had the recording already finished, the
    // test would pass without having tried a seek in a growing replay.
    const bool bLiveAtSeek = Player->IsLive();
    ASSERT_EQ(Sought.Results.size(), 1u);
    EXPECT_TRUE(Sought.Results.front().WasSuccessful());
    EXPECT_EQ(Sought.Results.front().CheckpointIndex, 1);
    // Checkpoint 1 is the second one, so its time is 2 * 30 * 33 = 1980 ms.
    EXPECT_EQ(Sought.Results.front().CheckpointTimeInMS, 2 * CheckpointEvery * 33);
    EXPECT_EQ(ReliabilityTest::ReadWholeArchive(*Player->GetCheckpointArchive()),
              ReliabilityTest::CheckpointBytes(Seed, 1));
    // Where the seek left the stream. The bytes gathered below must be the pattern from here to
    // the end, Recorded - Position of them.
    const int64 Position = Player->GetStreamArchive()->Tell();

    // Followed to the end: the marker is in place after the final info file, so one tick after it
    // is seen publishes the rest.
    std::string Bytes;
    bool bLive = true;
    while (bLive)
    {
        // Asked before the tick, so the pass that finds the recording over still ticks and reads
        // once more. Asked after the reading, it could end the loop with the last bytes unread.
        bLive = Player->IsLive();
        // Ticks the registered objects as an engine's frame would, the player among them; this is
        // what makes newly recorded data available.
        FTickableGameObject::TickObjects(1.0f / 60.0f);
        Bytes += ReadPublished(*Player);
        std::this_thread::sleep_for(5ms);
    }
    Player->StopStreaming();
    const int64 Recorded = FinishRecorder(*Recorder);
    EXPECT_TRUE(bLiveAtSeek) << "the recording ended before the seek";
    EXPECT_EQ(static_cast<int64>(Bytes.size()), Recorded - Position);
    EXPECT_TRUE(Bytes == ReliabilityTest::PatternBytes(Seed, Position, Recorded - Position))
        << "a byte read differs";
}

TEST_F(FPluginRemotePlaybackTest, SeeksOverHttpReachWhatTheyReachInTheFolderItself)
{
    // No delay is needed here: the recording is finished before either round of seeks, so both see
    // the same files.
    const std::unique_ptr<ReliabilityTest::FChildProcess> Recorder = StartRecorder(0us);
    const int64 Recorded = FinishRecorder(*Recorder);
    const std::string SavedDirUtf8 = SavedDir() + "/";
    const FString PreviousSavedDir = FPaths::ProjectSavedDir();
    FPaths::SetProjectSavedDir(FString::FromUtf8(SavedDirUtf8));
    const std::vector<FSeekReached> Local = SeekEverywhere();
    // The setting belongs to the whole process, so it is put back before the HTTP scope replaces
    // it in its own way.
    FPaths::SetProjectSavedDir(PreviousSavedDir);

    const FHttpSavedDirScope Remote(FString::FromUtf8(Server->FolderUrl()));
    const std::vector<FSeekReached> OverHttp = SeekEverywhere();
    ASSERT_EQ(OverHttp.size(), Local.size());
    for (size_t Index = 0; Index < Local.size(); ++Index)
    {
        const FSeekTarget& Target = SeekTargets[Index];
        const std::string Label =
            (Target.bByTime ? "GotoTime " : "GotoCheckpointIndex ") + std::to_string(Target.Value);
        EXPECT_EQ(OverHttp[Index].Result.WasSuccessful(), Target.bSucceeds) << Label;
        EXPECT_EQ(OverHttp[Index].Result.Result, Local[Index].Result.Result) << Label;
        EXPECT_EQ(OverHttp[Index].Result.CheckpointIndex, Local[Index].Result.CheckpointIndex) << Label;
        EXPECT_EQ(OverHttp[Index].Result.CheckpointTimeInMS, Local[Index].Result.CheckpointTimeInMS) << Label;
        EXPECT_EQ(OverHttp[Index].Result.TimePastCheckpointInMS, Local[Index].Result.TimePastCheckpointInMS)
            << Label;
        EXPECT_EQ(OverHttp[Index].StreamPosition, Local[Index].StreamPosition) << Label;
        // Negative when no checkpoint was reached, in which case the snapshot must be empty. A
        // seek to 500 ms, for example, lies before the first checkpoint at 990 ms.
        const int32 Reached = OverHttp[Index].Result.CheckpointIndex;
        EXPECT_EQ(OverHttp[Index].Snapshot,
                  Reached >= 0 ? ReliabilityTest::CheckpointBytes(Seed, Reached) : "")
            << Label;
        // After a failed seek the result and position are still compared with the local ones, but
        // the bytes that follow are not.
        if (Target.bSucceeds)
        {
            const int64 Position = OverHttp[Index].StreamPosition;
            EXPECT_TRUE(OverHttp[Index].Rest ==
                        ReliabilityTest::PatternBytes(Seed, Position, Recorded - Position))
                << Label;
        }
    }
    // Entry 4 is the seek to 2500 ms, which lies past checkpoint 1 at 1980 ms. Without this check
    // the two rounds could agree simply because neither reached a checkpoint. The index must
    // follow if the table is reordered.
    EXPECT_GT(OverHttp[4].Result.CheckpointIndex, 0) << "a seek by time reached no checkpoint";
}

} // namespace ReplayTest
