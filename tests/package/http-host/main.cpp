// Makes the HTTP file manager of the installed package and checks what it answers without a server:
// URLs are told from paths, credentials are left out of the shown URL, and a path that is not below the
// base sends nothing and is missing. Exits with 1, naming the failed check, at the first that fails.

#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"

#include <cstdio>

namespace
{

bool Check(bool bHolds, const char* What)
{
    if (!bHolds)
    {
        std::fprintf(stderr, "http-host: FAILED: %s\n", What);
    }
    return bHolds;
}

} // namespace

int main()
{
    if (!Check(IsHttpUrl(TEXT("HTTP://127.0.0.1:9/Saved")), "an http URL is a URL") ||
        !Check(!IsHttpUrl(TEXT("Saved/")), "a folder is no URL") ||
        !Check(RemoveUrlCredentials(TEXT("http://user:secret@host/Saved")) == TEXT("http://host/Saved"),
               "the shown URL holds no credentials"))
    {
        return 1;
    }
    FHttpFileManagerSettings Settings;
    Settings.BaseUrl = TEXT("http://127.0.0.1:9/Saved");
    const TUniquePtr<IFileManager> Manager = CreateHttpFileManager(Settings);
    if (!Check(Manager.IsValid() == IsHttpFileManagerAvailable(), "a manager exists when the build has one"))
    {
        return 1;
    }
    if (Manager &&
        !Check(!Manager->FileExists(TEXT("/elsewhere/file")), "a path outside the base is missing"))
    {
        return 1;
    }
    std::printf("http-host: the HTTP file manager %s\n",
                Manager ? "answers without a request" : "is left out of this build");
    return 0;
}
