#pragma once

#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Files/FileManager.h"

// A folder that forwards every operation to another one, which it owns: the folder counterpart of
// FFileManagerWrapper, for the folders of a manager that changes a few operations. Every operation of
// IFileFolder is pure, so one added there and not forwarded here leaves this class abstract.
class FFileFolderWrapper : public IFileFolder
{
public:
    explicit FFileFolderWrapper(IFileFolder* InTarget) : Target(InTarget) {}

    // The folder every operation goes to.
    IFileFolder& GetTarget() const { return *Target; }

    FArchive* CreateFileReader(const TCHAR* Name) override { return Target->CreateFileReader(Name); }
    FArchive* CreateFileWriter(const TCHAR* Name, uint32 WriteFlags) override
    {
        return Target->CreateFileWriter(Name, WriteFlags);
    }
    bool ReplaceFile(const TCHAR* InTarget, const TCHAR* Source) override
    {
        return Target->ReplaceFile(InTarget, Source);
    }
    bool Delete(const TCHAR* Name) override { return Target->Delete(Name); }
    FFileStatData GetStatData(const TCHAR* Name) override { return Target->GetStatData(Name); }
    bool FileExists(const TCHAR* Name) override { return Target->FileExists(Name); }
    void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                   bool bDirectories) override
    {
        Target->FindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
    }
    FFolderListingResult TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                      bool bDirectories) override
    {
        return Target->TryFindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
    }
    IFileFolder* OpenFolder(const TCHAR* Name) override { return Target->OpenFolder(Name); }

private:
    TUniquePtr<IFileFolder> Target;
};
