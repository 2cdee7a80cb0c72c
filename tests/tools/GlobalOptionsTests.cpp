// The global options reach the host settings and the module's log category.
#include "tests/tools/ToolTestSupport.h"

#include <cstdlib>

namespace ReplayToolTest
{

namespace
{
// Runs the program with global options before or after the command and checks their effect on
// recorded names, stored fields, log output and the directory used. Record puts the global options
// first, then the command, an optional name and the short match arguments, and returns the parsed
// report.
class GlobalOptions : public FReplayToolTest
{
protected:
    TSharedPtr<FJsonObject> Record(const std::vector<std::string>& Globals, const std::string& Name = "")
    {
        std::vector<std::string> Args = Globals;
        Args.insert(Args.end(), {"--json", "record"});
        // An empty name is left out altogether, not passed as an empty argument, so the program
        // picks an automatic name.
        if (!Name.empty())
        {
            Args.push_back(Name);
        }
        Args.insert(Args.end(), ShortMatchArgs.begin(), ShortMatchArgs.end());
        const FProcessResult Result = Replay(Args);
        // An ASSERT cannot be used in a function that returns a value, so callers must check the
        // returned pointer themselves.
        EXPECT_EQ(Result.ExitCode, 0) << DescribeArgs(Args) << "\n" << Result.Err;
        return ParseJsonObject(Result.Out);
    }
};
} // namespace

TEST_F(GlobalOptions, MaxAutoLimitsTheAutomaticNames)
{
    const TSharedPtr<FJsonObject> First = Record({"--max-auto", "1"});
    const TSharedPtr<FJsonObject> Second = Record({"--max-auto", "1"});
    ASSERT_TRUE(First && Second);
    EXPECT_EQ(StringMember(*First, "name"), "demo1");
    // With one automatic name allowed, the second recording reuses demo1 instead of moving on to
    // demo2.
    EXPECT_EQ(StringMember(*Second, "name"), "demo1");
    EXPECT_FALSE(ReplayTest::PathExists(ReplayFolder("demo2")));
}

TEST_F(GlobalOptions, TheHostChangelistIsTheRecordingsDefaultAndExpandsInNames)
{
    const TSharedPtr<FJsonObject> Recorded = Record({"--changelist", "4321"}, "build_%v");
    ASSERT_TRUE(Recorded);
    EXPECT_EQ(StringMember(*Recorded, "name"), "build_4321");
    const FProcessResult Info = Replay({"--json", "info", "build_4321"});
    ASSERT_EQ(Info.ExitCode, 0) << Info.Err;
    const TSharedPtr<FJsonObject> Parsed = ParseJsonObject(Info.Out);
    ASSERT_TRUE(Parsed);
    EXPECT_EQ(NumberMember(*Parsed, "changelist"), 4321);
}

TEST_F(GlobalOptions, VerboseShowsTheModulesLogLinesOnStandardError)
{
    const std::string FlushMessage =
        "LogNullReplay: Log: FNullNetworkReplayStreamer::FlushCheckpoint. TimeInMS: 500";
    // Recorded three times, so each run overwrites the last.
    const std::vector<std::string> Args = {
        "record", "quiet", "--force", "--duration", "1000", "--checkpoint-every", "500"};
    const FProcessResult Quiet = Replay(Args);
    ASSERT_EQ(Quiet.ExitCode, 0) << Quiet.Err;
    // The quiet run is the baseline: without it, finding the flush line later would not prove that
    // -v brought it out.
    EXPECT_EQ(Quiet.Err.find("LogNullReplay"), std::string::npos) << Quiet.Err;

    std::vector<std::string> VerboseArgs = {"-v"};
    VerboseArgs.insert(VerboseArgs.end(), Args.begin(), Args.end());
    const FProcessResult Verbose = Replay(VerboseArgs);
    ASSERT_EQ(Verbose.ExitCode, 0) << Verbose.Err;
    EXPECT_NE(Verbose.Err.find(FlushMessage), std::string::npos) << Verbose.Err;

    // -v also works after the command.
    std::vector<std::string> Trailing = Args;
    Trailing.push_back("-v");
    EXPECT_NE(Replay(Trailing).Err.find(FlushMessage), std::string::npos);
}

TEST_F(GlobalOptions, SavedDirComesFromTheEnvironmentWhenNotGiven)
{
    ASSERT_TRUE(Record({}, "here"));
    // Copied into a string at once, because setenv may invalidate the pointer that getenv
    // returned.
    const std::string Previous = std::getenv("REPLAY_SAVED_DIR") ? std::getenv("REPLAY_SAVED_DIR") : "";
    setenv("REPLAY_SAVED_DIR", SavedDir().c_str(), 1);
    // WithSavedDir is not used here, so the directory can come only from the environment.
    const FProcessResult Listed = RunReplay({"--json", "list"}, CaptureDir());
    // The variable is put back before the first ASSERT, since a fatal failure returns at once and
    // would leave it changed for later tests in this process.
    if (Previous.empty())
    {
        unsetenv("REPLAY_SAVED_DIR");
    }
    else
    {
        setenv("REPLAY_SAVED_DIR", Previous.c_str(), 1);
    }
    ASSERT_EQ(Listed.ExitCode, 0) << Listed.Err;
    bool bParsed = false;
    const TArray<TSharedPtr<FJsonValue>> Entries = ParseJsonArray(Listed.Out, bParsed);
    ASSERT_TRUE(bParsed);
    ASSERT_EQ(Entries.Num(), 1);
    EXPECT_EQ(StringMember(*Entries[0]->AsObject(), "name"), "here");
}

} // namespace ReplayToolTest
