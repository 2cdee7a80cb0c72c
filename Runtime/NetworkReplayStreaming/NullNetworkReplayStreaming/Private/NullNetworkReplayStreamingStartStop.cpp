#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming.h"

#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/ReplayFiles.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "host/Core/Files/FileManager.h"
#include "host/Core/Platform/DateTime.h"

void FNullNetworkReplayStreamer::StartStreaming(const FStartStreamingRequest& Request,
                                                const FStartStreamingCallback& Delegate)
{
    FString StreamName = Request.StreamName;
    FStartStreamingResult Result;
    Result.Result = EReplayOperationResult::Unspecified;
    Result.bRecording = Request.bRecord;

    if (StreamName.IsEmpty() && !Request.bRecord)
    {
        Result.Result = EReplayOperationResult::ReplayNotFound;
        Delegate.ExecuteIfBound(Result);
        return;
    }

    TUniquePtr<IFileLock> NewRecordingLock;
    if (Request.bRecord)
    {
        if (StreamName.IsEmpty())
        {
            StreamName = NullReplay::ClaimAutomaticName(NewRecordingLock);
        }
        else
        {
            NewRecordingLock = LockReplayToRecord(ReplayLayout::ExpandStreamName(StreamName));
        }
        if (!NewRecordingLock)
        {
            // Another recorder has the replay (or every automatic name): none of its files is touched, and
            // this streamer records nothing until its next start.
            AbandonCurrentReplay();
            StreamerState = EReplayStreamerState::Recording;
            Delegate.ExecuteIfBound(Result);
            return;
        }
    }

    FString ReplayName = ReplayLayout::ExpandStreamName(StreamName);
    if (ReplayName.IsEmpty())
    {
        // No folder of its own: the replay root would stand in for it.
        Delegate.ExecuteIfBound(Result);
        return;
    }

    // Nothing of an earlier recording or playback is carried into this one.
    CheckpointArchive.Reset();
    StreamSizeAtOpen = 0;
    PositionToResume = 0;
    StreamIdentity = FFileIdentity();
    bNewRecordingFound = false;
    RecordingLock = std::move(NewRecordingLock);
    CurrentStreamName = std::move(StreamName);
    SetCurrentReplay(std::move(ReplayName));

    if (Request.bRecord)
    {
        StartRecording(Request);
    }
    else
    {
        StartPlayback();
    }

    if (FileAr && HeaderArchive)
    {
        Result.Result = EReplayOperationResult::Success;
    }
    Delegate.ExecuteIfBound(Result);
}

// Expects the expanded name, the form CurrentReplayName has. A null return makes StartStreaming
// abandon the current replay.
TUniquePtr<IFileLock> FNullNetworkReplayStreamer::LockReplayToRecord(const FString& ReplayName)
{
    // A start that records this streamer's own replay again gives up the lock it holds on it first.
    if (RecordingLock && ReplayName == CurrentReplayName)
    {
        RecordingLock.Reset();
    }
    return NullReplay::LockReplayFolder(ReplayName);
}

void FNullNetworkReplayStreamer::StartRecording(const FStartStreamingRequest& Request)
{
    NullReplay::EmptyReplayFolder(CurrentReplayName);
    OpenReplayFolder();
    FileAr.Reset(CreateReplayFileWriter(ReplayLayout::StreamExtension, FILEWRITE_AllowRead));
    HeaderArchive.Reset(CreateReplayFileWriter(ReplayLayout::HeaderExtension, FILEWRITE_AllowRead));
    StreamerState = EReplayStreamerState::Recording;
    CurrentCheckpointIndex = 0;
    bOffsetLimitReported = false;
    bStreamWriteFailureReported = false;
    bLockDisplacementReported = false;
    LastLockLookSeconds = FGenericPlatformTime::Seconds();

    ReplayInfo = FNullReplayInfo();
    ReplayInfo.NetworkVersion = Request.NetworkVersion;
    ReplayInfo.Changelist = Request.Changelist;
    ReplayInfo.FriendlyName = Request.FriendlyName;
    PublishReplayInfo();
}

void FNullNetworkReplayStreamer::StartPlayback()
{
    OpenReplayFolder();
    ReplayInfo = FNullReplayInfo();
    TakePublishedReplayInfo();
    ReopenStreamArchive();
    HeaderArchive.Reset(IFileManager::Get().CreateFileReader(
        *GetReplayFilePath(ReplayLayout::HeaderExtension), FILEREAD_AllowWrite));
    StreamerState = EReplayStreamerState::Playback;
}

void FNullNetworkReplayStreamer::StopStreaming()
{
    // Only the recorder marks its replay finished, and only once its data is safely on disk.
    TUniquePtr<FArchive> FinalMarker;
    if (StreamerState == EReplayStreamerState::Recording && !CurrentReplayName.IsEmpty())
    {
        // The lock is looked at just before the marker: a replay whose lock file was replaced is
        // no longer this recorder's alone to call finished.
        if (MakeRecordingDurable() && IsRecordingLockInPlace())
        {
            FinalMarker.Reset(CreateReplayFileWriter(ReplayLayout::FinalMarkerExtension, 0));
        }
        else if (!bLockDisplacementReported)
        {
            UE_LOG(
                LogNullReplay, Log,
                TEXT("FNullNetworkReplayStreamer::StopStreaming. Couldn't make replay %s durable; it is not "
                     "marked finished."),
                *CurrentStreamName);
        }
    }

    HeaderArchive.Reset();
    FileAr.Reset();
    RecordingLock.Reset();
    CurrentStreamName.Empty();
    SetCurrentReplay(FString());
    StreamerState = EReplayStreamerState::Idle;
}

void FNullNetworkReplayStreamer::AbandonCurrentReplay()
{
    CheckpointArchive.Reset();
    HeaderArchive.Reset();
    FileAr.Reset();
    RecordingLock.Reset();
    StreamSizeAtOpen = 0;
    PositionToResume = 0;
    StreamIdentity = FFileIdentity();
    bNewRecordingFound = false;
    CurrentStreamName.Empty();
    SetCurrentReplay(FString());
}

bool FNullNetworkReplayStreamer::MakeRecordingDurable()
{
    const bool bStreamDurable = !FileAr || FileAr->FlushToDisk();
    const bool bHeaderDurable = !HeaderArchive || HeaderArchive->FlushToDisk();
    const bool bInfoDurable = PublishReplayInfo(ReplayLayout::EFileDurability::Durable);
    const bool bFolderDurable =
        IFileManager::Get().FlushDirectoryToDisk(*ReplayLayout::GetDemoFolder(CurrentReplayName));
    return bStreamDurable && bHeaderDurable && bInfoDurable && bFolderDurable;
}

bool FNullNetworkReplayStreamer::IsRecordingLockInPlace()
{
    if (bLockDisplacementReported)
    {
        return false;
    }
    if (!RecordingLock || RecordingLock->IsInPlace())
    {
        return true;
    }
    bLockDisplacementReported = true;
    UE_LOG(
        LogNullReplay, Error,
        TEXT("FNullNetworkReplayStreamer::Tick. The lock file of replay %s was removed or replaced while it "
             "was recorded; nothing more is written into its folder, and it is not marked finished."),
        *CurrentStreamName);
    return false;
}

bool FNullNetworkReplayStreamer::WasRecordingLockInPlaceLately()
{
    const double Now = FGenericPlatformTime::Seconds();
    if (bLockDisplacementReported || Now - LastLockLookSeconds < 1.0)
    {
        return !bLockDisplacementReported;
    }
    LastLockLookSeconds = Now;
    return IsRecordingLockInPlace();
}

FString FNullNetworkReplayStreamer::GetCurrentStreamName() const
{
    return CurrentStreamName;
}

EReplayStreamerState FNullNetworkReplayStreamer::GetStreamerState() const
{
    return StreamerState;
}
