// Hostile stream names: each row records, lists, plays and deletes a replay under one name and checks that
// the replay stays in one folder directly under the replay root and touches nothing else.

#include "tests/reliability/BadInputSupport.h"

#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"

#include <filesystem>

namespace ReliabilityTest
{
namespace
{

struct FBadNameRow
{
    const char* Label;
    FString Name;
    // False when the name is too long for a folder: the recording then fails with Unspecified.
    bool bRecordable;
};

// A failing row prints as its label.
void PrintTo(const FBadNameRow& Row, std::ostream* Stream)
{
    *Stream << Row.Label;
}

constexpr uint32 NamedSeed = 41;

FString NameOfUnits(const std::u16string& Units)
{
    return FString(Units.data(), static_cast<int32>(Units.size()));
}

std::vector<FBadNameRow> BadNameRows()
{
    return {
        {"PathCharacters", FString(TEXT("a/b\\c:d*e?f\"g<h>i|j")), true},
        {"DotDot", FString(TEXT("..")), true},
        {"Dot", FString(TEXT(".")), true},
        {"ParentTraversal", FString(TEXT("../../outside")), true},
        {"AbsolutePath", FString(TEXT("/tmp/absolute")), true},
        {"Long300Characters", FString(std::u16string(300, u'n')), false},
        {"ControlCharacters", FString(TEXT("tab\there\nline\x01\x1f\x7f")), true},
        {"NonAsciiLetters", FString(TEXT("Ünïcödé-日本語-Ελληνικά")), true},
        {"UnpairedSurrogate", NameOfUnits(u"bad\xD800name"), true},
        // No time pattern: a name holding one names a new folder at every expansion.
        {"PercentPatterns", FString(TEXT("%v %x %% 100%")), true},
        {"EmbeddedNulAfterAnotherReplaysName", NameOfUnits(std::u16string(u"neighbour\0evil", 14)), true},
        {"OnlyNul", NameOfUnits(std::u16string(1, u'\0')), true},
    };
}

// The entries directly under the replay root.
std::vector<std::string> RootEntries(const std::string& Root)
{
    std::vector<std::string> Entries;
    std::error_code Error;
    for (const auto& Entry : std::filesystem::directory_iterator(Root, Error))
    {
        Entries.push_back(Entry.path().filename().string());
    }
    std::sort(Entries.begin(), Entries.end());
    return Entries;
}

class FBadStreamNameTest : public FBadInputTest, public ::testing::WithParamInterface<FBadNameRow>
{
};

TEST_P(FBadStreamNameTest, StaysInItsOwnFolderUnderTheRoot)
{
    const FBadNameRow& Row = GetParam();
    const FString Expanded = ReplayLayout::ExpandStreamName(Row.Name);
    // The folder name as the directory listing gives it back.
    const FString Listed = FString::FromUtf8(Expanded.ToUtf8());
    for (const TCHAR Unsafe : std::u16string(u"/\\. %\0", 6))
    {
        EXPECT_EQ(Expanded.GetStd().find(Unsafe), std::u16string::npos)
            << "unit " << static_cast<int>(Unsafe);
    }

    const FRecordingOutcome Recorded = RecordReplay(Row.Name, NamedSeed, 12, 4);
    if (!Row.bRecordable)
    {
        EXPECT_EQ(Recorded.StartResult.Result, EReplayOperationResult::Unspecified);
        // The start says why nothing is recorded.
        EXPECT_EQ(Log.CountContaining(FString(TEXT(
                      "FNullNetworkReplayStreamer::StartStreaming. Couldn't create the folder of replay "))),
                  1);
        EXPECT_EQ(RootEntries(Saved.DemosPath()), std::vector<std::string>{"neighbour"});
        EXPECT_FALSE(IsListed(ListReplays(), Listed));
        return;
    }

    EXPECT_EQ(Recorded.StartResult.Result, EReplayOperationResult::Success);
    const std::vector<std::string> Expected = {Listed.ToUtf8(), "neighbour"};
    std::vector<std::string> Sorted = Expected;
    std::sort(Sorted.begin(), Sorted.end());
    EXPECT_EQ(RootEntries(Saved.DemosPath()), Sorted);
    EXPECT_TRUE(IsListed(ListReplays(), Listed));
    EXPECT_TRUE(PlaysBackPublishedPattern(Row.Name, NamedSeed));
    EXPECT_TRUE(PlaysBackPublishedPattern(Listed, NamedSeed));

    FDeleteFinishedStreamResult Deleted;
    CreateStreamer()->DeleteFinishedStream(Row.Name, FDeleteFinishedStreamCallback::CreateLambda(
                                                         [&Deleted](const FDeleteFinishedStreamResult& Result)
                                                         { Deleted = Result; }));
    EXPECT_EQ(Deleted.Result, EReplayOperationResult::Success);
    EXPECT_EQ(RootEntries(Saved.DemosPath()), std::vector<std::string>{"neighbour"});
}

INSTANTIATE_TEST_SUITE_P(Rows, FBadStreamNameTest, ::testing::ValuesIn(BadNameRows()),
                         [](const ::testing::TestParamInfo<FBadNameRow>& Info)
                         { return std::string(Info.param.Label); });

} // namespace
} // namespace ReliabilityTest
