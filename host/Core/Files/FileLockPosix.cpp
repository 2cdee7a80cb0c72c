#include "host/Core/Files/FileManager.h"

#include <cerrno>
#include <string>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// Locks are open-file-description locks (F_OFD_SETLK): they belong to one open file, so two holders in one
// process exclude each other as two processes do, closing another descriptor of the file keeps them, and
// the kernel drops them when the holder's process ends, however it ends. Besides the write lock on the
// file, a holder keeps a read lock on the file's folder: a lock file removed or replaced behind a holder's
// back then still keeps every other holder out of that folder.
namespace
{

// A planted link or a vanished folder can make a try lose a race; a few tries settle it.
constexpr int LockAttempts = 8;
// The holder text is one short line; a longer file is read only this far.
constexpr SIZE_T HolderTextLimit = 512;

struct FLockPlace
{
    std::string Folder;
    std::string Name;
};

FLockPlace SplitLockPath(const std::string& Path)
{
    const SIZE_T Slash = Path.find_last_of('/');
    if (Slash == std::string::npos)
    {
        return {".", Path};
    }
    return {Slash == 0 ? std::string("/") : Path.substr(0, Slash), Path.substr(Slash + 1)};
}

struct flock WholeFileLock(short Type)
{
    struct flock Lock = {};
    Lock.l_type = Type;
    Lock.l_whence = SEEK_SET;
    return Lock;
}

bool IsSameFile(const struct stat& First, const struct stat& Second)
{
    return First.st_dev == Second.st_dev && First.st_ino == Second.st_ino;
}

int OpenLockFolder(const std::string& Folder)
{
    return ::open(Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// Whether another holder keeps its read lock on the folder open as FolderFd. A file system that keeps
// no locks on folders answers no: the lock file's own lock is then the only guard.
bool IsFolderHeldByAnother(int FolderFd)
{
    struct flock Probe = WholeFileLock(F_WRLCK);
    return ::fcntl(FolderFd, F_OFD_GETLK, &Probe) == 0 && Probe.l_type != F_UNLCK;
}

void HoldFolder(int FolderFd)
{
    struct flock Lock = WholeFileLock(F_RDLCK);
    static_cast<void>(::fcntl(FolderFd, F_OFD_SETLK, &Lock));
}

// The regular file Name below FolderFd, opened without following a link and without waiting, or -1.
// Nothing but a regular file is ever opened: with bCreate a link at the name is removed (so the lock file
// is always the folder's own) and a new file made; a FIFO, socket, device or folder there answers -1.
int OpenLockFileAt(int FolderFd, const std::string& Name, bool bCreate)
{
    struct stat Info;
    const bool bPresent = ::fstatat(FolderFd, Name.c_str(), &Info, AT_SYMLINK_NOFOLLOW) == 0;
    if (bPresent && !S_ISREG(Info.st_mode))
    {
        if (!bCreate || !S_ISLNK(Info.st_mode) || ::unlinkat(FolderFd, Name.c_str(), 0) != 0)
        {
            return -1;
        }
    }
    if (!bPresent && !bCreate)
    {
        return -1;
    }
    const int Flags = (bCreate ? O_RDWR | O_CREAT : O_RDONLY) | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK;
    return ::openat(FolderFd, Name.c_str(), Flags, 0666);
}

bool IsRegularFile(int Fd, struct stat& Info)
{
    return ::fstat(Fd, &Info) == 0 && S_ISREG(Info.st_mode);
}

// Whether Place still names the file open as File in the folder open as Folder: a deleter may have
// removed either, and a lock on a file nobody can find again guards nothing.
bool PlaceStillNames(const FLockPlace& Place, const struct stat& Folder, const struct stat& File)
{
    struct stat CurrentFolder;
    struct stat CurrentFile;
    const std::string Path = Place.Folder + "/" + Place.Name;
    return ::stat(Place.Folder.c_str(), &CurrentFolder) == 0 && IsSameFile(CurrentFolder, Folder) &&
           ::lstat(Path.c_str(), &CurrentFile) == 0 && IsSameFile(CurrentFile, File);
}

// "process <id> on <host>", then ", <Purpose>" when the holder says what it does.
std::string HolderText(const std::string& Purpose)
{
    char Host[256] = {};
    if (::gethostname(Host, sizeof(Host) - 1) != 0)
    {
        Host[0] = 0;
    }
    return "process " + std::to_string(::getpid()) + " on " + (Host[0] != 0 ? Host : "this machine") +
           (Purpose.empty() ? "" : ", " + Purpose);
}

void StoreHolderText(int Fd, const std::string& Purpose)
{
    const std::string Text = HolderText(Purpose);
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

class FPosixFileLock final : public IFileLock
{
public:
    FPosixFileLock(FLockPlace InPlace, int InFolderFd, int InFd, const struct stat& InFolder,
                   const struct stat& InFile)
        : Place(std::move(InPlace)), FolderFd(InFolderFd), Fd(InFd), Folder(InFolder), File(InFile)
    {
    }
    ~FPosixFileLock() override
    {
        ::close(Fd);
        ::close(FolderFd);
    }

    FPosixFileLock(const FPosixFileLock&) = delete;
    FPosixFileLock& operator=(const FPosixFileLock&) = delete;

    bool IsInPlace() const override { return PlaceStillNames(Place, Folder, File); }
    void SetPurpose(const TCHAR* Purpose) override { StoreHolderText(Fd, FString(Purpose).ToUtf8()); }

private:
    FLockPlace Place;
    int FolderFd;
    int Fd;
    struct stat Folder;
    struct stat File;
};

// One try: the lock, or null with bRetry telling whether another try may succeed.
IFileLock* TryLockOnce(const FLockPlace& Place, bool& bRetry)
{
    bRetry = false;
    const int FolderFd = OpenLockFolder(Place.Folder);
    struct stat Folder;
    if (FolderFd < 0 || ::fstat(FolderFd, &Folder) != 0)
    {
        bRetry = FolderFd >= 0;
        ::close(FolderFd);
        return nullptr;
    }
    const int Fd = OpenLockFileAt(FolderFd, Place.Name, true);
    struct stat File;
    struct flock Lock = WholeFileLock(F_WRLCK);
    const bool bLocked = Fd >= 0 && IsRegularFile(Fd, File) && ::fcntl(Fd, F_OFD_SETLK, &Lock) == 0 &&
                         !IsFolderHeldByAnother(FolderFd);
    if (bLocked)
    {
        HoldFolder(FolderFd);
    }
    // The place is looked at after the folder's lock is taken: a holder that replaced the file before
    // then is seen here, one that replaces it later sees this holder's lock on the folder.
    if (!bLocked || !PlaceStillNames(Place, Folder, File))
    {
        bRetry = bLocked || (Fd < 0 && errno == ELOOP);
        ::close(Fd);
        ::close(FolderFd);
        return nullptr;
    }
    return new FPosixFileLock(Place, FolderFd, Fd, Folder, File);
}

// The lock of the regular file Name below FolderFd: Free or Held, with the text the holder stored;
// Missing when there is no such file.
FFileLockStatus LookAtLockFile(int FolderFd, const std::string& Name)
{
    FFileLockStatus Status;
    const int Fd = OpenLockFileAt(FolderFd, Name, false);
    struct stat Info;
    struct flock Lock = WholeFileLock(F_WRLCK);
    if (Fd >= 0 && IsRegularFile(Fd, Info) && ::fcntl(Fd, F_OFD_GETLK, &Lock) == 0)
    {
        Status.State = Lock.l_type == F_UNLCK ? EFileLockState::Free : EFileLockState::Held;
        Status.Holder = ReadHolderText(Fd);
    }
    if (Fd >= 0)
    {
        ::close(Fd);
    }
    return Status;
}

} // namespace

IFileLock::~IFileLock() = default;

IFileLock* IFileManager::TryLockFile(const TCHAR* Path)
{
    const FLockPlace Place = SplitLockPath(FString(Path).ToUtf8());
    for (int Attempt = 0; Attempt < LockAttempts; ++Attempt)
    {
        bool bRetry = false;
        if (IFileLock* const Lock = TryLockOnce(Place, bRetry))
        {
            Lock->SetPurpose(TEXT(""));
            return Lock;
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
    const FLockPlace Place = SplitLockPath(FString(Path).ToUtf8());
    const int FolderFd = OpenLockFolder(Place.Folder);
    if (FolderFd < 0)
    {
        return FFileLockStatus();
    }
    FFileLockStatus Status = LookAtLockFile(FolderFd, Place.Name);
    if (Status.State != EFileLockState::Held && IsFolderHeldByAnother(FolderFd))
    {
        Status.State = EFileLockState::Held;
        Status.bLockFileDisplaced = true;
    }
    ::close(FolderFd);
    return Status;
}
