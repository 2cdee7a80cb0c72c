/*
 * Each operation joins its name to the folder's path through PathOf and passes the result to the
 * manager, whose answer is returned unchanged. The folder holds no state besides that path, so
 * every call names the directory by path again, and OpenFolder gives whatever the manager makes of
 * the longer path.
 */
#include "host/Core/Files/PathJoiningFileFolder.h"

#include "host/Core/Files/Paths.h"

FPathJoiningFileFolder::FPathJoiningFileFolder(IFileManager& InManager, FString InDirectory)
    : Manager(InManager), Directory(std::move(InDirectory))
{
}

FArchive* FPathJoiningFileFolder::CreateFileReader(const TCHAR* Name)
{
    // The joined string is a temporary that lives until the call returns, so its pointer is valid
    // for this call only.
    return Manager.CreateFileReader(*PathOf(Name), FILEREAD_None);
}

FArchive* FPathJoiningFileFolder::CreateFileWriter(const TCHAR* Name, uint32 WriteFlags)
{
    return Manager.CreateFileWriter(*PathOf(Name), WriteFlags);
}

bool FPathJoiningFileFolder::ReplaceFile(const TCHAR* Target, const TCHAR* Source)
{
    return Manager.ReplaceFile(*PathOf(Target), *PathOf(Source));
}

bool FPathJoiningFileFolder::Delete(const TCHAR* Name)
{
    return Manager.Delete(*PathOf(Name));
}

FFileStatData FPathJoiningFileFolder::GetStatData(const TCHAR* Name)
{
    return Manager.GetStatData(*PathOf(Name));
}

bool FPathJoiningFileFolder::FileExists(const TCHAR* Name)
{
    return Manager.FileExists(*PathOf(Name));
}

void FPathJoiningFileFolder::FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                       bool bDirectories)
{
    Manager.FindFiles(FoundFiles, *PathOf(Wildcard), bFiles, bDirectories);
}

FFolderListingResult FPathJoiningFileFolder::TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard,
                                                          bool bFiles, bool bDirectories)
{
    return Manager.TryFindFiles(FoundFiles, *PathOf(Wildcard), bFiles, bDirectories);
}

IFileFolder* FPathJoiningFileFolder::OpenFolder(const TCHAR* Name)
{
    return Manager.OpenFolder(*PathOf(Name));
}

// With Directory "Saved/", both "a.txt" and "/a.txt" give "Saved/a.txt"; an empty or null Name
// gives Directory as it stands.
FString FPathJoiningFileFolder::PathOf(const TCHAR* Name) const
{
    return FPaths::Combine(Directory, Name);
}
