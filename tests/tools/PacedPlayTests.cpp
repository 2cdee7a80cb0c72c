// play --pace: the stream is handed on at match speed (or a factor of it), by the replay's own times, so
// a finished replay piped into a viewer plays as the match did. Never early; whole; stopped cleanly.
#include "tests/tools/ToolTestSupport.h"

#include <chrono>
#include <csignal>
#include <thread>

namespace ReplayToolTest
{

namespace
{
using namespace std::chrono_literals;

class PacedPlay : public FReplayToolTest
{
protected:
    void SetUp() override { ASSERT_TRUE(RecordShortMatch("cup")); }

    std::string Stored() const { return ReplayTest::ReadFileBytes(ReplayFile("cup", ".demo")); }

    // The stream position of checkpoint Index, from "info --json".
    int64 CheckpointOffset(int32 Index) const
    {
        const TSharedPtr<FJsonObject> Info = ParseJsonObject(Replay({"--json", "info", "cup"}).Out);
        return NumberMember(*Info->GetArrayField(TEXT("checkpoints"))[Index]->AsObject(), "streamOffset");
    }
};
} // namespace

TEST_F(PacedPlay, AReplayTakesItsMatchTimeOverTheFactorAndIsDeliveredWhole)
{
    // The short match lasts 2000 ms, its checkpoint 1 lies at 1000 ms.
    struct FCase
    {
        std::vector<std::string> Extra;
        double LeastSeconds;
        int32 FromCheckpoint;
    };
    const std::vector<FCase> Cases = {
        {{"--pace"}, 2.0, -1},
        {{"--pace=2"}, 1.0, -1},
        {{"--pace=4", "--from-checkpoint", "1"}, 0.25, 1},
        {{"--pace", "--from-checkpoint", "1", "--follow"}, 1.0, 1},
    };
    for (const FCase& Case : Cases)
    {
        std::vector<std::string> Args = {"play", "cup", "--out", Temp / "paced.bin"};
        Args.insert(Args.end(), Case.Extra.begin(), Case.Extra.end());
        const auto Start = std::chrono::steady_clock::now();
        const FProcessResult Result = Replay(Args);
        const double Seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - Start).count();
        ASSERT_EQ(Result.ExitCode, 0) << DescribeArgs(Args) << "\n" << Result.Err;
        // The last part is due a frame's bytes before the end of the match.
        EXPECT_GE(Seconds, Case.LeastSeconds * 0.9) << DescribeArgs(Args);
        const int64 From = Case.FromCheckpoint < 0 ? 0 : CheckpointOffset(Case.FromCheckpoint);
        EXPECT_EQ(ReplayTest::ReadFileBytes(Temp / "paced.bin"), Stored().substr(static_cast<size_t>(From)))
            << DescribeArgs(Args);
    }
}

TEST_F(PacedPlay, NoByteIsDeliveredBeforeItsTime)
{
    // Half a second in, a match-speed player has handed on nothing of the match's second second.
    const std::string OutPath = Temp / "paced.bin";
    FReplayProcess Player(WithSavedDir({"play", "cup", "--pace", "--out", OutPath}), CaptureDir());
    std::this_thread::sleep_for(500ms);
    const size_t Early = ReplayTest::ReadFileBytes(OutPath).size();
    ASSERT_TRUE(Player.Signal(SIGINT));
    const FProcessResult Result = Player.Wait();
    EXPECT_LE(static_cast<int64>(Early), CheckpointOffset(1));
    EXPECT_EQ(Result.ExitCode, 130) << Result.Err;
    // What the summary reports is what was handed on.
    const std::string Delivered = ReplayTest::ReadFileBytes(OutPath);
    EXPECT_NE(Result.Out.find("Played cup: " + std::to_string(Delivered.size()) +
                              " stream bytes from position 0 to " + std::to_string(Delivered.size())),
              std::string::npos)
        << Result.Out;
    EXPECT_EQ(Delivered, Stored().substr(0, Delivered.size()));
}

TEST_F(PacedPlay, AFactorOutOfRangeIsAUsageError)
{
    for (const std::string& Factor : std::vector<std::string>{"0", "-1", "abc", "", "1001", "1e3"})
    {
        const FProcessResult Result = Replay({"play", "cup", "--pace=" + Factor});
        EXPECT_EQ(Result.ExitCode, 2) << Factor;
        EXPECT_NE(Result.Err.find("invalid value '" + Factor + "' for --pace"), std::string::npos)
            << Result.Err;
    }
}

} // namespace ReplayToolTest
