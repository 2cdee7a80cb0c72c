#pragma once

#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Diagnostics/Logging.h"
#include "host/Core/Files/FileManager.h"

// The HTTP file manager's requests that fail (Warning) and files it finds missing (Verbose).
DECLARE_LOG_CATEGORY_EXTERN(LogHttp, Log, VeryVerbose)

// How the HTTP file manager reaches its server.
struct FHttpFileManagerSettings
{
    // The saved-data folder as a URL, e.g. "http://127.0.0.1:8080/Saved"; a trailing "/" is optional. A
    // user name and password in it ("http://user:secret@host/Saved") are sent with every request (HTTP
    // basic authentication) and never shown: paths and log lines hold the URL without them.
    FString BaseUrl;
    // How long a connection may take to open.
    double ConnectTimeoutSeconds = 5;
    // The longest a request may take from start to end, however its bytes come: a server that trickles
    // fast enough to pass the check below is still given up after this long.
    double RequestTimeoutSeconds = 60;
    // A transfer that brings fewer than LowSpeedLimitBytesPerSecond on average over LowSpeedTimeSeconds
    // (header and body bytes, counted in consecutive spans of that length), or nothing at all for
    // LowSpeedTimeSeconds, is given up: a server that stops answering or trickles never holds a caller
    // much longer than that.
    int64 LowSpeedLimitBytesPerSecond = 1024;
    double LowSpeedTimeSeconds = 10;
};

// True when this build has the HTTP file manager (libcurl was found at build time).
HOST_API bool IsHttpFileManagerAvailable();

// True for a saved-data folder given as an http:// or https:// URL (the scheme in any letter case).
HOST_API bool IsHttpUrl(const FString& Path);

// Url without the user name and password before its host ("http://user:secret@host/x" becomes
// "http://host/x"): the form in which a URL is shown and used as the saved-data folder, so that no path,
// message or log line holds the secret. Text that is not an http(s) URL with them is answered as it is.
HOST_API FString RemoveUrlCredentials(const FString& Url);

// A read-only file manager over HTTP, or null when the build has none.
//
// Paths: it serves the paths that start with Settings.BaseUrl (compared without any user name and
// password). The host sets the saved-data folder to RemoveUrlCredentials(BaseUrl)
// (FPaths::SetProjectSavedDir), so every path built under it is the file's own URL
// ("http://host:port/Saved/Demos/x/x.replayinfo"); the part below the base is percent-encoded byte by
// byte. Any other path is missing, and nothing is sent for it; so is a path with a "." or ".." segment
// below the base, spelt plainly or percent-encoded ("%2e%2e"), which libcurl or the server would collapse
// into a path that may lie outside the base (the refusal is logged as a Warning).
//
// Reads: a reader sends GET with Range for 64 KiB windows (a larger read asks for exactly its bytes), so
// only what is read is fetched; its size is the file's at open, from Content-Range. The open brings the
// first window. No request asks for bytes on both sides of a multiple of 1 MiB (a window ends there, a
// large read is split there), so an edge cache that keeps a growing file in slices of 1 MiB (or a
// multiple) answers each from one slice. A later answer that shows the file shorter makes the reader's
// size that of the answer (TotalSize), the bytes before it read. For a reader opened with FILEREAD_AllowWrite
// (a file a writer still appends to, such as a live stream that a player reopens as it grows and reads on),
// that window starts where the thread's previous reader of the file found its end, so a follower fetches each
// new byte once and never the start again; it starts 32 bytes before that end when the previous reader's
// window reached it, and a file that holds other bytes there is another file: its readers answer another
// GetFileIdentity (a generation of the file as this thread has seen it). A file that ends earlier, with the
// bytes it shows of those 32 equal to them, is taken for an older copy of the same file that a cache between
// serves (a growing file never shrinks): its reader has the copy's size and the same identity, and the next
// reader starts at the end seen before. A request never takes more body than it asked for. Bounds by kind of
// file are the callers': the record readers refuse a file over 1 MiB by the reader's size, having fetched one
// window. A file that fits one window is kept (64 files at most) with its ETag or Last-Modified, and opened
// again with If-None-Match or If-Modified-Since, so an unchanged info file costs a 304 per re-read; a copy is
// kept only when the server's Date is 2 s or more after the file's Last-Modified, as both have whole-second
// precision.
//
// Stat data: FileSize, GetTimeStamp (whole seconds), GetStatData and FileExists from one HEAD.
// Folders: DirectoryExists and FindFiles ask for the folder's URL with a trailing "/" and take nginx's
// JSON index ("autoindex on; autoindex_format json;"): an array of objects with "name", "type"
// ("directory", or "file" / "other"), "mtime" and "size". FindFiles matches * and ? as the POSIX manager.
// TryFindFiles tells a 404 or 410 (a missing folder) from every other bad answer (an unreadable one); a
// listing larger than 4 MiB or of more than 10,000 entries is unreadable, which bounds the requests a
// listing's caller can be led to make. Entries whose names no folder can hold ("." or "..", a "/" or NUL
// in them, longer than 255 bytes) are left out, with one Warning per listing.
// OpenFolder joins paths. Connections are kept, one per thread; no redirect is followed.
//
// Changes: every write, create, delete, move and lock fails at once without a request; the first is
// logged. GetFileLockStatus answers Missing: a lock on the server's files cannot be seen over HTTP.
//
// Bad answers (no connection, a stall, a trickle, a request past its time bound, an error status or
// redirect, a truncated body or one longer than asked, a Content-Range that is not the one asked for, a
// listing not of that form) read as a missing or unreadable file, and each is logged once on LogHttp as a
// Warning naming the method, the URL (without credentials), the HTTP status (or that none came) and the
// reason. Text from the server in a log line is escaped as EscapeForTerminal does. A 404 or 410 is an
// ordinary missing file, logged only as Verbose.
HOST_API TUniquePtr<IFileManager> CreateHttpFileManager(const FHttpFileManagerSettings& Settings);
