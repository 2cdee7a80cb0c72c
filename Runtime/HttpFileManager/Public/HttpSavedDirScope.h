#pragma once

#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"
#include "host/Core/Files/Paths.h"

// Reads the saved-data folder over HTTP while it lives: the HTTP file manager for Url (or Settings)
// installed and the saved-data folder set to that URL without its credentials; both are put back at
// destruction. Changes
// nothing in a build without the HTTP file manager (IsInstalled answers false).
class FHttpSavedDirScope
{
public:
    explicit FHttpSavedDirScope(const FString& Url) : FHttpSavedDirScope(SettingsFor(Url)) {}
    explicit FHttpSavedDirScope(const FHttpFileManagerSettings& Settings)
        : PreviousSavedDir(FPaths::ProjectSavedDir()), Manager(CreateHttpFileManager(Settings))
    {
        if (Manager)
        {
            Previous = IFileManager::Install(Manager.Get());
            FPaths::SetProjectSavedDir(RemoveUrlCredentials(Settings.BaseUrl));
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
    static FHttpFileManagerSettings SettingsFor(const FString& Url)
    {
        FHttpFileManagerSettings Settings;
        Settings.BaseUrl = Url;
        return Settings;
    }

    FString PreviousSavedDir;
    TUniquePtr<IFileManager> Manager;
    IFileManager* Previous = nullptr;
};
