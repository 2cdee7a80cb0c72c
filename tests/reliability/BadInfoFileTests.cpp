// Damaged info files: each row puts one kind of bad content into a replay's info file and checks that
// reading, listing and playing the replay give a clear result without a crash or a write.

#include "tests/reliability/BadInputSupport.h"

#include <filesystem>
#include <limits>

namespace ReliabilityTest
{
namespace
{

struct FBadInfoRow
{
    const char* Label;
    std::string FileBytes;
    bool bLoaded;
    // The error text the parse warning must carry (after its prefix); null when no warning is expected.
    const char* WarningText;
    std::u16string FriendlyName;
    // A million levels take seconds to parse in a debug build: such a row reads the file only as often
    // as the listing and a direct read need.
    bool bDeep = false;
};

// A failing row prints as its label.
void PrintTo(const FBadInfoRow& Row, std::ostream* Stream)
{
    *Stream << Row.Label;
}

const FString VictimName = FString(TEXT("victim"));
constexpr uint32 VictimSeed = 9;
constexpr int32 MillionLevels = 1000000;

std::string ValidInfoBytes()
{
    FNullReplayInfo Info;
    Info.LengthInMS = 61250;
    Info.NetworkVersion = 2;
    Info.FriendlyName = TEXT("Evening match");
    Info.DemoFileLastOffset = 100;
    FString Text = Info.ToJsonText(true);
    return NarrowArchiveString(Text.ToUtf8());
}

std::vector<FBadInfoRow> BadInfoRows()
{
    const std::string Valid = ValidInfoBytes();
    return {
        {"Empty", "", false, nullptr, u""},
        {"Truncated", Valid.substr(0, Valid.size() / 2), true, "Null Stream", u""},
        {"ShorterThanItsCount", std::string("\x05\x00", 2), true, "Null Stream", u""},
        {"CountWithoutText", ArchiveStringBytes(40, ""), true, "Null Stream", u""},
        {"NotJson", NarrowArchiveString("this is not JSON"), true, "Invalid Json Token.", u""},
        {"BinaryGarbage", std::string("\xff\xfe\xfd\xfc\x01\x02\x03", 7), true, "Null Stream", u""},
        {"ArrayRoot", NarrowArchiveString("[1,2,3]"), true, "", u""},
        {"WrongMemberKinds",
         NarrowArchiveString(R"({"LengthInMS":"5000","NetworkVersion":[7],"Changelist":{},"FriendlyName":12,)"
                             R"("DemoFileLastOffset":true})"),
         true, nullptr, u""},
        {"CountLargerThanFile", ArchiveStringBytes(0x7FFFFFF0, "{}"), true, "Null Stream", u""},
        {"NegativeCountLargerThanFile", ArchiveStringBytes(-0x7FFFFFF0, "{}"), true, "Null Stream", u""},
        {"SmallestCount", ArchiveStringBytes(std::numeric_limits<int32>::min(), "{}"), true, "Null Stream",
         u""},
        {"MissingTerminator", ArchiveStringBytes(3, "{}x"), true, "Null Stream", u""},
        {"OddUtf16Bytes", ArchiveStringBytes(-3, std::string("{\0}\0\0", 5)), true, "Null Stream", u""},
        {"NestedMillionLevels",
         NarrowArchiveString("{\"FriendlyName\":" + DeeplyNested(MillionLevels, "1") + "}"), true, nullptr,
         u"", true},
        {"UnclosedMillionLevels", NarrowArchiveString(std::string(MillionLevels, '[')), true,
         "Improperly formatted.", u"", true},
        {"InvalidUtf16InString", WideArchiveString(u"{\"FriendlyName\":\"\xD800x\xDC00\xDBFF\"}"), true,
         nullptr, u"\xD800x\xDC00\xDBFF"},
        {"EscapedLoneSurrogate", NarrowArchiveString(R"({"FriendlyName":"\udc00\ud800"})"), true, nullptr,
         u"\xDC00\xD800"},
        {"InvalidUtf16BetweenTokens", WideArchiveString(u"{\xD800}"), true, "Invalid Json Token.", u""},
    };
}

class FBadInfoFileTest : public FBadInputTest, public ::testing::WithParamInterface<FBadInfoRow>
{
};

TEST_P(FBadInfoFileTest, GivesDefaultsWithoutCrashOrWrite)
{
    const FBadInfoRow& Row = GetParam();
    RecordReplay(VictimName, VictimSeed);
    ReplayTest::WriteFileBytes(ReplayFilePath(VictimName, ".replayinfo"), Row.FileBytes);
    const FTreeSnapshot RootBefore = SnapshotTree(Saved.DemosPath());
    Log.Clear();

    const FNullReplayInfo Info = ReplayLayout::ReadReplayInfo(VictimName);
    EXPECT_EQ(Info.bLoaded, Row.bLoaded);
    EXPECT_EQ(Info.LengthInMS, 0);
    EXPECT_EQ(Info.NetworkVersion, 0u);
    EXPECT_EQ(Info.Changelist, 0u);
    EXPECT_EQ(Info.DemoFileLastOffset, 0);
    EXPECT_TRUE(Info.FriendlyName.View() == Row.FriendlyName) << Info.FriendlyName.ToUtf8();
    EXPECT_EQ(CountJsonWarnings(), Row.WarningText ? 1 : 0);
    if (Row.WarningText)
    {
        const FString Expected =
            FString(TEXT("Failed to parse Json from a string: ")) + FString::FromUtf8(Row.WarningText);
        EXPECT_EQ(Log.CountContaining(Expected), 1) << Expected.ToUtf8();
    }

    // Listed only when the file held something, with the record's defaults.
    EXPECT_EQ(IsListed(ListReplays(), VictimName), Row.bLoaded);

    if (Row.bDeep)
    {
        EXPECT_EQ(DescribeDifference(RootBefore, SnapshotTree(Saved.DemosPath())), "");
        std::filesystem::remove_all(ReplayFolderPath(VictimName));
        return;
    }

    // Both data files are there, so playback starts; nothing is published, so nothing can be read.
    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    EXPECT_EQ(StartPlayback(*Player, VictimName).Result, EReplayOperationResult::Success);
    FTickableGameObject::TickObjects(0.0f);
    EXPECT_FALSE(Player->IsDataAvailable());
    EXPECT_EQ(Player->GetLengthInMS(), 0u);
    Player->StopStreaming();

    EXPECT_EQ(DescribeDifference(RootBefore, SnapshotTree(Saved.DemosPath())), "")
        << "reading wrote to the replay root";
}

INSTANTIATE_TEST_SUITE_P(Rows, FBadInfoFileTest, ::testing::ValuesIn(BadInfoRows()),
                         [](const ::testing::TestParamInfo<FBadInfoRow>& Info)
                         { return std::string(Info.param.Label); });

} // namespace
} // namespace ReliabilityTest
