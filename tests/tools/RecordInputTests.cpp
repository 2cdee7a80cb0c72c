// record --input and --header: standard input, files that report no size, files too large for a replay.
#include "tests/tools/ToolTestSupport.h"

#include <filesystem>
#include <fstream>

namespace ReplayToolTest
{

namespace
{
class RecordInput : public FReplayToolTest
{
protected:
    // The program run by a shell, so that its standard input or memory can be set up first: Prefix is
    // shell text put before the command, Suffix after it ("< file").
    FProcessResult ReplayInShell(const std::string& Prefix, const std::vector<std::string>& Args,
                                 const std::string& Suffix) const
    {
        std::vector<std::string> Full{"-c", Prefix + " \"$@\" " + Suffix, "sh", GetReplayExecutable()};
        const std::vector<std::string> WithDir = WithSavedDir(Args);
        Full.insert(Full.end(), WithDir.begin(), WithDir.end());
        FReplayProcess Process("sh", Full, CaptureDir());
        return Process.Wait();
    }

    // The bytes "play" gives back for the replay Name.
    std::string PlayedBytes(const std::string& Name) const
    {
        const std::string Out = Temp / (Name + ".played");
        const FProcessResult Played = Replay({"play", Name, "--out", Out});
        EXPECT_EQ(Played.ExitCode, 0) << Played.Err;
        return ReplayTest::ReadFileBytes(Out);
    }
};
} // namespace

TEST_F(RecordInput, DashReadsStandardInputForInputOrHeaderButNotBoth)
{
    const std::string Source = Temp / "source.bin";
    std::string Bytes;
    for (int Index = 0; Index < 100000; ++Index)
    {
        Bytes.push_back(static_cast<char>(Index * 7));
    }
    ReplayTest::WriteFileBytes(Source, Bytes);

    const FProcessResult Input =
        ReplayInShell("exec", {"record", "piped", "--input", "-"}, "< '" + Source + "'");
    EXPECT_EQ(Input.ExitCode, 0) << Input.Err;
    EXPECT_EQ(PlayedBytes("piped"), Bytes);

    const FProcessResult Header =
        ReplayInShell("exec", {"record", "headed", "--header", "-"}, "< '" + Source + "'");
    EXPECT_EQ(Header.ExitCode, 0) << Header.Err;
    EXPECT_EQ(ReplayTest::ReadFileBytes(ReplayFile("headed", ".header")), Bytes);

    const FProcessResult Both = Replay({"record", "both", "--input", "-", "--header", "-"});
    EXPECT_EQ(Both.ExitCode, 2) << Both.Err;
    EXPECT_NE(Both.Err.find("--input and --header cannot both read standard input"), std::string::npos)
        << Both.Err;
}

TEST_F(RecordInput, AFileThatReportsNoSizeIsReadToItsEnd)
{
    const FProcessResult Result = Replay({"--json", "record", "status", "--input", "/proc/self/status"});
    ASSERT_EQ(Result.ExitCode, 0) << Result.Err;
    const TSharedPtr<FJsonObject> Recorded = ParseJsonObject(Result.Out);
    ASSERT_TRUE(Recorded);
    EXPECT_GT(NumberMember(*Recorded, "bytes"), 0);
    EXPECT_NE(PlayedBytes("status").find("Name:"), std::string::npos);
}

// A file past the largest replay is refused from its size, before a byte of it is read: with memory
// limited far below its size, the refusal is still a clean one.
TEST_F(RecordInput, AFileTooLargeForAReplayIsRefusedBeforeItIsRead)
{
    if (IsAddressSanitizerBuild())
    {
        GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
    }
    const std::string Large = Temp / "large.bin";
    std::ofstream(Large).close();
    std::filesystem::resize_file(Large, (uintmax_t(1) << 31) + (uintmax_t(200) << 20));
    for (const char* Option : {"--input", "--header"})
    {
        const FProcessResult Result =
            ReplayInShell("ulimit -v 400000 && exec", {"record", "big", Option, Large}, "");
        EXPECT_EQ(Result.ExitCode, 1) << Option << "\n" << Result.Err;
        EXPECT_NE(Result.Err.find(std::string(Option) + " " + Large +
                                  " is larger than 2147483647 bytes, the most a replay can hold"),
                  std::string::npos)
            << Result.Err;
        EXPECT_FALSE(ReplayTest::PathExists(ReplayFolder("big"))) << Option;
    }
}

} // namespace ReplayToolTest
