#pragma once

#include "host/Core/Strings/String.h"

#include <initializer_list>

struct HOST_API FPaths
{
    // The project's saved-data folder, ending in "/"; "Saved/" under the working directory by default.
    static FString ProjectSavedDir();
    // A "/" is added when Dir does not end in one.
    static void SetProjectSavedDir(const FString& Dir);

    // Joins the parts with exactly one "/" between them; empty parts are skipped.
    static FString CombineInternal(const TCHAR** Pathnames, int32 NumPathnames);
    template <typename... PathTypes>
    static FString Combine(const PathTypes&... Paths)
    {
        const TCHAR* Parts[] = {ToChars(Paths)...};
        return CombineInternal(Parts, static_cast<int32>(sizeof...(Paths)));
    }

    static bool DirectoryExists(const FString& Path);
    static bool FileExists(const FString& Path);
    // The part after the last "/".
    static FString GetCleanFilename(const FString& Path);
    // The part before the last "/", or empty.
    static FString GetPath(const FString& Path);

private:
    static const TCHAR* ToChars(const FString& Path) { return *Path; }
    static const TCHAR* ToChars(const TCHAR* Path) { return Path ? Path : TEXT(""); }
};
