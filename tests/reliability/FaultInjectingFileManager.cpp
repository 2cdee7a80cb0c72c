/*
 * Wraps a real file manager so that a chosen file operation fails on demand. Each counted
 * operation first asks the manager's ShouldFail, which numbers it and decides; if it may proceed,
 * the call goes on to the real object. Readers, writers and folders handed out are wrapped in turn
 * and hold a reference to the manager, so their reads, writes and nested opens share one count and
 * the manager must outlive them. Successful replacements also record the target's content, as what
 * a reader may expect to find. One mutex guards the counters, settings and records.
 */
#include "tests/reliability/FaultInjectingFileManager.h"

#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Files/FileFolderWrapper.h"
#include "host/Core/Files/Paths.h"

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

namespace ReliabilityTest
{
namespace
{

// Smaller than a real writer's buffer, so that a recording makes many separate writes.
constexpr SIZE_T WriterBufferSize = 16 * 1024;
// A reader's window, as small for the same reason.
constexpr int64 ReaderWindowSize = 16 * 1024;

// Reads through a plain stream rather than the manager, so the read is not counted and cannot be
// made to fail. A file that can't be opened gives an empty string, the same as an empty file.
std::string ReadWholeFile(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    std::ostringstream Bytes;
    Bytes << File.rdbuf();
    return Bytes.str();
}

// A saving archive over a real writer that keeps its own buffer. Handing the buffer to the real writer
// is the counted write; when it fails the bytes are dropped, the position falls back to what reached
// the file, and every later byte is dropped too, as with a real writer after a failed write.
class FFaultInjectingWriter final : public FArchive
{
public:
    // Takes ownership of InReal, which must not be null: Committed starts from its Tell, so a
    // writer opened at a later position reports the right one. That initialiser needs Real to be
    // declared before Committed.
    FFaultInjectingWriter(FFaultInjectingFileManager& InManager, FArchive* InReal, FString InPath)
        : Manager(InManager), Real(InReal), Path(std::move(InPath)), Committed(Real->Tell())
    {
        SetIsSaving(true);
        SetIsPersistent(true);
    }
    // Closing here can still hand over pending bytes and so count, or fail, a write.
    ~FFaultInjectingWriter() override { Close(); }

    void Serialize(void* Data, int64 Num) override
    {
        if (Num <= 0)
        {
            return;
        }
        if (IsError())
        {
            return;
        }
        const char* const Bytes = static_cast<const char*>(Data);
        // With a 16384-byte buffer, two calls of 10000 bytes make one write of 20000: the first
        // stays pending, the second crosses the limit and all of it goes out together. A single
        // large call is likewise one write.
        Pending.insert(Pending.end(), Bytes, Bytes + Num);
        if (Pending.size() >= WriterBufferSize)
        {
            WritePending();
        }
    }
    int64 Tell() override { return Committed + static_cast<int64>(Pending.size()); }
    // Pending bytes may reach past the end of the real file, while after a seek backwards the real
    // file may be the longer one, so the larger of the two is the size.
    int64 TotalSize() override { return Real ? std::max(Real->TotalSize(), Tell()) : Tell(); }
    void Seek(int64 InPos) override
    {
        // Pending bytes belong at the old position, so they must go out before the real writer
        // moves.
        WritePending();
        if (!Real || IsError())
        {
            SetError();
            return;
        }
        Real->Seek(InPos);
        Committed = Real->Tell();
    }
    bool AtEnd() override { return Tell() >= TotalSize(); }
    void Flush() override { WritePending(); }
    bool FlushToDisk() override
    {
        WritePending();
        // The tests run in this order so that a sync is counted only when the writer is still good
        // and open. A failed sync leaves the error set, which makes the later Close answer false
        // too.
        if (IsError() || !Real || Manager.ShouldFail(EFaultOperation::SyncFile, Path) || !Real->FlushToDisk())
        {
            SetError();
        }
        return !IsError();
    }
    bool Close() override
    {
        WritePending();
        if (Real)
        {
            if (!Real->Close())
            {
                SetError();
            }
            // Dropping the real writer makes a second Close, such as the destructor's, skip the
            // real one and just repeat the result.
            Real.reset();
        }
        return !IsError();
    }
    FString GetArchiveName() const override { return Path; }

private:
    void WritePending()
    {
        if (Pending.empty())
        {
            return;
        }
        std::vector<char> Bytes;
        // Emptying the buffer before the outcome is known is what drops the bytes on failure: Tell
        // then falls back to Committed. A writer already in error stops at the first test below,
        // so its lost bytes are not counted as a write.
        Bytes.swap(Pending);
        if (IsError() || !Real || Manager.ShouldFail(EFaultOperation::Write, Path))
        {
            SetError();
            return;
        }
        Real->Serialize(Bytes.data(), static_cast<int64>(Bytes.size()));
        // Pushes the bytes out of the real writer's own buffer, so that a real failure shows in
        // the check below and not at some later write.
        Real->Flush();
        if (Real->IsError())
        {
            SetError();
        }
        Committed = Real->Tell();
    }

    FFaultInjectingFileManager& Manager;
    TUniquePtr<FArchive> Real;
    FString Path;
    // Bytes handed to the real writer, which holds them in the file.
    int64 Committed;
    // Bytes accepted but not yet handed over; fewer than WriterBufferSize between calls.
    std::vector<char> Pending;
};

// A loading archive over a real reader that reads through a window of its own: filling the window is the
// counted read. A failed fill gives zeros for the bytes asked and the error flag, as a real reader does.
class FFaultInjectingReader final : public FArchive
{
public:
    FFaultInjectingReader(FFaultInjectingFileManager& InManager, FArchive* InReal, FString InPath)
        : Manager(InManager), Real(InReal), Path(std::move(InPath))
    {
        SetIsLoading(true);
        SetIsPersistent(true);
    }

    void Serialize(void* Data, int64 Num) override
    {
        uint8* Out = static_cast<uint8*>(Data);
        while (Num > 0)
        {
            if (!WindowHolds(Position) && !FillWindow())
            {
                // Only the part still missing is zeroed: bytes copied from an earlier window stay,
                // and Position remains where the fill failed.
                std::memset(Out, 0, static_cast<SIZE_T>(Num));
                SetError();
                return;
            }
            // A request may span windows. With bytes 0 to 16383 in the window, reading 100 bytes
            // at 16300 copies 84, fills again from 16384 and copies the other 16.
            const int64 Offset = Position - WindowStart;
            const int64 Count = std::min<int64>(Num, static_cast<int64>(Window.size()) - Offset);
            std::memcpy(Out, Window.data() + Offset, static_cast<SIZE_T>(Count));
            Out += Count;
            Num -= Count;
            Position += Count;
        }
    }
    int64 Tell() override { return Position; }
    int64 TotalSize() override { return Real->TotalSize(); }
    void Seek(int64 InPos) override
    {
        if (InPos < 0)
        {
            SetError();
            return;
        }
        // Only the position moves. A seek within the window costs no counted read, and one past
        // the end is accepted here but makes the next read fail.
        Position = InPos;
    }
    bool AtEnd() override { return Position >= TotalSize(); }
    bool Close() override { return Real->Close() && !IsError(); }
    FString GetArchiveName() const override { return Path; }

private:
    bool WindowHolds(int64 Offset) const
    {
        return Offset >= WindowStart && Offset < WindowStart + static_cast<int64>(Window.size());
    }

    bool FillWindow()
    {
        // The window starts at Position and is cut at the end of the file: a file of 20000 bytes
        // read in order takes fills of 16384 and 3616. At or past the end the count is not
        // positive, and the fill fails without counting a read.
        const int64 Count = std::min<int64>(ReaderWindowSize, Real->TotalSize() - Position);
        if (Count <= 0 || Manager.ShouldFail(EFaultOperation::Read, Path))
        {
            return false;
        }
        Window.resize(static_cast<SIZE_T>(Count));
        Real->Seek(Position);
        Real->Serialize(Window.data(), Count);
        WindowStart = Position;
        if (Real->IsError())
        {
            // An empty window holds no offset, so the unreliable bytes can't be served to a later
            // read.
            Window.clear();
            return false;
        }
        return true;
    }

    FFaultInjectingFileManager& Manager;
    TUniquePtr<FArchive> Real;
    FString Path;
    int64 Position = 0;
    int64 WindowStart = 0;
    std::vector<char> Window;
};

// What a listing made to fail answers, as an unreadable folder does.
FFolderListingResult InjectedListingFailure()
{
    FFolderListingResult Result;
    Result.Outcome = EFolderListing::Unreadable;
    Result.Reason = TEXT("an injected fault");
    return Result;
}

// The wrapper takes ownership of Real; a null reader stays null, so a real failure to open looks
// the same to the caller as an injected one.
FArchive* WrapReader(FFaultInjectingFileManager& Manager, FArchive* Real, const FString& Path)
{
    return Real ? new FFaultInjectingReader(Manager, Real, Path) : nullptr;
}

// A real folder whose readers, writers, replacements, removals, listings and folders below it are made,
// and fail, as the manager's own.
class FFaultInjectingFolder final : public FFileFolderWrapper
{
public:
    FFaultInjectingFolder(FFaultInjectingFileManager& InManager, IFileFolder* InReal, FString InDirectory)
        : FFileFolderWrapper(InReal), Manager(InManager), Directory(std::move(InDirectory))
    {
    }

    FArchive* CreateFileWriter(const TCHAR* Name, uint32 WriteFlags) override
    {
        // The full path serves the fault record and the writer's name; the real folder is still
        // asked by Name alone, relative to the folder it has open.
        const FString Path = FPaths::Combine(Directory, Name);
        if (Manager.ShouldFail(EFaultOperation::CreateWriter, Path))
        {
            return nullptr;
        }
        FArchive* const Real = GetTarget().CreateFileWriter(Name, WriteFlags);
        return Real ? new FFaultInjectingWriter(Manager, Real, Path) : nullptr;
    }

    bool ReplaceFile(const TCHAR* Target, const TCHAR* Source) override
    {
        const FString Path = FPaths::Combine(Directory, Target);
        if (Manager.ShouldFail(EFaultOperation::ReplaceFile, Path) ||
            !GetTarget().ReplaceFile(Target, Source))
        {
            return false;
        }
        // Recorded only after the real replacement has succeeded, since the content is read back
        // from the target's path.
        Manager.NotePublished(Path);
        return true;
    }

    bool Delete(const TCHAR* Name) override
    {
        return !Manager.ShouldFail(EFaultOperation::Delete, FPaths::Combine(Directory, Name)) &&
               GetTarget().Delete(Name);
    }

    FArchive* CreateFileReader(const TCHAR* Name) override
    {
        const FString Path = FPaths::Combine(Directory, Name);
        if (Manager.ShouldFail(EFaultOperation::CreateReader, Path))
        {
            return nullptr;
        }
        return WrapReader(Manager, GetTarget().CreateFileReader(Name), Path);
    }

    void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                   bool bDirectories) override
    {
        // Goes through TryFindFiles so that the listing is counted once. The reason for a failure
        // is lost here; an injected one just adds no names.
        TryFindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
    }

    FFolderListingResult TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                      bool bDirectories) override
    {
        if (Manager.ShouldFail(EFaultOperation::FindFiles, FPaths::Combine(Directory, Wildcard)))
        {
            return InjectedListingFailure();
        }
        return GetTarget().TryFindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
    }

    IFileFolder* OpenFolder(const TCHAR* Name) override
    {
        const FString Path = FPaths::Combine(Directory, Name);
        if (Manager.ShouldFail(EFaultOperation::OpenFolder, Path))
        {
            return nullptr;
        }
        IFileFolder* const Real = GetTarget().OpenFolder(Name);
        // The new folder carries the combined path, so operations at any depth below it are
        // counted and named in full.
        return Real ? new FFaultInjectingFolder(Manager, Real, Path) : nullptr;
    }

private:
    FFaultInjectingFileManager& Manager;
    FString Directory;
};

} // namespace

// Joins the entries with spaces in the map's key order; three writes alone give "write=3", and an
// empty map gives an empty string.
std::string DescribeOperationCounts(const std::map<EFaultOperation, int64>& Counts)
{
    std::string Description;
    for (const auto& [Kind, Count] : Counts)
    {
        Description +=
            (Description.empty() ? "" : " ") + std::string(LexToString(Kind)) + "=" + std::to_string(Count);
    }
    return Description;
}

const char* LexToString(EFaultOperation Operation)
{
    switch (Operation)
    {
    case EFaultOperation::CreateWriter:
        return "create-writer";
    case EFaultOperation::Write:
        return "write";
    case EFaultOperation::SyncFile:
        return "sync-file";
    case EFaultOperation::ReplaceFile:
        return "replace-file";
    case EFaultOperation::SyncDirectory:
        return "sync-directory";
    case EFaultOperation::MakeDirectory:
        return "make-directory";
    case EFaultOperation::CreateReader:
        return "create-reader";
    case EFaultOperation::Read:
        return "read";
    case EFaultOperation::FindFiles:
        return "find-files";
    case EFaultOperation::Delete:
        return "delete";
    case EFaultOperation::DeleteDirectory:
        return "delete-directory";
    case EFaultOperation::OpenFolder:
        return "open-folder";
    }
    return "unknown";
}

// InFailAt is compared with the running count, which is not reset here. Zero or less turns failing
// off. A number already passed never fires, unless bPersistent is set, when the next counted
// operation fails.
void FFaultInjectingFileManager::FailOperation(int64 InFailAt, bool bPersistent)
{
    const std::lock_guard<std::mutex> Lock(Mutex);
    FailAt = InFailAt;
    bFailPersistently = bPersistent;
}

// An empty set counts every kind. A kind left out is neither counted nor made to fail, and counts
// already taken are kept.
void FFaultInjectingFileManager::CountOnly(std::set<EFaultOperation> Kinds)
{
    const std::lock_guard<std::mutex> Lock(Mutex);
    Counted = std::move(Kinds);
}

int64 FFaultInjectingFileManager::OperationCount() const
{
    const std::lock_guard<std::mutex> Lock(Mutex);
    return Count;
}

// Returns a copy made under the lock, so the caller can go through it while other threads keep
// counting.
std::map<EFaultOperation, int64> FFaultInjectingFileManager::OperationCountsByKind() const
{
    const std::lock_guard<std::mutex> Lock(Mutex);
    return CountsByKind;
}

std::vector<std::string> FFaultInjectingFileManager::InjectedFaults() const
{
    const std::lock_guard<std::mutex> Lock(Mutex);
    return Injected;
}

std::map<std::string, std::string> FFaultInjectingFileManager::PublishedFiles() const
{
    const std::lock_guard<std::mutex> Lock(Mutex);
    return Published;
}

// Call it once for each attempted operation, since every call may advance the count. The lock
// keeps numbering and decision together, so two threads can't both take the same number.
bool FFaultInjectingFileManager::ShouldFail(EFaultOperation Operation, const FString& Path)
{
    const std::lock_guard<std::mutex> Lock(Mutex);
    if (!Counted.empty() && !Counted.contains(Operation))
    {
        return false;
    }
    ++Count;
    ++CountsByKind[Operation];
    // With FailAt 3, operations 1 and 2 pass and 3 fails; 4 and later pass again, or fail as well
    // when the fault is persistent.
    const bool bFails = FailAt > 0 && (Count == FailAt || (bFailPersistently && Count > FailAt));
    if (bFails)
    {
        Injected.push_back(std::string(LexToString(Operation)) + " " + Path.ToUtf8());
    }
    return bFails;
}

FArchive* FFaultInjectingFileManager::CreateFileReader(const TCHAR* Filename, uint32 ReadFlags)
{
    if (ShouldFail(EFaultOperation::CreateReader, Filename))
    {
        return nullptr;
    }
    return WrapReader(*this, Platform.CreateFileReader(Filename, ReadFlags), FString(Filename));
}

IFileFolder* FFaultInjectingFileManager::OpenFolder(const TCHAR* Directory)
{
    if (ShouldFail(EFaultOperation::OpenFolder, Directory))
    {
        return nullptr;
    }
    IFileFolder* const Real = Platform.OpenFolder(Directory);
    return Real ? new FFaultInjectingFolder(*this, Real, FString(Directory)) : nullptr;
}

void FFaultInjectingFileManager::FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                           bool bDirectories)
{
    TryFindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
}

FFolderListingResult FFaultInjectingFileManager::TryFindFiles(TArray<FString>& FoundFiles,
                                                              const TCHAR* Wildcard, bool bFiles,
                                                              bool bDirectories)
{
    if (ShouldFail(EFaultOperation::FindFiles, Wildcard))
    {
        return InjectedListingFailure();
    }
    return Platform.TryFindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
}

bool FFaultInjectingFileManager::Delete(const TCHAR* Filename)
{
    return !ShouldFail(EFaultOperation::Delete, Filename) && Platform.Delete(Filename);
}

bool FFaultInjectingFileManager::DeleteDirectory(const TCHAR* Path, bool bRequireExists, bool bTree)
{
    return !ShouldFail(EFaultOperation::DeleteDirectory, Path) &&
           Platform.DeleteDirectory(Path, bRequireExists, bTree);
}

FArchive* FFaultInjectingFileManager::CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags)
{
    // Asked before the real writer is created, so an injected failure neither makes a file nor
    // truncates one already there.
    if (ShouldFail(EFaultOperation::CreateWriter, Filename))
    {
        return nullptr;
    }
    FArchive* const Real = Platform.CreateFileWriter(Filename, WriteFlags);
    if (!Real)
    {
        return nullptr;
    }
    return new FFaultInjectingWriter(*this, Real, FString(Filename));
}

bool FFaultInjectingFileManager::MakeDirectory(const TCHAR* Path, bool bTree)
{
    if (ShouldFail(EFaultOperation::MakeDirectory, Path))
    {
        // An injected fault means that nothing is created, yet a folder that already exists still
        // answers true. The operation is counted and listed among the injected faults in either
        // case.
        return Platform.DirectoryExists(Path);
    }
    return Platform.MakeDirectory(Path, bTree);
}

bool FFaultInjectingFileManager::ReplaceFile(const TCHAR* Target, const TCHAR* Source)
{
    if (ShouldFail(EFaultOperation::ReplaceFile, Target) || !Platform.ReplaceFile(Target, Source))
    {
        return false;
    }
    NotePublished(FString(Target));
    return true;
}

void FFaultInjectingFileManager::NotePublished(const FString& Target)
{
    const std::string TargetPath = Target.ToUtf8();
    // The file is read before the lock is taken, so other threads' operations don't wait for it. A
    // later replacement of the same target overwrites its entry.
    std::string Content = ReadWholeFile(TargetPath);
    const std::lock_guard<std::mutex> Lock(Mutex);
    Published[TargetPath] = std::move(Content);
}

bool FFaultInjectingFileManager::FlushDirectoryToDisk(const TCHAR* Directory)
{
    if (ShouldFail(EFaultOperation::SyncDirectory, Directory))
    {
        return false;
    }
    return Platform.FlushDirectoryToDisk(Directory);
}

} // namespace ReliabilityTest
