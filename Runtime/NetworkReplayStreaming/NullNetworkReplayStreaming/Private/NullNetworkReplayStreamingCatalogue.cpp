#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming.h"

#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/ReplayFiles.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Files/FileManager.h"
#include "host/Core/Files/PathJoiningFileFolder.h"
#include "host/Core/Files/Paths.h"

namespace
{

// A version field of 0 in the filter matches every replay.
bool MatchesReplayVersion(const FNetworkReplayVersion& Filter, const FNullReplayInfo& Info)
{
    return (Filter.NetworkVersion == 0 || Filter.NetworkVersion == Info.NetworkVersion) &&
           (Filter.Changelist == 0 || Filter.Changelist == Info.Changelist);
}

// Logs why the replay ReplayName, whose lock another holds, is not deleted.
void ReportLockedReplayKept(const FString& ReplayName, const FFileLockStatus& Status)
{
    if (!ReplayLayout::IsLockHolderDeleting(Status) && !Status.bLockFileDisplaced)
    {
        UE_LOG(LogNullReplay, Log,
               TEXT("FNullNetworkReplayStreamer::DeleteFinishedStream. Replay %s is being recorded again; it "
                    "is not deleted."),
               *ReplayName);
        return;
    }
    UE_LOG(LogNullReplay, Log,
           TEXT("FNullNetworkReplayStreamer::DeleteFinishedStream. Replay %s is %s; it is left to it."),
           *ReplayName, *ReplayLayout::DescribeLockHolder(Status));
}

// The marker goes first, so a delete stopped at any moment leaves a replay that looks unfinished, never a
// damaged one that looks finished; the lock file goes last, so that meanwhile it names the deleter.
bool RemoveReplayFolderMarkerFirst(const FString& ReplayName)
{
    IFileManager& FileManager = IFileManager::Get();
    if (!FileManager.Delete(
            *(ReplayLayout::GetDemoFileBase(ReplayName) + ReplayLayout::FinalMarkerExtension)))
    {
        return false;
    }
    NullReplay::EmptyReplayFolder(ReplayName);
    return FileManager.DeleteDirectory(*ReplayLayout::GetDemoFolder(ReplayName), false, true);
}

// Removes the folder of the finished replay ReplayName, holding its lock so that no recorder starts on it
// meanwhile. A recorder that started on it again holds the lock, and the replay is left to it.
bool DeleteReplayFolderUnlessRecorded(const FString& ReplayName)
{
    IFileManager& FileManager = IFileManager::Get();
    const FString ReplayFolder = ReplayLayout::GetDemoFolder(ReplayName);
    // A link in the folder's place is removed itself, never followed to take a lock behind it.
    if (FileManager.DeleteDirectory(*ReplayFolder, false, false))
    {
        return true;
    }
    const FString LockPath = ReplayLayout::GetReplayLockPath(ReplayName);
    const TUniquePtr<IFileLock> Lock(FileManager.TryLockFile(*LockPath));
    if (!Lock)
    {
        const FFileLockStatus Status = FileManager.GetFileLockStatus(*LockPath);
        if (Status.State == EFileLockState::Held)
        {
            ReportLockedReplayKept(ReplayName, Status);
            return false;
        }
    }
    else
    {
        Lock->SetPurpose(ReplayLayout::DeletingLockPurpose);
    }
    const bool bDeleted = RemoveReplayFolderMarkerFirst(ReplayName);
    // A delete that failed leaves the lock file naming no deleter.
    if (!bDeleted && Lock)
    {
        Lock->SetPurpose(TEXT(""));
    }
    return bDeleted;
}

// The names of one stored replay's files below the replay root: "<name>/<name>" made once, each extension
// put in place of the one before, in one string that every replay of a listing reuses.
class FStoredReplayFileNames
{
public:
    void SetReplay(const FString& StoredName)
    {
        ReplayLayout::SetStoredReplayFileBaseBelowRoot(Name, StoredName);
        BaseLength = Name.Len();
    }

    const TCHAR* With(const TCHAR* Extension)
    {
        Name.GetStd().resize(static_cast<SIZE_T>(BaseLength));
        Name += Extension;
        return *Name;
    }

private:
    FString Name;
    int32 BaseLength = 0;
};

// Opens the replay root and lists its folders into ReplayNames. A root that does not open is listed by its
// path, which tells a missing root (no replays yet) from one that cannot be read. The result of the
// enumeration cannot say that the root was unreadable, so the log does.
TUniquePtr<IFileFolder> OpenAndListReplayRoot(TArray<FString>& ReplayNames)
{
    IFileManager& FileManager = IFileManager::Get();
    const FString DemosPath = ReplayLayout::GetDemosPath();
    TUniquePtr<IFileFolder> Root(FileManager.OpenFolder(*DemosPath));
    if (!Root)
    {
        Root.Reset(new FPathJoiningFileFolder(FileManager, DemosPath));
    }
    const FFolderListingResult Listing = Root->TryFindFiles(ReplayNames, TEXT("*"), false, true);
    if (Listing.Outcome == EFolderListing::Unreadable)
    {
        UE_LOG(LogNullReplay, Log,
               TEXT("FNullNetworkReplayStreamer::EnumerateStreams. Couldn't list the replay folder %s: %s"),
               *DemosPath, *Listing.Reason);
    }
    return Root;
}

} // namespace

void FNullNetworkReplayStreamer::EnumerateStreams(const FNetworkReplayVersion& ReplayVersion, int32,
                                                  const FString&, const TArray<FString>&,
                                                  const FEnumerateStreamsCallback& Delegate)
{
    // The root is looked up once, and each replay's files are reached below it by their two-part names.
    TArray<FString> ReplayNames;
    const TUniquePtr<IFileFolder> Root = OpenAndListReplayRoot(ReplayNames);

    FEnumerateStreamsResult Result;
    Result.Result = EReplayOperationResult::Unspecified;
    Result.Streams.Reserve(ReplayNames.Num());
    FStoredReplayFileNames Names;
    TArray<uint8> InfoBytes;
    for (FString& ReplayName : ReplayNames)
    {
        Names.SetReplay(ReplayName);
        // One look at the stream file gives its size and its time stamp.
        const FFileStatData Stream = Root->GetStatData(Names.With(ReplayLayout::StreamExtension));
        FNullReplayInfo Info = ReplayLayout::ReadReplayInfoFileIn(
            *Root, Names.With(ReplayLayout::ReplayInfoExtension), InfoBytes);
        if (!Info.bLoaded || !MatchesReplayVersion(ReplayVersion, Info))
        {
            continue;
        }
        FStoredReplayEntry Entry;
        Entry.SizeInBytes = Stream.FileSize;
        Entry.TimeStamp = Stream.ModificationTime;
        Entry.bLive = !Root->FileExists(Names.With(ReplayLayout::FinalMarkerExtension));
        Entry.Name = std::move(ReplayName);
        Entry.Changelist = Info.Changelist;
        Entry.LengthInMS = Info.LengthInMS;
        Entry.FriendlyName = std::move(Info.FriendlyName);
        Result.Streams.Add(std::move(Entry));
    }
    Result.Result = EReplayOperationResult::Success;
    Delegate.ExecuteIfBound(Result);
}

void FNullNetworkReplayStreamer::DeleteFinishedStream(const FString& StreamName,
                                                      const FDeleteFinishedStreamCallback& Delegate)
{
    FDeleteFinishedStreamResult Result;
    Result.Result = EReplayOperationResult::Unspecified;
    // An empty name names no replay; its derived folder would be the replay root itself.
    if (StreamName.IsEmpty())
    {
        Result.Result = EReplayOperationResult::ReplayNotFound;
        Delegate.ExecuteIfBound(Result);
        return;
    }

    IFileManager& FileManager = IFileManager::Get();
    const FString ReplayName = ReplayLayout::ExpandStreamName(StreamName);
    if (!FileManager.FileExists(
            *(ReplayLayout::GetDemoFileBase(ReplayName) + ReplayLayout::FinalMarkerExtension)))
    {
        UE_LOG(LogNullReplay, Log, TEXT("Can't delete network replay stream %s because it is live!"),
               *StreamName);
    }
    else if (!FPaths::DirectoryExists(ReplayLayout::GetDemoFolder(ReplayName)))
    {
        Result.Result = EReplayOperationResult::ReplayNotFound;
    }
    else if (DeleteReplayFolderUnlessRecorded(ReplayName))
    {
        Result.Result = EReplayOperationResult::Success;
    }
    Delegate.ExecuteIfBound(Result);
}

void FNullNetworkReplayStreamer::DeleteFinishedStream(const FString& StreamName, int32,
                                                      const FDeleteFinishedStreamCallback& Delegate)
{
    this->DeleteFinishedStream(StreamName, Delegate);
}

void FNullNetworkReplayStreamer::KeepReplay(const FString& ReplayName, bool,
                                            const FKeepReplayCallback& Delegate)
{
    FKeepReplayResult Result;
    Result.Result = EReplayOperationResult::ReplayNotFound;
    // An empty name names no replay, even though its derived folder (the replay root) exists.
    if (!ReplayName.IsEmpty() && FPaths::DirectoryExists(ReplayLayout::GetDemoFolder(ReplayName)))
    {
        Result.Result = EReplayOperationResult::Success;
        Result.ReplayName = ReplayName;
    }
    Delegate.ExecuteIfBound(Result);
}

void FNullNetworkReplayStreamer::KeepReplay(const FString& ReplayName, bool bKeep, int32,
                                            const FKeepReplayCallback& Delegate)
{
    this->KeepReplay(ReplayName, bKeep, Delegate);
}

void FNullNetworkReplayStreamer::DownloadHeader(const FDownloadHeaderCallback& Delegate)
{
    FDownloadHeaderResult Result;
    Result.Result = EReplayOperationResult::Success;
    Delegate.ExecuteIfBound(Result);
}
