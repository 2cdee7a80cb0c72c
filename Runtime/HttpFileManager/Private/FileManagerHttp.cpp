#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"

#include "Runtime/HttpFileManager/Private/HttpAnswers.h"
#include "Runtime/HttpFileManager/Private/HttpClient.h"
#include "Runtime/HttpFileManager/Private/HttpFileReader.h"
#include "Runtime/HttpFileManager/Private/HttpListing.h"
#include "host/Core/Diagnostics/Logging.h"
#include "host/Core/Files/WildcardMatch.h"
#include "host/Core/Strings/TerminalText.h"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

namespace
{

// Shared files whose last end this thread remembers.
constexpr SIZE_T MaxRememberedEnds = 256;
// The bytes just before a shared file's last end that its next reader fetches again, to tell the file
// from another one put in its place since.
constexpr int64 SharedTailBytes = 32;
// The largest folder listing taken: room for MaxListingEntries entries of nginx's form with names of the
// longest a file system allows.
constexpr int64 MaxListingBytes = 4 * 1024 * 1024;
// The most entries a folder listing may hold. Each replay listed costs a few requests of its own, so a
// larger listing is refused as unreadable rather than costing minutes of requests.
constexpr SIZE_T MaxListingEntries = 10000;
// The longest file name a POSIX file system holds.
constexpr SIZE_T MaxEntryNameBytes = 255;
// Files small enough to fit one window whose last bodies are kept for conditional re-reads.
constexpr SIZE_T MaxCachedFiles = 64;
// A copy is re-validated by its validators only when the file was last modified at least this long
// before the server answered. Servers give times and nginx its ETags in whole seconds, and a file may be
// written in one second and renamed into place in the next: a copy taken sooner could have a successor
// with the same validators.
constexpr int64 SettledValidatorSeconds = 2;

bool IsUnreservedInUrl(unsigned char Char)
{
    return (Char >= 'A' && Char <= 'Z') || (Char >= 'a' && Char <= 'z') || (Char >= '0' && Char <= '9') ||
           Char == '-' || Char == '.' || Char == '_' || Char == '~' || Char == '/';
}

// The path's bytes with every one but the unreserved ones and "/" written as %XX, so a name holding
// spaces, "#", "?" or "%" reaches the server as itself.
std::string PercentEncodePath(std::string_view Path)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    std::string Encoded;
    Encoded.reserve(Path.size());
    for (const char Char : Path)
    {
        const unsigned char Byte = static_cast<unsigned char>(Char);
        if (IsUnreservedInUrl(Byte))
        {
            Encoded.push_back(Char);
            continue;
        }
        Encoded.push_back('%');
        Encoded.push_back(Hex[Byte >> 4]);
        Encoded.push_back(Hex[Byte & 0x0F]);
    }
    return Encoded;
}

// Whether the path segment Segment, percent-decoded once as a server decodes it, is "." or "..", which a
// client or server collapses with the segment before it.
bool IsDotSegment(std::string_view Segment)
{
    SIZE_T Dots = 0;
    for (SIZE_T Index = 0; Index < Segment.size(); ++Index)
    {
        if (Segment[Index] == '.')
        {
            ++Dots;
        }
        else if (Segment.substr(Index, 3) == "%2e" || Segment.substr(Index, 3) == "%2E")
        {
            ++Dots;
            Index += 2;
        }
        else
        {
            return false;
        }
    }
    return Dots == 1 || Dots == 2;
}

bool HasDotSegment(std::string_view Path)
{
    SIZE_T Start = 0;
    while (Start <= Path.size())
    {
        const SIZE_T Slash = std::min(Path.find('/', Start), Path.size());
        if (IsDotSegment(Path.substr(Start, Slash - Start)))
        {
            return true;
        }
        Start = Slash + 1;
    }
    return false;
}

// Whether a listed name can be the name of an entry of a folder: a name holding "/" or NUL, "." or "..",
// or one longer than a file system allows is a server's invention, and would lead requests elsewhere.
bool IsEntryName(std::string_view Name)
{
    return !Name.empty() && Name.size() <= MaxEntryNameBytes && Name != "." && Name != ".." &&
           Name.find('/') == std::string_view::npos && Name.find('\0') == std::string_view::npos;
}

// What an answer that brought no listing says, for a listing's reason.
FString DescribeFailedAnswer(const FHttpResponse& Response)
{
    if (!Response.bComplete)
    {
        return FString::FromUtf8(Response.Status == 0 ? "no HTTP status, " + Response.Error
                                                      : "HTTP status " + std::to_string(Response.Status) +
                                                            ", " + Response.Error);
    }
    return FString::FromUtf8("HTTP status " + std::to_string(Response.Status));
}

FFolderListingResult FailedListing(EFolderListing Outcome, FString Reason)
{
    FFolderListingResult Result;
    Result.Outcome = Outcome;
    Result.Reason = std::move(Reason);
    return Result;
}

FString WithTrailingSlash(const FString& Url)
{
    return Url.EndsWith(FString(TEXT("/")), ESearchCase::CaseSensitive) ? Url : Url + TEXT("/");
}

FHttpTransferSettings TransferSettings(const FHttpFileManagerSettings& Settings)
{
    FHttpTransferSettings Transfer;
    FHttpCredentials Credentials;
    if (FindUrlCredentials(Settings.BaseUrl.ToUtf8(), Credentials))
    {
        Transfer.Credentials = std::move(Credentials);
    }
    Transfer.ConnectTimeoutSeconds = Settings.ConnectTimeoutSeconds;
    Transfer.RequestTimeoutSeconds = Settings.RequestTimeoutSeconds;
    Transfer.LowSpeedLimitBytesPerSecond = Settings.LowSpeedLimitBytesPerSecond;
    Transfer.LowSpeedTimeSeconds = Settings.LowSpeedTimeSeconds;
    return Transfer;
}

// A path as a log line shows it: without credentials, and with the names in it (some of which the
// server's listings gave) escaped.
std::string ShownPath(const FString& Path)
{
    return EscapeForTerminal(RemoveUrlCredentials(Path).ToUtf8());
}

// Where this thread's last reader of each shared file found the file's end. A player reopens a live
// stream when it has grown and reads on from where it was, which is that end when it keeps up: the next
// reader's first window starts there, so the open brings the new bytes and never the start again. The
// last bytes before the end are kept too, when that reader's window reached it, and the next reader's
// window starts with them again: a file that no longer ends where it did or holds other bytes there is
// another file, and its readers get another identity.
class FSharedFileEnds
{
public:
    struct FEnd
    {
        int64 End = 0;
        std::string Tail;
        // The identity given to readers of the file while it is seen to be the same; 0 before any reader.
        uint64 Generation = 0;
        uint64 LastUse = 0;
    };

    FEnd Find(const std::string& Url) const
    {
        const auto Found = Ends.find(Url);
        return Found == Ends.end() ? FEnd() : Found->second;
    }

    void Remember(const std::string& Url, FEnd End)
    {
        if (Ends.size() >= MaxRememberedEnds && Ends.find(Url) == Ends.end())
        {
            Ends.erase(std::min_element(Ends.begin(), Ends.end(),
                                        [](const auto& Left, const auto& Right)
                                        { return Left.second.LastUse < Right.second.LastUse; }));
        }
        End.LastUse = ++UseCount;
        Ends[Url] = std::move(End);
    }

private:
    std::map<std::string, FEnd> Ends;
    uint64 UseCount = 0;
};

// Generations of shared files, unique in the process.
std::atomic<uint64> LastSharedFileGeneration{0};

thread_local FSharedFileEnds SharedFileEnds;

// The last body of each small file read, with the validators to ask whether it is still the file's.
class FSmallFileCache
{
public:
    struct FEntry
    {
        std::string Body;
        std::string ETag;
        std::string LastModified;
        uint64 LastUse = 0;
    };

    // The copy of the file at Url, when there is one.
    bool Find(const std::string& Url, FEntry& Found)
    {
        std::lock_guard Lock(Mutex);
        const auto Entry = Entries.find(Url);
        if (Entry == Entries.end())
        {
            return false;
        }
        Entry->second.LastUse = ++UseCount;
        Found = Entry->second;
        return true;
    }

    // Keeps the body of a whole file read from Url when its validators can tell a later change; forgets
    // any copy otherwise.
    void Remember(const std::string& Url, const FHttpResponse& Response)
    {
        std::lock_guard Lock(Mutex);
        const bool bSettled = Response.LastModifiedSeconds >= 0 && Response.DateSeconds >= 0 &&
                              Response.DateSeconds - Response.LastModifiedSeconds >= SettledValidatorSeconds;
        if (!bSettled)
        {
            Entries.erase(Url);
            return;
        }
        if (Entries.size() >= MaxCachedFiles && Entries.find(Url) == Entries.end())
        {
            EvictLeastRecentlyUsed();
        }
        FEntry& Entry = Entries[Url];
        Entry.Body = Response.Body;
        Entry.ETag = Response.ETag;
        Entry.LastModified = Response.LastModified;
        Entry.LastUse = ++UseCount;
    }

private:
    void EvictLeastRecentlyUsed()
    {
        const auto Oldest = std::min_element(Entries.begin(), Entries.end(),
                                             [](const auto& Left, const auto& Right)
                                             { return Left.second.LastUse < Right.second.LastUse; });
        Entries.erase(Oldest);
    }

    std::mutex Mutex;
    std::map<std::string, FEntry> Entries;
    uint64 UseCount = 0;
};

class FFileManagerHttp final : public IFileManager
{
public:
    explicit FFileManagerHttp(const FHttpFileManagerSettings& Settings)
        : BaseUrl(WithTrailingSlash(RemoveUrlCredentials(Settings.BaseUrl))), BaseUrlUtf8(BaseUrl.ToUtf8()),
          Transfer(TransferSettings(Settings))
    {
    }

    FArchive* CreateFileReader(const TCHAR* Filename, uint32 ReadFlags) override
    {
        const std::string Url = FileUrl(Filename);
        if (Url.empty())
        {
            return nullptr;
        }
        return (ReadFlags & FILEREAD_AllowWrite) ? OpenSharedReader(Url) : OpenReader(Url);
    }

    IFileFolder* OpenFolder(const TCHAR* Directory) override { return IFileManager::OpenFolder(Directory); }

    FArchive* CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags) override
    {
        static_cast<void>(WriteFlags);
        RefuseWrite(TEXT("writing"), Filename);
        return nullptr;
    }

    bool FileExists(const TCHAR* Filename) override { return Stat(Filename).FileSize >= 0; }

    bool DirectoryExists(const TCHAR* Directory) override
    {
        FHttpRequest Request;
        Request.bGet = false;
        FHttpResponse Response;
        return RequestFolder(Directory, Request, Response);
    }

    bool MakeDirectory(const TCHAR* Path, bool bTree) override
    {
        static_cast<void>(bTree);
        return RefuseWrite(TEXT("making the folder"), Path);
    }

    bool DeleteDirectory(const TCHAR* Path, bool bRequireExists, bool bTree) override
    {
        static_cast<void>(bRequireExists);
        static_cast<void>(bTree);
        return RefuseWrite(TEXT("deleting the folder"), Path);
    }

    bool Delete(const TCHAR* Filename) override { return RefuseWrite(TEXT("deleting"), Filename); }

    void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                   bool bDirectories) override
    {
        TryFindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
    }

    FFolderListingResult TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                      bool bDirectories) override
    {
        const FWildcardParts Parts = SplitWildcard(FString(Wildcard).ToUtf8());
        std::vector<FHttpListingEntry> Entries;
        const FFolderListingResult Result = FetchListing(FString::FromUtf8(Parts.Folder), Entries);
        if (!Result.IsListed())
        {
            return Result;
        }
        for (const FHttpListingEntry& Entry : Entries)
        {
            if ((Entry.bIsDirectory ? bDirectories : bFiles) &&
                MatchesWildcard(Parts.NamePattern, Entry.Name))
            {
                FoundFiles.Add(FString::FromUtf8(Entry.Name));
            }
        }
        return Result;
    }

    FDateTime GetTimeStamp(const TCHAR* Filename) override { return Stat(Filename).ModificationTime; }

    int64 FileSize(const TCHAR* Filename) override { return Stat(Filename).FileSize; }

    FFileStatData GetStatData(const TCHAR* Filename) override { return Stat(Filename); }

    bool ReplaceFile(const TCHAR* Target, const TCHAR* Source) override
    {
        static_cast<void>(Source);
        return RefuseWrite(TEXT("replacing"), Target);
    }

    bool FlushDirectoryToDisk(const TCHAR* Directory) override
    {
        return RefuseWrite(TEXT("flushing the folder"), Directory);
    }

    IFileLock* TryLockFile(const TCHAR* Path) override
    {
        RefuseWrite(TEXT("locking"), Path);
        return nullptr;
    }

    // A lock is a property of an open file on the server's machine, which HTTP does not show.
    FFileLockStatus GetFileLockStatus(const TCHAR* Path) override
    {
        static_cast<void>(Path);
        return FFileLockStatus();
    }

private:
    // The part of Path under the base URL, or false when Path is not under it.
    bool RelativePath(const TCHAR* Path, std::string& Relative) const
    {
        // A path built under the URL as given still holds its credentials.
        const FString Full = RemoveUrlCredentials(FString(Path));
        if (Full.StartsWith(BaseUrl, ESearchCase::CaseSensitive))
        {
            Relative = FString(Full.View().substr(static_cast<SIZE_T>(BaseUrl.Len()))).ToUtf8();
            return IsBelowBase(Path, Relative);
        }
        // The base folder itself, spelt without its "/".
        if (Full.Len() + 1 == BaseUrl.Len() && BaseUrl.StartsWith(Full, ESearchCase::CaseSensitive))
        {
            Relative.clear();
            return true;
        }
        UE_LOG(LogHttp, Verbose, TEXT("%hs is not under the saved-data folder at %s"),
               ShownPath(Full).c_str(), *BaseUrl);
        return false;
    }

    // A path with a dot segment below the base could name a file outside it once the segment is collapsed
    // (by libcurl, or by the server), so nothing is ever sent for one.
    bool IsBelowBase(const TCHAR* Path, std::string_view Relative) const
    {
        if (!HasDotSegment(Relative))
        {
            return true;
        }
        UE_LOG(LogHttp, Warning, TEXT("%hs is refused: a \".\" or \"..\" in it could reach outside %s"),
               ShownPath(FString(Path)).c_str(), *BaseUrl);
        return false;
    }

    // The URL of the file at Path, or empty when Path is not a file's path under the base URL.
    std::string FileUrl(const TCHAR* Path) const
    {
        std::string Relative;
        if (!RelativePath(Path, Relative) || Relative.empty() || Relative.back() == '/')
        {
            return std::string();
        }
        return BaseUrlUtf8 + PercentEncodePath(Relative);
    }

    // The URL of the folder at Path, ending in "/" as a server's folder listing is asked for, or empty.
    std::string FolderUrl(const FString& Path) const
    {
        std::string Relative;
        if (!RelativePath(*Path, Relative))
        {
            return std::string();
        }
        if (!Relative.empty() && Relative.back() != '/')
        {
            Relative.push_back('/');
        }
        return BaseUrlUtf8 + PercentEncodePath(Relative);
    }

    // A file read from its start right after open: its first window comes with the open, and a small one
    // kept from before is re-validated instead of fetched again.
    FArchive* OpenReader(const std::string& Url)
    {
        FHttpRequest Request = RangeRequest(Url, 0, HttpReaderWindowBytes);
        FSmallFileCache::FEntry Cached;
        const bool bConditional = Cache.Find(Url, Cached);
        if (bConditional && !Cached.ETag.empty())
        {
            Request.IfNoneMatch = Cached.ETag;
        }
        else if (bConditional)
        {
            Request.IfModifiedSince = Cached.LastModified;
        }
        FHttpResponse Response;
        PerformHttpRequest(Transfer, Request, Response);
        if (bConditional && Response.bComplete && Response.Status == 304)
        {
            const int64 CachedSize = static_cast<int64>(Cached.Body.size());
            return new FHttpFileReader(Transfer, Url, CachedSize, 0, std::move(Cached.Body));
        }
        int64 CompleteLength = -1;
        if (!TakeRangeAnswer(Request, Response, CompleteLength))
        {
            return nullptr;
        }
        if (CompleteLength == static_cast<int64>(Response.Body.size()))
        {
            Cache.Remember(Url, Response);
        }
        return new FHttpFileReader(Transfer, Url, CompleteLength, 0, std::move(Response.Body));
    }

    // A file shared with a writer (FILEREAD_AllowWrite), such as a live stream: its first window starts
    // where this thread's last reader of it found its end, with the tail kept from that reader before it.
    // An answer that shows the file shorter than that end, with the bytes it does show equal to the tail,
    // is taken for an older copy kept by a cache between (a growing file never shrinks): the reader gets
    // the copy's size, and the end and tail are kept for the next reader, which a fresher copy reaches.
    FArchive* OpenSharedReader(const std::string& Url)
    {
        FSharedFileEnds::FEnd Known = SharedFileEnds.Find(Url);
        const int64 Overlap = static_cast<int64>(Known.Tail.size());
        const int64 First = Known.End - Overlap;
        const FHttpRequest Request =
            RangeRequest(Url, First, HttpRequestBytesFrom(First, HttpReaderWindowBytes));
        FHttpResponse Response;
        int64 CompleteLength = -1;
        if (!FetchRange(Transfer, Request, Response, CompleteLength))
        {
            return nullptr;
        }
        const std::string_view Shown =
            std::string_view(Response.Body).substr(0, static_cast<SIZE_T>(Overlap));
        const bool bSameFile = Known.Generation != 0 && Known.Tail.starts_with(Shown);
        if (!bSameFile)
        {
            Known = FSharedFileEnds::FEnd();
            Known.Generation = ++LastSharedFileGeneration;
        }
        const FFileIdentity Identity{1, Known.Generation};
        if (CompleteLength >= Known.End)
        {
            const int64 WindowEnd = First + static_cast<int64>(Response.Body.size());
            const SIZE_T TailBytes =
                static_cast<SIZE_T>(std::min<int64>(SharedTailBytes, Response.Body.size()));
            Known.End = CompleteLength;
            Known.Tail =
                WindowEnd == CompleteLength ? Response.Body.substr(Response.Body.size() - TailBytes) : "";
        }
        SharedFileEnds.Remember(Url, std::move(Known));
        return new FHttpFileReader(Transfer, Url, CompleteLength, First, std::move(Response.Body), Identity);
    }

    FFileStatData Stat(const TCHAR* Filename)
    {
        FHttpRequest Request;
        Request.Url = FileUrl(Filename);
        Request.bGet = false;
        if (Request.Url.empty())
        {
            return FFileStatData();
        }
        FHttpResponse Response;
        PerformHttpRequest(Transfer, Request, Response);
        if (!Response.bComplete || Response.Status != 200)
        {
            LogFailure(Request, Response);
            return FFileStatData();
        }
        if (Response.ContentLength < 0 || Response.LastModifiedSeconds < 0)
        {
            LogBadAnswer(Request, Response, "no Content-Length or Last-Modified");
            return FFileStatData();
        }
        FFileStatData Data;
        Data.FileSize = Response.ContentLength;
        Data.ModificationTime = FDateTime::FromUnixTimestamp(Response.LastModifiedSeconds);
        return Data;
    }

    // Sends Request to the folder's URL; answers whether the server said 200 (anything else is logged). A
    // path outside the base sends nothing and answers false.
    bool RequestFolder(const FString& Folder, FHttpRequest& Request, FHttpResponse& Response)
    {
        Request.Url = FolderUrl(Folder);
        if (Request.Url.empty())
        {
            return false;
        }
        PerformHttpRequest(Transfer, Request, Response);
        if (!Response.bComplete || Response.Status != 200)
        {
            LogFailure(Request, Response);
            return false;
        }
        return true;
    }

    // The folder's entries whose names can be entries of a folder. Anything but a 200 with a listing of
    // nginx's form and of at most MaxListingEntries entries leaves the folder unreadable; a 404 or 410,
    // missing.
    FFolderListingResult FetchListing(const FString& Folder, std::vector<FHttpListingEntry>& Entries)
    {
        FHttpRequest Request;
        Request.MaxBodyBytes = MaxListingBytes;
        FHttpResponse Response;
        if (!RequestFolder(Folder, Request, Response))
        {
            if (Request.Url.empty())
            {
                return FailedListing(EFolderListing::Unreadable,
                                     TEXT("it is not below the saved-data folder"));
            }
            const bool bMissing = Response.bComplete && (Response.Status == 404 || Response.Status == 410);
            return FailedListing(bMissing ? EFolderListing::Missing : EFolderListing::Unreadable,
                                 DescribeFailedAnswer(Response));
        }
        if (!ParseHttpListing(Response.Body, Entries))
        {
            LogBadAnswer(Request, Response, "a folder listing that is not a JSON array of entries");
            Entries.clear();
            return FailedListing(EFolderListing::Unreadable,
                                 TEXT("the server's answer is not a JSON folder listing"));
        }
        if (Entries.size() > MaxListingEntries)
        {
            const std::string Problem = "a folder listing of " + std::to_string(Entries.size()) +
                                        " entries, more than the " + std::to_string(MaxListingEntries) +
                                        " taken";
            LogBadAnswer(Request, Response, Problem);
            Entries.clear();
            return FailedListing(EFolderListing::Unreadable, FString::FromUtf8(Problem));
        }
        DropInventedNames(Request, Response, Entries);
        return FFolderListingResult();
    }

    // Leaves out, with one log line, the entries whose names no folder can hold.
    static void DropInventedNames(const FHttpRequest& Request, const FHttpResponse& Response,
                                  std::vector<FHttpListingEntry>& Entries)
    {
        const SIZE_T Dropped =
            std::erase_if(Entries, [](const FHttpListingEntry& Entry) { return !IsEntryName(Entry.Name); });
        if (Dropped > 0)
        {
            LogBadAnswer(Request, Response,
                         std::to_string(Dropped) +
                             " entries left out, whose names cannot be names in a folder (\".\", \"..\", "
                             "a \"/\" or NUL in them, or longer than 255 bytes)");
        }
    }

    // Every change fails at once and sends nothing; the first is logged.
    bool RefuseWrite(const TCHAR* Operation, const TCHAR* Path)
    {
        if (!bReadOnlyReported.exchange(true))
        {
            UE_LOG(
                LogHttp, Warning,
                TEXT("the saved-data folder at %s is read-only: %s %hs is refused, as is every later change"),
                *BaseUrl, Operation, ShownPath(FString(Path)).c_str());
        }
        return false;
    }

    const FString BaseUrl;
    const std::string BaseUrlUtf8;
    const FHttpTransferSettings Transfer;
    FSmallFileCache Cache;
    std::atomic<bool> bReadOnlyReported{false};
};

} // namespace

bool IsHttpFileManagerAvailable()
{
    return true;
}

TUniquePtr<IFileManager> CreateHttpFileManager(const FHttpFileManagerSettings& Settings)
{
    return MakeUnique<FFileManagerHttp>(Settings);
}
