/*
 * Exercises the file lock that IFileManager hands out: taking it, asking for its state and holder
 * from outside, and losing it when the holder lets go or dies. Each test works in a temporary
 * folder of its own and goes through LockState and TryLock, which turn a narrow path into the
 * host's string. The lock lasts as long as the returned IFileLock object, so the scopes and the
 * order of declarations in the tests decide when it is held.
 */
#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Files/FileManager.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <string>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace
{

using ReplayTest::FTempDir;
using ReplayTest::ReadFileBytes;
using ReplayTest::WriteFileBytes;

FString HostPath(const std::string& Path)
{
    return FString::FromUtf8(Path);
}

EFileLockState LockState(const std::string& Path)
{
    // The temporary FString lives until the end of the whole expression, so the pointer taken from
    // it stays valid during the call.
    return IFileManager::Get().GetFileLockStatus(*HostPath(Path)).State;
}

// Takes ownership of the raw pointer, which is null when the lock is refused. A caller that drops
// the result lets the lock go at once, as the checks that only ask whether a lock can be had do.
TUniquePtr<IFileLock> TryLock(const std::string& Path)
{
    return TUniquePtr<IFileLock>(IFileManager::Get().TryLockFile(*HostPath(Path)));
}

TEST(FileLock, IsMissingUntilTakenHeldWhileHeldAndFreeAfterwards)
{
    const FTempDir Temp;
    const std::string LockPath = Temp / "replay.lock";
    EXPECT_EQ(LockState(LockPath), EFileLockState::Missing);
    {
        const TUniquePtr<IFileLock> Lock = TryLock(LockPath);
        ASSERT_TRUE(Lock);
        const FFileLockStatus Status = IFileManager::Get().GetFileLockStatus(*HostPath(LockPath));
        EXPECT_EQ(Status.State, EFileLockState::Held);
        EXPECT_TRUE(
            Status.Holder.StartsWith(FString::Printf(TEXT("process %d on "), static_cast<int32>(::getpid())),
                                     ESearchCase::CaseSensitive))
            << Status.Holder.ToUtf8();
        // A second holder in the same process is refused as one in another process would be.
        EXPECT_FALSE(TryLock(LockPath));
    }
    // The state does not return to Missing: letting go of the lock leaves its file behind, and a
    // free lock can be taken again.
    EXPECT_EQ(LockState(LockPath), EFileLockState::Free);
    EXPECT_TRUE(TryLock(LockPath));
}

TEST(FileLock, EndsWithItsHoldersProcessHoweverItEnds)
{
    const FTempDir Temp;
    const std::string LockPath = Temp / "replay.lock";
    // The child reports through this pipe once it has tried to take the lock; without that the
    // parent could look too early and find no lock.
    int Ready[2];
    ASSERT_EQ(::pipe(Ready), 0);
    const pid_t Child = ::fork();
    ASSERT_GE(Child, 0);
    if (Child == 0)
    {
        // A raw pointer on purpose of the test: nothing in the child ever deletes the lock, so
        // only the end of the process can release it.
        IFileLock* const Lock = IFileManager::Get().TryLockFile(*HostPath(LockPath));
        const char Answer = Lock ? 'y' : 'n';
        static_cast<void>(::write(Ready[1], &Answer, 1));
        ::pause();
        ::_exit(0);
    }
    char Answer = 0;
    // Blocks until the child has written its answer.
    ASSERT_EQ(::read(Ready[0], &Answer, 1), 1);
    EXPECT_EQ(Answer, 'y');
    EXPECT_EQ(LockState(LockPath), EFileLockState::Held);
    EXPECT_FALSE(TryLock(LockPath));

    ::kill(Child, SIGKILL);
    int Status = 0;
    // kill only sends the signal. The lock is sure to be gone only once the child has ended, so
    // the wait must come before the state is read.
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    ::close(Ready[0]);
    ::close(Ready[1]);
    EXPECT_EQ(LockState(LockPath), EFileLockState::Free);
    EXPECT_TRUE(TryLock(LockPath));
}

TEST(FileLock, NeverWritesThroughALinkOrIntoAnythingButARegularFile)
{
    const FTempDir Temp;
    const std::string Outside = Temp / "outside";
    WriteFileBytes(Outside, "outside bytes");
    const std::string Linked = Temp / "linked.lock";
    std::filesystem::create_symlink(Outside, Linked);
    // The link's target exists, but the link itself does not count as a lock file, so the state is
    // Missing.
    EXPECT_EQ(LockState(Linked), EFileLockState::Missing);
    {
        // The link goes and the lock file is the folder's own.
        const TUniquePtr<IFileLock> Lock = TryLock(Linked);
        EXPECT_TRUE(Lock);
        EXPECT_FALSE(std::filesystem::is_symlink(Linked));
    }
    EXPECT_EQ(ReadFileBytes(Outside), "outside bytes");

    const std::string Fifo = Temp / "fifo.lock";
    // Opening a FIFO can block until its other end is opened, so this also shows that neither call
    // waits for a peer that never comes.
    ASSERT_EQ(::mkfifo(Fifo.c_str(), 0600), 0);
    EXPECT_FALSE(TryLock(Fifo));
    EXPECT_EQ(LockState(Fifo), EFileLockState::Missing);

    // A lock file whose folder is missing is not created, and nothing is made on the way.
    EXPECT_FALSE(TryLock(Temp / "missing/replay.lock"));
    EXPECT_FALSE(std::filesystem::exists(Temp / "missing"));
}

// A lock file removed, replaced, or moved away with its folder: the holder sees that its path no longer
// leads to its lock, and nobody else gets a lock in the holder's folder while it lives.
TEST(FileLock, KnowsWhenItsFileIsDisplacedAndStillKeepsOthersOutOfItsFolder)
{
    const struct
    {
        const char* Name;
        void (*Displace)(const std::string& Folder, const std::string& LockPath);
        // Whether the lock's path still lies in the folder the holder locked. If so, the lock
        // reads as Held with its file displaced, and a second attempt is refused; if not, the path
        // leads into a new folder, where the lock is Missing and can be taken.
        bool bLockPathInHoldersFolder;
    } Cases[] = {
        {"removed",
         [](const std::string&, const std::string& LockPath) { std::filesystem::remove(LockPath); }, true},
        {"replaced",
         [](const std::string&, const std::string& LockPath)
         {
             std::filesystem::remove(LockPath);
             // The new file names another process as holder, yet the state must still come out as
             // Held, because the real holder is alive.
             WriteFileBytes(LockPath, "process 1 on nowhere");
         },
         true},
        {"folder moved",
         [](const std::string& Folder, const std::string&)
         {
             // The holder's lock file moves along with its folder, and the old path then leads
             // into an empty one.
             std::filesystem::rename(Folder, Folder + ".moved");
             std::filesystem::create_directory(Folder);
         },
         false},
    };
    for (const auto& Case : Cases)
    {
        SCOPED_TRACE(Case.Name);
        const FTempDir Temp;
        const std::string Folder = Temp / "replay";
        std::filesystem::create_directory(Folder);
        const std::string LockPath = Folder + "/replay.lock";
        // Declared after Temp and so destroyed before it: the lock is let go while the temporary
        // folder's object still exists.
        const TUniquePtr<IFileLock> Lock = TryLock(LockPath);
        ASSERT_TRUE(Lock);
        EXPECT_TRUE(Lock->IsInPlace());

        Case.Displace(Folder, LockPath);
        EXPECT_FALSE(Lock->IsInPlace());
        const FFileLockStatus Status = IFileManager::Get().GetFileLockStatus(*HostPath(LockPath));
        EXPECT_EQ(Status.State,
                  Case.bLockPathInHoldersFolder ? EFileLockState::Held : EFileLockState::Missing);
        EXPECT_EQ(Status.bLockFileDisplaced, Case.bLockPathInHoldersFolder);
        // Both sides are truth values: the attempt must fail exactly when the path is still in the
        // holder's folder.
        EXPECT_EQ(TryLock(LockPath) == nullptr, Case.bLockPathInHoldersFolder);
    }
}

TEST(FileLock, StoresWhatItsHolderDoes)
{
    const FTempDir Temp;
    const std::string LockPath = Temp / "replay.lock";
    const TUniquePtr<IFileLock> Lock = TryLock(LockPath);
    ASSERT_TRUE(Lock);
    Lock->SetPurpose(TEXT("deleting"));
    const std::string Holder = IFileManager::Get().GetFileLockStatus(*HostPath(LockPath)).Holder.ToUtf8();
    // Searching backwards from position 0 can match only at the very start, so this is a test for
    // the prefix.
    EXPECT_EQ(Holder.rfind("process " + std::to_string(::getpid()) + " on ", 0), 0u) << Holder;
    // Compares the last 10 characters, the length of ", deleting": the purpose follows the process
    // and host at the end of the holder's text.
    EXPECT_EQ(Holder.substr(Holder.size() - std::string(", deleting").size()), ", deleting") << Holder;
}

} // namespace
