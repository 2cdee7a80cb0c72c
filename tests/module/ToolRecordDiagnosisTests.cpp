// The replay tool's diagnosis of damaged info and checkpoint records, member by member.
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayRecordFiles.h"
#include "tests/module/StreamerTestSupport.h"
#include "tools/replay/ReplayStore.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ReplayTest
{
namespace
{

class FToolRecordDiagnosisTest : public FStreamerTest
{
protected:
    FToolRecordDiagnosisTest() { std::filesystem::create_directories(ReplayFolder("m") + "/events"); }

    ReplayTool::FReplayFiles Files() const
    {
        return ReplayTool::FReplayFiles(ReplayLayout::GetDemosPath(), TEXT("m"));
    }
};

struct FInfoCase
{
    const char* Text;
    std::string Damage;
};

TEST_F(FToolRecordDiagnosisTest, NamesEveryDamagedInfoMember)
{
    const FInfoCase Cases[] = {
        {R"({"LengthInMS": 5, "NetworkVersion": 2, "Changelist": 3, "FriendlyName": "x", "DemoFileLastOffset": 7})",
         ""},
        {R"({"LengthInMS": 5.5, "NetworkVersion": 2, "Changelist": 3, "FriendlyName": "x", "DemoFileLastOffset": 7})",
         "the info file is damaged: member LengthInMS is missing or not a whole number in range"},
        {R"({"LengthInMS": 5, "NetworkVersion": -1, "Changelist": 4294967296, "FriendlyName": "x",
             "DemoFileLastOffset": 7})",
         "the info file is damaged: member NetworkVersion is missing or not a whole number in range; "
         "member Changelist is missing or not a whole number in range"},
        {R"({"LengthInMS": 5, "NetworkVersion": 2, "Changelist": 3, "FriendlyName": 1})",
         "the info file is damaged: member DemoFileLastOffset is missing or not a whole number in range; "
         "member FriendlyName is missing or not a string"},
        {R"({})", "the info file is damaged: member LengthInMS is missing or not a whole number in range; "
                  "member NetworkVersion is missing or not a whole number in range; "
                  "member Changelist is missing or not a whole number in range; "
                  "member DemoFileLastOffset is missing or not a whole number in range; "
                  "member FriendlyName is missing or not a string"},
        {R"([1])", "the info file is damaged: it does not hold a JSON object"},
    };
    for (const FInfoCase& Case : Cases)
    {
        const FString Path = ReplayLayout::GetReplayInfoPath(TEXT("m"));
        ASSERT_TRUE(ReplayLayout::SaveStringFileAtomically(Path, FString::FromUtf8(Case.Text),
                                                           ReplayLayout::EFileDurability::Buffered));
        const ReplayTool::FStoredInfo Info = ReplayTool::ReadStoredInfo(Path);
        EXPECT_EQ(Info.DescribeDamage(), Case.Damage) << Case.Text;
        EXPECT_EQ(Info.IsSound(), Case.Damage.empty()) << Case.Text;
    }
}

TEST_F(FToolRecordDiagnosisTest, KeepsTheMembersOfASoundInfoRecord)
{
    const FString Path = ReplayLayout::GetReplayInfoPath(TEXT("m"));
    ASSERT_TRUE(ReplayLayout::SaveStringFileAtomically(
        Path,
        TEXT(R"({"LengthInMS": -2, "NetworkVersion": 4294967295, "Changelist": 3, "FriendlyName": "name",
                 "DemoFileLastOffset": 7})"),
        ReplayLayout::EFileDurability::Buffered));
    const ReplayTool::FStoredInfo Info = ReplayTool::ReadStoredInfo(Path);
    EXPECT_EQ(Info.LengthInMS, -2);
    EXPECT_EQ(Info.GetLengthMs(), 4294967294);
    EXPECT_EQ(Info.NetworkVersion, 4294967295u);
    EXPECT_EQ(Info.Changelist, 3u);
    EXPECT_EQ(Info.FriendlyName.ToUtf8(), "name");
    EXPECT_EQ(Info.DemoFileLastOffset, 7);
}

struct FCheckpointCase
{
    const char* Text;
    std::vector<std::string> Problems;
    uint32 TimeMs;
    int64 StreamOffset;
};

TEST_F(FToolRecordDiagnosisTest, NamesEveryDamagedCheckpointMember)
{
    const FCheckpointCase Cases[] = {
        {R"({"group": "checkpoint", "meta": "120", "time1": 500, "time2": 500})", {}, 500, 120},
        {R"({"group": "event", "meta": "120", "time1": 500, "time2": 500})",
         {"member group is not \"checkpoint\""},
         500,
         120},
        {R"({"meta": "12a", "time1": 500, "time2": 501})",
         {"member group is not \"checkpoint\"", "member meta is not a decimal stream position",
          "members time1 and time2 differ"},
         500,
         0},
        {R"({"group": "checkpoint", "meta": 120, "time1": -1, "time2": 1.5})",
         {"member meta is not a decimal stream position",
          "member time1 is missing or not a whole number in range",
          "member time2 is missing or not a whole number in range"},
         0,
         0},
        {R"({"group": "checkpoint", "meta": "1234567890123456789", "time2": 5})",
         {"member meta is not a decimal stream position",
          "member time1 is missing or not a whole number in range"},
         0,
         0},
        {R"("checkpoint")", {"its text is not a JSON object"}, 0, 0},
    };
    for (const FCheckpointCase& Case : Cases)
    {
        ASSERT_TRUE(ReplayLayout::SaveStringFileAtomically(ReplayLayout::GetEventFilePath(TEXT("m"), 0),
                                                           FString::FromUtf8(Case.Text),
                                                           ReplayLayout::EFileDurability::Buffered));
        const std::vector<ReplayTool::FStoredCheckpoint> Checkpoints =
            ReplayTool::ReadStoredCheckpoints(Files());
        ASSERT_EQ(Checkpoints.size(), 1u) << Case.Text;
        EXPECT_TRUE(Checkpoints[0].bRecordExists) << Case.Text;
        EXPECT_EQ(Checkpoints[0].RecordProblems, Case.Problems) << Case.Text;
        EXPECT_EQ(Checkpoints[0].TimeMs, Case.TimeMs) << Case.Text;
        EXPECT_EQ(Checkpoints[0].StreamOffset, Case.StreamOffset) << Case.Text;
    }
}

} // namespace
} // namespace ReplayTest
