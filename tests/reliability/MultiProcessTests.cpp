// A recorder process and player processes of the same replay meet only through its files. Each player
// follows the live replay, reads only while the streamer says data is available, and must end with
// exactly the bytes the recorder published.

#include "tests/reliability/PatternReplay.h"
#include "tests/reliability/ProcessTestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdio>

namespace ReliabilityTest
{
namespace
{

using namespace std::chrono_literals;

struct FPlayerRun
{
    std::unique_ptr<FChildProcess> Process;
    std::string OutputPath;
};

class FMultiProcessTest : public ::testing::Test
{
protected:
    std::string SavedDir() const { return Saved.Dir().Path(); }

    FPlayerRun StartPlayer(const std::string& Name, int32 Index)
    {
        FPlayerRun Run;
        Run.OutputPath = Saved.Dir() / ("player" + std::to_string(Index) + ".bytes");
        Run.Process = StartPlayerProcess(SavedDir(), Name, Run.OutputPath);
        return Run;
    }

    // Waits for the recorder to finish and answers the bytes it wrote.
    static int64 FinishRecorder(FChildProcess& Recorder)
    {
        std::string Line;
        EXPECT_TRUE(Recorder.ReadLine(Line, 60s));
        EXPECT_EQ(Line, "started Success");
        EXPECT_TRUE(Recorder.ReadLine(Line, 120s));
        const int64 Written = NumberAfter(Line, "stopped ");
        EXPECT_GT(Written, 0) << Line;
        EXPECT_TRUE(ExitedWith(Recorder.Wait(60s), 0));
        return Written;
    }

    // Waits for a player and checks that it read exactly Published; answers the bytes it read while live.
    static int64 FinishPlayer(FPlayerRun& Player, const std::string& Published)
    {
        std::string Line;
        EXPECT_TRUE(Player.Process->ReadLine(Line, 120s));
        EXPECT_TRUE(ExitedWith(Player.Process->Wait(60s), 0)) << Line;
        const std::string Read = ReplayTest::ReadFileBytes(Player.OutputPath);
        EXPECT_EQ(Read.size(), Published.size()) << Player.OutputPath;
        EXPECT_TRUE(Read == Published) << Player.OutputPath << " differs from the published bytes";
        long long Played = -1;
        long long ReadWhileLive = -1;
        EXPECT_EQ(std::sscanf(Line.c_str(), "played %lld %lld", &Played, &ReadWhileLive), 2) << Line;
        EXPECT_EQ(Played, static_cast<long long>(Published.size()));
        return ReadWhileLive;
    }

    // The bytes the finished replay publishes: the pattern up to its final offset, which must be every
    // byte the recorder wrote.
    static std::string PublishedBytes(const std::string& Name, uint32 Seed, int64 Written)
    {
        const FNullReplayInfo Info = ReplayLayout::ReadReplayInfo(FString::FromUtf8(Name));
        EXPECT_TRUE(Info.bLoaded);
        EXPECT_EQ(Info.DemoFileLastOffset, Written);
        return PatternBytes(Seed, 0, Info.DemoFileLastOffset);
    }

    ReplayTest::FSavedDirScope Saved;
};

TEST_F(FMultiProcessTest, PlayerProcessFollowsRecorderProcessToExactlyThePublishedBytes)
{
    const std::string Name = "two-processes";
    const uint32 Seed = 11;
    // The player starts first and waits for the replay to appear, so it follows it from the beginning.
    FPlayerRun Player = StartPlayer(Name, 0);
    ASSERT_TRUE(Player.Process->IsRunning());
    FRecorderOptions Recording;
    Recording.Name = Name;
    Recording.Seed = Seed;
    Recording.Frames = 400;
    Recording.CheckpointEvery = 40;
    Recording.FrameDelayMicroseconds = 1000;
    const std::unique_ptr<FChildProcess> Recorder = StartRecorderProcess(SavedDir(), Recording);
    ASSERT_TRUE(Recorder->IsRunning());

    const int64 Written = FinishRecorder(*Recorder);
    const std::string Published = PublishedBytes(Name, Seed, Written);
    const int64 ReadWhileLive = FinishPlayer(Player, Published);
    EXPECT_GT(ReadWhileLive, 0) << "the player never read the replay while it was being recorded";
    EXPECT_TRUE(PlaysBackPublishedPattern(FString::FromUtf8(Name), Seed));
}

TEST_F(FMultiProcessTest, EightPlayerProcessesEachEndWithTheRecordersPublishedBytes)
{
    const std::string Name = "eight-players";
    const uint32 Seed = 23;
    constexpr int32 PlayerCount = 8;
    std::vector<FPlayerRun> Players;
    for (int32 Index = 0; Index < PlayerCount; ++Index)
    {
        Players.push_back(StartPlayer(Name, Index));
        ASSERT_TRUE(Players.back().Process->IsRunning());
    }
    FRecorderOptions Recording;
    Recording.Name = Name;
    Recording.Seed = Seed;
    Recording.Frames = bSanitizedBuild ? 300 : 600;
    Recording.CheckpointEvery = 100;
    Recording.FramesPerTick = 2;
    Recording.FrameDelayMicroseconds = 1000;
    const std::unique_ptr<FChildProcess> Recorder = StartRecorderProcess(SavedDir(), Recording);
    ASSERT_TRUE(Recorder->IsRunning());

    const int64 Written = FinishRecorder(*Recorder);
    const std::string Published = PublishedBytes(Name, Seed, Written);
    int32 PlayersReadingLive = 0;
    for (FPlayerRun& Player : Players)
    {
        SCOPED_TRACE(Player.OutputPath);
        PlayersReadingLive += FinishPlayer(Player, Published) > 0 ? 1 : 0;
    }
    std::printf("[ players ] %d player processes, each with the %zu published bytes; %d read while live\n",
                PlayerCount, Published.size(), PlayersReadingLive);
}

} // namespace
} // namespace ReliabilityTest
