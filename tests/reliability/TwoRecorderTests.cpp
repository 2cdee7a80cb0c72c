// Two recorder processes started at once, of one name or both without a name. Each replay must be one
// recorder's whole: one of two recorders of a name records and the other is refused without touching a
// file; two recorders without a name get two names.

#include "tests/reliability/PatternReplay.h"
#include "tests/reliability/ProcessTestSupport.h"

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>

namespace ReliabilityTest
{
namespace
{

using namespace std::chrono_literals;

// REPLAY_TWO_RECORDER_ROUNDS sets another count for a longer campaign.
int32 RoundCount()
{
    return CountFromEnvironment("REPLAY_TWO_RECORDER_ROUNDS", bSanitizedBuild ? 8 : 20);
}

struct FRecorderRun
{
    uint32 Seed = 0;
    std::unique_ptr<FChildProcess> Process;
    std::string StartLine;
    int64 Written = -1;
    std::string Name;
    bool bExitedZero = false;
};

// About 100 ms of recording; with HoldFile the recorder waits after its start until that file exists.
FRecorderRun StartRecorder(const std::string& SavedDir, const std::string& Name, uint32 Seed,
                           const std::string& HoldFile = "")
{
    FRecorderOptions Options;
    Options.Name = Name;
    Options.Seed = Seed;
    Options.Frames = 100;
    Options.CheckpointEvery = 30;
    Options.FrameDelayMicroseconds = 1000;
    Options.HoldUntilFile = HoldFile;
    FRecorderRun Run;
    Run.Seed = Seed;
    Run.Process = StartRecorderProcess(SavedDir, Options);
    return Run;
}

void ReadStart(FRecorderRun& Run)
{
    if (Run.StartLine.empty())
    {
        EXPECT_TRUE(Run.Process->ReadLine(Run.StartLine, 60s));
    }
}

void Finish(FRecorderRun& Run)
{
    std::string Line;
    ReadStart(Run);
    EXPECT_TRUE(Run.Process->ReadLine(Line, 120s));
    Run.Written = NumberAfter(Line, "stopped ");
    const SIZE_T NameStart = Line.find(' ', std::string("stopped ").size());
    Run.Name = NameStart == std::string::npos ? std::string() : Line.substr(NameStart + 1);
    Run.bExitedZero = ExitedWith(Run.Process->Wait(60s), 0);
}

// The replay holds exactly what the recorder of Run wrote: its info names every byte, the stream is its
// pattern, it is finished and its checkpoint records parse.
::testing::AssertionResult IsWholeReplayOf(const FRecorderRun& Run)
{
    const FString Name = FString::FromUtf8(Run.Name);
    const int64 Published = ReplayLayout::ReadReplayInfo(Name).DemoFileLastOffset;
    if (Published != Run.Written)
    {
        return ::testing::AssertionFailure()
               << Run.Name << ": published " << Published << " of " << Run.Written << " bytes written";
    }
    if (!std::filesystem::exists(ReplayFolderPath(Name) + "/" + Run.Name + ".final"))
    {
        return ::testing::AssertionFailure() << Run.Name << " is not finished";
    }
    if (!PlaysBackPublishedPattern(Name, Run.Seed))
    {
        return ::testing::AssertionFailure() << Run.Name << " does not hold the pattern of seed " << Run.Seed;
    }
    return CheckpointRecordsParse(Name);
}

TEST(FTwoRecordersTest, OfOneNameOneRecordsAndTheOtherIsRefusedCleanly)
{
    ReplayTest::FSavedDirScope Saved;
    const int32 Rounds = RoundCount();
    int32 LostOrMixed = 0;
    int32 RefusedCleanly = 0;
    for (int32 Round = 0; Round < Rounds; ++Round)
    {
        SCOPED_TRACE("round " + std::to_string(Round));
        // Both hold after their start, so the second starts while the first surely records.
        const std::string HoldFile = Saved.Dir().Path() + "/go-" + std::to_string(Round);
        FRecorderRun Runs[2] = {StartRecorder(Saved.Dir().Path(), "contested", 2 * Round + 1, HoldFile),
                                StartRecorder(Saved.Dir().Path(), "contested", 2 * Round + 2, HoldFile)};
        for (FRecorderRun& Run : Runs)
        {
            ReadStart(Run);
        }
        std::ofstream(HoldFile).put('\n');
        for (FRecorderRun& Run : Runs)
        {
            Finish(Run);
        }
        const int Winners =
            (Runs[0].StartLine == "started Success") + (Runs[1].StartLine == "started Success");
        ASSERT_EQ(Winners, 1) << Runs[0].StartLine << " / " << Runs[1].StartLine;
        const FRecorderRun& Winner = Runs[0].StartLine == "started Success" ? Runs[0] : Runs[1];
        const FRecorderRun& Loser = &Winner == &Runs[0] ? Runs[1] : Runs[0];
        EXPECT_TRUE(Winner.bExitedZero);
        const bool bWhole = IsWholeReplayOf(Winner);
        EXPECT_TRUE(IsWholeReplayOf(Winner));
        LostOrMixed += bWhole ? 0 : 1;
        EXPECT_EQ(Loser.StartLine, "started Unspecified");
        EXPECT_FALSE(Loser.bExitedZero);
        RefusedCleanly += (Loser.StartLine == "started Unspecified" && !Loser.bExitedZero) ? 1 : 0;
    }
    std::printf("[ two recorders of one name ] %d rounds, %d replays lost or mixed, %d losers refused "
                "cleanly\n",
                Rounds, LostOrMixed, RefusedCleanly);
}

TEST(FTwoRecordersTest, WithoutANameTheyGetTwoNamesAndBothReplaysAreWhole)
{
    ReplayTest::FSavedDirScope Saved;
    const int32 Rounds = RoundCount();
    int32 LostOrMixed = 0;
    for (int32 Round = 0; Round < Rounds; ++Round)
    {
        SCOPED_TRACE("round " + std::to_string(Round));
        FRecorderRun Runs[2] = {StartRecorder(Saved.Dir().Path(), "", 2 * Round + 1),
                                StartRecorder(Saved.Dir().Path(), "", 2 * Round + 2)};
        for (FRecorderRun& Run : Runs)
        {
            Finish(Run);
            EXPECT_EQ(Run.StartLine, "started Success");
            EXPECT_TRUE(Run.bExitedZero);
        }
        ASSERT_NE(Runs[0].Name, Runs[1].Name);
        for (const FRecorderRun& Run : Runs)
        {
            const bool bWhole = IsWholeReplayOf(Run);
            EXPECT_TRUE(IsWholeReplayOf(Run));
            LostOrMixed += bWhole ? 0 : 1;
        }
    }
    std::printf("[ two recorders without a name ] %d rounds, %d replays lost or mixed\n", Rounds,
                LostOrMixed);
}

} // namespace
} // namespace ReliabilityTest
