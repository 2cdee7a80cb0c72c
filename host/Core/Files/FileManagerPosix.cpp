#include "host/Core/Files/FileManager.h"

#include "host/Core/Files/PathJoiningFileFolder.h"
#include "host/Core/Files/WildcardMatch.h"
#include "host/Core/Memory/Memory.h"

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr int64 ReaderBufferSize = 64 * 1024;
constexpr int64 WriterBufferSize = 64 * 1024;
// Copies into a page-aligned buffer, and writes from it, are markedly faster than unaligned ones.
constexpr uint32 WriterBufferAlignment = 4096;

// A path or name in the OS's form. Paths are nearly always ASCII and short: they narrow unit for unit into
// a buffer on the stack in one pass, with no allocation, and anything else goes through the UTF-8
// conversion.
class FOsName
{
public:
    explicit FOsName(const TCHAR* Path)
    {
        if (Path == nullptr)
        {
            Narrow[0] = 0;
            return;
        }
        TCHAR AllBits = 0;
        for (; Length < InlineUnits && Path[Length] != 0; ++Length)
        {
            AllBits |= Path[Length];
            Narrow[Length] = static_cast<char>(Path[Length]);
        }
        Narrow[std::min(Length, InlineUnits - 1)] = 0;
        if (AllBits >= 0x80 || Length == InlineUnits)
        {
            Converted = FString(Path).ToUtf8();
            bConverted = true;
        }
    }
    FOsName(const FOsName&) = delete;
    FOsName& operator=(const FOsName&) = delete;

    const char* CStr() const { return bConverted ? Converted.c_str() : Narrow; }
    std::string_view View() const
    {
        return bConverted ? std::string_view(Converted) : std::string_view(Narrow, Length);
    }
    // The name itself, or "." (the folder itself) for an empty one, as a joined path would skip it.
    const char* NameOrSelf() const { return View().empty() ? "." : CStr(); }

private:
    static constexpr SIZE_T InlineUnits = 256;
    char Narrow[InlineUnits];
    SIZE_T Length = 0;
    std::string Converted;
    bool bConverted = false;
};

std::string ToOsPath(const TCHAR* Path)
{
    return std::string(FOsName(Path).View());
}

// The OS path of the file Name below the folder Folder.
std::string JoinOsPath(const std::string& Folder, std::string_view Name)
{
    std::string Joined;
    Joined.reserve(Folder.size() + 1 + Name.size());
    Joined.append(Folder);
    if (!Joined.empty() && Joined.back() != '/')
    {
        Joined.push_back('/');
    }
    Joined.append(Name);
    return Joined;
}

// Where a reader's or writer's file is, for its archive name: the path of the folder it was opened in
// (shared by the files of one folder; none for a path from the working folder) and its name there, kept
// inside the archive when short, so that opening a file of an open folder allocates nothing for its name.
class FFilePath
{
public:
    FFilePath(std::shared_ptr<const std::string> InFolder, std::string_view Name)
        : Folder(std::move(InFolder))
    {
        if (Name.size() < sizeof(InlineName))
        {
            std::memcpy(InlineName, Name.data(), Name.size());
            InlineLength = static_cast<uint8>(Name.size());
        }
        else
        {
            LongName.assign(Name);
            bLong = true;
        }
    }

    std::string Joined() const
    {
        const std::string_view Name =
            bLong ? std::string_view(LongName) : std::string_view(InlineName, InlineLength);
        return Folder ? JoinOsPath(*Folder, Name) : std::string(Name);
    }

private:
    std::shared_ptr<const std::string> Folder;
    char InlineName[48];
    uint8 InlineLength = 0;
    bool bLong = false;
    std::string LongName;
};

bool StatPath(const std::string& Path, struct stat& Info)
{
    return ::stat(Path.c_str(), &Info) == 0;
}

FDateTime ModificationTimeOf(const struct stat& Info)
{
    return FDateTime(FDateTime::UnixEpochTicks +
                     static_cast<int64>(Info.st_mtim.tv_sec) * FDateTime::TicksPerSecond +
                     static_cast<int64>(Info.st_mtim.tv_nsec) / 100);
}

bool LstatPath(const std::string& Path, struct stat& Info)
{
    return ::lstat(Path.c_str(), &Info) == 0;
}

// One read of up to Count bytes at Offset, retried only when interrupted; answers the bytes read or -1.
int64 ReadOnceAt(int Fd, uint8* Data, int64 Count, int64 Offset)
{
    for (;;)
    {
        const ssize_t Got = ::pread(Fd, Data, static_cast<SIZE_T>(Count), Offset);
        if (Got >= 0 || errno != EINTR)
        {
            return Got;
        }
    }
}

// Reads up to Count bytes at Offset, retrying interrupted and short reads; answers the bytes read or -1.
int64 ReadAt(int Fd, uint8* Data, int64 Count, int64 Offset)
{
    int64 Done = 0;
    while (Done < Count)
    {
        const ssize_t Got = ::pread(Fd, Data + Done, static_cast<SIZE_T>(Count - Done), Offset + Done);
        if (Got < 0 && errno == EINTR)
        {
            continue;
        }
        if (Got < 0)
        {
            return -1;
        }
        if (Got == 0)
        {
            break;
        }
        Done += Got;
    }
    return Done;
}

// Writes all of Data at the file offset, retrying interrupted and short writes; answers the bytes written.
int64 WriteAll(int Fd, const uint8* Data, int64 Count)
{
    int64 Done = 0;
    while (Done < Count)
    {
        const ssize_t Put = ::write(Fd, Data + Done, static_cast<SIZE_T>(Count - Done));
        if (Put < 0 && errno == EINTR)
        {
            continue;
        }
        if (Put <= 0)
        {
            break;
        }
        Done += Put;
    }
    return Done;
}

// A loading archive over an open file. Open reads the start of the file into a small window inside the
// reader: a file that ends within it (most files read here are small records) needs no further call, its
// size being what the read found. A longer file, or one the read fails on, is looked at with fstat, which
// gives its size and refuses anything but a regular file; it is read through a window of up to 64 KiB.
// The size is taken at open: a file that grows later is seen in full by a new reader.
class FPosixFileReader final : public FArchive
{
public:
    FPosixFileReader(int InFd, FFilePath InPath) : Fd(InFd), Path(std::move(InPath))
    {
        SetIsLoading(true);
        SetIsPersistent(true);
    }

    // Answers false, for the caller to destroy the reader, when the file is not a regular file.
    bool Open()
    {
        // One read: a regular file that gives fewer bytes than asked has ended there, so a small file
        // costs no second read to find its end.
        const int64 Got = ReadOnceAt(Fd, SmallWindow, SmallWindowBytes, 0);
        if (Got >= 0 && Got < SmallWindowBytes)
        {
            // A folder fails the read and a FIFO cannot be read at an offset, so besides regular files
            // only a device could end up here, read as what it gave.
            Size = Got;
            BufferCount = Got;
            return true;
        }
        struct stat Info;
        if (::fstat(Fd, &Info) != 0 || !S_ISREG(Info.st_mode))
        {
            return false;
        }
        TakeIdentity(Info);
        Size = static_cast<int64>(Info.st_size);
        BufferCount = std::clamp<int64>(Got, 0, Size);
        BufferCapacity = std::min(Size, ReaderBufferSize);
        if (BufferCapacity > SmallWindowBytes)
        {
            LargeBuffer = std::make_unique_for_overwrite<uint8[]>(static_cast<SIZE_T>(BufferCapacity));
        }
        return true;
    }

    ~FPosixFileReader() override { CloseFile(); }

    void Serialize(void* Data, int64 Num) override
    {
        if (Num <= 0)
        {
            return;
        }
        uint8* Out = static_cast<uint8*>(Data);
        const int64 Available = std::clamp<int64>(Size - Position, 0, Num);
        const bool bRead = ReadAvailable(Out, Available);
        if (!bRead || Available < Num)
        {
            // A read that cannot be whole yields zeros, never part of a value, and the archive remembers
            // the failure.
            std::memset(Out, 0, static_cast<SIZE_T>(Num));
            SetError();
        }
    }

    int64 Tell() override { return Position; }
    int64 TotalSize() override { return Size; }
    void Seek(int64 InPos) override
    {
        if (InPos < 0)
        {
            SetError();
            return;
        }
        Position = InPos;
    }
    bool AtEnd() override { return Position >= Size; }
    bool Close() override
    {
        CloseFile();
        return !IsError();
    }
    FString GetArchiveName() const override { return FString::FromUtf8(Path.Joined()); }
    // The device and inode of the open file: a file removed and made again under its name differs.
    FFileIdentity GetFileIdentity() override
    {
        struct stat Info;
        if (!Identity.IsKnown() && Fd >= 0 && ::fstat(Fd, &Info) == 0)
        {
            TakeIdentity(Info);
        }
        return Identity;
    }

private:
    void TakeIdentity(const struct stat& Info)
    {
        Identity.Volume = static_cast<uint64>(Info.st_dev);
        Identity.Node = static_cast<uint64>(Info.st_ino);
    }

    bool ReadAvailable(uint8* Out, int64 Count)
    {
        while (Count > 0)
        {
            if (Position >= BufferStart && Position < BufferStart + BufferCount)
            {
                const int64 Offset = Position - BufferStart;
                const int64 Chunk = std::min(Count, BufferCount - Offset);
                std::memcpy(Out, Buffer + Offset, static_cast<SIZE_T>(Chunk));
                Out += Chunk;
                Count -= Chunk;
                Position += Chunk;
                continue;
            }
            if (Count >= ReaderBufferSize)
            {
                // Large reads skip the window.
                if (Fd < 0 || ReadAt(Fd, Out, Count, Position) != Count)
                {
                    return false;
                }
                Position += Count;
                return true;
            }
            if (!FillBuffer())
            {
                return false;
            }
        }
        return true;
    }

    bool FillBuffer()
    {
        Buffer = LargeBuffer ? LargeBuffer.get() : SmallWindow;
        const int64 Wanted = std::min(BufferCapacity, Size - Position);
        const int64 Got = Fd < 0 ? -1 : ReadAt(Fd, Buffer, Wanted, Position);
        if (Got <= 0)
        {
            BufferCount = 0;
            return false;
        }
        BufferStart = Position;
        BufferCount = Got;
        return true;
    }

    void CloseFile()
    {
        if (Fd >= 0)
        {
            ::close(Fd);
            Fd = -1;
        }
    }

    static constexpr int64 SmallWindowBytes = 512;

    int Fd;
    FFilePath Path;
    // Taken from the fstat of the open when there was one, else at the first question.
    FFileIdentity Identity;
    int64 Size = 0;
    int64 Position = 0;
    uint8 SmallWindow[SmallWindowBytes];
    // Where later windows are read: the small window, or for a file longer than it a buffer of its own.
    std::unique_ptr<uint8[]> LargeBuffer;
    int64 BufferCapacity = SmallWindowBytes;
    // The current window: its bytes, the file offset of its first byte and the number of valid bytes.
    uint8* Buffer = SmallWindow;
    int64 BufferStart = 0;
    int64 BufferCount = 0;
};

// The writers' buffers: one is kept per thread for its next writer, since a recorder creates and closes a
// small file at every tick, and a 64 KiB page-aligned allocation with its release costs more user time
// than writing the file's bytes.
class FWriterBuffers
{
public:
    static uint8* Take()
    {
        uint8* const Buffer = std::exchange(Kept().Buffer, nullptr);
        return Buffer ? Buffer
                      : static_cast<uint8*>(FMemory::Malloc(WriterBufferSize, WriterBufferAlignment));
    }

    static void Give(uint8* Buffer) { FMemory::Free(std::exchange(Kept().Buffer, Buffer)); }

private:
    struct FKept
    {
        uint8* Buffer = nullptr;
        ~FKept() { FMemory::Free(Buffer); }
    };

    static FKept& Kept()
    {
        thread_local FKept ThreadKept;
        return ThreadKept;
    }
};

// A saving archive over an open file, writing through a 64 KiB page-aligned buffer. After a failed
// write the archive keeps its error flag and drops further data, so the file never holds a gap.
class FPosixFileWriter final : public FArchive
{
public:
    FPosixFileWriter(int InFd, int64 StartPosition, FFilePath InPath)
        : Fd(InFd), FilePosition(StartPosition), Path(std::move(InPath)), Buffer(FWriterBuffers::Take()),
          Cursor(Buffer), Last(Fd >= 0 ? Buffer + WriterBufferSize - 1 : Buffer)
    {
        SetIsSaving(true);
        SetIsPersistent(true);
    }
    ~FPosixFileWriter() override
    {
        Close();
        FWriterBuffers::Give(Buffer);
    }

    void Serialize(void* Data, int64 Num) override
    {
        // Most writes are small frames that leave room in the buffer: one comparison, then one copy with no
        // call before it. Unsigned, the comparison also turns away an empty or negative count and a closed
        // file, whose buffer has no room.
        if (static_cast<uint64>(Num) - 1 < static_cast<uint64>(Last - Cursor) && !IsError())
        {
            uint8* const Destination = Cursor;
            Cursor += Num;
            std::memcpy(Destination, Data, static_cast<SIZE_T>(Num));
            return;
        }
        SerializeThroughBuffer(Data, Num);
    }

    int64 Tell() override { return FilePosition + Buffered(); }
    int64 TotalSize() override
    {
        struct stat Info;
        const int64 OnDisk = (Fd >= 0 && ::fstat(Fd, &Info) == 0) ? static_cast<int64>(Info.st_size) : 0;
        return std::max(OnDisk, Tell());
    }
    void Seek(int64 InPos) override
    {
        FlushBuffer();
        if (Fd < 0 || InPos < 0 || ::lseek(Fd, InPos, SEEK_SET) < 0)
        {
            SetError();
            return;
        }
        FilePosition = InPos;
    }
    bool AtEnd() override { return Tell() >= TotalSize(); }
    void Flush() override { FlushBuffer(); }
    bool FlushToDisk() override
    {
        FlushBuffer();
        if (Fd < 0 || ::fdatasync(Fd) != 0)
        {
            SetError();
        }
        return !IsError();
    }
    bool Close() override
    {
        if (Fd >= 0)
        {
            FlushBuffer();
            if (::close(Fd) != 0)
            {
                SetError();
            }
            Fd = -1;
            Last = Buffer;
        }
        return !IsError();
    }
    FString GetArchiveName() const override { return FString::FromUtf8(Path.Joined()); }

private:
    // Fills the buffer, flushing it whenever it is full; a write of a whole buffer or more into an empty
    // one goes straight to the file. Out of line, so that the small-write path saves no registers.
    [[gnu::noinline]] void SerializeThroughBuffer(void* Data, int64 Num)
    {
        if (Num <= 0)
        {
            return;
        }
        if (Fd < 0 || IsError())
        {
            SetError();
            return;
        }
        const uint8* In = static_cast<const uint8*>(Data);
        while (Num > 0 && !IsError())
        {
            if (Cursor == Buffer && Num >= WriterBufferSize)
            {
                WriteThrough(In, Num);
                return;
            }
            const int64 Chunk = std::min<int64>(Num, Last + 1 - Cursor);
            std::memcpy(Cursor, In, static_cast<SIZE_T>(Chunk));
            Cursor += Chunk;
            In += Chunk;
            Num -= Chunk;
            if (Cursor > Last)
            {
                FlushBuffer();
            }
        }
    }

    int64 Buffered() const { return Cursor - Buffer; }

    void WriteThrough(const uint8* Data, int64 Count)
    {
        const int64 Written = WriteAll(Fd, Data, Count);
        FilePosition += Written;
        if (Written != Count)
        {
            SetError();
        }
    }

    void FlushBuffer()
    {
        const int64 Count = Buffered();
        if (Count == 0)
        {
            return;
        }
        // The buffer is dropped even when the write fails: retrying would put later bytes out of place.
        Cursor = Buffer;
        if (Fd < 0 || IsError())
        {
            SetError();
            return;
        }
        WriteThrough(Buffer, Count);
    }

    int Fd;
    // Offset in the file at which the buffered bytes go.
    int64 FilePosition;
    FFilePath Path;
    uint8* Buffer;
    // The next free byte of the buffer, and its last byte while the file is open (its first once closed).
    uint8* Cursor;
    uint8* Last;
};

// Opens Name as a folder below Parent without following a symbolic link, or answers -1.
int OpenDirectoryNoFollow(int ParentFd, const char* Name)
{
    return ::openat(ParentFd, Name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
}

bool IsDirectoryEntry(int DirFd, const dirent& Entry)
{
    if (Entry.d_type != DT_UNKNOWN)
    {
        return Entry.d_type == DT_DIR;
    }
    struct stat Info;
    return ::fstatat(DirFd, Entry.d_name, &Info, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(Info.st_mode);
}

bool IsDotOrDotDot(const char* Name)
{
    return std::strcmp(Name, ".") == 0 || std::strcmp(Name, "..") == 0;
}

// Removes the folder Name below Parent with everything in it. Entries are examined without following
// links and sub-folders are opened with O_NOFOLLOW, so a link is unlinked and never descended into.
bool RemoveTreeAt(int ParentFd, const char* Name)
{
    const int DirFd = OpenDirectoryNoFollow(ParentFd, Name);
    if (DirFd < 0)
    {
        // Not a folder (or a link to one): remove the entry itself.
        return ::unlinkat(ParentFd, Name, 0) == 0 || errno == ENOENT;
    }
    DIR* const Dir = ::fdopendir(DirFd);
    if (!Dir)
    {
        ::close(DirFd);
        return false;
    }
    bool bAllRemoved = true;
    while (const dirent* Entry = ::readdir(Dir))
    {
        if (IsDotOrDotDot(Entry->d_name))
        {
            continue;
        }
        const bool bRemoved = IsDirectoryEntry(DirFd, *Entry) ? RemoveTreeAt(DirFd, Entry->d_name)
                                                              : (::unlinkat(DirFd, Entry->d_name, 0) == 0);
        bAllRemoved = bAllRemoved && bRemoved;
    }
    ::closedir(Dir);
    return bAllRemoved && (::unlinkat(ParentFd, Name, AT_REMOVEDIR) == 0 || errno == ENOENT);
}

std::string ParentOf(const std::string& Path)
{
    const SIZE_T Slash = Path.find_last_of('/');
    if (Slash == std::string::npos)
    {
        return std::string();
    }
    return Slash == 0 ? std::string("/") : Path.substr(0, Slash);
}

// Each helper below takes the folder its relative paths start from: AT_FDCWD for the manager's paths, a
// held folder's descriptor for the names below it.
bool IsDirectoryAt(int DirFd, const std::string& Path)
{
    struct stat Info;
    return ::fstatat(DirFd, Path.c_str(), &Info, 0) == 0 && S_ISDIR(Info.st_mode);
}

bool IsDirectoryPath(const std::string& Path)
{
    return IsDirectoryAt(AT_FDCWD, Path);
}

bool MakeDirectoryTreeAt(int DirFd, const std::string& Path)
{
    if (Path.empty() || IsDirectoryAt(DirFd, Path))
    {
        return !Path.empty();
    }
    const std::string Parent = ParentOf(Path);
    if (!Parent.empty() && Parent != Path && !IsDirectoryAt(DirFd, Parent))
    {
        MakeDirectoryTreeAt(DirFd, Parent);
    }
    return ::mkdirat(DirFd, Path.c_str(), 0777) == 0 || IsDirectoryAt(DirFd, Path);
}

bool MakeDirectoryTree(const std::string& Path)
{
    return MakeDirectoryTreeAt(AT_FDCWD, Path);
}

int OpenCreatingParents(int DirFd, const char* Path, int Flags)
{
    int Fd = ::openat(DirFd, Path, Flags, 0666);
    if (Fd < 0 && errno == ENOENT)
    {
        // Missing parent folders are created, as for the checkpoint and event folders of a replay.
        MakeDirectoryTreeAt(DirFd, ParentOf(Path));
        Fd = ::openat(DirFd, Path, Flags, 0666);
    }
    return Fd;
}

// How often a writer's open removes an entry in its way and creates the file anew before it gives up on a
// name that something keeps putting back.
constexpr int MaxCreateAttempts = 8;

// Never follows a final link; non-blocking, so that a FIFO put in a file's place cannot hold the open (the
// flag does nothing to a regular file).
constexpr int WriteOpenFlags = O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC;

// What a writer does with the entry it finds at its path.
enum class EEntryUse
{
    // A regular file of this one name: written in place.
    Reuse,
    // A link, FIFO, socket or device, or a file with other names as well: removed, and a new file made.
    Replace,
    // A folder, or a file with other names when appending to it: no writer.
    Refuse,
};

EEntryUse UseOfEntry(const struct stat& Info, uint32 WriteFlags)
{
    if (S_ISDIR(Info.st_mode))
    {
        return EEntryUse::Refuse;
    }
    if (!S_ISREG(Info.st_mode))
    {
        return EEntryUse::Replace;
    }
    if (Info.st_nlink > 1)
    {
        // Writing in place would change the file under its other names too.
        return (WriteFlags & FILEWRITE_Append) ? EEntryUse::Refuse : EEntryUse::Replace;
    }
    return EEntryUse::Reuse;
}

// Opens the regular file Info describes for writing, adding the owner's write permission first when it
// lacks it and the flags allow that; -1 when it cannot be opened.
int OpenExistingFile(int DirFd, const char* Path, const struct stat& Info, uint32 WriteFlags)
{
    int Fd = ::openat(DirFd, Path, WriteOpenFlags);
    if (Fd < 0 && errno == EACCES && (WriteFlags & FILEWRITE_EvenIfReadOnly) &&
        ::fchmodat(DirFd, Path, (Info.st_mode & 07777) | S_IWUSR, AT_SYMLINK_NOFOLLOW) == 0)
    {
        Fd = ::openat(DirFd, Path, WriteOpenFlags);
    }
    return Fd;
}

// The outcome of one look at an entry that stood in the way of an exclusive create.
struct FExistingOutcome
{
    int Fd = -1;
    // The entry went away or was removed: the create is to be tried again.
    bool bTryAgain = false;
};

// Opens the existing entry at Path when it may be written in place, or removes it when it is to be
// replaced. The entry is looked at without following a link, and what was opened is looked at again,
// since the entry may change between the look and the open.
FExistingOutcome OpenOrRemoveExisting(int DirFd, const char* Path, uint32 WriteFlags)
{
    struct stat Info;
    if (::fstatat(DirFd, Path, &Info, AT_SYMLINK_NOFOLLOW) != 0)
    {
        return {-1, errno == ENOENT};
    }
    switch (UseOfEntry(Info, WriteFlags))
    {
    case EEntryUse::Refuse:
        return {};
    case EEntryUse::Replace:
        // unlink removes a link itself, never what it points to.
        return {-1, ::unlinkat(DirFd, Path, 0) == 0 || errno == ENOENT};
    case EEntryUse::Reuse:
        break;
    }
    const int Fd = OpenExistingFile(DirFd, Path, Info, WriteFlags);
    if (Fd < 0)
    {
        // A link (ELOOP) or a FIFO without a reader (ENXIO) took the file's place since the look.
        return {-1, errno == ENOENT || errno == ELOOP || errno == ENXIO};
    }
    struct stat Opened;
    const bool bLooked = ::fstat(Fd, &Opened) == 0;
    const EEntryUse Use = bLooked ? UseOfEntry(Opened, WriteFlags) : EEntryUse::Refuse;
    if (Use != EEntryUse::Reuse || (!(WriteFlags & FILEWRITE_Append) && ::ftruncate(Fd, 0) != 0))
    {
        ::close(Fd);
        return {-1, Use == EEntryUse::Replace};
    }
    return {Fd};
}

// Opens Path (below DirFd) for writing as a regular file of its own, never through a link; -1 when that
// cannot be.
int OpenForWriting(int DirFd, const char* Path, uint32 WriteFlags)
{
    for (int Attempt = 0; Attempt < MaxCreateAttempts; ++Attempt)
    {
        // Most files written here are new (temporary files, checkpoints, a fresh replay folder). One that
        // this open creates exclusively is certainly a regular file, so it needs no further look.
        const int Fd = OpenCreatingParents(DirFd, Path, WriteOpenFlags | O_CREAT | O_EXCL);
        if (Fd >= 0 || errno != EEXIST || (WriteFlags & FILEWRITE_NoReplaceExisting))
        {
            return Fd;
        }
        const FExistingOutcome Existing = OpenOrRemoveExisting(DirFd, Path, WriteFlags);
        if (Existing.Fd >= 0 || !Existing.bTryAgain)
        {
            return Existing.Fd;
        }
    }
    return -1;
}

// The listing outcome of a folder that could not be opened for reading, from the open's errno.
FFolderListingResult FailedListing(int Error)
{
    FFolderListingResult Result;
    Result.Outcome = Error == ENOENT ? EFolderListing::Missing : EFolderListing::Unreadable;
    Result.Reason = FString::FromUtf8(std::strerror(Error));
    return Result;
}

// Appends the names in the open folder Dir (which it closes) that match the pattern, files and/or folders.
// A read of the entries that fails part-way appends nothing and makes the folder unreadable.
FFolderListingResult ListMatching(DIR* Dir, const std::string& NamePattern, bool bFiles, bool bDirectories,
                                  TArray<FString>& FoundFiles)
{
    const int32 FoundBefore = FoundFiles.Num();
    errno = 0;
    while (const dirent* Entry = ::readdir(Dir))
    {
        if (IsDotOrDotDot(Entry->d_name) || !MatchesWildcard(NamePattern, Entry->d_name))
        {
            continue;
        }
        // A symbolic link counts as a file here, whatever it points to.
        const bool bIsDirectory = IsDirectoryEntry(::dirfd(Dir), *Entry);
        if (bIsDirectory ? bDirectories : bFiles)
        {
            FoundFiles.Add(FString::FromUtf8(Entry->d_name));
        }
        errno = 0;
    }
    const int ReadError = errno;
    ::closedir(Dir);
    if (ReadError != 0)
    {
        FoundFiles.SetNum(FoundBefore);
        return FailedListing(ReadError);
    }
    return FFolderListingResult();
}

FFileStatData StatDataOf(bool bFound, const struct stat& Info)
{
    FFileStatData Data;
    if (bFound)
    {
        Data.ModificationTime = ModificationTimeOf(Info);
        Data.FileSize = S_ISREG(Info.st_mode) ? static_cast<int64>(Info.st_size) : -1;
    }
    return Data;
}

// Opens the file Name (OS form) below the folder FolderFd (AT_FDCWD: the working folder) for reading, or
// null. Non-blocking, so that a FIFO in a file's place cannot stall the open until a writer comes.
FArchive* OpenReaderAt(int FolderFd, const char* Name, FFilePath Path)
{
    const int Fd = ::openat(FolderFd, Name, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
    if (Fd < 0)
    {
        return nullptr;
    }
    auto Reader = std::make_unique<FPosixFileReader>(Fd, std::move(Path));
    return Reader->Open() ? Reader.release() : nullptr;
}

// A writer for Path below the folder DirFd (AT_FDCWD: the working folder), as CreateFileWriter describes,
// or null.
FArchive* OpenWriterAt(int DirFd, const char* Path, uint32 WriteFlags, FFilePath Name)
{
    const int Fd = OpenForWriting(DirFd, Path, WriteFlags);
    if (Fd < 0)
    {
        return nullptr;
    }
    int64 Start = 0;
    if (WriteFlags & FILEWRITE_Append)
    {
        Start = ::lseek(Fd, 0, SEEK_END);
        if (Start < 0)
        {
            ::close(Fd);
            return nullptr;
        }
    }
    return new FPosixFileWriter(Fd, Start, std::move(Name));
}

bool ExchangeNames(int DirFd, const char* First, const char* Second)
{
    return ::renameat2(DirFd, First, DirFd, Second, RENAME_EXCHANGE) == 0;
}

// Name as a path below DirFd: a folder's empty name is the folder itself, as a joined path would be.
const char* NameAt(int DirFd, const FOsName& Name)
{
    return DirFd == AT_FDCWD ? Name.CStr() : Name.NameOrSelf();
}

// Whether the last components of two paths are alike, ignoring ASCII case (for file systems that do),
// compared from their ends: names that differ near their ends, as a file and its temporary file do, are
// told apart at once.
bool LastComponentsAlike(std::string_view Left, std::string_view Right)
{
    SIZE_T LeftEnd = Left.size();
    SIZE_T RightEnd = Right.size();
    const auto AtStart = [](std::string_view Path, SIZE_T End) { return End == 0 || Path[End - 1] == '/'; };
    while (!AtStart(Left, LeftEnd) && !AtStart(Right, RightEnd))
    {
        if (std::tolower(static_cast<unsigned char>(Left[LeftEnd - 1])) !=
            std::tolower(static_cast<unsigned char>(Right[RightEnd - 1])))
        {
            return false;
        }
        --LeftEnd;
        --RightEnd;
    }
    return AtStart(Left, LeftEnd) && AtStart(Right, RightEnd);
}

// Whether Target and Source (below DirFd) are one file under names that may be one directory entry, where
// removing the "old" file after the exchange would remove the only one. Names whose last components differ
// cannot be one entry and are told apart without a look at the disk, which keeps a tick's replacement at
// the exchange and the unlink; were they two hard links of one file, the exchange leaves both and the
// unlink takes only the source's name.
bool IsItsOwnReplacement(int DirFd, const FOsName& Target, const FOsName& Source)
{
    if (!LastComponentsAlike(Target.View(), Source.View()))
    {
        return false;
    }
    struct stat TargetInfo;
    struct stat SourceInfo;
    return ::fstatat(DirFd, NameAt(DirFd, Target), &TargetInfo, AT_SYMLINK_NOFOLLOW) == 0 &&
           ::fstatat(DirFd, NameAt(DirFd, Source), &SourceInfo, AT_SYMLINK_NOFOLLOW) == 0 &&
           TargetInfo.st_dev == SourceInfo.st_dev && TargetInfo.st_ino == SourceInfo.st_ino;
}

// Swapping the two names instead of renaming over the target spares ext4 the data flush it forces
// on a rename that replaces a file. Afterwards the source name holds the old file, which goes. The
// exchange is tried without looking at the paths first (it fails by itself when either is missing),
// since every look costs a path walk at each tick of a recording.
bool ExchangeAndRemoveOld(int DirFd, const char* Target, const char* Source)
{
    if (!ExchangeNames(DirFd, Source, Target))
    {
        return false;
    }
    if (::unlinkat(DirFd, Source, 0) == 0 || errno != EISDIR)
    {
        return true;
    }
    // The old target is a folder, which a rename never replaces by a file: swap back, leave it as it was.
    ExchangeNames(DirFd, Source, Target);
    return false;
}

// ReplaceFile for Target and Source below the folder DirFd (AT_FDCWD: the working folder).
bool ReplaceFileAt(int DirFd, const TCHAR* TargetName, const TCHAR* SourceName)
{
    const FOsName Target(TargetName);
    const FOsName Source(SourceName);
    if (IsItsOwnReplacement(DirFd, Target, Source))
    {
        // As rename(2) does: the file already is in its place, and removing the "old" one would lose it.
        return true;
    }
    if (ExchangeAndRemoveOld(DirFd, NameAt(DirFd, Target), NameAt(DirFd, Source)))
    {
        return true;
    }
    // No target to swap with (or a file system without the exchange): a rename puts the source there.
    return ::renameat(DirFd, NameAt(DirFd, Source), DirFd, NameAt(DirFd, Target)) == 0;
}

bool DeleteAt(int DirFd, const char* Path)
{
    return ::unlinkat(DirFd, Path, 0) == 0 || errno == ENOENT;
}

// A folder held open by a descriptor (which needs no right to list it, as a path lookup needs none), its
// files reached relative to it, so the kernel looks up only the names below it.
class FPosixFileFolder final : public IFileFolder
{
public:
    FPosixFileFolder(int InFd, std::string InOsPath)
        : Fd(InFd), OsPath(std::make_shared<const std::string>(std::move(InOsPath)))
    {
    }
    ~FPosixFileFolder() override { ::close(Fd); }
    FPosixFileFolder(const FPosixFileFolder&) = delete;
    FPosixFileFolder& operator=(const FPosixFileFolder&) = delete;

    // The folder at Path below FolderFd, or null when there is none.
    static IFileFolder* Open(int FolderFd, const char* Path, std::string OsPath)
    {
        const int Fd = ::openat(FolderFd, Path, O_PATH | O_DIRECTORY | O_CLOEXEC);
        return Fd < 0 ? nullptr : new FPosixFileFolder(Fd, std::move(OsPath));
    }

    FArchive* CreateFileReader(const TCHAR* Name) override
    {
        const FOsName OsName(Name);
        return OpenReaderAt(Fd, OsName.NameOrSelf(), FFilePath(OsPath, OsName.View()));
    }

    FArchive* CreateFileWriter(const TCHAR* Name, uint32 WriteFlags) override
    {
        const FOsName OsName(Name);
        return OpenWriterAt(Fd, OsName.NameOrSelf(), WriteFlags, FFilePath(OsPath, OsName.View()));
    }

    bool ReplaceFile(const TCHAR* Target, const TCHAR* Source) override
    {
        return ReplaceFileAt(Fd, Target, Source);
    }

    bool Delete(const TCHAR* Name) override { return DeleteAt(Fd, FOsName(Name).NameOrSelf()); }

    FFileStatData GetStatData(const TCHAR* Name) override
    {
        struct stat Info;
        return StatDataOf(Stat(Name, Info), Info);
    }

    bool FileExists(const TCHAR* Name) override
    {
        struct stat Info;
        return Stat(Name, Info) && S_ISREG(Info.st_mode);
    }

    void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                   bool bDirectories) override
    {
        TryFindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
    }

    FFolderListingResult TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                      bool bDirectories) override
    {
        const FWildcardParts Parts = SplitWildcard(FOsName(Wildcard).View());
        // The held descriptor only names the folder; reading its entries takes a descriptor of its own.
        const int ListFd = ::openat(Fd, Parts.Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (ListFd < 0)
        {
            return FailedListing(errno);
        }
        DIR* const Dir = ::fdopendir(ListFd);
        if (!Dir)
        {
            const int Error = errno;
            ::close(ListFd);
            return FailedListing(Error);
        }
        return ListMatching(Dir, Parts.NamePattern, bFiles, bDirectories, FoundFiles);
    }

    IFileFolder* OpenFolder(const TCHAR* Name) override
    {
        const FOsName OsName(Name);
        return Open(Fd, OsName.NameOrSelf(), JoinOsPath(*OsPath, OsName.View()));
    }

private:
    bool Stat(const TCHAR* Name, struct stat& Info) const
    {
        return ::fstatat(Fd, FOsName(Name).NameOrSelf(), &Info, 0) == 0;
    }

    const int Fd;
    const std::shared_ptr<const std::string> OsPath;
};

class FFileManagerPosix final : public IFileManager
{
public:
    FArchive* CreateFileReader(const TCHAR* Filename, uint32 ReadFlags) override
    {
        static_cast<void>(ReadFlags);
        const FOsName Path(Filename);
        return OpenReaderAt(AT_FDCWD, Path.CStr(), FFilePath(nullptr, Path.View()));
    }

    IFileFolder* OpenFolder(const TCHAR* Directory) override
    {
        std::string Path = ToOsPath(Directory);
        return FPosixFileFolder::Open(AT_FDCWD, Path.c_str(), Path);
    }

    FArchive* CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags) override
    {
        const FOsName Path(Filename);
        return OpenWriterAt(AT_FDCWD, Path.CStr(), WriteFlags, FFilePath(nullptr, Path.View()));
    }

    bool FileExists(const TCHAR* Filename) override
    {
        struct stat Info;
        return StatPath(ToOsPath(Filename), Info) && S_ISREG(Info.st_mode);
    }

    bool DirectoryExists(const TCHAR* Directory) override { return IsDirectoryPath(ToOsPath(Directory)); }

    bool MakeDirectory(const TCHAR* Path, bool bTree) override
    {
        const std::string OsPath = ToOsPath(Path);
        if (bTree)
        {
            return MakeDirectoryTree(OsPath);
        }
        return ::mkdir(OsPath.c_str(), 0777) == 0 || IsDirectoryPath(OsPath);
    }

    bool DeleteDirectory(const TCHAR* Path, bool bRequireExists, bool bTree) override
    {
        std::string OsPath = ToOsPath(Path);
        while (OsPath.size() > 1 && OsPath.back() == '/')
        {
            // A trailing "/" would make the kernel resolve a link; the entry itself is meant.
            OsPath.pop_back();
        }
        struct stat Info;
        if (!LstatPath(OsPath, Info))
        {
            return errno == ENOENT && !bRequireExists;
        }
        if (S_ISLNK(Info.st_mode))
        {
            return ::unlink(OsPath.c_str()) == 0;
        }
        if (!S_ISDIR(Info.st_mode))
        {
            return false;
        }
        if (bTree)
        {
            return RemoveTreeAt(AT_FDCWD, OsPath.c_str());
        }
        return ::rmdir(OsPath.c_str()) == 0;
    }

    bool Delete(const TCHAR* Filename) override { return DeleteAt(AT_FDCWD, FOsName(Filename).CStr()); }

    void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                   bool bDirectories) override
    {
        TryFindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
    }

    FFolderListingResult TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                      bool bDirectories) override
    {
        const FWildcardParts Parts = SplitWildcard(FOsName(Wildcard).View());
        DIR* const Dir = ::opendir(Parts.Folder.c_str());
        if (!Dir)
        {
            return FailedListing(errno);
        }
        return ListMatching(Dir, Parts.NamePattern, bFiles, bDirectories, FoundFiles);
    }

    FDateTime GetTimeStamp(const TCHAR* Filename) override
    {
        struct stat Info;
        return StatDataOf(StatPath(ToOsPath(Filename), Info), Info).ModificationTime;
    }

    FFileStatData GetStatData(const TCHAR* Filename) override
    {
        struct stat Info;
        return StatDataOf(StatPath(ToOsPath(Filename), Info), Info);
    }

    int64 FileSize(const TCHAR* Filename) override
    {
        struct stat Info;
        if (!StatPath(ToOsPath(Filename), Info) || !S_ISREG(Info.st_mode))
        {
            return -1;
        }
        return static_cast<int64>(Info.st_size);
    }

    bool ReplaceFile(const TCHAR* Target, const TCHAR* Source) override
    {
        return ReplaceFileAt(AT_FDCWD, Target, Source);
    }

    bool FlushDirectoryToDisk(const TCHAR* Directory) override
    {
        const std::string Path = ToOsPath(Directory);
        const int Fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
        if (Fd < 0)
        {
            return false;
        }
        const bool bSynced = ::fsync(Fd) == 0;
        ::close(Fd);
        return bSynced;
    }

    IFileLock* TryLockFile(const TCHAR* Path) override { return IFileManager::TryLockFile(Path); }
    FFileLockStatus GetFileLockStatus(const TCHAR* Path) override
    {
        return IFileManager::GetFileLockStatus(Path);
    }
};

FFileManagerPosix& GetPosixFileManager()
{
    static FFileManagerPosix* const Manager = new FFileManagerPosix();
    return *Manager;
}

std::atomic<IFileManager*>& InstalledManager()
{
    static std::atomic<IFileManager*> Installed{nullptr};
    return Installed;
}

} // namespace

IFileManager::~IFileManager() = default;

IFileFolder::~IFileFolder() = default;

IFileFolder* IFileManager::OpenFolder(const TCHAR* Directory)
{
    return new FPathJoiningFileFolder(*this, FString(Directory));
}

FFileStatData IFileManager::GetStatData(const TCHAR* Filename)
{
    FFileStatData Data;
    Data.ModificationTime = GetTimeStamp(Filename);
    Data.FileSize = FileSize(Filename);
    return Data;
}

IFileManager& IFileManager::Get()
{
    IFileManager* const Installed = InstalledManager().load(std::memory_order_acquire);
    return Installed ? *Installed : GetPosixFileManager();
}

IFileManager* IFileManager::Install(IFileManager* Manager)
{
    IFileManager* const Previous = InstalledManager().exchange(Manager, std::memory_order_acq_rel);
    return Previous ? Previous : &GetPosixFileManager();
}

IFileManager& IFileManager::GetPlatformFileManager()
{
    return GetPosixFileManager();
}
