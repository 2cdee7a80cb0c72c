#pragma once

#include "host/Core/Containers/Array.h"
#include "host/Core/Files/Archive.h"
#include "host/Core/Platform/DateTime.h"
#include "host/Core/Strings/String.h"

// Reader flags. FILEREAD_AllowWrite lets a reader share its file with a writer; POSIX files need
// nothing for that, so callers pass it and it has no effect here.
enum EFileRead : uint32
{
    FILEREAD_None = 0x00,
    FILEREAD_AllowWrite = 0x04,
};

// Writer flags. FILEWRITE_AllowRead lets readers share the file while it is written; as with
// FILEREAD_AllowWrite, callers pass it and it has no effect on POSIX.
enum EFileWrite : uint32
{
    FILEWRITE_None = 0x00,
    FILEWRITE_NoReplaceExisting = 0x02,
    FILEWRITE_EvenIfReadOnly = 0x04,
    FILEWRITE_Append = 0x08,
    FILEWRITE_AllowRead = 0x10,
};

// What one look at a file tells.
struct FFileStatData
{
    // The modification time (UTC), or FDateTime(0) when the file is missing.
    FDateTime ModificationTime = FDateTime(0);
    // The size in bytes of a regular file, or -1 when there is none at the path.
    int64 FileSize = -1;
};

// What a listing of a folder's entries found: a folder that could not be read is never an empty one.
enum class EFolderListing : uint8
{
    // The folder was read: every matching entry was appended, possibly none.
    Listed,
    // Nothing is at the folder's path (or a folder above it is missing).
    Missing,
    // What the folder holds is unknown: it cannot be opened or read (no permission, not a folder, an I/O
    // error, a server's bad answer).
    Unreadable,
};

struct FFolderListingResult
{
    EFolderListing Outcome = EFolderListing::Listed;
    // Why the folder is missing or unreadable, for messages ("Permission denied", "HTTP status 500");
    // empty when it was listed.
    FString Reason;

    bool IsListed() const { return Outcome == EFolderListing::Listed; }
};

// Files of one folder, reached by their names. The folder is looked up once, so a caller that reaches many
// files of one folder in a row does not pay for the lookup of the whole path at each file. A name is a path
// relative to the folder ("a" or "a/b"); each operation gives what the IFileManager operation of the same
// name gives for the folder's path joined with it.
class HOST_API IFileFolder
{
public:
    virtual ~IFileFolder();

    virtual FArchive* CreateFileReader(const TCHAR* Name) = 0;
    // As the manager's for the joined path, except that a folder held open (the POSIX one) stays the folder
    // it opened: one removed or moved since takes the writes, or fails them, and no folder is made in its
    // place.
    virtual FArchive* CreateFileWriter(const TCHAR* Name, uint32 WriteFlags = FILEWRITE_None) = 0;
    // Both names are below this folder.
    virtual bool ReplaceFile(const TCHAR* Target, const TCHAR* Source) = 0;
    virtual bool Delete(const TCHAR* Name) = 0;
    virtual FFileStatData GetStatData(const TCHAR* Name) = 0;
    virtual bool FileExists(const TCHAR* Name) = 0;
    // The entries matching Wildcard (a name pattern, without "/") directly in this folder.
    virtual void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                           bool bDirectories) = 0;
    // FindFiles, answering whether the folder could be read; nothing is appended unless it was.
    virtual FFolderListingResult TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                              bool bDirectories) = 0;
    // The folder Name below this one (the caller owns it), or null when it cannot be opened as a folder.
    virtual IFileFolder* OpenFolder(const TCHAR* Name) = 0;
};

// An exclusive advisory lock on a file, held for as long as the object lives; destroying it releases
// the lock. The lock also ends with its holder's process, so a killed holder never keeps it. It holds
// the file's folder too, so a lock file removed or replaced behind its holder's back lets nobody else
// lock a file of that folder while the holder lives.
class HOST_API IFileLock
{
public:
    virtual ~IFileLock();
    // Whether the lock's path still names the file it locked, in the folder it locked: false once either
    // was removed, moved or replaced, and the path no longer leads to what this lock guards.
    virtual bool IsInPlace() const = 0;
    // Stores what the holder does in the lock file, after who it is: "process <id> on <host>, <Purpose>"
    // (an empty Purpose leaves "process <id> on <host>").
    virtual void SetPurpose(const TCHAR* Purpose) = 0;
};

// What a look at a lock file tells.
enum class EFileLockState : uint8
{
    // No lock file at the path (or something that is not a regular file), and nobody holds its folder:
    // nobody took a lock there.
    Missing,
    // The lock file exists and nobody holds its lock.
    Free,
    // A live holder has the lock, or holds the folder of a lock file that was removed or replaced.
    Held,
};

struct FFileLockStatus
{
    EFileLockState State = EFileLockState::Missing;
    // Who took the lock last, as stored in the lock file ("process <id> on <host>", perhaps followed by
    // ", <purpose>"), possibly empty. Text of whoever wrote the file: print it escaped.
    FString Holder;
    // Held through the folder: the holder's lock file was removed or replaced, so Holder is not its text.
    bool bLockFileDisplaced = false;
};

// The one door to the file system. Paths are UTF-16 and converted to UTF-8 for the OS.
// Every operation is safe to call from several threads; the manager keeps no shared mutable state.
// Every operation is pure, so each manager (FFileManagerWrapper among them) states all of them; where a
// default exists it has a body here, for an override to call.
class HOST_API IFileManager
{
public:
    // The installed manager (the POSIX one unless a test installed another); never null.
    static IFileManager& Get();
    // Installs Manager (null restores the POSIX one) and answers the previous manager. The caller keeps
    // ownership and must keep it alive while installed.
    static IFileManager* Install(IFileManager* Manager);
    // The POSIX manager, for wrappers that forward to it.
    static IFileManager& GetPlatformFileManager();

    virtual ~IFileManager();

    // A loading archive positioned at 0 (buffered), or null when the file is missing or cannot be opened.
    virtual FArchive* CreateFileReader(const TCHAR* Filename, uint32 ReadFlags = FILEREAD_None) = 0;
    // A saving archive that writes through a 64 KiB buffer, or null when the file cannot be created.
    // An existing file is truncated, unless FILEWRITE_Append is given. Missing parent folders are created.
    // Nothing is written through the name's own entry unless it is a regular file with no other name, and
    // the call never waits: a symbolic link (never what it points to), FIFO, socket or device there is
    // removed and a new file made, as is a file with other names (hard links), which keeps its bytes under
    // them. A folder there, or such a file when appending, gives null and stays as it is.
    virtual FArchive* CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags = FILEWRITE_None) = 0;

    virtual bool FileExists(const TCHAR* Filename) = 0;
    virtual bool DirectoryExists(const TCHAR* Directory) = 0;
    // With bTree, missing parents are created too. Answers whether the folder exists afterwards.
    virtual bool MakeDirectory(const TCHAR* Path, bool bTree = false) = 0;
    // Removes the folder (with bTree, everything below it too). A symbolic link is removed itself and
    // never followed. Answers true when the folder is gone; without bRequireExists a missing folder
    // counts as gone.
    virtual bool DeleteDirectory(const TCHAR* Path, bool bRequireExists = false, bool bTree = false) = 0;
    // Removes one file; answers whether it is gone.
    virtual bool Delete(const TCHAR* Filename) = 0;
    // Appends the bare names of the entries that match the wildcard's last component, files and/or
    // folders, in the order the OS lists them; "." and ".." are never listed. Only * (any run of
    // characters) and ? (one character) are wildcards; every other character, [ ] and \ too, is itself.
    virtual void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                           bool bDirectories) = 0;
    // FindFiles, answering whether the wildcard's folder could be read: FindFiles cannot tell a folder
    // that is empty from one that is missing or unreadable. Nothing is appended unless it was listed.
    virtual FFolderListingResult TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                              bool bDirectories) = 0;
    // The modification time (UTC), or FDateTime(0) when the file is missing.
    virtual FDateTime GetTimeStamp(const TCHAR* Filename) = 0;
    // The size in bytes, or -1 when the file is missing.
    virtual int64 FileSize(const TCHAR* Filename) = 0;
    // GetTimeStamp and FileSize together, from one look at the file where the platform allows it. The
    // default asks the two in turn.
    virtual FFileStatData GetStatData(const TCHAR* Filename) = 0;
    // The folder Directory, for reaching its files by name (the caller owns it), or null when it cannot be
    // opened as a folder. The default (FPathJoiningFileFolder) makes every operation of the folder this
    // manager's operation on the joined path, and leaves it to each of them to find that no folder is there.
    virtual IFileFolder* OpenFolder(const TCHAR* Directory) = 0;
    // Puts the file Source in Target's place in one atomic step: a reader of Target sees the old or
    // the new file, never a mix, and a crash leaves one of the two. Source is gone afterwards; both
    // must be on one file system. Answers false, with Target unchanged, on failure. A symbolic link at
    // Target is replaced itself, never written through. Two spellings of one entry (a/./x and a/x) leave
    // it as it is and answer true, as rename(2) does; of two hard links of one file, Target keeps it.
    virtual bool ReplaceFile(const TCHAR* Target, const TCHAR* Source) = 0;
    // Makes the entries of a folder (files created, renamed or removed in it) durable on disk.
    virtual bool FlushDirectoryToDisk(const TCHAR* Directory) = 0;
    // Takes the lock of the file at Path, creating it when missing (its folder must exist), and stores in
    // it who holds it ("process <id> on <host>"). A link at Path is removed, never followed, and a new file
    // made. Null at once when anyone else holds it or a lock of its folder, in this process or another, or
    // when something else that is not a regular file is at Path (it is never opened, so a FIFO never
    // blocks). The caller owns the answer. The default is the POSIX lock; one lock file per folder.
    virtual IFileLock* TryLockFile(const TCHAR* Path) = 0;
    // Whether the lock of the file at Path is held, looked at without taking it (the default: POSIX).
    virtual FFileLockStatus GetFileLockStatus(const TCHAR* Path) = 0;
};
