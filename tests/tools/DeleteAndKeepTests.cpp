// delete removes finished replays only, unless a live one has clearly been abandoned; keep protects one
// from delete until the mark is lifted.
#include "tests/tools/ToolTestSupport.h"

#include <chrono>
#include <filesystem>

namespace ReplayToolTest
{

namespace
{
// Runs the replay tool's delete, keep, unkeep, info and list commands against one short finished
// recording named match, and checks exit codes, messages and the files left on disk. SetUp records
// match afresh for each test; the helpers then bring it into the state a test needs by removing
// its marker or lock file or by setting file times back. The last test makes single system calls
// of keep fail and compares the exit code with what info says afterwards.
class DeleteAndKeep : public FReplayToolTest
{
protected:
    void SetUp() override { ASSERT_TRUE(RecordShortMatch("match")); }

    // What a recording whose program died leaves behind: no ".final" marker, and a lock file that
    // nobody holds.
    void MakeLive() { std::filesystem::remove(ReplayFile("match", ".final")); }
    // What a recorder that took no lock leaves behind when it dies.
    void MakeLiveWithoutLockFile()
    {
        MakeLive();
        std::filesystem::remove(ReplayFile("match", ".lock"));
    }

    // Sets the last change back so that a test can cross the one-minute limit without waiting. The
    // age counts from now, so a second call replaces the first one's age and does not add to it.
    void AgeFiles(std::chrono::seconds Age)
    {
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
    // Fatal, because the next line dereferences the pointer.
    ASSERT_TRUE(Parsed);
    EXPECT_EQ(StringMember(*Parsed, "result"), "Success");
    EXPECT_FALSE(ReplayTest::PathExists(ReplayFolder("match")));

    // Deleting a name that is already gone is an error with its own message, not a silent success.
    const FProcessResult Again = Replay({"delete", "match"});
    EXPECT_EQ(Again.ExitCode, 1);
    EXPECT_NE(Again.Err.find("no replay named match"), std::string::npos) << Again.Err;
}

TEST_F(DeleteAndKeep, DeleteRefusesALiveReplayWithTheModulesMessage)
{
    MakeLive();
    const FProcessResult Result = Replay({"delete", "match"});
    EXPECT_EQ(Result.ExitCode, 1);
    // The whole text is compared, prefix and newline included, so a change of wording anywhere in
    // it shows here.
    EXPECT_EQ(Result.Err,
              "replay delete: cannot delete match: Can't delete network replay stream match because it "
              "is live!\n");
    EXPECT_TRUE(ReplayTest::PathExists(ReplayFile("match", ".demo")));
}

TEST_F(DeleteAndKeep, ForceRemovesALiveReplayOnlyAfterAMinuteWithoutChange)
{
    // With neither marker nor lock file, the age of the last change is what the test varies: about
    // 0, then 50, then 90 seconds.
    MakeLiveWithoutLockFile();
    const FProcessResult Fresh = Replay({"delete", "match", "--force"});
    EXPECT_EQ(Fresh.ExitCode, 1);
    EXPECT_NE(Fresh.Err.find("refusing to remove match: it is live"), std::string::npos) << Fresh.Err;
    EXPECT_TRUE(ReplayTest::PathExists(ReplayFile("match", ".demo")));

    // Ten seconds short of the limit, which leaves the tool time to start before the files really
    // are a minute old.
    AgeFiles(std::chrono::seconds(50));
    EXPECT_EQ(Replay({"delete", "match", "--force"}).ExitCode, 1);
    EXPECT_TRUE(ReplayTest::PathExists(ReplayFile("match", ".demo")));

    AgeFiles(std::chrono::seconds(90));
    const FProcessResult Stale = Replay({"delete", "match", "--force"});
    EXPECT_EQ(Stale.ExitCode, 0) << Stale.Err;
    EXPECT_NE(Stale.Out.find("Removed live replay match"), std::string::npos) << Stale.Out;
    EXPECT_FALSE(ReplayTest::PathExists(ReplayFolder("match")));
}

TEST_F(DeleteAndKeep, KeepProtectsFromDeleteUntilLiftedAndListAndInfoShowIt)
{
    struct FStep
    {
        std::vector<std::string> Keep;
        // Whether the replay is to be kept once the command has run.
        bool bKept;
    };
    // What a keep stopped before its mark took its place leaves: a temporary file, which keeps nothing.
    ReplayTest::WriteFileBytes(ReplayFile("match", ".keep.tmp"), "kep");
    const TSharedPtr<FJsonObject> Before = ParseJsonObject(Replay({"--json", "info", "match"}).Out);
    ASSERT_TRUE(Before);
    EXPECT_FALSE(BoolMember(*Before, "kept"));

    // Each step starts from the state the one before it left. The fourth keeps a replay that is
    // already kept and the last lifts a mark that is already gone; both must still succeed.
    const FStep Steps[] = {
        {{"keep", "match"}, true}, {{"unkeep", "match"}, false},         {{"keep", "match"}, true},
        {{"keep", "match"}, true}, {{"keep", "--undo", "match"}, false}, {{"unkeep", "match"}, false},
    };
    for (const FStep& Step : Steps)
    {
        SCOPED_TRACE(DescribeArgs(Step.Keep));
        std::vector<std::string> Args{"--json"};
        Args.insert(Args.end(), Step.Keep.begin(), Step.Keep.end());
        const FProcessResult Kept = Replay(Args);
        ASSERT_EQ(Kept.ExitCode, 0) << Kept.Err;
        const TSharedPtr<FJsonObject> Answer = ParseJsonObject(Kept.Out);
        ASSERT_TRUE(Answer);
        EXPECT_EQ(BoolMember(*Answer, "kept"), Step.bKept);
        // The mark takes its place in one step: no temporary file is left beside it.
        EXPECT_EQ(ReplayTest::PathExists(ReplayFile("match", ".keep")), Step.bKept);
        // In the first step this also covers the torn file written above, which must not outlive a
        // successful keep.
        EXPECT_FALSE(ReplayTest::PathExists(ReplayFile("match", ".keep.tmp")));

        const TSharedPtr<FJsonObject> Info = ParseJsonObject(Replay({"--json", "info", "match"}).Out);
        ASSERT_TRUE(Info);
        EXPECT_EQ(BoolMember(*Info, "kept"), Step.bKept);
        EXPECT_EQ(StringMember(*Info, "state"), "finished");
        // The test records no other replay, so a search of the whole listing is enough to speak
        // for match.
        const std::string Listed = Replay({"--json", "list"}).Out;
        EXPECT_NE(Listed.find(std::string("\"kept\": ") + (Step.bKept ? "true" : "false")), std::string::npos)
            << Listed;
        EXPECT_NE(Listed.find("\"live\": false"), std::string::npos) << Listed;
        EXPECT_EQ(Replay({"list"}).Out.find(" kept ") != std::string::npos, Step.bKept);
    }

    // The steps end with the mark lifted, so it is set again before delete is tried.
    ASSERT_EQ(Replay({"keep", "match"}).ExitCode, 0);
    const FProcessResult Refused = Replay({"delete", "match"});
    EXPECT_EQ(Refused.ExitCode, 1);
    EXPECT_NE(Refused.Err.find("cannot delete match: it is kept"), std::string::npos) << Refused.Err;
    EXPECT_TRUE(ReplayTest::PathExists(ReplayFile("match", ".demo")));

    // On a finished replay --force overrides the mark at once; no ageing of the files is needed.
    const FProcessResult Forced = Replay({"delete", "match", "--force"});
    EXPECT_EQ(Forced.ExitCode, 0) << Forced.Err;
    EXPECT_FALSE(ReplayTest::PathExists(ReplayFolder("match")));
}

// The streamer empties the folder of a name it records anew, mark and all: the new match is not kept.
TEST_F(DeleteAndKeep, ANewRecordingOfAKeptNameIsNotKept)
{
    ASSERT_EQ(Replay({"keep", "match"}).ExitCode, 0);
    ASSERT_TRUE(RecordShortMatch("match", {"--force"}));
    const TSharedPtr<FJsonObject> Info = ParseJsonObject(Replay({"--json", "info", "match"}).Out);
    ASSERT_TRUE(Info);
    EXPECT_FALSE(BoolMember(*Info, "kept"));
    EXPECT_FALSE(ReplayTest::PathExists(ReplayFile("match", ".keep")));
}

TEST_F(DeleteAndKeep, AKeepThatFailsAnywhereLeavesTheReplayKeptOrNotAsItReports)
{
    if (IsAddressSanitizerBuild())
    {
        GTEST_SKIP() << "the address sanitizer's runtime must come first, before a preloaded library";
    }
    const std::string Folder = std::filesystem::canonical(ReplayFolder("match")).string();
    // The shim's report tells whether a call was really made to fail in this run.
    const std::string Report = Temp / "injected";
    for (const char* Kind : {"write", "fsync", "rename", "create", "close"})
    {
        int Injected = 0;
        // Each run fails one more call, until a run makes fewer calls of the kind than that.
        for (int At = 1; At <= 20; ++At)
        {
            // Starts every run without the mark, so a mark found afterwards can only come from
            // this run's keep.
            ASSERT_EQ(Replay({"keep", "--undo", "match"}).ExitCode, 0);
            // A report left from the run before would hide that this run injected nothing, and the
            // loop would not end where it should.
            std::filesystem::remove(Report);
            // Going through env sets the variables for this one process, so the other Replay calls
            // run without faults.
            FReplayProcess Process("env",
                                   {"LD_PRELOAD=" REPLAY_FAULT_SHIM, "REPLAY_FAULT_DIR=" + Folder,
                                    "REPLAY_FAULT_KIND=" + std::string(Kind),
                                    "REPLAY_FAULT_AT=" + std::to_string(At), "REPLAY_FAULT_REPORT=" + Report,
                                    GetReplayExecutable(), "--saved-dir", SavedDir(), "keep", "match"},
                                   CaptureDir());
            const FProcessResult Kept = Process.Wait();
            // If keep made two calls of a kind, runs 1 and 2 would leave a report, run 3 none, and
            // Injected would end at 2.
            if (!ReplayTest::PathExists(Report))
            {
                break;
            }
            ++Injected;
            SCOPED_TRACE(std::string(Kind) + " call " + std::to_string(At));
            ASSERT_TRUE(Kept.ExitCode == 0 || Kept.ExitCode == 1) << Kept.Err;
            const TSharedPtr<FJsonObject> Info = ParseJsonObject(Replay({"--json", "info", "match"}).Out);
            ASSERT_TRUE(Info);
            // Either outcome is allowed after a fault, but the exit code has to tell the truth: 0
            // exactly when info finds the replay kept.
            EXPECT_EQ(BoolMember(*Info, "kept"), Kept.ExitCode == 0) << Kept.Err;
            EXPECT_FALSE(ReplayTest::PathExists(ReplayFile("match", ".keep.tmp")));
        }
        // Without this, a kind that never fires would leave the loop at its first run and pass
        // untested.
        EXPECT_GT(Injected, 0) << Kind;
    }
}

} // namespace ReplayToolTest
