// The README's main job: the demo runs every check and passes.
#include "tests/tools/ToolTestSupport.h"

namespace ReplayToolTest
{

namespace
{
class Demo : public FReplayToolTest
{
};
} // namespace

TEST_F(Demo, PassesEveryCheckAndReportsTickCosts)
{
    const FProcessResult Result = Replay({"--json", "demo"});
    ASSERT_EQ(Result.ExitCode, 0) << Result.Out << Result.Err;
    const TSharedPtr<FJsonObject> Report = ParseJsonObject(Result.Out);
    ASSERT_TRUE(Report);
    EXPECT_TRUE(BoolMember(*Report, "ok"));
    EXPECT_EQ(NumberMember(*Report, "ticks"), 3600);
    EXPECT_EQ(NumberMember(*Report, "checkpoints"), 11);
    EXPECT_GT(Report->GetNumberField(FString(TEXT("recorderTickMeanUs"))), 0.0);
    EXPECT_GE(Report->GetNumberField(FString(TEXT("recorderTickWorstUs"))),
              Report->GetNumberField(FString(TEXT("recorderTickMeanUs"))));
    EXPECT_GT(Report->GetNumberField(FString(TEXT("playerTickMeanUs"))), 0.0);
    const TArray<TSharedPtr<FJsonValue>>& Checks = Report->GetArrayField(FString(TEXT("checks")));
    // Record, header, stream, list, open, three seeks by time, one by index, verify.
    EXPECT_EQ(Checks.Num(), 10);
    for (const TSharedPtr<FJsonValue>& Check : Checks)
    {
        EXPECT_TRUE(BoolMember(*Check->AsObject(), "ok")) << StringMember(*Check->AsObject(), "name");
    }
    EXPECT_EQ(StringMember(*Report, "name"), "demo_match");
    EXPECT_EQ(RunReplay(WithSavedDir({"verify", "demo_match"}), CaptureDir()).ExitCode, 0);
}

} // namespace ReplayToolTest
