/*
 * Checks the replay info record on its way to disk and back: the fields, their JSON text, the
 * archive string around that text and the steps of a file write. Some tests write through
 * ReplayLayout and compare the raw file, others plant hand-made bytes and look at the record read
 * from them. Two tests hold a faster path against the plain one: reused info texts against
 * ToJsonText, and the direct byte reader against DecodeRecordFileString followed by FromJsonText.
 * The fixture's tests share one replay folder named m, so within a test each case overwrites or
 * removes the info file of the case before. The last test covers claiming and emptying the folder
 * itself.
 */
#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/ReplayFiles.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"
#include "tests/module/StreamerTestSupport.h"

#include <filesystem>
#include <string>
#include <vector>

namespace ReplayTest
{
namespace
{

class FReplayInfoTest : public FStreamerTest
{
protected:
    // No recorder runs in these tests, so the folder must exist before a test puts raw bytes into
    // it.
    FReplayInfoTest() { std::filesystem::create_directories(ReplayFolder("m")); }

    // Tests add ".tmp" to this path to find the file a write uses before it replaces the real one.
    std::string InfoPath() const { return ReplayFile("m", ".replayinfo"); }
};

// NetworkVersion and Changelist are neighbours of the same type, so swapping them at a call
// compiles without complaint. bLoaded keeps its default, since it tells about a read and is not
// part of what is written.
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
    // The values sit at the edges of their types: 2147483648 is the first uint32 that no int32 can
    // hold, 4294967295 the last uint32, and 2147483647 the largest offset. The names cover empty
    // text, characters JSON must escape, and text outside ASCII.
    const FNullReplayInfo Cases[] = {
        MakeInfo(61250, 2, 0, TEXT("Evening match"), 1048576),
        MakeInfo(0, 0, 0, FString(), 0),
        MakeInfo(-1, 2147483648u, 4294967295u, TEXT("big"), 2147483647),
        MakeInfo(5, 1, 1, TEXT("quote \" backslash \\ tab \t end"), 7),
        MakeInfo(5, 1, 1, TEXT("caf\u00e9 \u30ea\u30d7\u30ec\u30a4"), 7),
    };
    for (const FNullReplayInfo& Written : Cases)
    {
        // Each case replaces the file of the one before, so a write that left the old file in
        // place would show up as the previous record.
        ASSERT_TRUE(ReplayLayout::WriteReplayInfo(TEXT("m"), Written));
        const FNullReplayInfo Read = ReplayLayout::ReadReplayInfo(TEXT("m"));
        const std::string Context = "friendly name " + Written.FriendlyName.ToUtf8();
        EXPECT_EQ(Read.LengthInMS, Written.LengthInMS) << Context;
        EXPECT_EQ(Read.NetworkVersion, Written.NetworkVersion) << Context;
        EXPECT_EQ(Read.Changelist, Written.Changelist) << Context;
        EXPECT_EQ(Read.FriendlyName, Written.FriendlyName) << Context;
        EXPECT_EQ(Read.DemoFileLastOffset, Written.DemoFileLastOffset) << Context;
        EXPECT_TRUE(Read.bLoaded) << Context;
        // A finished write has moved its temporary file over the real one, so nothing is left
        // under the temporary name.
        EXPECT_FALSE(PathExists(InfoPath() + ".tmp")) << Context;
    }
}

// A recording's info texts, made once and given each record's length and offset, are the record's own
// JSON text, whatever the fields hold, for records that change only in their numbers and for those that
// change in the fields the text was made for.
TEST(FReplayInfoText, IsTheRecordsJsonTextForEveryRecordOfARecording)
{
    // The last two names look like the numbers and keys around them. Code that put a new length or
    // offset in by searching the text for digits or for "LengthInMS" could hit the name instead.
    const FString FriendlyNames[] = {
        FString(),
        FString(TEXT("Evening match")),
        FString(TEXT("quote \" backslash \\ tab \t newline \n end")),
        FString(TEXT("caf\u00e9 \u30ea\u30d7\u30ec\u30a4 \U0001F3AE")),
        FString(TEXT("1")),
        FString(TEXT("22: 44, \"LengthInMS\": 1")),
    };
    // The numbers differ in digit count and sign, so the text has to grow and shrink between
    // records, for example from 9 to 10 or from 2147483647 to -1. The smallest int32 is spelled as
    // a subtraction because 2147483648 does not fit an int before the minus applies.
    const int32 Numbers[] = {0, 1, 3, 9, 10, 22, 44, 99, 100, 1048576, 2147483647, -1, -10, -2147483647 - 1};
    // One object serves all 6 * 3 * 14 * 14 = 3528 records. Declared inside a loop it would start
    // afresh, and text left over from an earlier name or version would go unnoticed.
    FReplayInfoText Texts;
    for (const FString& FriendlyName : FriendlyNames)
    {
        for (const uint32 Version : {0u, 7u, 4294967295u})
        {
            for (const int32 Length : Numbers)
            {
                for (const int32 Offset : Numbers)
                {
                    // The changelist follows the version, so both change together: 7 gives 3, and
                    // 4294967295 gives 2147483647.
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
    // The layout is exact: tabs for indentation, one space after each colon, fields in this order
    // and no newline after the closing brace.
    const std::string Json = "{\n"
                             "\t\"LengthInMS\": 61250,\n"
                             "\t\"NetworkVersion\": 2,\n"
                             "\t\"Changelist\": 0,\n"
                             "\t\"FriendlyName\": \"Evening match\",\n"
                             "\t\"DemoFileLastOffset\": 1048576\n"
                             "}";
    // Comparing raw bytes also pins the count in front of the text and the terminator behind it,
    // which a decoded comparison would hide.
    EXPECT_EQ(ReadFileBytes(InfoPath()), ArchiveStringBytes(Json));
}

TEST_F(FReplayInfoTest, LargeUnsignedValuesAreWrittenAsPositiveDecimals)
{
    ASSERT_TRUE(
        ReplayLayout::WriteReplayInfo(TEXT("m"), MakeInfo(0, 2147483648u, 4294967295u, FString(), 0)));
    const std::string Text = ReadArchiveStringFile(InfoPath()).ToUtf8();
    // Formatted as signed numbers, these two would come out as -2147483648 and -1. The comma in
    // the pattern makes sure that the number ends there.
    EXPECT_NE(Text.find("\"NetworkVersion\": 2147483648,"), std::string::npos) << Text;
    EXPECT_NE(Text.find("\"Changelist\": 4294967295,"), std::string::npos) << Text;
}

TEST_F(FReplayInfoTest, FriendlyNameIsWrittenEscaped)
{
    ASSERT_TRUE(ReplayLayout::WriteReplayInfo(TEXT("m"), MakeInfo(0, 0, 0, TEXT("a\"b\\c\td"), 0)));
    const std::string Text = ReadArchiveStringFile(InfoPath()).ToUtf8();
    // The name a"b\c, a tab, then d must be stored with a backslash before the quote, a doubled
    // backslash, and the tab as a backslash and the letter t.
    EXPECT_NE(Text.find("\"FriendlyName\": \"a\\\"b\\\\c\\td\""), std::string::npos) << Text;
}

// The bytes of an archive string holding Text as two bytes a unit, as a string with a unit above 127 is
// stored.
std::string WideArchiveStringBytes(const std::string& Text)
{
    // A negative count marks two-byte units, and it includes the terminator. For "ab" it is -3, or
    // 0xfffffffd, stored low byte first as fd ff ff ff.
    const uint32 Count = static_cast<uint32>(-static_cast<int32>(Text.size() + 1));
    std::string Bytes;
    for (int Shift = 0; Shift < 32; Shift += 8)
    {
        Bytes.push_back(static_cast<char>((Count >> Shift) & 0xff));
    }
    // The terminator is appended to the text so that it is widened too: "ab" becomes 61 00 62 00
    // 00 00. A zero high byte is right only for ASCII text, which is all this is given.
    for (const char Unit : Text + std::string(1, '\0'))
    {
        Bytes.push_back(Unit);
        Bytes.push_back('\0');
    }
    return Bytes;
}

// A listing and a player read the form a recorder writes without the archive string read and the generic
// JSON record reader; every info file's bytes, in that form or near it, must give the record, and the
// verdict on its text, that those two give.
TEST(FReplayInfoBytes, ReadAsTheArchiveStringAndTheJsonReaderReadThem)
{
    // Numbers are passed as strings so that a case can hold ones no writer would produce, such as
    // 01 or +1. Name goes in unescaped, so a case has to bring its own backslashes.
    const auto Written = [](const std::string& Length, const std::string& Version,
                            const std::string& Changelist, const std::string& Name, const std::string& Offset)
    {
        return "{\n\t\"LengthInMS\": " + Length + ",\n\t\"NetworkVersion\": " + Version +
               ",\n\t\"Changelist\": " + Changelist + ",\n\t\"FriendlyName\": \"" + Name +
               "\",\n\t\"DemoFileLastOffset\": " + Offset + "\n}";
    };
    const std::string Plain = Written("61250", "2", "0", "Evening match", "1048576");
    // The cases start with the written form and move away from it: numbers at and just past their
    // limits, other JSON values, escapes, changed key case, order or spacing, a repeated key, and
    // then damage to the archive string itself. There, count 0x10 matches its 15 characters and
    // terminator, so only the JSON is cut short, while count 0x1ff claims 511 units where 131
    // follow. Literals with a NUL inside need their explicit length, or the string would end at
    // the first NUL.
    const std::vector<std::string> Bytes = {
        ArchiveStringBytes(Plain),
        ArchiveStringBytes(Written("0", "0", "0", "", "0")),
        ArchiveStringBytes(Written("2147483647", "4294967295", "2147483648", " ~!#", "2147483647")),
        ArchiveStringBytes(Written("2147483648", "1", "1", "a", "1")),
        ArchiveStringBytes(Written("1", "4294967296", "1", "a", "1")),
        ArchiveStringBytes(Written("1", "1", "1", "a", "2147483648")),
        ArchiveStringBytes(Written("1", "1", "99999999999", "a", "1")),
        ArchiveStringBytes(Written("-1", "1", "1", "a", "1")),
        ArchiveStringBytes(Written("1", "1", "1", "a", "-2147483648")),
        ArchiveStringBytes(Written("-0", "1", "1", "a", "1")),
        ArchiveStringBytes(Written("01", "1", "1", "a", "1")),
        ArchiveStringBytes(Written("1", "1", "00", "a", "1")),
        ArchiveStringBytes(Written("1.5", "1", "1", "a", "1")),
        ArchiveStringBytes(Written("1", "2e3", "1", "a", "1")),
        ArchiveStringBytes(Written("1", "1", "true", "a", "1")),
        ArchiveStringBytes(Written("1", "1", "1", "a", "null")),
        ArchiveStringBytes(Written("1", "1", "1", "a", "+1")),
        ArchiveStringBytes(Written("1", "1", "1", "a\\\"b\\tc", "1")),
        ArchiveStringBytes(Written("1", "1", "1", "\\u0041", "1")),
        ArchiveStringBytes(Written("1", "1", "1", "tab\there", "1")),
        ArchiveStringBytes(Written("1", "1", "1", "caf\xc3\xa9", "1")),
        ArchiveStringBytes(Written("1", "1", "1", std::string("nul\0in", 6), "1")),
        ArchiveStringBytes(Plain + "\n"),
        ArchiveStringBytes(" " + Plain),
        ArchiveStringBytes(Plain.substr(0, 60)),
        ArchiveStringBytes("{\n\t\"lengthInMS\": 1,\n\t\"NetworkVersion\": 2,\n\t\"Changelist\": 3,\n\t"
                           "\"FriendlyName\": \"a\",\n\t\"DemoFileLastOffset\": 4\n}"),
        ArchiveStringBytes("{\n\t\"NetworkVersion\": 2,\n\t\"LengthInMS\": 1,\n\t\"Changelist\": 3,\n\t"
                           "\"FriendlyName\": \"a\",\n\t\"DemoFileLastOffset\": 4\n}"),
        ArchiveStringBytes("{\"LengthInMS\":1,\"NetworkVersion\":2,\"Changelist\":3,\"FriendlyName\":\"a\","
                           "\"DemoFileLastOffset\":4}"),
        ArchiveStringBytes(Plain.substr(0, Plain.size() - 2) + ",\n\t\"LengthInMS\": 9\n}"),
        ArchiveStringBytes("not json"),
        ArchiveStringBytes(""),
        WideArchiveStringBytes(Plain),
        ArchiveStringBytes(Plain) + "x",
        ArchiveStringBytes(Plain).substr(0, ArchiveStringBytes(Plain).size() - 1),
        ArchiveStringBytes(Plain).substr(0, ArchiveStringBytes(Plain).size() - 1) + "x",
        std::string("\x10\0\0\0", 4) + Plain.substr(0, 15) + std::string(1, '\0'),
        std::string("\xff\x01\0\0", 4) + Plain + std::string(1, '\0'),
        std::string("\0\0\0\0", 4),
        std::string("\x01\0", 2),
    };
    for (const std::string& Case : Bytes)
    {
        TArray<uint8> FileBytes;
        for (const char Byte : Case)
        {
            FileBytes.Add(static_cast<uint8>(Byte));
        }
        bool bParsed = false;
        // The read result is passed in as a success, so this tests the bytes alone, with no file
        // involved.
        const FNullReplayInfo Read =
            ReplayLayout::ReplayInfoFromFileBytes(ReplayLayout::ERecordFileRead::Read, FileBytes, bParsed);
        FString Text;
        const bool bDecoded =
            ReplayLayout::DecodeRecordFileString(FileBytes, Text) == ReplayLayout::ERecordFileRead::Read;
        FNullReplayInfo Expected;
        // Text that did not decode is never parsed, so Expected then keeps its defaults and the
        // expected verdict is false.
        const bool bExpectParsed = bDecoded && Expected.FromJsonText(Text);
        // The byte count tells apart cases whose decoded text is the same or empty.
        const std::string Context = Text.ToUtf8() + " (" + std::to_string(Case.size()) + " bytes)";
        EXPECT_EQ(Read.LengthInMS, Expected.LengthInMS) << Context;
        EXPECT_EQ(Read.NetworkVersion, Expected.NetworkVersion) << Context;
        EXPECT_EQ(Read.Changelist, Expected.Changelist) << Context;
        EXPECT_EQ(Read.FriendlyName, Expected.FriendlyName) << Context;
        EXPECT_EQ(Read.DemoFileLastOffset, Expected.DemoFileLastOffset) << Context;
        // Holds for damaged bytes too: bLoaded says that the file was read, while bParsed says
        // whether its text made a record.
        EXPECT_TRUE(Read.bLoaded) << Context;
        EXPECT_EQ(bParsed, bExpectParsed) << Context;
    }
}

// Keeps "was loaded" apart from "was valid", as a file of garbage counts as loaded although it
// yields only defaults.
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
        // Removing a file that is not there is no error, so this also works for the first case.
        std::filesystem::remove(InfoPath());
        if (Case.bFileExists)
        {
            WriteFileBytes(InfoPath(), Case.FileBytes);
        }
        // Drops lines logged by earlier cases, so the count below belongs to this read alone.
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
    // One failure for each step of a durable write: opening the temporary file, putting it in
    // place, and flushing it. In each case the old record must survive byte for byte and the
    // temporary file must be gone.
    for (const char* FailingOperation : {"CreateFileWriter", "ReplaceFile", "FlushToDisk"})
    {
        // A new manager for every round keeps one failing operation from carrying over into the
        // next.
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
    // Recorded paths are relative to this root, which keeps the temporary test folder out of the
    // expected lines.
    FileManager.Root = Saved.DemosPath() + "/";
    ASSERT_TRUE(ReplayLayout::WriteReplayInfo(TEXT("m"), MakeInfo(1, 1, 1, TEXT("x"), 1),
                                              ReplayLayout::EFileDurability::Durable));
    // The order is the point: if the replace came before the flush, a crash between them could
    // leave the real name on a file whose content never reached the disk.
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
    // The first file is 16 bytes short of a mebibyte before its 4-byte count and 1-byte
    // terminator, so it ends 11 bytes under the limit. The second exceeds it by padding alone.
    // Leading spaces are legal JSON, so size is the only thing that separates the two.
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
        // An oversized file still counts as loaded, like other damaged ones, but gives default
        // fields.
        EXPECT_TRUE(Info.bLoaded) << Case.Padding;
        EXPECT_EQ(Info.DemoFileLastOffset, Case.bParsed ? 7 : 0) << Case.Padding;
        EXPECT_EQ(Info.FriendlyName, FString(Case.bParsed ? TEXT("x") : TEXT(""))) << Case.Padding;
    }
}

TEST_F(FReplayInfoTest, AnEmptyReplayNameNeverClaimsTheReplayRoot)
{
    WriteFileBytes(ReplayFile("m", ".demo"), "keep me");
    // No lock may be handed out for an empty name, and the attempt must leave an existing replay's
    // files untouched.
    EXPECT_FALSE(NullReplay::LockReplayFolder(FString()));
    EXPECT_EQ(ReadFileBytes(ReplayFile("m", ".demo")), "keep me");

    const TUniquePtr<IFileLock> Lock = NullReplay::LockReplayFolder(TEXT("m"));
    ASSERT_TRUE(Lock);
    // Called with the lock held, as Lock lives to the end of the test. Emptying takes the stream
    // file but keeps the folder and the lock file.
    NullReplay::EmptyReplayFolder(TEXT("m"));
    EXPECT_TRUE(std::filesystem::is_directory(ReplayFolder("m")));
    EXPECT_FALSE(PathExists(ReplayFile("m", ".demo")));
    EXPECT_TRUE(PathExists(ReplayFile("m", ".lock")));
}

} // namespace
} // namespace ReplayTest
