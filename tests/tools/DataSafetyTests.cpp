// No command loses a replay, and none reports a failure as success.
#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Files/FileManager.h"
#include "tests/tools/ToolTestSupport.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <unistd.h>

namespace ReplayToolTest
{

namespace
{
// Runs the replay program as a child process and judges each command by its exit code, its printed
// text and the files it leaves on disk. SetUp records the replay "match" first, and each test then
// damages, locks, links or re-records files before running a command on them. Snapshot takes the
// replay's bytes before a command that must be refused, and comparing it with a second one
// afterwards shows that nothing changed. Replay runs a command normally, while
// ReplayWithLimitedMemory caps its address space, so that reading a huge file whole fails.
class DataSafety : public FReplayToolTest
{
protected:
    // A fatal failure here makes GoogleTest skip the test body, so no test runs against a replay
    // that was not recorded.
    void SetUp() override { ASSERT_TRUE(RecordShortMatch("match")); }

    // Every file of the replay, by path relative to its folder, with its bytes.
    std::map<std::string, std::string> Snapshot(const std::string& Name) const
    {
        // The map sorts by path, so two snapshots compare equal whatever order the folder is
        // walked in. A missing replay folder makes the iterator throw, which fails the test rather
        // than giving an empty snapshot.
        std::map<std::string, std::string> Files;
        for (const auto& Entry : std::filesystem::recursive_directory_iterator(ReplayFolder(Name)))
        {
            // Folders have no bytes to read and are left out, so an empty folder that appears or
            // vanishes does not change the snapshot.
            if (Entry.is_regular_file())
            {
                Files[std::filesystem::relative(Entry.path(), ReplayFolder(Name)).string()] =
                    ReplayTest::ReadFileBytes(Entry.path().string());
            }
        }
        return Files;
    }

    // Runs the program with its address space limited, so that a command that allocates what a file
    // claims fails instead of succeeding slowly.
    FProcessResult ReplayWithLimitedMemory(const std::vector<std::string>& Args) const
    {
        // The argument after the script becomes $0, so "$@" begins with the program's path. ulimit
        // -v counts KiB, which makes the limit about 390 MiB. The && keeps the program from
        // running without the limit, and exec puts it in the shell's place, so the exit code is
        // its own.
        std::vector<std::string> Full{"-c", "ulimit -v 400000 && exec \"$@\"", "sh", GetReplayExecutable()};
        const std::vector<std::string> WithDir = WithSavedDir(Args);
        Full.insert(Full.end(), WithDir.begin(), WithDir.end());
        FReplayProcess Process("sh", Full, CaptureDir());
        return Process.Wait();
    }
};

} // namespace

TEST_F(DataSafety, EveryCommandRefusesAnEmptyNameAndTouchesNothing)
{
    // A second replay shows whether an empty name reaches beyond one replay, for example to the
    // folder that holds them all.
    RecordShortMatch("other");
    const std::map<std::string, std::string> Before = Snapshot("match");
    // Delete appears with and without --force, because forcing must not get past the check of the
    // name.
    const std::vector<std::vector<std::string>> Calls = {
        {"delete", "", "--force"},
        {"delete", ""},
        {"info", ""},
        {"verify", ""},
        {"play", ""},
        {"keep", ""},
        {"unkeep", ""},
        {"record", "", "--force"},
        {"goto", "", "--time", "0"},
    };
    for (const std::vector<std::string>& Args : Calls)
    {
        // Code 2 marks wrong usage. The other refusals in these tests exit with 1, so the code
        // tells a bad call from a replay that could not be handled.
        const FProcessResult Result = Replay(Args);
        EXPECT_EQ(Result.ExitCode, 2) << DescribeArgs(Args) << "\n" << Result.Out << Result.Err;
        EXPECT_NE(Result.Err.find("empty NAME"), std::string::npos) << DescribeArgs(Args) << "\n"
                                                                    << Result.Err;
        // Compared after each command and not once at the end, so a failure names the command that
        // changed the files.
        EXPECT_EQ(Snapshot("match"), Before) << DescribeArgs(Args);
        EXPECT_TRUE(ReplayTest::PathExists(ReplayFile("other", ".demo"))) << DescribeArgs(Args);
    }
}

TEST_F(DataSafety, ForceNeverRemovesAReplayWhoseAgeIsUnknown)
{
    // No lock file, and neither a stream nor an info file to tell when the replay last changed.
    for (const char* Extension : {".final", ".lock", ".demo", ".replayinfo"})
    {
        // Without .final the replay does not count as finished, so the delete has to decide
        // whether a recorder may still be at work. The header stays behind as the file that must
        // survive.
        std::filesystem::remove(ReplayFile("match", Extension));
    }
    const FProcessResult Result = Replay({"delete", "match", "--force"});
    EXPECT_EQ(Result.ExitCode, 1) << Result.Out << Result.Err;
    EXPECT_NE(Result.Err.find("refusing to remove match"), std::string::npos) << Result.Err;
    EXPECT_TRUE(ReplayTest::PathExists(ReplayFile("match", ".header")));
}

TEST_F(DataSafety, ForceRemovesAReplayWhoseRecorderIsGoneAtOnce)
{
    // The lock file is there and nobody holds it: the recorder died, whatever the files' age.
    std::filesystem::remove(ReplayFile("match", ".final"));
    // The files were written moments ago, so a rule that went by age alone would refuse here. The
    // free lock has to decide.
    const FProcessResult Result = Replay({"--json", "delete", "match", "--force"});
    EXPECT_EQ(Result.ExitCode, 0) << Result.Out << Result.Err;
    const TSharedPtr<FJsonObject> Parsed = ParseJsonObject(Result.Out);
    ASSERT_TRUE(Parsed);
    EXPECT_EQ(StringMember(*Parsed, "name"), "match");
    EXPECT_TRUE(BoolMember(*Parsed, "forced"));
    EXPECT_FALSE(ReplayTest::PathExists(ReplayFolder("match")));
}

TEST_F(DataSafety, ForceNeverRemovesAReplayWhoseRecorderHoldsItsLock)
{
    // A recorder that is merely slow: its files are old, but it holds the lock.
    std::filesystem::remove(ReplayFile("match", ".final"));
    // An hour makes the files look abandoned, so only the held lock can stop the delete.
    const auto Then = std::filesystem::file_time_type::clock::now() - std::chrono::hours(1);
    for (const char* Extension : {".demo", ".replayinfo"})
    {
        std::filesystem::last_write_time(ReplayFile("match", Extension), Then);
    }
    // The test process takes the lock itself, which is why the refusal must name getpid(). The
    // lock has to live until the end of the test, since the list and info calls below also depend
    // on it being held.
    const TUniquePtr<IFileLock> Lock(
        IFileManager::Get().TryLockFile(*FString::FromUtf8(ReplayFile("match", ".lock"))));
    ASSERT_TRUE(Lock);
    const FProcessResult Result = Replay({"delete", "match", "--force"});
    EXPECT_EQ(Result.ExitCode, 1) << Result.Out << Result.Err;
    EXPECT_NE(Result.Err.find("being recorded by process " + std::to_string(getpid())), std::string::npos)
        << Result.Err;
    EXPECT_TRUE(ReplayTest::PathExists(ReplayFile("match", ".demo")));
    // The spaces on both sides match the word as a column of the list, not as part of other text.
    // The JSON output calls the same state "recording".
    EXPECT_NE(Replay({"list"}).Out.find("  live  "), std::string::npos);
    const TSharedPtr<FJsonObject> Info = ParseJsonObject(Replay({"--json", "info", "match"}).Out);
    ASSERT_TRUE(Info);
    EXPECT_EQ(StringMember(*Info, "state"), "recording");
}

TEST_F(DataSafety, RecordRefusesAReplayThatAnotherProcessIsRecording)
{
    // Long enough to outlast the refusals however slow the machine; stopped by SIGINT once they are done.
    FReplayProcess First(
        WithSavedDir({"record", "live", "--realtime", "--duration", "120000", "--tick-hz", "30"}),
        CaptureDir());
    // Without this wait a second recorder could start first and take the name, and the refusals
    // below would not be tested.
    ASSERT_TRUE(WaitForRecordingToStart(First, "live"));
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"record", "live"}, std::vector<std::string>{"record", "live", "--force"}})
    {
        const FProcessResult Second = Replay(Args);
        EXPECT_EQ(Second.ExitCode, 1) << DescribeArgs(Args) << "\n" << Second.Out << Second.Err;
        EXPECT_NE(Second.Err.find("live: it is being recorded by process "), std::string::npos)
            << DescribeArgs(Args) << "\n"
            << Second.Err;
    }
    ASSERT_TRUE(First.Signal(SIGINT));
    const FProcessResult Recorded = First.Wait();
    EXPECT_EQ(Recorded.ExitCode, 130) << Recorded.Err;
    // Verifying after the refused attempts shows that they did no harm to the recording in
    // progress.
    const FProcessResult Verified = Replay({"verify", "live"});
    EXPECT_EQ(Verified.ExitCode, 0) << Verified.Out << Verified.Err;
    EXPECT_NE(Verified.Out.find("live (finished): OK"), std::string::npos) << Verified.Out;
}

TEST_F(DataSafety, RecordOverwritesAFinishedReplayOnlyWithForce)
{
    const std::map<std::string, std::string> Before = Snapshot("match");
    const FProcessResult Refused = Replay({"record", "match", "--seed", "9"});
    EXPECT_EQ(Refused.ExitCode, 1) << Refused.Out << Refused.Err;
    EXPECT_NE(Refused.Err.find("a replay named match already exists; give --force"), std::string::npos)
        << Refused.Err;
    // A refused recording reports nothing on standard output, where a script would look for a
    // result.
    EXPECT_TRUE(Refused.Out.empty()) << Refused.Out;
    EXPECT_EQ(Snapshot("match"), Before);

    const FProcessResult Forced = Replay({"record", "match", "--seed", "9", "--force"});
    EXPECT_EQ(Forced.ExitCode, 0) << Forced.Err;
    // The check rests on seed 9 giving other stream bytes than the replay recorded in SetUp.
    EXPECT_NE(ReplayTest::ReadFileBytes(ReplayFile("match", ".demo")), Before.at("match.demo"));
}

TEST_F(DataSafety, RecordExitsWithOneWhenTheDiskFillsUp)
{
    // A small file system of its own, in a mount namespace of the test's child.
    const std::string Mount = Temp / "small";
    std::filesystem::create_directory(Mount);
    // $1 is the mount point, and shift drops it so that "$@" is the program with its arguments.
    // Code 77 tells a failed mount from a failure of the program itself.
    const std::string Script = "mount -t tmpfs -o size=256k tmpfs \"$1\" || exit 77; shift; exec \"$@\"";
    FReplayProcess Process("unshare",
                           {"-m", "sh", "-c", Script, "sh", Mount, GetReplayExecutable(), "--saved-dir",
                            Mount, "record", "big", "--duration", "10000"},
                           CaptureDir());
    const FProcessResult Result = Process.Wait();
    // This comes before the expectations, because a machine that forbids private mounts says
    // nothing about the recorder.
    if (Result.ExitCode == 77 || Result.Err.rfind("unshare:", 0) == 0 || Result.ExitCode == -1)
    {
        GTEST_SKIP() << "no private mount namespace with a small tmpfs here: " << Result.Err;
    }
    // The mount goes away with the child's namespace, so the test can judge only the exit code and
    // the messages, not the files.
    EXPECT_EQ(Result.ExitCode, 1) << Result.Out << Result.Err;
    EXPECT_EQ(Result.Out.find("Recorded big"), std::string::npos) << Result.Out;
    EXPECT_NE(Result.Err.find("recording big failed"), std::string::npos) << Result.Err;
    EXPECT_NE(Result.Err.find("stream bytes published"), std::string::npos) << Result.Err;
    EXPECT_NE(Result.Err.find("not marked finished"), std::string::npos) << Result.Err;
}

TEST_F(DataSafety, PlayNeverWritesIntoAFileOfTheReplay)
{
    // A hard link is the same file under an unrelated path, so comparing path text cannot find it.
    // Opening any of these outputs for writing could truncate the stream.
    std::filesystem::create_hard_link(ReplayFile("match", ".demo"), Temp / "hard-link.bin");
    std::filesystem::create_symlink(ReplayFile("match", ".demo"), Temp / "symbolic-link.bin");
    const std::map<std::string, std::string> Before = Snapshot("match");
    // The last case pairs a harmless --out with a bad --header-out, so both outputs have to be
    // checked.
    const std::vector<std::vector<std::string>> Calls = {
        {"--out", ReplayFile("match", ".demo")},
        {"--out", ReplayFile("match", ".replayinfo")},
        {"--out", ReplayFolder("match") + "/checkpoints/checkpoint0"},
        {"--out", Temp / "hard-link.bin"},
        {"--out", Temp / "symbolic-link.bin"},
        {"--header-out", ReplayFile("match", ".header")},
        {"--out", Temp / "fine.bin", "--header-out", ReplayFile("match", ".demo")},
    };
    for (const std::vector<std::string>& Output : Calls)
    {
        std::vector<std::string> Args{"play", "match"};
        Args.insert(Args.end(), Output.begin(), Output.end());
        const FProcessResult Result = Replay(Args);
        EXPECT_EQ(Result.ExitCode, 1) << DescribeArgs(Args) << "\n" << Result.Out << Result.Err;
        EXPECT_NE(Result.Err.find("it is a file of the replay match"), std::string::npos)
            << DescribeArgs(Args) << "\n"
            << Result.Err;
        EXPECT_EQ(Snapshot("match"), Before) << DescribeArgs(Args);
    }
    EXPECT_EQ(Replay({"verify", "match"}).ExitCode, 0);
}

TEST_F(DataSafety, AStopSignalFinishesTheRecordingAndExitsWithItsCode)
{
    // The expected codes follow the shell's rule of 128 plus the signal number: SIGINT is 2 and
    // gives 130, SIGTERM is 15 and gives 143, SIGHUP is 1 and gives 129.
    const struct
    {
        int Signal;
        const char* Name;
        int ExpectedExit;
        std::vector<std::string> Command;
        const char* Replay;
    } Cases[] = {
        {SIGINT,
         "SIGINT",
         130,
         {"record", "interrupted", "--realtime", "--duration", "30000"},
         "interrupted"},
        {SIGTERM,
         "SIGTERM",
         143,
         {"record", "terminated", "--realtime", "--duration", "30000"},
         "terminated"},
        {SIGHUP, "SIGHUP", 129, {"record", "hung-up", "--realtime", "--duration", "30000"}, "hung-up"},
        {SIGINT, "SIGINT", 130, {"demo", "--realtime"}, "demo_match"},
        {SIGHUP, "SIGHUP", 129, {"demo", "--realtime"}, "demo_match"},
    };
    for (const auto& Case : Cases)
    {
        // The demo runs twice: its start is told by files of its own, not by those of the run before.
        std::filesystem::remove_all(ReplayFolder(Case.Replay));
        FReplayProcess Recorder(WithSavedDir(Case.Command), CaptureDir());
        // The signal must find a recording under way, or there would be nothing to finish.
        ASSERT_TRUE(WaitForRecordingToStart(Recorder, Case.Replay)) << DescribeArgs(Case.Command);
        ASSERT_TRUE(Recorder.Signal(Case.Signal));
        const FProcessResult Result = Recorder.Wait();
        EXPECT_EQ(Result.ExitCode, Case.ExpectedExit) << DescribeArgs(Case.Command) << "\n" << Result.Err;
        EXPECT_NE(Result.Out.find(Case.Name), std::string::npos) << DescribeArgs(Case.Command) << "\n"
                                                                 << Result.Out;
        // An interrupted recording still ends as a finished replay, which the verify below
        // confirms.
        EXPECT_TRUE(ReplayTest::PathExists(ReplayFile(Case.Replay, ".final"))) << DescribeArgs(Case.Command);
        const FProcessResult Verified = Replay({"verify", Case.Replay});
        EXPECT_EQ(Verified.ExitCode, 0) << Verified.Out << Verified.Err;
    }
}

TEST_F(DataSafety, MemoryStaysBoundedByTheBytesPresent)
{
    if (IsAddressSanitizerBuild())
    {
        GTEST_SKIP() << "the address sanitizer reserves more address space than the limit allows";
    }
    // Measured before the info file is overwritten, because the true size is needed both for the
    // expected message and to restore the file.
    const int64 StreamBytes = static_cast<int64>(std::filesystem::file_size(ReplayFile("match", ".demo")));
    // The conversion comes before the shift because 3 << 30 is 3221225472, too large for a 32-bit
    // int.
    constexpr int64 ThreeGiB = int64(3) << 30;

    // An info file that claims far more published bytes than the stream file holds.
    ReplayTest::WriteFileBytes(ReplayFile("match", ".replayinfo"), InfoFileText(2000, 2147483647));
    // The claim of 2147483647 bytes is far above the memory limit, so a buffer sized by it could
    // not be allocated. The message must name the position where the stream really ends.
    const FProcessResult Claimed = ReplayWithLimitedMemory({"play", "match"});
    EXPECT_EQ(Claimed.ExitCode, 1) << Claimed.Out << Claimed.Err;
    EXPECT_NE(Claimed.Out.find("stream file ends at position " + std::to_string(StreamBytes)),
              std::string::npos)
        << Claimed.Out << Claimed.Err;
    // Puts a truthful offset back, so that the next failures come from the checkpoint alone.
    ReplayTest::WriteFileBytes(ReplayFile("match", ".replayinfo"), InfoFileText(2000, StreamBytes));

    // Sparse files of 3 GiB where a snapshot and the header belong.
    const std::string Snapshot = ReplayFolder("match") + "/checkpoints/checkpoint0";
    // Growing a file this way adds zeros that need not take up disk space, yet reading it whole
    // would break the limit.
    std::filesystem::resize_file(Snapshot, ThreeGiB);
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"verify", "match"},
          std::vector<std::string>{"play", "match", "--from-checkpoint", "0"}})
    {
        const FProcessResult Result = ReplayWithLimitedMemory(Args);
        EXPECT_EQ(Result.ExitCode, 1) << DescribeArgs(Args) << "\n" << Result.Out << Result.Err;
        // Running out of memory could also end with exit code 1, so the text must show that the
        // damage was recognised.
        EXPECT_NE(Result.Out.find("checkpoint 0"), std::string::npos) << DescribeArgs(Args) << "\n"
                                                                      << Result.Out;
        EXPECT_NE(Result.Out.find("damaged"), std::string::npos) << DescribeArgs(Args) << "\n" << Result.Out;
    }
    // Cuts off the huge tail, so that the next verify meets only the oversized record.
    std::filesystem::resize_file(Snapshot, 36);

    const std::string Record = ReplayFolder("match") + "/events/event1";
    std::filesystem::resize_file(Record, ThreeGiB);
    const FProcessResult HugeRecord = ReplayWithLimitedMemory({"verify", "match"});
    EXPECT_EQ(HugeRecord.ExitCode, 1) << HugeRecord.Out << HugeRecord.Err;
    EXPECT_NE(HugeRecord.Out.find("checkpoint 1: its record"), std::string::npos) << HugeRecord.Out;
    EXPECT_NE(HugeRecord.Out.find("larger than 1 MiB"), std::string::npos) << HugeRecord.Out;
    // Recording afresh replaces the oversized record, since the header checks below expect
    // success.
    ASSERT_TRUE(RecordShortMatch("match", {"--force"}));

    // A large header is not damage, so both commands must succeed although its 3 GiB cannot fit in
    // the allowed memory. The reported headerBytes must still be the full size.
    std::filesystem::resize_file(ReplayFile("match", ".header"), ThreeGiB);
    const FProcessResult Verified = ReplayWithLimitedMemory({"verify", "match"});
    EXPECT_EQ(Verified.ExitCode, 0) << Verified.Out << Verified.Err;
    const FProcessResult Played = ReplayWithLimitedMemory({"--json", "play", "match"});
    EXPECT_EQ(Played.ExitCode, 0) << Played.Out << Played.Err;
    const TSharedPtr<FJsonObject> Report = ParseJsonObject(Played.Out);
    ASSERT_TRUE(Report);
    EXPECT_EQ(NumberMember(*Report, "headerBytes"), ThreeGiB);
}

TEST_F(DataSafety, AnInfoFileLargerThanOneMebibyteIsDamaged)
{
    const int64 StreamBytes = static_cast<int64>(std::filesystem::file_size(ReplayFile("match", ".demo")));
    // Well-formed JSON, padded with spaces past the limit.
    const std::string Padding(1536 * 1024, ' ');
    // The padding is 1572864 bytes against a limit of 1048576. JSON allows spaces after the brace
    // and the offset matches the stream, so size is the one thing left to object to.
    ReplayTest::WriteFileBytes(
        ReplayFile("match", ".replayinfo"),
        ArchiveString("{" + Padding +
                      "\"LengthInMS\": 2000, \"NetworkVersion\": 0, "
                      "\"Changelist\": 0, \"FriendlyName\": \"\", \"DemoFileLastOffset\": " +
                      std::to_string(StreamBytes) + "}"));
    for (const char* Command : {"info", "verify"})
    {
        const FProcessResult Result = Replay({Command, "match"});
        EXPECT_EQ(Result.ExitCode, 1) << Command << "\n" << Result.Out << Result.Err;
        // Both outputs are joined, so the message counts whichever of them a command prints it to.
        EXPECT_NE((Result.Out + Result.Err).find("the info file is damaged: it is larger than 1 MiB"),
                  std::string::npos)
            << Command << "\n"
            << Result.Out << Result.Err;
    }
}

} // namespace ReplayToolTest
