#pragma once

#include "host/Core/FileManagerHttp.h"
#include "host/Core/Paths.h"

// Reads the saved-data folder over HTTP while it lives: the HTTP file manager for Url installed and the
// saved-data folder set to Url; both are put back at destruction. Changes nothing in a build without the
// HTTP file manager (IsInstalled answers false).
class FHttpSavedDirScope
{
public:
    explicit FHttpSavedDirScope(const FString& Url) : PreviousSavedDir(FPaths::ProjectSavedDir())
    {
        FHttpFileManagerSettings Settings;
        Settings.BaseUrl = Url;
        Manager = CreateHttpFileManager(Settings);
        if (Manager)
        {
            Previous = IFileManager::Install(Manager.Get());
            FPaths::SetProjectSavedDir(Url);
        }
    }
    ~FHttpSavedDirScope()
    {
        if (Manager)
        {
            FPaths::SetProjectSavedDir(PreviousSavedDir);
            IFileManager::Install(Previous);
        }
    }
    FHttpSavedDirScope(const FHttpSavedDirScope&) = delete;
    FHttpSavedDirScope& operator=(const FHttpSavedDirScope&) = delete;

    bool IsInstalled() const { return Manager.IsValid(); }

private:
    FString PreviousSavedDir;
    TUniquePtr<IFileManager> Manager;
    IFileManager* Previous = nullptr;
};
