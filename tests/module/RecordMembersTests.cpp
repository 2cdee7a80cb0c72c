// The strict, member-by-member reading of the info and checkpoint records.
#include "Runtime/Json/Public/ValueTree/JsonObject.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/CheckpointRecord.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/RecordMembers.h"
#include "tools/replay/JsonInput.h"

#include <gtest/gtest.h>

namespace ReplayTest
{
namespace
{

// Turns the problems into one line that a test can compare, in the order reported, such as
// "time1:number time2:number". The suffix is the kind the member should have had, and no problems
// give an empty string.
std::string NamesOf(const TArray<ReplayLayout::FRecordMemberProblem>& Problems)
{
    std::string Names;
    for (const ReplayLayout::FRecordMemberProblem& Problem : Problems)
    {
        Names += (Names.empty() ? "" : " ") + FString(Problem.Name).ToUtf8() +
                 (Problem.Kind == ReplayLayout::ERecordMemberKind::String ? ":string" : ":number");
    }
    return Names;
}

// A record as the streamer writes it reads back strictly, every member sound and equal.
TEST(RecordMembersTest, ReadsWhatTheRecordsWrite)
{
    // The numbers sit at the edges of their types: a negative length, the largest unsigned 32-bit
    // value 4294967295 and the largest signed one 2147483647.
    FNullReplayInfo Info;
    Info.LengthInMS = -5;
    Info.NetworkVersion = 4294967295u;
    Info.Changelist = 9;
    Info.FriendlyName = TEXT("Evening match");
    Info.DemoFileLastOffset = 2147483647;
    const TSharedPtr<FJsonObject> InfoObject = ReplayTool::ParseJsonObject(Info.ToJsonText(true));
    ASSERT_TRUE(InfoObject);
    FNullReplayInfo InfoRead;
    EXPECT_EQ(NamesOf(ReplayLayout::ReadRecordMembers(*InfoObject, InfoRead)), "");
    // An empty problem list does not show that the values arrived, so both records are written out
    // again and their texts compared.
    EXPECT_EQ(InfoRead.ToJsonText(false).ToUtf8(), Info.ToJsonText(false).ToUtf8());

    FNullCheckpointListItem Item;
    Item.Group = ReplayLayout::CheckpointGroup;
    Item.Meta = TEXT("4096");
    Item.Time1 = 4294967295u;
    Item.Time2 = 4294967295u;
    const TSharedPtr<FJsonObject> ItemObject = ReplayTool::ParseJsonObject(Item.ToJsonText(true));
    ASSERT_TRUE(ItemObject);
    FNullCheckpointListItem ItemRead;
    EXPECT_EQ(NamesOf(ReplayLayout::ReadRecordMembers(*ItemObject, ItemRead)), "");
    EXPECT_EQ(ItemRead.ToJsonText(false).ToUtf8(), Item.ToJsonText(false).ToUtf8());
}

struct FMembersCase
{
    const char* Text;
    // The expected answer of NamesOf; empty when every member is sound.
    std::string Problems;
};

// Each member that is missing, of another kind, fractional or out of its type's range is named, in the
// record's order, and keeps its value; the others are taken.
TEST(RecordMembersTest, NamesEachDamagedMemberAndTakesTheOthers)
{
    // The second row shows that member names match whatever their case. The later ones show that
    // "2" is not taken as a number, nor true, and that 4294967296, one past the unsigned 32-bit
    // range, is refused while 4294967295 is taken.
    const FMembersCase Cases[] = {
        {R"({"group": "checkpoint", "meta": "1", "time1": 2, "time2": 2})", ""},
        {R"({"GROUP": "checkpoint", "Meta": "1", "TIME1": 2, "time2": 2})", ""},
        {R"({})", "group:string meta:string time1:number time2:number"},
        {R"({"group": 1, "meta": null, "time1": "2", "time2": true})",
         "group:string meta:string time1:number time2:number"},
        {R"({"group": "checkpoint", "meta": "1", "time1": -1, "time2": 4294967296})",
         "time1:number time2:number"},
        {R"({"group": "checkpoint", "meta": "1", "time1": 2.5, "time2": 1e300})",
         "time1:number time2:number"},
        {R"({"group": "checkpoint", "meta": "1", "time1": 4294967295, "time2": 0})", ""},
    };
    for (const FMembersCase& Case : Cases)
    {
        const TSharedPtr<FJsonObject> Object = ReplayTool::ParseJsonObject(FString::FromUtf8(Case.Text));
        ASSERT_TRUE(Object) << Case.Text;
        FNullCheckpointListItem Item;
        // A value that no row contains, so finding it afterwards proves that the member was left
        // alone.
        Item.Time1 = 77;
        EXPECT_EQ(NamesOf(ReplayLayout::ReadRecordMembers(*Object, Item)), Case.Problems) << Case.Text;
        // A row that names time1 as a problem must leave 77 in place, as with -1 or 2.5. In the
        // other rows the member must equal the number in the parsed object.
        EXPECT_EQ(Item.Time1, Case.Problems.find("time1") == std::string::npos
                                  ? Object->GetNumberField(TEXT("time1"))
                                  : 77)
            << Case.Text;
    }
}

} // namespace
} // namespace ReplayTest
