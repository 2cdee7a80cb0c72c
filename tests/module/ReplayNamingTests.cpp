/*
 * Checks how a stream name becomes folder and file paths, and which name is chosen when the caller
 * gives none. The expansion table runs against a fixed clock and changelist, so the expected
 * strings are exact. The automatic-name cases lay out stream files with set modification times and
 * then ask ChooseAutomaticName. The last test reaches the same choice through a real recording
 * start with an empty name.
 */
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "host/Core/Platform/DateTime.h"
#include "host/Core/Platform/EngineVersion.h"
#include "tests/module/StreamerTestSupport.h"

#include <cctype>
#include <filesystem>

namespace ReplayTest
{
namespace
{

using FReplayNamingTest = FStreamerTest;

// Expected is expanded as well, so it must be a string that expansion leaves alone.
struct FExpansionCase
{
    const char* StreamName;
    const char* Expected;
};

TEST_F(FReplayNamingTest, ExpandsPatternsAndReplacesUnsafeCharacters)
{
    FEngineVersion::SetCurrentChangelist(4242);
    // Month and day differ and are both below ten, which shows that %d puts the month first
    // without padding (3-9-2024) while %td pads (2024_03_09).
    const FDateTime NinthOfMarch(2024, 3, 9, 7, 5, 3, 250);
    FGenericPlatformTime::SetFixedLocalTime(&NinthOfMarch);

    // The longer %td has to win over %t: read as %t and a letter, that row would give 25503250d.
    // In an unknown pattern such as %y just the percent sign is replaced, and ".." becomes "__",
    // so it cannot lead to the parent folder.
    const FExpansionCase Cases[] = {
        {"Match 7.2", "Match_7_2"},
        {"a/b\\c", "a_b_c"},
        {"run_%v", "run_4242"},
        {"run_%V", "run_4242"},
        {"%d", "3-9-2024"},
        {"%D", "3-9-2024"},
        // (7 * 3600 + 5 * 60 + 3) * 1000 + 250
        {"at%t", "at25503250"},
        // "yyyy.MM.dd-HH.mm.ss", whose dots then become "_".
        {"%td", "2024_03_09-07_05_03"},
        {"%TD", "2024_03_09-07_05_03"},
        {"%Td", "2024_03_09-07_05_03"},
        {"x%y", "x_y"},
        {"..", "__"},
        {"plain", "plain"},
        {"", ""},
    };
    for (const FExpansionCase& Case : Cases)
    {
        EXPECT_EQ(ReplayLayout::ExpandStreamName(FString::FromUtf8(Case.StreamName)),
                  FString::FromUtf8(Case.Expected))
            << "stream name: " << Case.StreamName;
        // An expanded name expands to itself.
        EXPECT_EQ(ReplayLayout::ExpandStreamName(FString::FromUtf8(Case.Expected)),
                  FString::FromUtf8(Case.Expected))
            << "expanded name: " << Case.Expected;
    }
}

TEST_F(FReplayNamingTest, DerivesEveryPathOfAReplayFromItsExpandedName)
{
    const std::string Demos = Saved.DemosPath();
    EXPECT_EQ(ReplayLayout::GetDemosPath().ToUtf8(), Demos + "/");
    EXPECT_EQ(ReplayLayout::GetDemoFolder(TEXT("Match 7.2")).ToUtf8(), Demos + "/Match_7_2");
    // The expanded name appears twice, as the folder and as the stem to which extensions such as
    // .demo are added.
    EXPECT_EQ(ReplayLayout::GetDemoFileBase(TEXT("Match 7.2")).ToUtf8(), Demos + "/Match_7_2/Match_7_2");
    EXPECT_EQ(ReplayLayout::GetCheckpointFilePath(TEXT("m"), 12).ToUtf8(),
              Demos + "/m/checkpoints/checkpoint12");
    EXPECT_EQ(ReplayLayout::GetEventFilePath(TEXT("m"), 0).ToUtf8(), Demos + "/m/events/event0");
    EXPECT_EQ(ReplayLayout::GetCheckpointFilePath(TEXT("m"), -3).ToUtf8(),
              Demos + "/m/checkpoints/checkpoint-3");

    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    FString Root;
    EXPECT_EQ(Streamer->GetDemosPath(Root), 0);
    EXPECT_EQ(Root.ToUtf8(), Demos + "/");
}

// One automatic-name case: the maximum, the replays whose stream files exist (with the hour of their
// modification time), and the name expected.
struct FAutomaticNameCase
{
    const char* Description;
    // Zero and negative values both mean that there is no limit.
    int32 Maximum;
    // Pairs of replay number and hour; the smaller hour is the older file.
    std::vector<std::pair<int, int>> ExistingNumbersAndHours;
    const char* Expected;

    // GoogleTest finds this by argument-dependent lookup and shows the description in place of the
    // struct's raw bytes.
    friend void PrintTo(const FAutomaticNameCase& Case, std::ostream* Stream) { *Stream << Case.Description; }
};

// WithParamInterface adds just the parameter; TestWithParam would bring in a second
// ::testing::Test base.
class FAutomaticNameTest : public FStreamerTest, public ::testing::WithParamInterface<FAutomaticNameCase>
{
};

TEST_P(FAutomaticNameTest, ChoosesTheFirstFreeOrTheOldestNumber)
{
    const FAutomaticNameCase& Case = GetParam();
    FNetworkReplayStreaming::SetMaxNumberOfAutomaticReplays(Case.Maximum);
    for (const auto& [Number, Hour] : Case.ExistingNumbersAndHours)
    {
        const std::string Name = "demo" + std::to_string(Number);
        std::filesystem::create_directories(ReplayFolder(Name));
        WriteFileBytes(ReplayFile(Name, ".demo"), "stream");
        // Set after the write, which would otherwise stamp the file with the current time.
        SetModificationTime(ReplayFile(Name, ".demo"), Hour, 0);
    }
    EXPECT_EQ(ReplayLayout::ChooseAutomaticName().ToUtf8(), Case.Expected);
}

// A free number wins over an old one: with limit 3 and files 1 and 3, the answer is demo2 although
// demo1 is the oldest. When all numbers are taken the oldest goes, and equal times fall to the
// lower number.
INSTANTIATE_TEST_SUITE_P(
    Cases, FAutomaticNameTest,
    ::testing::Values(FAutomaticNameCase{"no replays, no limit", 0, {}, "demo1"},
                      FAutomaticNameCase{"no limit, 1 and 2 present", 0, {{1, 10}, {2, 9}}, "demo3"},
                      FAutomaticNameCase{"no limit, a gap is reused", 0, {{1, 10}, {3, 9}}, "demo2"},
                      FAutomaticNameCase{"limit 3, 2 free though 1 is older", 3, {{1, 8}, {3, 10}}, "demo2"},
                      FAutomaticNameCase{"limit 2, both present, 2 older", 2, {{1, 10}, {2, 9}}, "demo2"},
                      FAutomaticNameCase{"limit 2, equal time stamps", 2, {{1, 9}, {2, 9}}, "demo1"},
                      FAutomaticNameCase{"limit 1, taken", 1, {{1, 9}}, "demo1"},
                      FAutomaticNameCase{"negative limit is no limit", -1, {{1, 9}, {2, 8}}, "demo3"},
                      FAutomaticNameCase{"negative limit, no replays", -5, {}, "demo1"}),
    [](const ::testing::TestParamInfo<FAutomaticNameCase>& Info)
    {
        // Test names may hold only letters, digits and underscores, so "limit 1, taken" becomes
        // "limit_1__taken". Descriptions must stay distinct after this.
        std::string Name = Info.param.Description;
        for (char& Character : Name)
        {
            // The cast matters because isalnum is undefined for negative char values.
            Character = std::isalnum(static_cast<unsigned char>(Character)) ? Character : '_';
        }
        return Name;
    });

TEST_F(FReplayNamingTest, RecordingWithoutANameUsesTheAutomaticName)
{
    FNetworkReplayStreaming::SetMaxNumberOfAutomaticReplays(-1);
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    const FStartStreamingResult Result = StartRecording(*Streamer, FString());
    EXPECT_EQ(Result.Result, EReplayOperationResult::Success);
    EXPECT_TRUE(Result.bRecording);
    EXPECT_EQ(Streamer->GetCurrentStreamName(), FString(TEXT("demo1")));
    // The files are there from the start itself, before any tick.
    for (const char* Extension : {".demo", ".header", ".replayinfo"})
    {
        EXPECT_TRUE(PathExists(ReplayFile("demo1", Extension))) << Extension;
    }
}

} // namespace
} // namespace ReplayTest
