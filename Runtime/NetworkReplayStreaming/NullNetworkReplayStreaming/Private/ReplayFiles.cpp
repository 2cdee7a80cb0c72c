#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/ReplayFiles.h"

#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Files/FileManager.h"
#include "host/Core/Files/Paths.h"

namespace NullReplay
{
namespace
{

// A claim that keeps losing to deleters of the same folder gives up after this many tries.
constexpr int32 ClaimAttempts = 8;
// Each failed try of an automatic name skips one taken by another recorder or sees one change.
constexpr int32 AutomaticNameAttempts = 64;

// Removes every entry of Folder but the one named Kept, without following links. Names are compared as
// the file system holds them: a listed name comes back decoded from its bytes, so a name that is not
// valid UTF-16 (an unpaired surrogate) matches only in that form.
void EmptyFolderExcept(const FString& Folder, const FString& Kept)
{
    IFileManager& FileManager = IFileManager::Get();
    TArray<FString> Entries;
    FileManager.FindFiles(Entries, *FPaths::Combine(Folder, TEXT("*")), true, false);
    const std::string KeptOnDisk = Kept.ToUtf8();
    for (const FString& Entry : Entries)
    {
        if (Entry.ToUtf8() != KeptOnDisk)
        {
            FileManager.Delete(*FPaths::Combine(Folder, Entry));
        }
    }
    Entries.Empty();
    FileManager.FindFiles(Entries, *FPaths::Combine(Folder, TEXT("*")), false, true);
    for (const FString& Entry : Entries)
    {
        FileManager.DeleteDirectory(*FPaths::Combine(Folder, Entry), false, true);
    }
}

} // namespace

TUniquePtr<IFileLock> LockReplayFolder(const FString& ReplayName)
{
    if (ReplayName.IsEmpty())
    {
        return nullptr;
    }
    IFileManager& FileManager = IFileManager::Get();
    const FString Folder = ReplayLayout::GetDemoFolder(ReplayName);
    const FString LockPath = ReplayLayout::GetReplayLockPath(ReplayName);
    // A deleter may remove the folder between its creation and the lock; the lock is then on a file
    // nobody can find, and the claim starts again.
    for (int32 Attempt = 0; Attempt < ClaimAttempts; ++Attempt)
    {
        // A link in the folder's place goes (an empty folder too, harmlessly), so the lock file and
        // everything after it are written into a folder of the replay root, never through the link.
        FileManager.DeleteDirectory(*Folder, false, false);
        FileManager.MakeDirectory(*Folder, true);
        TUniquePtr<IFileLock> Lock(FileManager.TryLockFile(*LockPath));
        if (Lock)
        {
            return Lock;
        }
        const FFileLockStatus Status = FileManager.GetFileLockStatus(*LockPath);
        if (Status.State == EFileLockState::Held)
        {
            UE_LOG(LogNullReplay, Log,
                   TEXT("FNullNetworkReplayStreamer::StartStreaming. Replay %s is %s; it is left as it is."),
                   *ReplayName, *ReplayLayout::DescribeLockHolder(Status));
            return nullptr;
        }
    }
    if (!FileManager.DirectoryExists(*Folder))
    {
        UE_LOG(LogNullReplay, Log,
               TEXT("FNullNetworkReplayStreamer::StartStreaming. Couldn't create the folder of replay %s."),
               *ReplayName);
    }
    else
    {
        UE_LOG(LogNullReplay, Log,
               TEXT("FNullNetworkReplayStreamer::StartStreaming. Couldn't take the lock of replay %s."),
               *ReplayName);
    }
    return nullptr;
}

void EmptyReplayFolder(const FString& ReplayName)
{
    EmptyFolderExcept(ReplayLayout::GetDemoFolder(ReplayName), ReplayName + ReplayLayout::LockExtension);
}

FString ClaimAutomaticName(TUniquePtr<IFileLock>& Lock)
{
    TArray<FString> Skipped;
    for (int32 Attempt = 0; Attempt < AutomaticNameAttempts; ++Attempt)
    {
        const ReplayLayout::FAutomaticNameChoice Choice = ReplayLayout::ChooseAutomaticNameSkipping(Skipped);
        if (Choice.Name.IsEmpty())
        {
            break;
        }
        Lock = LockReplayFolder(Choice.Name);
        if (!Lock)
        {
            Skipped.Add(Choice.Name);
            continue;
        }
        // Another recorder may have taken and finished this name between the choice and the lock: the
        // choice holds only while the stream file is as it was when chosen.
        if (ReplayLayout::StreamFileTimeStamp(Choice.Name) == Choice.StreamTimeStamp)
        {
            return Choice.Name;
        }
        Lock.Reset();
    }
    UE_LOG(LogNullReplay, Log,
           TEXT("FNullNetworkReplayStreamer::StartStreaming. No automatic replay name is free to record."));
    return FString();
}

} // namespace NullReplay
