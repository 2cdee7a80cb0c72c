#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/ReplayFiles.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"
#include "tests/module/StreamerTestSupport.h"

#include <filesystem>

namespace ReplayTest
{
namespace
{

class FReplayInfoTest : public FStreamerTest
{
protected:
    FReplayInfoTest() { std::filesystem::create_directories(ReplayFolder("m")); }

    std::string InfoPath() const { return ReplayFile("m", ".replayinfo"); }
};

FNullReplayInfo MakeInfo(int32 LengthInMS, uint32 NetworkVersion, uint32 Changelist,
                         const FString& FriendlyName, int32 DemoFileLastOffset)
{
    FNullReplayInfo Info;
    Info.LengthInMS = LengthInMS;
    Info.NetworkVersion = NetworkVersion;
    Info.Changelist = Changelist;
    Info.FriendlyName = FriendlyName;
    Info.DemoFileLastOffset = DemoFileLastOffset;
    return Info;
}

TEST_F(FReplayInfoTest, RecordsReadBackEqual)
{
    const FNullReplayInfo Cases[] = {
        MakeInfo(61250, 2, 0, TEXT("Evening match"), 1048576),
        MakeInfo(0, 0, 0, FString(), 0),
        MakeInfo(-1, 2147483648u, 4294967295u, TEXT("big"), 2147483647),
        MakeInfo(5, 1, 1, TEXT("quote \" backslash \\ tab \t end"), 7),
        MakeInfo(5, 1, 1, TEXT("caf\u00e9 \u30ea\u30d7\u30ec\u30a4"), 7),
    };
    for (const FNullReplayInfo& Written : Cases)
    {
        ASSERT_TRUE(ReplayLayout::WriteReplayInfo(TEXT("m"), Written));
        const FNullReplayInfo Read = ReplayLayout::ReadReplayInfo(TEXT("m"));
        const std::string Context = "friendly name " + Written.FriendlyName.ToUtf8();
        EXPECT_EQ(Read.LengthInMS, Written.LengthInMS) << Context;
        EXPECT_EQ(Read.NetworkVersion, Written.NetworkVersion) << Context;
        EXPECT_EQ(Read.Changelist, Written.Changelist) << Context;
        EXPECT_EQ(Read.FriendlyName, Written.FriendlyName) << Context;
        EXPECT_EQ(Read.DemoFileLastOffset, Written.DemoFileLastOffset) << Context;
        EXPECT_TRUE(Read.bLoaded) << Context;
        EXPECT_FALSE(PathExists(InfoPath() + ".tmp")) << Context;
    }
}

// A recording's info texts, made once and given each record's length and offset, are the record's own
// JSON text, whatever the fields hold, for records that change only in their numbers and for those that
// change in the fields the text was made for.
TEST(FReplayInfoText, IsTheRecordsJsonTextForEveryRecordOfARecording)
{
    const FString FriendlyNames[] = {
        FString(),
        FString(TEXT("Evening match")),
        FString(TEXT("quote \" backslash \\ tab \t newline \n end")),
        FString(TEXT("caf\u00e9 \u30ea\u30d7\u30ec\u30a4 \U0001F3AE")),
        FString(TEXT("1")),
        FString(TEXT("22: 44, \"LengthInMS\": 1")),
    };
    const int32 Numbers[] = {0, 1, 3, 9, 10, 22, 44, 99, 100, 1048576, 2147483647, -1, -10, -2147483647 - 1};
    FReplayInfoText Texts;
    for (const FString& FriendlyName : FriendlyNames)
    {
        for (const uint32 Version : {0u, 7u, 4294967295u})
        {
            for (const int32 Length : Numbers)
            {
                for (const int32 Offset : Numbers)
                {
                    FNullReplayInfo Info = MakeInfo(Length, Version, Version / 2, FriendlyName, Offset);
                    const std::string Expected = Info.ToJsonText(true).ToUtf8();
                    ASSERT_EQ(Texts.Of(Info).ToUtf8(), Expected)
                        << FriendlyName.ToUtf8() << " " << Version << " " << Length << " " << Offset;
                }
            }
        }
    }
}

TEST_F(FReplayInfoTest, FileHoldsOneArchiveStringOfIndentedJson)
{
    ASSERT_TRUE(
        ReplayLayout::WriteReplayInfo(TEXT("m"), MakeInfo(61250, 2, 0, TEXT("Evening match"), 1048576)));
    const std::string Json = "{\n"
                             "\t\"LengthInMS\": 61250,\n"
                             "\t\"NetworkVersion\": 2,\n"
                             "\t\"Changelist\": 0,\n"
                             "\t\"FriendlyName\": \"Evening match\",\n"
                             "\t\"DemoFileLastOffset\": 1048576\n"
                             "}";
    EXPECT_EQ(ReadFileBytes(InfoPath()), ArchiveStringBytes(Json));
}

TEST_F(FReplayInfoTest, LargeUnsignedValuesAreWrittenAsPositiveDecimals)
{
    ASSERT_TRUE(
        ReplayLayout::WriteReplayInfo(TEXT("m"), MakeInfo(0, 2147483648u, 4294967295u, FString(), 0)));
    const std::string Text = ReadArchiveStringFile(InfoPath()).ToUtf8();
    EXPECT_NE(Text.find("\"NetworkVersion\": 2147483648,"), std::string::npos) << Text;
    EXPECT_NE(Text.find("\"Changelist\": 4294967295,"), std::string::npos) << Text;
}

TEST_F(FReplayInfoTest, FriendlyNameIsWrittenEscaped)
{
    ASSERT_TRUE(ReplayLayout::WriteReplayInfo(TEXT("m"), MakeInfo(0, 0, 0, TEXT("a\"b\\c\td"), 0)));
    const std::string Text = ReadArchiveStringFile(InfoPath()).ToUtf8();
    EXPECT_NE(Text.find("\"FriendlyName\": \"a\\\"b\\\\c\\td\""), std::string::npos) << Text;
}

struct FDamagedInfoCase
{
    const char* Description;
    bool bFileExists;
    std::string FileBytes;
    bool bExpectLoaded;
    int ExpectedJsonWarnings;
};

TEST_F(FReplayInfoTest, MissingEmptyOrDamagedFilesGiveTheDefaults)
{
    const FDamagedInfoCase Cases[] = {
        {"missing file", false, "", false, 0},
        {"empty file", true, "", false, 0},
        {"string that is not JSON", true, ArchiveStringBytes("this is no json"), true, 1},
    };
    for (const FDamagedInfoCase& Case : Cases)
    {
        std::filesystem::remove(InfoPath());
        if (Case.bFileExists)
        {
            WriteFileBytes(InfoPath(), Case.FileBytes);
        }
        Log.Clear();
        const FNullReplayInfo Read = ReplayLayout::ReadReplayInfo(TEXT("m"));
        EXPECT_EQ(Read.bLoaded, Case.bExpectLoaded) << Case.Description;
        EXPECT_EQ(Read.LengthInMS, 0) << Case.Description;
        EXPECT_EQ(Read.NetworkVersion, 0u) << Case.Description;
        EXPECT_EQ(Read.Changelist, 0u) << Case.Description;
        EXPECT_TRUE(Read.FriendlyName.IsEmpty()) << Case.Description;
        EXPECT_EQ(Read.DemoFileLastOffset, 0) << Case.Description;
        int JsonWarnings = 0;
        for (const FCapturedLog& Line : Log.Lines())
        {
            JsonWarnings +=
                Line.Category == TEXT("LogJson") && Line.Verbosity == ELogVerbosity::Warning ? 1 : 0;
        }
        EXPECT_EQ(JsonWarnings, Case.ExpectedJsonWarnings) << Case.Description;
    }
}

TEST_F(FReplayInfoTest, AFailedWriteLeavesThePreviousFile)
{
    ASSERT_TRUE(ReplayLayout::WriteReplayInfo(TEXT("m"), MakeInfo(1000, 1, 1, TEXT("old"), 10)));
    const std::string PreviousBytes = ReadFileBytes(InfoPath());
    for (const char* FailingOperation : {"CreateFileWriter", "ReplaceFile", "FlushToDisk"})
    {
        FRecordingFileManager FileManager;
        FileManager.ShouldFail = [&](const std::string& Operation, const std::string&)
        { return Operation == FailingOperation; };
        EXPECT_FALSE(ReplayLayout::WriteReplayInfo(TEXT("m"), MakeInfo(2000, 2, 2, TEXT("new"), 20),
                                                   ReplayLayout::EFileDurability::Durable))
            << FailingOperation;
        EXPECT_EQ(ReadFileBytes(InfoPath()), PreviousBytes) << FailingOperation;
        EXPECT_FALSE(PathExists(InfoPath() + ".tmp")) << FailingOperation;
    }
}

TEST_F(FReplayInfoTest, ADurableWriteReachesTheDiskBeforeItTakesThePlaceOfTheOldFile)
{
    FRecordingFileManager FileManager;
    FileManager.Root = Saved.DemosPath() + "/";
    ASSERT_TRUE(ReplayLayout::WriteReplayInfo(TEXT("m"), MakeInfo(1, 1, 1, TEXT("x"), 1),
                                              ReplayLayout::EFileDurability::Durable));
    const std::vector<std::string> Expected = {
        "CreateFileWriter m/m.replayinfo.tmp",
        "FlushToDisk m/m.replayinfo.tmp",
        "ReplaceFile m/m.replayinfo",
    };
    EXPECT_EQ(FileManager.Operations(), Expected);
}

// Every tick of every player reads the info file: one far larger than any record is damaged, and is not
// read through, even when its text would parse.
TEST_F(FReplayInfoTest, AnInfoFileOverOneMebibyteIsDamagedAndNotRead)
{
    const std::string Record = "{\"FriendlyName\": \"x\", \"DemoFileLastOffset\": 7}";
    const struct
    {
        size_t Padding;
        bool bParsed;
    } Cases[] = {{1024 * 1024 - Record.size() - 16, true}, {1024 * 1024, false}};
    for (const auto& Case : Cases)
    {
        const std::string Text = std::string(Case.Padding, ' ') + Record;
        std::filesystem::create_directories(ReplayFolder("m"));
        WriteArchiveStringFile(ReplayFile("m", ".replayinfo"), FString::FromUtf8(Text));
        const FNullReplayInfo Info = ReplayLayout::ReadReplayInfo(TEXT("m"));
        EXPECT_TRUE(Info.bLoaded) << Case.Padding;
        EXPECT_EQ(Info.DemoFileLastOffset, Case.bParsed ? 7 : 0) << Case.Padding;
        EXPECT_EQ(Info.FriendlyName, FString(Case.bParsed ? TEXT("x") : TEXT(""))) << Case.Padding;
    }
}

TEST_F(FReplayInfoTest, AnEmptyReplayNameNeverClaimsTheReplayRoot)
{
    WriteFileBytes(ReplayFile("m", ".demo"), "keep me");
    EXPECT_FALSE(NullReplay::LockReplayFolder(FString()));
    EXPECT_EQ(ReadFileBytes(ReplayFile("m", ".demo")), "keep me");

    const TUniquePtr<IFileLock> Lock = NullReplay::LockReplayFolder(TEXT("m"));
    ASSERT_TRUE(Lock);
    NullReplay::EmptyReplayFolder(TEXT("m"));
    EXPECT_TRUE(std::filesystem::is_directory(ReplayFolder("m")));
    EXPECT_FALSE(PathExists(ReplayFile("m", ".demo")));
    EXPECT_TRUE(PathExists(ReplayFile("m", ".lock")));
}

} // namespace
} // namespace ReplayTest
