// Damaged checkpoint records: each row puts one kind of bad content into the record of checkpoint 1 and
// checks that seeking by number and by time gives the results the streamer defines for an unreadable
// record, without a crash or a write.

#include "tests/reliability/BadInputSupport.h"

#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"

#include <limits>

namespace ReliabilityTest
{
namespace
{

struct FBadRecordRow
{
    const char* Label;
    std::string FileBytes;
    // The error text the parse warning must carry; null when the record parses.
    const char* WarningText;
    // What the record yields: its time and the stream position it names.
    uint32 Time1;
    // A million levels take seconds to parse in a debug build: such a row seeks to the record only once.
    bool bDeep = false;
};

// A failing row prints as its label.
void PrintTo(const FBadRecordRow& Row, std::ostream* Stream)
{
    *Stream << Row.Label;
}

const FString VictimName = FString(TEXT("victim"));
constexpr uint32 VictimSeed = 9;
constexpr int32 VictimFrames = 20;
constexpr int32 CheckpointEvery = 5;
constexpr uint32 LastCheckpointTime = 20 * 33;
constexpr int32 MillionLevels = 1000000;

std::vector<FBadRecordRow> BadRecordRows()
{
    FNullCheckpointListItem Valid;
    Valid.Group = TEXT("checkpoint");
    Valid.Meta = TEXT("12");
    Valid.Time1 = 330;
    Valid.Time2 = 330;
    const std::string ValidBytes = NarrowArchiveString(Valid.ToJsonText(true).ToUtf8());
    return {
        {"Empty", "", "Null Stream", 0},
        {"Truncated", ValidBytes.substr(0, ValidBytes.size() / 2), "Null Stream", 0},
        {"ShorterThanItsCount", std::string("\x05\x00", 2), "Null Stream", 0},
        {"NotJson", NarrowArchiveString("checkpoint at 330"), "Invalid Json Token.", 0},
        {"ArrayRoot", NarrowArchiveString(R"([{"time1":330}])"), "", 0},
        {"WrongMemberKinds", NarrowArchiveString(R"({"group":1,"meta":[12],"time1":"330","time2":null})"),
         nullptr, 0},
        {"CountLargerThanFile", ArchiveStringBytes(0x7FFFFFF0, "{}"), "Null Stream", 0},
        {"SmallestCount", ArchiveStringBytes(std::numeric_limits<int32>::min(), "{}"), "Null Stream", 0},
        {"NestedMillionLevels", NarrowArchiveString("{\"meta\":" + DeeplyNested(MillionLevels, "{}") + "}"),
         nullptr, 0, true},
        {"UnclosedMillionLevels", NarrowArchiveString("{\"meta\":" + std::string(MillionLevels, '[')),
         "Improperly formatted.", 0, true},
        {"InvalidUtf16InMeta", WideArchiveString(u"{\"meta\":\"\xD800\xD800\",\"time1\":330}"), nullptr, 330},
        {"InvalidUtf16BetweenTokens", WideArchiveString(u"{\"time1\":330\xDC00}"), "Invalid Json Token.", 0},
    };
}

class FBadCheckpointRecordTest : public FBadInputTest, public ::testing::WithParamInterface<FBadRecordRow>
{
};

TEST_P(FBadCheckpointRecordTest, SeeksGiveDefinedResultsWithoutCrashOrWrite)
{
    const FBadRecordRow& Row = GetParam();
    const FRecordingOutcome Recorded = RecordReplay(VictimName, VictimSeed, VictimFrames, CheckpointEvery);
    ASSERT_EQ(Recorded.CheckpointsFlushed, 4);
    ReplayTest::WriteFileBytes(ReplayLayout::GetEventFilePath(VictimName, 1).ToUtf8(), Row.FileBytes);
    const FTreeSnapshot RootBefore = SnapshotTree(Saved.DemosPath());
    Log.Clear();

    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    ASSERT_EQ(StartPlayback(*Player, VictimName).Result, EReplayOperationResult::Success);

    // The snapshot is there, so the seek succeeds; the record's unreadable fields keep their defaults, so
    // the stream goes to position 0 unless the record named one.
    const FGotoResult ByIndex = GotoCheckpoint(*Player, 1);
    EXPECT_EQ(ByIndex.Result, EReplayOperationResult::Success);
    EXPECT_EQ(ByIndex.CheckpointIndex, 1);
    EXPECT_EQ(ByIndex.CheckpointTimeInMS, static_cast<int32>(Row.Time1));
    EXPECT_EQ(ByIndex.TimePastCheckpointInMS, -1);
    ASSERT_NE(Player->GetStreamArchive(), nullptr);
    EXPECT_EQ(Player->GetStreamArchive()->Tell(), 0);
    EXPECT_EQ(CountJsonWarnings(), Row.WarningText ? 1 : 0);
    if (Row.WarningText)
    {
        EXPECT_EQ(Log.CountContaining(FString(TEXT("Failed to parse Json from a string: ")) +
                                      FString::FromUtf8(Row.WarningText)),
                  1);
    }
    EXPECT_TRUE(Player->GetCheckpointArchive() != nullptr);

    if (!Row.bDeep)
    {
        // A seek by time still reaches the last checkpoint, whose record is whole.
        const FGotoResult ByTime = GotoTime(*Player, LastCheckpointTime + 100);
        EXPECT_EQ(ByTime.Result, EReplayOperationResult::Success);
        EXPECT_EQ(ByTime.CheckpointIndex, 3);
        EXPECT_EQ(ByTime.CheckpointTimeInMS, static_cast<int32>(LastCheckpointTime));
        EXPECT_EQ(ByTime.TimePastCheckpointInMS, 100);
    }

    // The checkpoint before the damaged one is untouched by it.
    const FGotoResult Neighbour = GotoCheckpoint(*Player, 0);
    EXPECT_EQ(Neighbour.Result, EReplayOperationResult::Success);
    EXPECT_EQ(Neighbour.CheckpointTimeInMS, static_cast<int32>(CheckpointEvery * 33));
    EXPECT_TRUE(Player->IsDataAvailable());
    Player->StopStreaming();

    EXPECT_EQ(DescribeDifference(RootBefore, SnapshotTree(Saved.DemosPath())), "")
        << "seeking wrote to the replay root";
}

INSTANTIATE_TEST_SUITE_P(Rows, FBadCheckpointRecordTest, ::testing::ValuesIn(BadRecordRows()),
                         [](const ::testing::TestParamInfo<FBadRecordRow>& Info)
                         { return std::string(Info.param.Label); });

} // namespace
} // namespace ReliabilityTest
