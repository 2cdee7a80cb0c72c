#pragma once

#include "host/Core/Files/FileManager.h"
#include "tests/common/ForwardingFileManager.h"

#include <map>
#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace ReliabilityTest
{

// The file operations that can fail, each counted as one operation.
enum class EFaultOperation
{
    CreateWriter,  // the writer cannot be created: CreateFileWriter answers null
    Write,         // buffered bytes do not reach the file, as on a full disk: they are lost and the writer
                   // keeps its error flag
    SyncFile,      // FlushToDisk of a writer fails
    ReplaceFile,   // ReplaceFile fails and leaves both files as they were
    SyncDirectory, // FlushDirectoryToDisk fails
    MakeDirectory, // the folder is not created
    CreateReader,  // the reader cannot be created (by path or in an open folder): null
    Read,          // one read of a reader's window fails: the bytes asked come as zeros, with the error flag
    FindFiles,     // the folder cannot be listed (by path or in an open folder): nothing is found, and the
                   // listing answers Unreadable
    Delete,        // the file is not removed
    DeleteDirectory, // the folder is not removed, nothing in it either
    OpenFolder,      // the folder cannot be opened (by path or below an open folder): null
};

const char* LexToString(EFaultOperation Operation);
// Operation counts as "kind=count" pairs joined by spaces, for the campaign's summary line.
std::string DescribeOperationCounts(const std::map<EFaultOperation, int64>& Counts);

// A file manager for tests, in the manner of LevelDB's FaultInjectionTestEnv: it forwards everything to
// the POSIX manager, counts the operations above, and makes the Nth of them fail (and, for a disk that
// stays full, every later one too). Writers it hands out buffer on their own, so a write to the file
// happens, and can fail, where a real writer's would: when the buffer fills, at Flush and at Close.
// Readers read through a window of their own, each fill of it one read.
// It also remembers the content of every file put in place by a successful ReplaceFile, so a test can
// tell whether a published file was lost. Installed for its lifetime.
class FFaultInjectingFileManager : public ReplayTest::FForwardingFileManager
{
public:
    // Operation number FailAt (1-based; 0 for none) fails; with bPersistent every later one fails too.
    void FailOperation(int64 FailAt, bool bPersistent);
    // Only operations of these kinds are counted and can fail (all kinds when empty).
    void CountOnly(std::set<EFaultOperation> Kinds);
    // Operations counted so far, in all and by kind.
    int64 OperationCount() const;
    std::map<EFaultOperation, int64> OperationCountsByKind() const;
    // "<operation> <path>" of every operation that was made to fail.
    std::vector<std::string> InjectedFaults() const;
    // Target path (UTF-8) to the bytes it held right after its last successful ReplaceFile.
    std::map<std::string, std::string> PublishedFiles() const;

    // Counts one operation on Path and answers whether it must fail; used by the writers too.
    bool ShouldFail(EFaultOperation Operation, const FString& Path);
    // Remembers the bytes of Target, just put in place by a successful replacement (by path or in a folder).
    void NotePublished(const FString& Target);

    FArchive* CreateFileReader(const TCHAR* Filename, uint32 ReadFlags) override;
    IFileFolder* OpenFolder(const TCHAR* Directory) override;
    FArchive* CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags) override;
    bool MakeDirectory(const TCHAR* Path, bool bTree) override;
    void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                   bool bDirectories) override;
    FFolderListingResult TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                      bool bDirectories) override;
    bool Delete(const TCHAR* Filename) override;
    bool DeleteDirectory(const TCHAR* Path, bool bRequireExists, bool bTree) override;
    bool ReplaceFile(const TCHAR* Target, const TCHAR* Source) override;
    bool FlushDirectoryToDisk(const TCHAR* Directory) override;

private:
    mutable std::mutex Mutex;
    int64 Count = 0;
    std::map<EFaultOperation, int64> CountsByKind;
    int64 FailAt = 0;
    bool bFailPersistently = false;
    std::set<EFaultOperation> Counted;
    std::vector<std::string> Injected;
    std::map<std::string, std::string> Published;
};

} // namespace ReliabilityTest
