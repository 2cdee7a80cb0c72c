// record exits with 0 only when the whole replay reached the disk, whichever file-system call fails.
#include "tests/tools/ToolTestSupport.h"

#include <filesystem>

namespace ReplayToolTest
{

namespace
{
// Runs a recording again and again as a child process, each time with one file-system call made to
// fail, and holds the exit code against what is on disk. RecordWithFault starts the run and says
// whether the fault took place. The test loop uses that answer to know when it has passed the last
// call of a kind. After an exit code of 0, ExpectWhole reads the same folder back through separate
// info and verify runs, which are started without the preloaded library.
class RecordFaults : public FReplayToolTest
{
protected:
    struct FRun
    {
        bool bInjected = false;
        FProcessResult Result;
    };

    // One recording with the Nth call of Kind failing, in a saved-data folder of its own.
    FRun RecordWithFault(const std::string& Kind, int At, const std::string& Folder) const
    {
        // Made by the test process, which does not load the fault library, so this mkdir is not
        // among the calls the child makes.
        std::filesystem::create_directories(Folder);
        // Lies beside the folder, as in "write3.injected" next to "write3", so the saved-data
        // folder holds nothing but the recording.
        const std::string Report = Folder + ".injected";
        // Going through env sets these variables for the replay program alone; the test process
        // and its later info and verify runs stay free of faults.
        FReplayProcess Process("env",
                               {"LD_PRELOAD=" REPLAY_FAULT_SHIM, "REPLAY_FAULT_DIR=" + Folder,
                                "REPLAY_FAULT_KIND=" + Kind, "REPLAY_FAULT_AT=" + std::to_string(At),
                                "REPLAY_FAULT_REPORT=" + Report, GetReplayExecutable(), "--saved-dir", Folder,
                                "--json", "record", "m", "--duration", "1000", "--tick-hz", "10",
                                "--checkpoint-every", "300"},
                               CaptureDir());
        FRun Run;
        Run.Result = Process.Wait();
        // Looked up after Wait, since the child can write the report at any moment until it ends.
        Run.bInjected = ReplayTest::PathExists(Report);
        return Run;
    }

    // A recording that reported success must be whole: finished, every byte published, verified.
    void ExpectWhole(const std::string& Folder, const FProcessResult& Recorded,
                     const std::string& Label) const
    {
        // A failed ASSERT returns from this helper only, so the test still goes on to the next
        // call number.
        const TSharedPtr<FJsonObject> Summary = ParseJsonObject(Recorded.Out);
        ASSERT_TRUE(Summary) << Label;
        const FProcessResult Info = RunReplay({"--saved-dir", Folder, "--json", "info", "m"}, CaptureDir());
        ASSERT_EQ(Info.ExitCode, 0) << Label << "\n" << Info.Out << Info.Err;
        const TSharedPtr<FJsonObject> Details = ParseJsonObject(Info.Out);
        ASSERT_TRUE(Details) << Label;
        EXPECT_FALSE(BoolMember(*Details, "live")) << Label;
        // The size the recorder claimed is compared with the published offset and, below, with the
        // stream file's own size; a lost tail would make one of them differ.
        EXPECT_EQ(NumberMember(*Details, "demoFileLastOffset"), NumberMember(*Summary, "bytes")) << Label;
        EXPECT_EQ(NumberMember(*Details, "streamBytes"), NumberMember(*Summary, "bytes")) << Label;
        EXPECT_EQ(NumberMember(*Details, "headerBytes"), NumberMember(*Summary, "headerBytes")) << Label;
        const FProcessResult Verified = RunReplay({"--saved-dir", Folder, "verify", "m"}, CaptureDir());
        EXPECT_EQ(Verified.ExitCode, 0) << Label << "\n" << Verified.Out;
    }
};

} // namespace

TEST_F(RecordFaults, ARecordingReportedAsSuccessIsWholeWhicheverCallFails)
{
    if (IsAddressSanitizerBuild())
    {
        GTEST_SKIP() << "the address sanitizer's runtime must come first, before a preloaded library";
    }
    const std::string Root = std::filesystem::canonical(Temp.Path()).string();
    for (const char* Kind : {"write", "fsync", "rename", "create", "mkdir", "close"})
    {
        int Injected = 0;
        // Each run fails one more call, until a run makes fewer calls of the kind than that.
        for (int At = 1; At <= 400; ++At)
        {
            const std::string Folder = Root + "/" + Kind + std::to_string(At);
            const FRun Run = RecordWithFault(Kind, At, Folder);
            if (!Run.bInjected)
            {
                break;
            }
            ++Injected;
            const std::string Label = std::string(Kind) + " call " + std::to_string(At);
            // A child killed by a signal gives -1 here, so a crash under a fault fails the test
            // instead of passing as a reported error.
            ASSERT_TRUE(Run.Result.ExitCode == 0 || Run.Result.ExitCode == 1)
                << Label << " ended the program: " << Run.Result.ExitCode << "\n"
                << Run.Result.Err;
            if (Run.Result.ExitCode == 0)
            {
                ExpectWhole(Folder, Run.Result, Label);
            }
            else
            {
                EXPECT_TRUE(Run.Result.Err.rfind("replay record: ", 0) == 0) << Label << "\n"
                                                                             << Run.Result.Err;
            }
        }
        // Without this check a kind that is never intercepted would break out at its first run and
        // pass with nothing tested.
        EXPECT_GT(Injected, 0) << "no " << Kind << " call of a recording was seen";
    }
}

} // namespace ReplayToolTest
