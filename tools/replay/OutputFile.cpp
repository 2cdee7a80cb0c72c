/*
 * Writes a command's output to a file or to standard output, and refuses a target that belongs to
 * the replay being read. Opening checks the folder, opens the file untouched, compares it with the
 * replay's files and only then empties it. Writing remembers the first failure and does nothing
 * more after it; closing turns that failure into a message.
 */
#include "tools/replay/OutputFile.h"

#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"
#include "host/Core/Files/FileManager.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ReplayTool
{

namespace
{
// Compares device and inode rather than names, so a symbolic link, a hard link or another spelling
// of the path still matches. A path that cannot be examined matches nothing.
bool IsSameFile(const struct stat& Output, const FString& Path)
{
    struct stat Stat;
    return stat(Path.ToUtf8().c_str(), &Stat) == 0 && Stat.st_dev == Output.st_dev &&
           Stat.st_ino == Output.st_ino;
}

// Every file the replay has: the ones named by the layout and whatever else its folders hold. A
// replay read over HTTP has no file here to compare with.
bool IsFileOfReplay(const struct stat& Output, const FReplayFiles& Replay)
{
    if (IsHttpUrl(Replay.Folder))
    {
        return false;
    }
    for (const FString* Path :
         {&Replay.InfoFile, &Replay.HeaderFile, &Replay.StreamFile, &Replay.FinalMarker, &Replay.LockFile})
    {
        if (IsSameFile(Output, *Path))
        {
            return true;
        }
    }
    for (const FString* Folder : {&Replay.Folder, &Replay.SnapshotsFolder, &Replay.RecordsFolder})
    {
        TArray<FString> Names;
        IFileManager::Get().FindFiles(Names, *(*Folder + TEXT("/*")), true, false);
        for (const FString& Name : Names)
        {
            // The listing gives bare names, so the folder is put back in front.
            if (IsSameFile(Output, *Folder + TEXT("/") + Name))
            {
                return true;
            }
        }
    }
    return false;
}

// "out.bin" gives ".", "/out.bin" gives "/" and "a/b/out.bin" gives "a/b".
std::string ParentFolder(const std::string& Path)
{
    const size_t Slash = Path.find_last_of('/');
    return Slash == std::string::npos ? "." : Slash == 0 ? "/" : Path.substr(0, Slash);
}
} // namespace

// A failure found here is lost, so call Close first to learn the outcome.
FOutputFile::~FOutputFile()
{
    std::string Ignored;
    Close(Ignored);
}

bool FOutputFile::Open(const std::string& Option, const std::string& Path, const FReplayFiles& Replay,
                       std::string& Error)
{
    Description = Option + " " + Path;
    if (IsStandardOutputPath(Path))
    {
        // The descriptor is borrowed, and bStandardOutput keeps Close from closing it.
        Descriptor = STDOUT_FILENO;
        bStandardOutput = true;
        return true;
    }
    struct stat Parent;
    const std::string Folder = ParentFolder(Path);
    // A missing folder is the caller's mistake: it is never made here.
    const int ParentErrno = stat(Folder.c_str(), &Parent) != 0 ? errno
                            : S_ISDIR(Parent.st_mode)          ? 0
                                                               : ENOTDIR;
    if (ParentErrno != 0)
    {
        Error = "cannot create " + Description + ": its folder " + Folder + ": " + std::strerror(ParentErrno);
        return false;
    }
    // Opened without truncating, so that a file of the replay is found before anything happens to it.
    const int Opened = open(Path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    if (Opened < 0)
    {
        Error = "cannot create " + Description + ": " + std::strerror(errno);
        return false;
    }
    struct stat Stat;
    // Asks about the open descriptor, not the path, so the file checked is the one that will be
    // written.
    if (fstat(Opened, &Stat) != 0)
    {
        Error = "cannot create " + Description + ": " + std::strerror(errno);
        close(Opened);
        return false;
    }
    if (S_ISREG(Stat.st_mode) && IsFileOfReplay(Stat, Replay))
    {
        Error = "refusing to write " + Description + ": it is a file of the replay " +
                Replay.StoredName.ToUtf8() + ", which writing would destroy";
        close(Opened);
        return false;
    }
    // Without this, 100 bytes written over a 300-byte file would leave 200 old bytes behind.
    // Devices and pipes have no length to cut.
    if (S_ISREG(Stat.st_mode) && ftruncate(Opened, 0) != 0)
    {
        Error = "cannot truncate " + Description + ": " + std::strerror(errno);
        close(Opened);
        return false;
    }
    Descriptor = Opened;
    return true;
}

bool FOutputFile::Write(const uint8* Data, size_t Num)
{
    while (Num > 0 && Descriptor >= 0 && WriteErrno == 0)
    {
        const ssize_t Written = write(Descriptor, Data, Num);
        // A signal arrived before anything was written, so the same bytes are tried again.
        if (Written < 0 && errno == EINTR)
        {
            continue;
        }
        if (Written <= 0)
        {
            // A zero result sets no errno, so EIO stands in for it.
            WriteErrno = Written < 0 ? errno : EIO;
            break;
        }
        // A write may take only part: 4096 of 10000 bytes leaves 5904 for the next round.
        Data += Written;
        Num -= static_cast<size_t>(Written);
    }
    return WriteErrno == 0;
}

bool FOutputFile::Close(std::string& Error)
{
    if (Descriptor < 0)
    {
        return WriteErrno == 0;
    }
    int CloseErrno = 0;
    // Some file systems report a failed write only at close.
    if (!bStandardOutput && close(Descriptor) != 0)
    {
        CloseErrno = errno;
    }
    // Makes a second Close, such as the destructor's, harmless to a descriptor number reused
    // since.
    Descriptor = -1;
    // The earlier write failure is the cause, so it goes before the one from close.
    const int Failure = WriteErrno != 0 ? WriteErrno : CloseErrno;
    if (Failure != 0)
    {
        Error = "cannot write " + Description + ": " + std::strerror(Failure);
        return false;
    }
    return true;
}

} // namespace ReplayTool
