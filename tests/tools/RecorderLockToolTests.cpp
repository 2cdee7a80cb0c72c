// The recorder's lock as the local tools meet it: a lock file removed or replaced while a replay records,
// a holder text planted in the lock file, something that is not a regular file at the lock's place.
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Files/FileManager.h"
#include "tests/tools/ToolTestSupport.h"

#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

namespace ReplayToolTest
{

namespace
{
// Exercises the recorder's lock file from outside the recorder. The tests remove it, replace it,
// write text into it or put a fifo or folder in its place, then run the tool and check its exit
// code, its messages and the files left behind. Two ways of holding the lock are used: a second
// recording process that runs in the background, and the test process itself through IFileManager.
// Together they pin down when --force may take over a name and when it must leave the replay
// alone.
class RecorderLock : public FReplayToolTest
{
protected:
    std::string LockFile(const std::string& Name) const { return ReplayFile(Name, ".lock"); }
};

} // namespace

TEST_F(RecorderLock, ALockFileRemovedOrReplacedWhileRecordingKeepsOthersOutAndFailsTheRecording)
{
    for (const bool bReplace : {false, true})
    {
        const std::string Name = bReplace ? "replaced" : "removed";
        // Recording in real time keeps this process alive while the test tampers with its lock
        // file and runs a second recorder. Each pass uses its own name, so the second does not
        // meet the remains of the first.
        FReplayProcess First(WithSavedDir({"record", Name, "--realtime", "--duration", "3000"}),
                             CaptureDir());
        // Without this wait the lock file could be removed before the recorder has created it, and
        // nothing would be tested.
        ASSERT_TRUE(WaitForRecordingToStart(First, Name));
        std::filesystem::remove(LockFile(Name));
        if (bReplace)
        {
            ReplayTest::WriteFileBytes(LockFile(Name), "process 1 on nowhere");
        }

        // Runs to its end while First is still recording, so First must outlast it. Even --force
        // has to be refused here, although the path now holds no lock file or one that nobody has
        // locked.
        const FProcessResult Second = Replay({"record", Name, "--force", "--seed", "7"});
        EXPECT_EQ(Second.ExitCode, 1) << Name << "\n" << Second.Out << Second.Err;
        EXPECT_NE(Second.Err.find(Name + ": it is held by another process whose lock file was removed or "
                                         "replaced; it is left as it is"),
                  std::string::npos)
            << Second.Err;

        // The first recorder notices the loss too: it exits with 1 and leaves out the finished
        // marker, which is why verify below calls the replay live.
        const FProcessResult Recorded = First.Wait();
        EXPECT_EQ(Recorded.ExitCode, 1) << Name << "\n" << Recorded.Out << Recorded.Err;
        EXPECT_NE(Recorded.Err.find("recording " + Name + " failed: its lock file "), std::string::npos)
            << Recorded.Err;
        EXPECT_NE(Recorded.Err.find("was removed or replaced while it recorded"), std::string::npos)
            << Recorded.Err;
        EXPECT_NE(Recorded.Err.find("the replay is not marked finished"), std::string::npos) << Recorded.Err;
        EXPECT_FALSE(ReplayTest::PathExists(ReplayFile(Name, ".final"))) << Name;
        // What is there is the first recorder's alone: a replay it left unfinished, never a mix.
        const FProcessResult Verified = Replay({"verify", Name});
        EXPECT_EQ(Verified.ExitCode, 0) << Verified.Out << Verified.Err;
        EXPECT_NE(Verified.Out.find(Name + " (live): OK"), std::string::npos) << Verified.Out;
    }
}

TEST_F(RecorderLock, WhatTheLockFileSaysOfItsHolderIsEscapedAndTellsADeleterFromARecorder)
{
    ASSERT_TRUE(RecordShortMatch("match"));
    // The planted text carries terminal control characters, which must be shown as \e and \x07. In
    // the deleting case the test itself holds the lock, so its own process id is expected; the
    // text stops after "on " to leave what follows uncompared.
    const struct
    {
        const TCHAR* Purpose;
        std::string Planted;
        std::string Shown;
    } Cases[] = {
        {TEXT(""), "process 1 on \x1b]0;owned\x07\x1b[31mbox",
         "being recorded by process 1 on \\e]0;owned\\x07\\e[31mbox"},
        {ReplayLayout::DeletingLockPurpose, "",
         "being deleted by process " + std::to_string(getpid()) + " on "},
    };
    for (const auto& Case : Cases)
    {
        // Held until the end of this pass, so both commands below meet a lock in use, and released
        // before the next case takes it again.
        const TUniquePtr<IFileLock> Lock(
            IFileManager::Get().TryLockFile(*FString::FromUtf8(LockFile("match"))));
        ASSERT_TRUE(Lock);
        Lock->SetPurpose(Case.Purpose);
        if (!Case.Planted.empty())
        {
            // Written after SetPurpose, so that the planted text is what the commands find in the
            // file.
            ReplayTest::WriteFileBytes(LockFile("match"), Case.Planted);
        }
        for (const std::vector<std::string>& Args : {std::vector<std::string>{"record", "match", "--force"},
                                                     std::vector<std::string>{"info", "match"}})
        {
            const FProcessResult Result = Replay(Args);
            // Both streams are joined, so the checks hold wherever a command prints the holder.
            const std::string Printed = Result.Out + Result.Err;
            EXPECT_NE(Printed.find(Case.Shown), std::string::npos) << DescribeArgs(Args) << "\n" << Printed;
            EXPECT_EQ(Printed.find('\x1b'), std::string::npos) << DescribeArgs(Args) << "\n" << Printed;
        }
        // The record command with --force must not have removed a replay whose lock is held.
        EXPECT_TRUE(ReplayTest::PathExists(ReplayFile("match", ".demo")));
    }
}

TEST_F(RecorderLock, SomethingButARegularFileAtTheLocksPlaceGoesOnlyWithForce)
{
    const struct
    {
        const char* Kind;
        // Lambdas without captures convert to this plain function pointer.
        void (*Make)(const std::string& Path);
    } Cases[] = {
        {"fifo", [](const std::string& Path) { ASSERT_EQ(::mkfifo(Path.c_str(), 0600), 0); }},
        {"folder",
         [](const std::string& Path)
         {
             // The folder is not empty, so clearing it takes a recursive removal rather than a
             // simple one.
             std::filesystem::create_directories(Path + "/inside");
             ReplayTest::WriteFileBytes(Path + "/inside/file", "bytes");
         }},
    };
    for (const auto& Case : Cases)
    {
        ASSERT_TRUE(RecordShortMatch(Case.Kind));
        // The place must be empty first, as mkfifo fails on a path that exists.
        std::filesystem::remove(LockFile(Case.Kind));
        Case.Make(LockFile(Case.Kind));

        // Opening a fifo for reading normally blocks until a writer comes, so it also matters that
        // the command returns at all. The refusal names the existing replay, not the odd lock.
        const FProcessResult Refused = Replay({"record", Case.Kind});
        EXPECT_EQ(Refused.ExitCode, 1) << Case.Kind << "\n" << Refused.Err;
        EXPECT_NE(Refused.Err.find("a replay named " + std::string(Case.Kind) + " already exists"),
                  std::string::npos)
            << Refused.Err;

        const FProcessResult Forced = Replay({"record", Case.Kind, "--force", "--seed", "3"});
        EXPECT_EQ(Forced.ExitCode, 0) << Case.Kind << "\n" << Forced.Out << Forced.Err;
        // The forced recording has cleared the fifo or folder and put an ordinary lock file there.
        EXPECT_TRUE(std::filesystem::is_regular_file(LockFile(Case.Kind))) << Case.Kind;
        EXPECT_EQ(Replay({"verify", Case.Kind}).ExitCode, 0) << Case.Kind;
    }
    // Without a replay there, the name is not free either until --force clears its lock's place.
    std::filesystem::create_directories(ReplayFolder("bare"));
    // Only the folder and the fifo exist here, so the refusal must come from the lock's place
    // itself and carry a different message from the one above.
    ASSERT_EQ(::mkfifo(LockFile("bare").c_str(), 0600), 0);
    const FProcessResult Bare = Replay({"record", "bare"});
    EXPECT_EQ(Bare.ExitCode, 1) << Bare.Err;
    EXPECT_NE(Bare.Err.find("cannot record bare: its lock file "), std::string::npos) << Bare.Err;
    EXPECT_NE(Bare.Err.find("is not a regular file; give --force to remove it"), std::string::npos)
        << Bare.Err;
}

} // namespace ReplayToolTest
