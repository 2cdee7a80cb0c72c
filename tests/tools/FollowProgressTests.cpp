// What a follower shows while it follows: the result of its seek at once, not when the match ends, and,
// on a terminal, how far into the match it is and how far behind live.
#include "tests/tools/ToolTestSupport.h"

#include <algorithm>
#include <chrono>
#include <memory>
#include <thread>

namespace ReplayToolTest
{

namespace
{
using namespace std::chrono_literals;

class FollowProgress : public FReplayToolTest
{
protected:
    // Waits up to 30 s, while Process runs, for Path to hold Text.
    static bool WaitForText(FReplayProcess& Process, const std::string& Path, const std::string& Text)
    {
        const auto Deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < Deadline && Process.IsRunning())
        {
            if (ReplayTest::ReadFileBytes(Path).find(Text) != std::string::npos)
            {
                return true;
            }
            std::this_thread::sleep_for(20ms);
        }
        return false;
    }

    // Runs the program with Args on a terminal of script(1)'s; Out holds what it wrote there.
    FProcessResult RunReplayOnTerminal(const std::string& Args) const
    {
        FReplayProcess Process("/usr/bin/script", {"-qfec", CommandLine(Args), "/dev/null"}, CaptureDir());
        return Process.Wait();
    }

    // A shell line that runs the program with Args, in this test's saved-data folder.
    std::string CommandLine(const std::string& Args) const
    {
        return "'" + GetReplayExecutable() + "' --saved-dir '" + SavedDir() + "' " + Args;
    }
};
} // namespace

TEST_F(FollowProgress, ASeekResultIsPrintedBeforeTheMatchEnds)
{
    FReplayProcess Recorder(WithSavedDir({"record", "live", "--realtime", "--duration", "6000", "--tick-hz",
                                          "30", "--checkpoint-every", "500"}),
                            CaptureDir());
    ASSERT_TRUE(WaitForRecordingToStart(Recorder, "live"));
    std::this_thread::sleep_for(1500ms);
    const std::vector<std::string> Starts = {"--from-checkpoint 0", "--live-edge"};
    std::vector<std::unique_ptr<FReplayProcess>> Followers;
    for (size_t Index = 0; Index < Starts.size(); ++Index)
    {
        const std::string Report = Temp / ("report" + std::to_string(Index) + ".txt");
        Followers.push_back(std::make_unique<FReplayProcess>(
            "sh",
            std::vector<std::string>{
                "-c", "exec " + CommandLine("play live --follow --out /dev/null " + Starts[Index]) + " > '" +
                          Report + "'"},
            CaptureDir()));
    }
    for (size_t Index = 0; Index < Starts.size(); ++Index)
    {
        const std::string Report = Temp / ("report" + std::to_string(Index) + ".txt");
        EXPECT_TRUE(WaitForText(*Followers[Index], Report, "checkpoint reached    checkpoint "))
            << Starts[Index];
        EXPECT_TRUE(Recorder.IsRunning())
            << "the match ended before the seek's result came: " << Starts[Index];
    }
    for (size_t Index = 0; Index < Starts.size(); ++Index)
    {
        EXPECT_EQ(Followers[Index]->Wait().ExitCode, 0) << Starts[Index];
    }
    EXPECT_EQ(Recorder.Wait().ExitCode, 0);
}

TEST_F(FollowProgress, OnATerminalTheFollowerShowsTheMatchTimeReachedAndHowFarBehindLiveItIs)
{
    // script(1) gives the follower a terminal and copies what it draws there. A follower paced at half
    // speed falls behind a live match: by its end, half of it.
    if (!ReplayTest::PathExists("/usr/bin/script"))
    {
        GTEST_SKIP() << "script(1) is not installed";
    }
    FReplayProcess Recorder(WithSavedDir({"record", "live", "--realtime", "--duration", "3000", "--tick-hz",
                                          "30", "--checkpoint-every", "500"}),
                            CaptureDir());
    ASSERT_TRUE(WaitForRecordingToStart(Recorder, "live"));
    const FProcessResult Shown = RunReplayOnTerminal("play live --follow --pace=0.5 --out /dev/null");
    EXPECT_EQ(Recorder.Wait().ExitCode, 0);
    double MostBehind = -1.0;
    const std::string Mark = ", match time ";
    for (size_t At = Shown.Out.find(Mark); At != std::string::npos; At = Shown.Out.find(Mark, At + 1))
    {
        const size_t Comma = Shown.Out.find(", ", At + Mark.size());
        ASSERT_NE(Comma, std::string::npos) << Shown.Out;
        const std::string Behind =
            Shown.Out.substr(Comma + 2, Shown.Out.find(" s behind live", Comma) - Comma - 2);
        MostBehind = std::max(MostBehind, std::stod(Behind));
    }
    EXPECT_GE(MostBehind, 0.5) << Shown.Out;
    EXPECT_NE(Shown.Out.find("Played live: "), std::string::npos) << Shown.Out;
}

} // namespace ReplayToolTest
