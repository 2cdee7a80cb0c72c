#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

// The reference side of the streamer benchmarks: the same jobs as the module's, done with the fewest
// system calls they cannot avoid, written directly against POSIX. Folders are opened once, outside the
// measured work, and files are named relative to them, so no path is walked from the root.
namespace ReplayBench::Floor
{

// Sole owner of a file descriptor; closes it on destruction.
class FFileDescriptor
{
public:
    FFileDescriptor() = default;
    explicit FFileDescriptor(int InFd) : Fd(InFd) {}
    ~FFileDescriptor();
    FFileDescriptor(FFileDescriptor&& Other) noexcept : Fd(Other.Release()) {}
    FFileDescriptor& operator=(FFileDescriptor&& Other) noexcept;
    FFileDescriptor(const FFileDescriptor&) = delete;
    FFileDescriptor& operator=(const FFileDescriptor&) = delete;

    int Get() const { return Fd; }
    bool IsValid() const { return Fd >= 0; }
    int Release();

private:
    int Fd = -1;
};

FFileDescriptor OpenFolder(const std::string& Path);
// Creates (or truncates) a file for writing below a folder.
FFileDescriptor CreateFileAt(int FolderFd, const char* Name);

// Writes every byte, retrying short and interrupted writes.
bool WriteAll(int Fd, const void* Data, size_t Count);

// The three ways to put new contents in place of a small file Name in a folder.
// Truncate the file and write it again: two calls fewer, but a reader can see it empty or partial.
bool ReplaceByTruncating(int FolderFd, const char* Name, const void* Data, size_t Count);
// Write a new file and rename it over the old one: atomic; ext4 flushes the new data before the rename.
bool ReplaceByRenamingOver(int FolderFd, const char* Name, const char* TemporaryName, const void* Data,
                           size_t Count);
// Write a new file, exchange the two names (renameat2 RENAME_EXCHANGE), remove the old file: atomic, and
// no file is replaced by a rename, so ext4 forces nothing out.
bool ReplaceByExchanging(int FolderFd, const char* Name, const char* TemporaryName, const void* Data,
                         size_t Count);

// open, read, close: the whole of a file that fits Buffer, whose end is where a read gives fewer bytes than
// asked, so it needs neither fstat nor a second read. Answers the bytes read, -1 on failure.
int64_t ReadSmallFile(int FolderFd, const char* Name, char* Buffer, size_t Capacity);

// Appends through a 64 KiB page-aligned user buffer with write().
class FBufferedAppender
{
public:
    static constexpr size_t BufferSize = 64 * 1024;

    explicit FBufferedAppender(int InFd);
    ~FBufferedAppender();
    FBufferedAppender(const FBufferedAppender&) = delete;
    FBufferedAppender& operator=(const FBufferedAppender&) = delete;

    void Append(const void* Data, size_t Count)
    {
        if (Count <= BufferSize - Used)
        {
            __builtin_memcpy(Buffer + Used, Data, Count);
            Used += Count;
            return;
        }
        AppendSlow(static_cast<const unsigned char*>(Data), Count);
    }
    // Writes what is buffered; answers false when a write failed since the start.
    bool Flush();

private:
    void AppendSlow(const unsigned char* Data, size_t Count);

    int Fd;
    unsigned char* Buffer;
    size_t Used = 0;
    bool bFailed = false;
};

// What the catalogue needs of one replay folder.
struct FListedReplay
{
    int64_t StreamSize = -1;
    int64_t StreamModifiedSeconds = 0;
    int64_t InfoBytes = 0;
    bool bFinished = false;
};

// How a file below an open folder is named: relative to the folder's descriptor (the floor), or by the
// whole path a path-based file manager hands the kernel, walked from the working folder at every call.
enum class EPathForm
{
    RelativeToFolder,
    Whole,
};

// readdir of the replay root and, per sub-folder N: fstatat of N/N.demo, open, read and close of
// N/N.replayinfo, and an existence test of N/N.final. Answers the number of folders with an info file.
int ListReplayFolders(const std::string& DemosPath, EPathForm Form, FListedReplay* Listed, int Capacity);

// open, read, close of Prefix0 .. Prefix<Count-1> below a folder, each known to fit Buffer. Answers the
// total bytes read, -1 when a file is missing.
int64_t ReadNumberedFiles(int FolderFd, const char* Prefix, int Count, char* Buffer, size_t Capacity);

} // namespace ReplayBench::Floor
