#pragma once

#include "host/Core/FileManager.h"
#include "host/Core/Logging.h"
#include "host/Core/UniquePtr.h"

// The HTTP file manager's requests that fail (Warning) and files it finds missing (Verbose).
DECLARE_LOG_CATEGORY_EXTERN(LogHttp, Log, VeryVerbose)

// How the HTTP file manager reaches its server.
struct FHttpFileManagerSettings
{
    // The saved-data folder as a URL, e.g. "http://127.0.0.1:8080/Saved"; a trailing "/" is optional.
    FString BaseUrl;
    // How long a connection may take to open.
    double ConnectTimeoutSeconds = 5;
    // A transfer slower than LowSpeedLimitBytesPerSecond for LowSpeedTimeSeconds in a row is given up,
    // so a server that stops answering mid-body never holds a caller for longer than that.
    int64 LowSpeedLimitBytesPerSecond = 1;
    double LowSpeedTimeSeconds = 10;
};

// True when this build has the HTTP file manager (libcurl was found at build time).
HOST_API bool IsHttpFileManagerAvailable();

// True for a saved-data folder given as an http:// or https:// URL (the scheme in any letter case).
HOST_API bool IsHttpUrl(const FString& Path);

// A read-only file manager over HTTP, or null when the build has none.
//
// It serves the paths that start with Settings.BaseUrl: the host sets the saved-data folder to the URL
// (FPaths::SetProjectSavedDir), so every path built under it ("http://host:port/Saved/Demos/x/x.replayinfo")
// is the file's own URL. Any other path is missing. Files are read with GET and Range, their size and
// time from HEAD; folders are listed from the server's JSON index (nginx's "autoindex_format json": an
// array of objects with "name", "type" "file" or "directory", "mtime" and "size"). Every write, create,
// delete, move and lock fails at once without a request; lock status is always Missing. A bad answer
// (no connection, an error status, a truncated or oversized body, a listing that is not such an array)
// reads as a missing or unreadable file and is logged once with the URL and the status.
HOST_API TUniquePtr<IFileManager> CreateHttpFileManager(const FHttpFileManagerSettings& Settings);
