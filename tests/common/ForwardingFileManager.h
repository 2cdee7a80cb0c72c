#pragma once

#include "host/Core/FileManager.h"

namespace ReplayTest
{

// A file manager for tests that forwards every operation to the POSIX one and is installed for its
// lifetime. Test twins derive from it and override only the operations they watch or make fail.
class FForwardingFileManager : public IFileManager
{
public:
    FForwardingFileManager()
        : Platform(IFileManager::GetPlatformFileManager()), Previous(IFileManager::Install(this))
    {
    }
    ~FForwardingFileManager() override { IFileManager::Install(Previous); }

    FArchive* CreateFileReader(const TCHAR* Filename, uint32 ReadFlags) override
    {
        return Platform.CreateFileReader(Filename, ReadFlags);
    }
    FArchive* CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags) override
    {
        return Platform.CreateFileWriter(Filename, WriteFlags);
    }
    bool FileExists(const TCHAR* Filename) override { return Platform.FileExists(Filename); }
    bool DirectoryExists(const TCHAR* Directory) override { return Platform.DirectoryExists(Directory); }
    bool MakeDirectory(const TCHAR* Path, bool bTree) override { return Platform.MakeDirectory(Path, bTree); }
    bool DeleteDirectory(const TCHAR* Path, bool bRequireExists, bool bTree) override
    {
        return Platform.DeleteDirectory(Path, bRequireExists, bTree);
    }
    bool Delete(const TCHAR* Filename) override { return Platform.Delete(Filename); }
    void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                   bool bDirectories) override
    {
        Platform.FindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
    }
    FDateTime GetTimeStamp(const TCHAR* Filename) override { return Platform.GetTimeStamp(Filename); }
    int64 FileSize(const TCHAR* Filename) override { return Platform.FileSize(Filename); }
    bool ReplaceFile(const TCHAR* Target, const TCHAR* Source) override
    {
        return Platform.ReplaceFile(Target, Source);
    }
    bool FlushDirectoryToDisk(const TCHAR* Directory) override
    {
        return Platform.FlushDirectoryToDisk(Directory);
    }

protected:
    IFileManager& Platform;

private:
    IFileManager* Previous;
};

} // namespace ReplayTest
