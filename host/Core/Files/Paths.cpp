/*
 * Joins and splits paths purely as text around "/", without looking at the disk. The saved-data
 * folder is one setting for the whole process, read and replaced under a mutex. The existence
 * checks alone leave the text and ask the file manager that IFileManager::Get answers at that
 * moment.
 */
#include "host/Core/Files/Paths.h"

#include "host/Core/Files/FileManager.h"

#include <mutex>

namespace
{

struct FSavedDirSetting
{
    std::mutex Mutex;
    FString Dir{TEXT("Saved/")};
};

FSavedDirSetting& GetSavedDirSetting()
{
    // Allocated once and never destroyed, so destructors of other static objects can still read
    // the setting while the process exits.
    static FSavedDirSetting* const Setting = new FSavedDirSetting();
    return *Setting;
}

int32 CountLeadingSlashes(std::u16string_view Part)
{
    int32 Count = 0;
    while (Count < static_cast<int32>(Part.size()) && Part[static_cast<SIZE_T>(Count)] == u'/')
    {
        ++Count;
    }
    return Count;
}

void RemoveTrailingSlashes(FStringUnits& Text)
{
    while (!Text.empty() && Text.back() == u'/')
    {
        Text.pop_back();
    }
}

} // namespace

FString FPaths::ProjectSavedDir()
{
    FSavedDirSetting& Setting = GetSavedDirSetting();
    std::lock_guard Lock(Setting.Mutex);
    // The copy is made before Lock is released, so a concurrent change cannot disturb it.
    return Setting.Dir;
}

void FPaths::SetProjectSavedDir(const FString& Dir)
{
    // An empty setting would turn every replay path into one under the root folder "/"; it restores
    // the default instead.
    FString NewDir = Dir.IsEmpty() ? FString(TEXT("Saved/")) : Dir;
    if (!NewDir.EndsWith(FString(TEXT("/")), ESearchCase::CaseSensitive))
    {
        NewDir += TEXT("/");
    }
    // NewDir is finished before the lock is taken, which then covers only the move.
    FSavedDirSetting& Setting = GetSavedDirSetting();
    std::lock_guard Lock(Setting.Mutex);
    Setting.Dir = std::move(NewDir);
}

FString FPaths::CombineInternal(const TCHAR** Pathnames, int32 NumPathnames)
{
    FStringUnits Result;
    // Room for every part and a separator after each, so that joining never reallocates.
    SIZE_T Capacity = 0;
    for (int32 Index = 0; Index < NumPathnames; ++Index)
    {
        Capacity += (Pathnames[Index] ? std::char_traits<TCHAR>::length(Pathnames[Index]) : 0) + 1;
    }
    Result.reserve(Capacity);
    for (int32 Index = 0; Index < NumPathnames; ++Index)
    {
        const std::u16string_view Part =
            Pathnames[Index] ? std::u16string_view(Pathnames[Index]) : std::u16string_view();
        if (Part.empty())
        {
            continue;
        }
        if (Result.empty())
        {
            // The first part keeps its leading "/", so absolute paths stay absolute.
            Result.assign(Part);
            continue;
        }
        // Slashes go from both sides of the joint before one is put back: "Saved//" and "/a" give
        // "Saved/a". A root "/" is emptied here and restored by the next step, so "/" and "a" give
        // "/a".
        RemoveTrailingSlashes(Result);
        Result.push_back(u'/');
        Result.append(Part.substr(static_cast<SIZE_T>(CountLeadingSlashes(Part))));
    }
    return FString(std::move(Result));
}

bool FPaths::DirectoryExists(const FString& Path)
{
    return IFileManager::Get().DirectoryExists(*Path);
}

bool FPaths::FileExists(const FString& Path)
{
    return IFileManager::Get().FileExists(*Path);
}

FString FPaths::GetCleanFilename(const FString& Path)
{
    const SIZE_T Slash = Path.View().find_last_of(u'/');
    // Without a "/" the whole path is the name; "Saved/" gives an empty one.
    return Slash == std::u16string_view::npos ? Path : FString(Path.View().substr(Slash + 1));
}

FString FPaths::GetPath(const FString& Path)
{
    const SIZE_T Slash = Path.View().find_last_of(u'/');
    // The slash itself is dropped, so "a/b" gives "a", while "/a" gives an empty string, just as
    // "a" does.
    return Slash == std::u16string_view::npos ? FString() : FString(Path.View().substr(0, Slash));
}
