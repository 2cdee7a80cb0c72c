// delete removes finished replays only, unless a live one has clearly been abandoned; keep confirms.
#include "tests/tools/ToolTestSupport.h"

#include <chrono>
#include <filesystem>

namespace ReplayToolTest
{

namespace
{
// Every test begins with one finished recording named "match", puts its marker, lock file or file
// times into the state it needs, then runs delete or keep through the replay program. It judges
// the run by the exit code, the output and what is left on disk. A live replay with no lock file
// can be forcibly deleted once its files are old enough, so AgeFiles sets their times back instead
// of making the test wait.
class DeleteAndKeep : public FReplayToolTest
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a replay
    // that was never recorded.
    void SetUp() override { ASSERT_TRUE(RecordShortMatch("match")); }

    // What a recording whose program died leaves behind: no ".final" marker, and a lock file that
    // nobody holds.
    void MakeLive() { std::filesystem::remove(ReplayFile("match", ".final")); }
    // What a recorder that took no lock leaves behind when it dies.
    void MakeLiveWithoutLockFile()
    {
        MakeLive();
        // Without a lock file nothing shows whether a recorder still runs, so a forced delete has
        // to go by the age of the files.
        std::filesystem::remove(ReplayFile("match", ".lock"));
    }

    void AgeFiles(std::chrono::seconds Age)
    {
        // Taken once, so both files get exactly the same time.
        const auto Then = std::filesystem::file_time_type::clock::now() - Age;
        for (const char* Extension : {".demo", ".replayinfo"})
        {
            std::filesystem::last_write_time(ReplayFile("match", Extension), Then);
        }
    }
};
} // namespace

TEST_F(DeleteAndKeep, DeleteRemovesAFinishedReplay)
{
    const FProcessResult Result = Replay({"--json", "delete", "match"});
    EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
    const TSharedPtr<FJsonObject> Parsed = ParseJsonObject(Result.Out);
    ASSERT_TRUE(Parsed);
    EXPECT_EQ(StringMember(*Parsed, "result"), "Success");
    EXPECT_FALSE(ReplayTest::PathExists(ReplayFolder("match")));

    const FProcessResult Again = Replay({"delete", "match"});
    EXPECT_EQ(Again.ExitCode, 1);
    EXPECT_NE(Again.Err.find("no replay named match"), std::string::npos) << Again.Err;
}

TEST_F(DeleteAndKeep, DeleteRefusesALiveReplayWithTheModulesMessage)
{
    MakeLive();
    const FProcessResult Result = Replay({"delete", "match"});
    EXPECT_EQ(Result.ExitCode, 1);
    // The whole of standard error is compared, so one extra log line would also fail this.
    EXPECT_EQ(Result.Err,
              "replay delete: cannot delete match: Can't delete network replay stream match because it "
              "is live!\n");
    EXPECT_TRUE(ReplayTest::PathExists(ReplayFile("match", ".demo")));
}

TEST_F(DeleteAndKeep, ForceRemovesALiveReplayOnlyAfterAMinuteWithoutChange)
{
    MakeLiveWithoutLockFile();
    const FProcessResult Fresh = Replay({"delete", "match", "--force"});
    EXPECT_EQ(Fresh.ExitCode, 1);
    EXPECT_NE(Fresh.Err.find("refusing to remove match: it is live"), std::string::npos) << Fresh.Err;
    EXPECT_TRUE(ReplayTest::PathExists(ReplayFile("match", ".demo")));

    // 50 and 90 seconds lie well to either side of the one-minute limit, so the time the runs take
    // does not change the outcome.
    AgeFiles(std::chrono::seconds(50));
    EXPECT_EQ(Replay({"delete", "match", "--force"}).ExitCode, 1);
    EXPECT_TRUE(ReplayTest::PathExists(ReplayFile("match", ".demo")));

    AgeFiles(std::chrono::seconds(90));
    const FProcessResult Stale = Replay({"delete", "match", "--force"});
    EXPECT_EQ(Stale.ExitCode, 0) << Stale.Err;
    EXPECT_NE(Stale.Out.find("Removed live replay match"), std::string::npos) << Stale.Out;
    EXPECT_FALSE(ReplayTest::PathExists(ReplayFolder("match")));
}

TEST_F(DeleteAndKeep, KeepConfirmsAnExistingReplay)
{
    const FProcessResult Result = Replay({"--json", "keep", "match"});
    EXPECT_EQ(Result.ExitCode, 0) << Result.Err;
    const TSharedPtr<FJsonObject> Parsed = ParseJsonObject(Result.Out);
    ASSERT_TRUE(Parsed);
    EXPECT_EQ(StringMember(*Parsed, "result"), "Success");
    EXPECT_TRUE(ReplayTest::PathExists(ReplayFile("match", ".demo")));
}

} // namespace ReplayToolTest
