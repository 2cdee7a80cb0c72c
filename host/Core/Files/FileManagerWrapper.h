#pragma once

#include "host/Core/Files/FileManager.h"

// A file manager that forwards every operation to another one, in the manner of LevelDB's EnvWrapper:
// a manager that changes a few operations derives from it and overrides only those. Every operation of
// IFileManager is pure, so one added there and not forwarded here leaves this class abstract and its
// users do not compile.
class FFileManagerWrapper : public IFileManager
{
public:
    explicit FFileManagerWrapper(IFileManager& InTarget) : Target(InTarget) {}

    // The manager every operation goes to.
    IFileManager& GetTarget() const { return Target; }

    FArchive* CreateFileReader(const TCHAR* Filename, uint32 ReadFlags) override
    {
        return Target.CreateFileReader(Filename, ReadFlags);
    }
    FArchive* CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags) override
    {
        return Target.CreateFileWriter(Filename, WriteFlags);
    }
    bool FileExists(const TCHAR* Filename) override { return Target.FileExists(Filename); }
    bool DirectoryExists(const TCHAR* Directory) override { return Target.DirectoryExists(Directory); }
    bool MakeDirectory(const TCHAR* Path, bool bTree) override { return Target.MakeDirectory(Path, bTree); }
    bool DeleteDirectory(const TCHAR* Path, bool bRequireExists, bool bTree) override
    {
        return Target.DeleteDirectory(Path, bRequireExists, bTree);
    }
    bool Delete(const TCHAR* Filename) override { return Target.Delete(Filename); }
    void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                   bool bDirectories) override
    {
        Target.FindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
    }
    FFolderListingResult TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                      bool bDirectories) override
    {
        return Target.TryFindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
    }
    FDateTime GetTimeStamp(const TCHAR* Filename) override { return Target.GetTimeStamp(Filename); }
    int64 FileSize(const TCHAR* Filename) override { return Target.FileSize(Filename); }
    FFileStatData GetStatData(const TCHAR* Filename) override { return Target.GetStatData(Filename); }
    IFileFolder* OpenFolder(const TCHAR* Directory) override { return Target.OpenFolder(Directory); }
    bool ReplaceFile(const TCHAR* InTarget, const TCHAR* Source) override
    {
        return Target.ReplaceFile(InTarget, Source);
    }
    bool FlushDirectoryToDisk(const TCHAR* Directory) override
    {
        return Target.FlushDirectoryToDisk(Directory);
    }
    IFileLock* TryLockFile(const TCHAR* Path) override { return Target.TryLockFile(Path); }
    FFileLockStatus GetFileLockStatus(const TCHAR* Path) override { return Target.GetFileLockStatus(Path); }

private:
    IFileManager& Target;
};
