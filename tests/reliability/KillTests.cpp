// A game process is often killed outright. A recorder process killed with SIGKILL at any moment must
// leave a replay that is listed, has a loaded info record, and holds every published byte.

#include "tests/reliability/PatternReplay.h"
#include "tests/reliability/ProcessTestSupport.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <random>
#include <thread>

namespace ReliabilityTest
{
namespace
{

using namespace std::chrono_literals;

// REPLAY_KILL_COUNT sets another count for a longer campaign.
int32 KillCount()
{
    return CountFromEnvironment("REPLAY_KILL_COUNT", bSanitizedBuild ? 20 : 50);
}

constexpr uint32 FirstSeed = 1000;

std::string KilledReplayName(int32 Index)
{
    return "killed-" + std::to_string(Index);
}

// Starts a long recording, waits for its start, lets it run for Delay and kills it.
void RecordAndKill(const std::string& SavedDir, int32 Index, std::chrono::microseconds Delay)
{
    FRecorderOptions Recording;
    Recording.Name = KilledReplayName(Index);
    Recording.Seed = FirstSeed + static_cast<uint32>(Index);
    // Far longer than any delay, so the kill always lands inside the recording.
    Recording.Frames = 1000000;
    Recording.CheckpointEvery = 25;
    Recording.FramesPerTick = 1 + Index % 3;
    Recording.FrameDelayMicroseconds = 100;
    const std::unique_ptr<FChildProcess> Recorder = StartRecorderProcess(SavedDir, Recording);
    ASSERT_TRUE(Recorder->IsRunning());
    std::string Line;
    ASSERT_TRUE(Recorder->ReadLine(Line, 60s));
    ASSERT_EQ(Line, "started Success");
    std::this_thread::sleep_for(Delay);
    Recorder->Kill(SIGKILL);
    EXPECT_TRUE(KilledBy(Recorder->Wait(60s), SIGKILL));
}

// A new player of the replay starts with a loaded info record.
::testing::AssertionResult PlayerFindsLoadedInfo(const FString& Name)
{
    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    FStartStreamingRequest Request;
    Request.StreamName = Name;
    FStartStreamingResult Started;
    Player->StartStreaming(Request,
                           FStartStreamingCallback::CreateLambda(
                               [&Started](const FStartStreamingResult& Result) { Started = Result; }));
    const bool bLoaded = static_cast<FNullNetworkReplayStreamer&>(*Player).GetReplayInfo().bLoaded;
    Player->StopStreaming();
    if (!Started.WasSuccessful() || !bLoaded)
    {
        return ::testing::AssertionFailure()
               << "start " << FString(LexToString(Started.Result)).ToUtf8() << ", info loaded " << bLoaded;
    }
    return ::testing::AssertionSuccess();
}

TEST(FKillTest, RecorderKilledAtRandomMomentsLeavesListedReplaysWithEveryPublishedByte)
{
    ReplayTest::FSavedDirScope Saved;
    const uint32 DelaySeed = static_cast<uint32>(std::random_device()());
    SCOPED_TRACE("delay seed " + std::to_string(DelaySeed));
    std::mt19937 Random(DelaySeed);
    std::uniform_int_distribution<int32> DelayMicroseconds(0, 120000);

    const int32 Kills = KillCount();
    int32 KillsWithPublishedData = 0;
    int32 LargestPublished = 0;
    int32 CheckpointsPastPublished = 0;
    for (int32 Index = 0; Index < Kills; ++Index)
    {
        const std::chrono::microseconds Delay(DelayMicroseconds(Random));
        SCOPED_TRACE("kill " + std::to_string(Index) + " after " + std::to_string(Delay.count()) + " us");
        RecordAndKill(Saved.Dir().Path(), Index, Delay);
        if (HasFatalFailure())
        {
            return;
        }
        const FString Name = FString::FromUtf8(KilledReplayName(Index));
        EXPECT_TRUE(PlayerFindsLoadedInfo(Name));
        ASSERT_TRUE(PlaysBackPublishedPattern(Name, FirstSeed + static_cast<uint32>(Index)));
        EXPECT_TRUE(CheckpointRecordsParse(Name));
        // A checkpoint's stream is published before its record, so no kill leaves one pointing past it.
        CheckpointsPastPublished += CountCheckpointsPastPublishedOffset(Name);
        const std::vector<FStoredReplayEntry> Listed = ListReplays();
        EXPECT_TRUE(IsListed(Listed, Name));
        EXPECT_EQ(static_cast<int32>(Listed.size()), Index + 1);
        const int32 Published = ReplayLayout::ReadReplayInfo(Name).DemoFileLastOffset;
        KillsWithPublishedData += Published > 0 ? 1 : 0;
        LargestPublished = std::max(LargestPublished, Published);
    }
    std::printf("[ kills ] %d recorders killed, %d after data was published, up to %d bytes published, %d "
                "checkpoints past the published offset\n",
                Kills, KillsWithPublishedData, LargestPublished, CheckpointsPastPublished);
    EXPECT_GT(KillsWithPublishedData, Kills / 2) << "most kills should land after data was published";
    EXPECT_EQ(CheckpointsPastPublished, 0);

    // The earlier replays are all still there and whole.
    const std::vector<FStoredReplayEntry> Listed = ListReplays();
    for (int32 Index = 0; Index < Kills; ++Index)
    {
        const FString Name = FString::FromUtf8(KilledReplayName(Index));
        EXPECT_TRUE(IsListed(Listed, Name)) << Name.ToUtf8();
        EXPECT_TRUE(PlaysBackPublishedPattern(Name, FirstSeed + static_cast<uint32>(Index)));
    }
}

} // namespace
} // namespace ReliabilityTest
