#include "bench/SystemCallFloor.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdlib>
#include <cstring>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ReplayBench::Floor
{
namespace
{

constexpr size_t PageSize = 4096;
// Longest "<name>/<name>.<extension>" a catalogue entry forms; longer names are skipped.
constexpr size_t MaxRelativePath = 1024;

// "<Prefix><Folder>/<Folder>" and room for an extension after it: made once per replay with copies, each
// extension then copied in place of the one before, as the module names a replay's files. snprintf, or the
// whole path put together anew for each file, would cost the floor user work that is no part of the calls.
class FReplayFilePath
{
public:
    // False when the name leaves no room for the longest extension.
    bool SetReplay(const char* Prefix, size_t PrefixLength, const char* Folder)
    {
        const size_t FolderLength = std::strlen(Folder);
        if (PrefixLength + 2 * FolderLength + 1 + MaxExtension >= sizeof(Path))
        {
            return false;
        }
        char* Cursor = Path;
        std::memcpy(Cursor, Prefix, PrefixLength);
        Cursor += PrefixLength;
        std::memcpy(Cursor, Folder, FolderLength);
        Cursor += FolderLength;
        *Cursor++ = '/';
        std::memcpy(Cursor, Folder, FolderLength);
        BaseEnd = Cursor + FolderLength;
        return true;
    }

    // The path with Extension (its length with the terminator: sizeof of a literal) after the base.
    template <size_t ExtensionBytes>
    const char* With(const char (&Extension)[ExtensionBytes])
    {
        static_assert(ExtensionBytes <= MaxExtension + 1);
        std::memcpy(BaseEnd, Extension, ExtensionBytes);
        return Path;
    }

private:
    static constexpr size_t MaxExtension = sizeof(".replayinfo") - 1;
    char Path[MaxRelativePath];
    char* BaseEnd = Path;
};

bool WriteNewFile(int FolderFd, const char* Name, const void* Data, size_t Count)
{
    FFileDescriptor File = CreateFileAt(FolderFd, Name);
    return File.IsValid() && WriteAll(File.Get(), Data, Count);
}

} // namespace

FFileDescriptor::~FFileDescriptor()
{
    if (Fd >= 0)
    {
        ::close(Fd);
    }
}

FFileDescriptor& FFileDescriptor::operator=(FFileDescriptor&& Other) noexcept
{
    // Without this test a move onto itself would close the descriptor the object still holds.
    if (this != &Other)
    {
        // The old descriptor passes to a temporary owner, which closes it at the end of this
        // block.
        FFileDescriptor Discarded(Fd);
        Fd = Other.Release();
    }
    return *this;
}

int FFileDescriptor::Release()
{
    const int Released = Fd;
    // Giving up the number here keeps the destructor from closing a descriptor that now belongs to
    // the caller.
    Fd = -1;
    return Released;
}

FFileDescriptor OpenFolder(const std::string& Path)
{
    // O_DIRECTORY makes the open fail on anything but a folder. A failure travels on as -1, which
    // IsValid reports.
    return FFileDescriptor(::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
}

FFileDescriptor CreateFileAt(int FolderFd, const char* Name)
{
    return FFileDescriptor(::openat(FolderFd, Name, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666));
}

bool WriteAll(int Fd, const void* Data, size_t Count)
{
    const unsigned char* Cursor = static_cast<const unsigned char*>(Data);
    while (Count > 0)
    {
        const ssize_t Put = ::write(Fd, Cursor, Count);
        if (Put < 0 && errno == EINTR)
        {
            continue;
        }
        // A write of zero bytes counts as failure, since retrying it could loop forever. After a
        // short write of 1000 out of 4096 bytes, the next round offers the remaining 3096.
        if (Put <= 0)
        {
            return false;
        }
        Cursor += Put;
        Count -= static_cast<size_t>(Put);
    }
    return true;
}

bool ReplaceByTruncating(int FolderFd, const char* Name, const void* Data, size_t Count)
{
    return WriteNewFile(FolderFd, Name, Data, Count);
}

bool ReplaceByRenamingOver(int FolderFd, const char* Name, const char* TemporaryName, const void* Data,
                           size_t Count)
{
    // The rename runs only after every byte was written and the file closed, so a failed write
    // leaves the old contents under Name.
    return WriteNewFile(FolderFd, TemporaryName, Data, Count) &&
           ::renameat(FolderFd, TemporaryName, FolderFd, Name) == 0;
}

bool ReplaceByExchanging(int FolderFd, const char* Name, const char* TemporaryName, const void* Data,
                         size_t Count)
{
    // The exchange needs both names to exist, so this cannot create Name for the first time.
    if (!WriteNewFile(FolderFd, TemporaryName, Data, Count) ||
        ::renameat2(FolderFd, TemporaryName, FolderFd, Name, RENAME_EXCHANGE) != 0)
    {
        return false;
    }
    // After the exchange the temporary name stands for the old contents, so this removes the old
    // file and not the new one.
    return ::unlinkat(FolderFd, TemporaryName, 0) == 0;
}

int64_t ReadSmallFile(int FolderFd, const char* Name, char* Buffer, size_t Capacity)
{
    const FFileDescriptor File(::openat(FolderFd, Name, O_RDONLY | O_CLOEXEC));
    return File.IsValid() ? ::read(File.Get(), Buffer, Capacity) : -1;
}

// The descriptor is borrowed and stays open afterwards. aligned_alloc wants a size that is a
// multiple of the alignment; 64 KiB is 16 pages.
FBufferedAppender::FBufferedAppender(int InFd)
    : Fd(InFd), Buffer(static_cast<unsigned char*>(std::aligned_alloc(PageSize, BufferSize)))
{
}

// Bytes still buffered are dropped, so the owner must call Flush first.
FBufferedAppender::~FBufferedAppender()
{
    std::free(Buffer);
}

bool FBufferedAppender::Flush()
{
    if (Used > 0)
    {
        // WriteAll stands first so that it runs even after an earlier failure, while the flag,
        // once set, stays set.
        bFailed = !WriteAll(Fd, Buffer, Used) || bFailed;
        Used = 0;
    }
    return !bFailed;
}

// Reached when the data exceeds the free space. With 60000 bytes buffered and 80000 to add, 5536
// fill the buffer and are flushed; the remaining 74464 exceed a whole buffer and go out directly,
// without a copy.
void FBufferedAppender::AppendSlow(const unsigned char* Data, size_t Count)
{
    while (Count > 0)
    {
        if (Used == 0 && Count >= BufferSize)
        {
            bFailed = !WriteAll(Fd, Data, Count) || bFailed;
            return;
        }
        const size_t Chunk = std::min(Count, BufferSize - Used);
        std::memcpy(Buffer + Used, Data, Chunk);
        Used += Chunk;
        Data += Chunk;
        Count -= Chunk;
        if (Used == BufferSize)
        {
            Flush();
        }
    }
}

int ListReplayFolders(const std::string& DemosPath, EPathForm Form, FListedReplay* Listed, int Capacity)
{
    DIR* const Root = ::opendir(DemosPath.c_str());
    if (!Root)
    {
        return 0;
    }
    const bool bWhole = Form == EPathForm::Whole;
    const int RootFd = bWhole ? AT_FDCWD : ::dirfd(Root);
    const std::string PrefixText = bWhole ? DemosPath + "/" : std::string();
    int Found = 0;
    char Buffer[4096];
    FReplayFilePath Path;
    while (const dirent* Entry = ::readdir(Root))
    {
        if (Entry->d_type != DT_DIR || Entry->d_name[0] == '.' || Found >= Capacity)
        {
            continue;
        }
        FListedReplay& Replay = Listed[Found];
        struct stat Info;
        if (!Path.SetReplay(PrefixText.data(), PrefixText.size(), Entry->d_name))
        {
            continue;
        }
        if (::fstatat(RootFd, Path.With(".demo"), &Info, 0) == 0)
        {
            Replay.StreamSize = Info.st_size;
            Replay.StreamModifiedSeconds = Info.st_mtim.tv_sec;
        }
        Replay.InfoBytes = ReadSmallFile(RootFd, Path.With(".replayinfo"), Buffer, sizeof(Buffer));
        if (Replay.InfoBytes <= 0)
        {
            continue;
        }
        Replay.bFinished = ::faccessat(RootFd, Path.With(".final"), F_OK, 0) == 0;
        ++Found;
    }
    ::closedir(Root);
    return Found;
}

int64_t ReadNumberedFiles(int FolderFd, const char* Prefix, int Count, char* Buffer, size_t Capacity)
{
    // The prefix is put in the name once and each number written after it with to_chars: snprintf of
    // "%s%d" costs about 1,400 instructions per file (callgrind), user work that is no part of the calls
    // and that a floor must not count as theirs.
    char Name[256];
    const size_t PrefixLength = std::min(std::strlen(Prefix), sizeof(Name) - 16);
    std::memcpy(Name, Prefix, PrefixLength);
    char* const Digits = Name + PrefixLength;
    int64_t Total = 0;
    for (int Index = 0; Index < Count; ++Index)
    {
        *std::to_chars(Digits, Name + sizeof(Name) - 1, Index).ptr = '\0';
        const int64_t Got = ReadSmallFile(FolderFd, Name, Buffer, Capacity);
        if (Got < 0)
        {
            return -1;
        }
        Total += Got;
    }
    return Total;
}

} // namespace ReplayBench::Floor
