#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"

// This build was made without libcurl: there is no HTTP file manager.

bool IsHttpFileManagerAvailable()
{
    return false;
}

TUniquePtr<IFileManager> CreateHttpFileManager(const FHttpFileManagerSettings&)
{
    return nullptr;
}
