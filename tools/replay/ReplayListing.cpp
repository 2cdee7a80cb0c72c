/*
 * Lists the stored replays and tells an empty replay root from one that could not be read.
 * ListStoredReplays puts a forwarding file manager in place for the length of one EnumerateStreams
 * call; folders opened through it are wrapped as well, so a listing by either route leaves its
 * outcome in the same watch. That outcome then decides between an error, a further look at the
 * saved-data folder and a plain result, from which names that no command could address are
 * dropped.
 */
#include "tools/replay/ReplayListing.h"

#include "host/Core/Files/FileFolderWrapper.h"
#include "host/Core/Files/FileManagerWrapper.h"
#include "host/Core/Files/Paths.h"
#include "tools/replay/Command.h"
#include "tools/replay/Host.h"
#include "tools/replay/ReplayNames.h"
#include "tools/replay/ReplayStore.h"

#include <optional>
#include <vector>

namespace ReplayTool
{

namespace
{

// The outcome of the last folder listing made through the installed file manager while it lives, by path
// or in a folder it opened. The plug-in's EnumerateStreams answers Success for a replay root it could not
// read, as for an empty one; this watch sees the outcome of the very listing it made, at no extra request.
class FListingWatch final : public FFileManagerWrapper
{
public:
    // The base is built before Install runs, so Get() still yields the earlier manager and calls
    // are forwarded to that one, not back to this object. The destructor puts the earlier one
    // back, so nested watches must end in reverse order.
    FListingWatch() : FFileManagerWrapper(IFileManager::Get()), Previous(IFileManager::Install(this)) {}
    ~FListingWatch() override { IFileManager::Install(Previous); }
    FListingWatch(const FListingWatch&) = delete;
    FListingWatch& operator=(const FListingWatch&) = delete;

    const std::optional<FFolderListingResult>& LastOutcome() const { return Outcome; }

    void Note(const FFolderListingResult& Result) { Outcome = Result; }

    void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                   bool bDirectories) override
    {
        // Goes through the overridden TryFindFiles, so callers that ignore the result are noted
        // too.
        TryFindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
    }

    FFolderListingResult TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                      bool bDirectories) override
    {
        Note(GetTarget().TryFindFiles(FoundFiles, Wildcard, bFiles, bDirectories));
        return *Outcome;
    }

    IFileFolder* OpenFolder(const TCHAR* Directory) override;

private:
    IFileManager* const Previous;
    // Stays empty until a listing is made, which is not the same as a listing that succeeded.
    std::optional<FFolderListingResult> Outcome;
};

class FWatchedFolder final : public FFileFolderWrapper
{
public:
    FWatchedFolder(FListingWatch& InWatch, IFileFolder* InTarget)
        : FFileFolderWrapper(InTarget), Watch(InWatch)
    {
    }

    void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                   bool bDirectories) override
    {
        TryFindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
    }

    FFolderListingResult TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                      bool bDirectories) override
    {
        const FFolderListingResult Result =
            GetTarget().TryFindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
        Watch.Note(Result);
        return Result;
    }

    // Subfolders are wrapped with the same watch, so listings further down are noted as well. A
    // folder that did not open stays null.
    IFileFolder* OpenFolder(const TCHAR* Name) override
    {
        IFileFolder* const Folder = GetTarget().OpenFolder(Name);
        return Folder ? new FWatchedFolder(Watch, Folder) : nullptr;
    }

private:
    // The watch must outlive the folders opened through it.
    FListingWatch& Watch;
};

IFileFolder* FListingWatch::OpenFolder(const TCHAR* Directory)
{
    IFileFolder* const Folder = GetTarget().OpenFolder(Directory);
    return Folder ? new FWatchedFolder(*this, Folder) : nullptr;
}

// Why a listing that found no replay folder is an error, or empty when the saved-data folder is there
// and simply holds no replay folder yet.
std::string DescribeMissingReplayFolder(const FString& DemosRoot)
{
    const FString SavedDir = FPaths::ProjectSavedDir();
    const FFolderListingResult Saved = LookAtFolder(SavedDir);
    const std::string Prefix =
        "cannot list the replays in " + DemosRoot.ToUtf8() + ": the saved-data folder " + SavedDir.ToUtf8();
    switch (Saved.Outcome)
    {
    case EFolderListing::Listed:
        return std::string();
    case EFolderListing::Missing:
        return Prefix + " does not exist";
    case EFolderListing::Unreadable:
        break;
    }
    return Prefix + " cannot be read: " + Saved.Reason.ToUtf8();
}

} // namespace

bool IsAddressableReplayName(const FString& StoredName)
{
    // A name that expands to a different one would be printed by a listing but looked up elsewhere
    // when passed back, hence the comparison. The limit counts UTF-8 bytes, so a non-ASCII letter
    // takes more than one.
    return IsReplayFolderName(StoredName) && ToStoredName(StoredName) == StoredName &&
           StoredName.ToUtf8().size() <= MaxStoredNameBytes;
}

bool ListStoredReplays(INetworkReplayStreamer& Streamer, const FNetworkReplayVersion& Filter,
                       FEnumerateStreamsResult& Result, std::string& Error)
{
    std::optional<FFolderListingResult> Listing;
    {
        FListingWatch Watch;
        Result = EnumerateStreams(Streamer, Filter);
        // Copied out before the scope ends. The earlier file manager is back after it, so the
        // later look at the saved-data folder cannot change this outcome.
        Listing = Watch.LastOutcome();
    }
    if (!Result.WasSuccessful())
    {
        Error = "cannot list the replays: " + ResultName(Result.Result);
        return false;
    }
    FString DemosRoot;
    Streamer.GetDemosPath(DemosRoot);
    // Without a noted listing there is nothing to add, and the streamer's own success stands.
    if (Listing && Listing->Outcome == EFolderListing::Unreadable)
    {
        Error = "cannot read the replay folder " + DemosRoot.ToUtf8() + ": " + Listing->Reason.ToUtf8();
        return false;
    }
    if (Listing && Listing->Outcome == EFolderListing::Missing)
    {
        Error = DescribeMissingReplayFolder(DemosRoot);
        if (!Error.empty())
        {
            return false;
        }
    }
    std::erase_if(Result.Streams.GetStd(),
                  [](const FStoredReplayEntry& Entry) { return !IsAddressableReplayName(Entry.Name); });
    return true;
}

FFolderListingResult LookAtFolder(const FString& Folder)
{
    TArray<FString> Found;
    // Neither files nor folders are asked for, because only the outcome of the attempt matters
    // here.
    return IFileManager::Get().TryFindFiles(Found, *FPaths::Combine(Folder, TEXT("*")), false, false);
}

} // namespace ReplayTool
