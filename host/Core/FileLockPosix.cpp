#include "host/Core/FileManager.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Locks are open-file-description locks (F_OFD_SETLK): they belong to one open file, so two holders in one
// process exclude each other as two processes do, closing another descriptor of the file keeps them, and
// the kernel drops them when the holder's process ends, however it ends.
namespace
{

// A planted link or a vanished folder can make a try lose a race; a few tries settle it.
constexpr int LockAttempts = 8;
// The holder text is one short line; a longer file is read only this far.
constexpr SIZE_T HolderTextLimit = 512;

class FPosixFileLock final : public IFileLock
{
public:
    explicit FPosixFileLock(int InFd) : Fd(InFd) {}
    ~FPosixFileLock() override { ::close(Fd); }

    FPosixFileLock(const FPosixFileLock&) = delete;
    FPosixFileLock& operator=(const FPosixFileLock&) = delete;

private:
    int Fd;
};

struct flock WholeFileWriteLock()
{
    struct flock Lock = {};
    Lock.l_type = F_WRLCK;
    Lock.l_whence = SEEK_SET;
    return Lock;
}

bool IsSameFile(const struct stat& First, const struct stat& Second)
{
    return First.st_dev == Second.st_dev && First.st_ino == Second.st_ino;
}

// The lock file at Path, opened without following a link, or -1. A link planted there is removed, so
// the lock file is always the folder's own.
int OpenLockFile(const std::string& Path, int Flags)
{
    const int Fd = ::open(Path.c_str(), Flags | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK, 0666);
    if (Fd < 0 && errno == ELOOP && (Flags & O_CREAT))
    {
        ::unlink(Path.c_str());
    }
    return Fd;
}

bool IsRegularFile(int Fd, struct stat& Info)
{
    return ::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode);
}

// Whether Path still names the file open as Info: a deleter may have removed it (or its folder) between
// the open and the lock, and a lock on a file nobody can find again guards nothing.
bool PathStillNames(const std::string& Path, const struct stat& Info)
{
    struct stat Current;
    return ::lstat(Path.c_str(), &Current) == 0 && IsSameFile(Current, Info);
}

// "process <id> on <host>": enough for a person to find the holder.
std::string HolderText()
{
    char Host[256] = {};
    if (::gethostname(Host, sizeof(Host) - 1) != 0)
    {
        Host[0] = 0;
    }
    return "process " + std::to_string(::getpid()) + " on " + (Host[0] != 0 ? Host : "this machine");
}

void StoreHolderText(int Fd)
{
    const std::string Text = HolderText();
    if (::ftruncate(Fd, 0) == 0)
    {
        static_cast<void>(::pwrite(Fd, Text.data(), Text.size(), 0));
    }
}

FString ReadHolderText(int Fd)
{
    char Text[HolderTextLimit];
    const ssize_t Count = ::pread(Fd, Text, sizeof(Text), 0);
    return Count > 0 ? FString::FromUtf8(std::string(Text, static_cast<SIZE_T>(Count))) : FString();
}

// One try: the locked file descriptor, or -1 with bRetry telling whether another try may succeed.
int TryLockOnce(const std::string& Path, bool& bRetry)
{
    bRetry = false;
    const int Fd = OpenLockFile(Path, O_RDWR | O_CREAT);
    if (Fd < 0)
    {
        bRetry = errno == ELOOP;
        return -1;
    }
    struct stat Info;
    struct flock Lock = WholeFileWriteLock();
    if (!IsRegularFile(Fd, Info) || ::fcntl(Fd, F_OFD_SETLK, &Lock) != 0)
    {
        ::close(Fd);
        return -1;
    }
    if (!PathStillNames(Path, Info))
    {
        ::close(Fd);
        bRetry = true;
        return -1;
    }
    return Fd;
}

} // namespace

IFileLock::~IFileLock() = default;

IFileLock* IFileManager::TryLockFile(const TCHAR* Path)
{
    const std::string OsPath = FString(Path).ToUtf8();
    for (int Attempt = 0; Attempt < LockAttempts; ++Attempt)
    {
        bool bRetry = false;
        const int Fd = TryLockOnce(OsPath, bRetry);
        if (Fd >= 0)
        {
            StoreHolderText(Fd);
            return new FPosixFileLock(Fd);
        }
        if (!bRetry)
        {
            break;
        }
    }
    return nullptr;
}

FFileLockStatus IFileManager::GetFileLockStatus(const TCHAR* Path)
{
    FFileLockStatus Status;
    const int Fd = OpenLockFile(FString(Path).ToUtf8(), O_RDONLY);
    if (Fd < 0)
    {
        return Status;
    }
    struct stat Info;
    struct flock Lock = WholeFileWriteLock();
    if (IsRegularFile(Fd, Info) && ::fcntl(Fd, F_OFD_GETLK, &Lock) == 0)
    {
        Status.State = Lock.l_type == F_UNLCK ? EFileLockState::Free : EFileLockState::Held;
        Status.Holder = ReadHolderText(Fd);
    }
    ::close(Fd);
    return Status;
}
