#pragma once

#include "host/Core/Files/FileManager.h"

// A folder of any file manager, reached by joining its path with each name and calling the manager: what
// IFileManager::OpenFolder gives by default, so a manager that has no folder handles of its own (one over
// a web server, a test twin) needs no folder class. It looks nothing up when made, and the manager must
// outlive it.
class HOST_API FPathJoiningFileFolder final : public IFileFolder
{
public:
    FPathJoiningFileFolder(IFileManager& InManager, FString InDirectory);

    FArchive* CreateFileReader(const TCHAR* Name) override;
    FArchive* CreateFileWriter(const TCHAR* Name, uint32 WriteFlags) override;
    bool ReplaceFile(const TCHAR* Target, const TCHAR* Source) override;
    bool Delete(const TCHAR* Name) override;
    FFileStatData GetStatData(const TCHAR* Name) override;
    bool FileExists(const TCHAR* Name) override;
    void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                   bool bDirectories) override;
    FFolderListingResult TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                      bool bDirectories) override;
    IFileFolder* OpenFolder(const TCHAR* Name) override;

private:
    FString PathOf(const TCHAR* Name) const;

    IFileManager& Manager;
    const FString Directory;
};
