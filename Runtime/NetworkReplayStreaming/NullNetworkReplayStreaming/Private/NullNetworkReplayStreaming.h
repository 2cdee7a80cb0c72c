#pragma once

#include "Runtime/NetworkReplayStreaming/ReplayLayout/CheckpointRecord.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"
#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Diagnostics/Logging.h"
#include "host/Core/Files/FileManager.h"
#include "host/Core/Memory/Memory.h"
#include "host/Engine/Tickable.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreaming.h"

DECLARE_LOG_CATEGORY_EXTERN(LogNullReplay, Log, VeryVerbose)

// The plug-in's entry point: a new factory, owned by the caller.
extern "C" __attribute__((visibility("default"))) IModuleInterface* InitializeModule();

// The module object: hands out streamers that keep replays as files on local disk. It has no state.
class FNullNetworkReplayStreamingFactory : public INetworkReplayStreamingFactory
{
public:
    static void* operator new(SIZE_T Size) { return FMemory::Malloc(Size, FMemory::DefaultAlignment); }
    static void operator delete(void* Storage) { FMemory::Free(Storage); }

    ~FNullNetworkReplayStreamingFactory() override = default;

    // A new streamer, registered for ticking, held by a shared pointer with atomic counts. The factory
    // keeps no reference to it.
    TSharedPtr<INetworkReplayStreamer> CreateStreamer() override;
};

// The replay checkpoint chosen for a replay time: its number (-1 for the start of the replay) and the
// time still to advance past it.
struct FCheckpointChoice
{
    int32 CheckpointIndex = -1;
    int32 TimePastCheckpointInMS = 0;
};

// Records one replay into a folder under the replay root, or plays one back from there. One streamer
// does one recording or playback at a time and must be used by one thread at a time; a recorder and its
// players meet only through the replay's files.
class FNullNetworkReplayStreamer : public INetworkReplayStreamer, public FTickableGameObject
{
public:
    static void* operator new(SIZE_T Size) { return FMemory::Malloc(Size, FMemory::DefaultAlignment); }
    static void operator delete(void* Storage) { FMemory::Free(Storage); }

    FNullNetworkReplayStreamer() = default;
    // Closes the open archives; neither writes the info file nor marks the replay finished. Ticking stops
    // first, so a host that drops a streamer on another thread never has it ticked while it goes.
    ~FNullNetworkReplayStreamer() override { UnregisterTickable(); }

    void StartStreaming(const FStartStreamingRequest& Request,
                        const FStartStreamingCallback& Delegate) override;
    void StopStreaming() override;
    FArchive* GetHeaderArchive() override;
    FArchive* GetStreamArchive() override;
    FArchive* GetCheckpointArchive() override;
    void FlushCheckpoint(uint32 TimeInMS) override;
    void GotoCheckpointIndex(int32 CheckpointIndex, const FGotoCallback& Delegate,
                             EReplayCheckpointType CheckpointType) override;
    void GotoTime(uint32 TimeInMS, const FGotoCallback& Delegate,
                  EReplayCheckpointType CheckpointType) override;
    bool IsKindSupported(EReplayCheckpointType Kind) const override;
    void SetLengthInMS(uint32 LengthInMS) override;
    void UpdatePlaybackTime(uint32 TimeInMS) override;
    uint32 GetLengthInMS() override;
    bool IsDataAvailable() const override;
    void SetHighPriorityTimeRange(uint32 StartTimeInMS, uint32 EndTimeInMS) override;
    bool IsDataAvailableForTimeRange(uint32 StartTimeInMS, uint32 EndTimeInMS) override;
    bool IsLoadingCheckpoint() const override;
    void AddEvent(uint32 TimeInMS, const FString& Group, const FString& Meta,
                  const TArray<uint8>& Data) override;
    void AddOrUpdateEvent(const FString& Name, uint32 TimeInMS, const FString& Group, const FString& Meta,
                          const TArray<uint8>& Data) override;
    void EnumerateEvents(const FString& Group, const FEnumerateEventsCallback& Delegate) override;
    void EnumerateEvents(const FString& ReplayName, const FString& Group,
                         const FEnumerateEventsCallback& Delegate) override;
    void EnumerateEvents(const FString& ReplayName, const FString& Group, int32 UserIndex,
                         const FEnumerateEventsCallback& Delegate) override;
    void RequestEventData(const FString& EventId, const FRequestEventDataCallback& Delegate) override;
    void RequestEventData(const FString& ReplayName, const FString& EventId,
                          const FRequestEventDataCallback& Delegate) override;
    void RequestEventData(const FString& ReplayName, const FString& EventId, int32 UserIndex,
                          const FRequestEventDataCallback& Delegate) override;
    void RequestEventGroupData(const FString& Group, const FRequestEventGroupDataCallback& Delegate) override;
    void RequestEventGroupData(const FString& ReplayName, const FString& Group,
                               const FRequestEventGroupDataCallback& Delegate) override;
    void RequestEventGroupData(const FString& ReplayName, const FString& Group, int32 UserIndex,
                               const FRequestEventGroupDataCallback& Delegate) override;
    void SearchEvents(const FString& EventGroup, const FSearchEventsCallback& Delegate) override;
    void RefreshHeader() override;
    void DownloadHeader(const FDownloadHeaderCallback& Delegate) override;
    void KeepReplay(const FString& ReplayName, bool bKeep, const FKeepReplayCallback& Delegate) override;
    void KeepReplay(const FString& ReplayName, bool bKeep, int32 UserIndex,
                    const FKeepReplayCallback& Delegate) override;
    void RenameReplayFriendlyName(const FString& ReplayName, const FString& NewFriendlyName,
                                  const FRenameReplayCallback& Delegate) override;
    void RenameReplayFriendlyName(const FString& ReplayName, const FString& NewFriendlyName, int32 UserIndex,
                                  const FRenameReplayCallback& Delegate) override;
    void RenameReplay(const FString& ReplayName, const FString& NewName,
                      const FRenameReplayCallback& Delegate) override;
    void RenameReplay(const FString& ReplayName, const FString& NewName, int32 UserIndex,
                      const FRenameReplayCallback& Delegate) override;
    bool IsLive() override;
    FString GetCurrentStreamName() const override;
    EReplayStreamerState GetStreamerState() const override;
    void DeleteFinishedStream(const FString& StreamName,
                              const FDeleteFinishedStreamCallback& Delegate) override;
    void DeleteFinishedStream(const FString& StreamName, int32 UserIndex,
                              const FDeleteFinishedStreamCallback& Delegate) override;
    void EnumerateStreams(const FNetworkReplayVersion& ReplayVersion, int32 UserIndex,
                          const FString& MetaString, const TArray<FString>& ExtraParms,
                          const FEnumerateStreamsCallback& Delegate) override;
    void EnumerateRecentStreams(const FNetworkReplayVersion& ReplayVersion, int32 UserIndex,
                                const FEnumerateStreamsCallback& Delegate) override;
    void AddUserToReplay(const FString& UserString) override;
    void SetTimeBufferHintSeconds(float Seconds) override;
    uint32 GetMaxFriendlyNameSize() const override;
    uint32 GetMaxConcurrentStreams() const override;
    int32 GetDemosPath(FString& DemoPath) const override;
    void SetAnalyticsProvider(TSharedPtr<IAnalyticsProvider>& Provider) override;
    void ReleaseUnusedResources() override;

    // Per-frame upkeep: a recorder publishes the stream's growth, a player follows the published offset.
    void Tick(float DeltaTime) override;
    bool IsTickableWhenPaused() const override { return true; }
    bool IsTickableInEditor() const override { return true; }

    // Opens the stream file for reading anew, so that data appended since the last opening is visible. A
    // file that is not the one this playback opened first is a new recording: it is not taken (see
    // StopFollowingNewRecording).
    void ReopenStreamArchive();
    // Moves playback to checkpoint CheckpointIndex (-1: the start of the replay) and reports the outcome.
    void LoadCheckpoint(int32 CheckpointIndex, const FGotoCallback& Delegate, int32 TimePastCheckpointInMS);

    // The streamer's bookkeeping, for inspection.
    const FNullReplayInfo& GetReplayInfo() const { return ReplayInfo; }
    int32 GetCurrentCheckpointIndex() const { return CurrentCheckpointIndex; }
    int64 GetStreamSizeAtOpen() const { return StreamSizeAtOpen; }
    // Whether this player found its replay recorded again and stopped following it.
    bool IsFollowingStopped() const { return bNewRecordingFound; }

private:
    // The lock of the replay ReplayName for a new recording by this streamer, or null when another
    // recorder holds it.
    TUniquePtr<IFileLock> LockReplayToRecord(const FString& ReplayName);
    // Closes every archive of the current replay and forgets it, without writing any of its files.
    void AbandonCurrentReplay();
    void StartRecording(const FStartStreamingRequest& Request);
    void StartPlayback();
    // Makes the stream, header and info files and the replay folder durable; answers whether all got there.
    bool MakeRecordingDurable();
    // Whether the recorder's lock file is still the one it locked, in its folder. The first time it is not,
    // reports it: the replay's path may lead to another recorder's files by now, so nothing more is
    // written by name and the replay is not marked finished.
    bool IsRecordingLockInPlace();
    // IsRecordingLockInPlace for the frame's publication: a look costs two path lookups, so a tick looks
    // at most once a second and otherwise answers what the last look found.
    bool WasRecordingLockInPlaceLately();
    void TickRecording();
    void TickPlayback();
    void HoldOffsetBeyondLimit(int64 StreamPosition);
    void ReportStreamWriteFailure();
    void LoadStartOfReplay(int32 TimePastCheckpointInMS, FGotoResult& Result);
    void LoadNumberedCheckpoint(int32 CheckpointIndex, int32 TimePastCheckpointInMS, FGotoResult& Result);
    // The times (Time1) of the checkpoint records in number order, up to the first record that is missing
    // or not yet published.
    TArray<uint32> ReadCheckpointTimes();
    // Makes the stream durable up to a checkpoint's position and publishes it in the info file.
    void PublishStreamForCheckpoint(int64 StreamPosition);
    // Whether a seek may run now; when not, reports the failed check and a failed result.
    bool IsSeekAllowed(const FGotoCallback& Delegate) const;
    // Whether the stream position of a checkpoint record is published, re-reading the info file once
    // when this player's copy does not cover it yet.
    bool IsCheckpointPublished(const FNullCheckpointListItem& Item);
    FString GetReplayFilePath(const TCHAR* Extension) const;
    // Stores ReplayInfo as the info file in the replay folder; answers whether it took the place of the
    // previous file.
    bool
    PublishReplayInfo(ReplayLayout::EFileDurability Durability = ReplayLayout::EFileDurability::Buffered);
    // A writer of the replay's file with Extension in the replay folder.
    FArchive* CreateReplayFileWriter(const TCHAR* Extension, uint32 WriteFlags);
    // Holds the current replay's folder open, or, when it cannot be opened, reaches it by its path.
    void OpenReplayFolder();
    // Reads the info file and, when it holds a record (see ReplayLayout::ReadReplayInfoFile), takes that
    // record over. Bytes equal to those the held record was taken from are not parsed again.
    void TakePublishedReplayInfo();
    // Sets CurrentReplayName and the paths made from it.
    void SetCurrentReplay(FString ReplayName);
    // The replay was recorded again under this player (a published offset went back, or the stream file
    // is another): from now on it delivers no data and is not live, and it reports why, once, in the log
    // and as an extended error, so that it never hands on the bytes of two recordings as one stream.
    void StopFollowingNewRecording(const FString& Why);

    // The recorder's lock of its replay, held from the start of a recording to its stop, so that no
    // other recorder takes the replay and readers can tell a live recorder from a dead one. Declared
    // first so that it is released after every archive of the replay is closed.
    TUniquePtr<IFileLock> RecordingLock;
    TUniquePtr<FArchive> HeaderArchive;
    TUniquePtr<FArchive> FileAr;
    TUniquePtr<FArchive> CheckpointArchive;
    EReplayStreamerState StreamerState = EReplayStreamerState::Idle;
    // The stream name as the caller passed it (or as chosen automatically), unexpanded.
    FString CurrentStreamName;
    // Number of the next checkpoint to be written.
    int32 CurrentCheckpointIndex = 0;
    FNullReplayInfo ReplayInfo;
    // Size of the stream file when it was last opened for reading.
    int64 StreamSizeAtOpen = 0;
    // Where playback reads on once the stream file opens again: a reopen that failed left no reader to
    // tell the position.
    int64 PositionToResume = 0;
    // The stream file this playback reads, as its first reader told (unknown when it could not).
    FFileIdentity StreamIdentity;
    // Set once this playback found its replay recorded again; see StopFollowingNewRecording.
    bool bNewRecordingFound = false;
    // CurrentStreamName expanded once at the start, so that every file of the replay lands in one folder
    // even when the name holds a time pattern.
    FString CurrentReplayName;
    // The base path of the current replay's files, made once at the start; empty while idle.
    FString ReplayFileBase;
    // The replay folder, held open from the start of a recording or playback to its stop, and the info
    // file's name and its temporary file's name in it: every tick writes or reads the info file, and a name
    // below an open folder costs the kernel one lookup instead of the walk of the whole path. A recorder's
    // folder removed or moved while it records keeps the info file beside the stream it describes, and is
    // never made again at its path. Null while idle; a folder that could not be opened is reached by
    // joining its path with each name.
    TUniquePtr<IFileFolder> ReplayFolder;
    FString ReplayInfoName;
    FString ReplayInfoTemporaryName;
    // The recorder's info texts, made once for the fields a recording keeps.
    FReplayInfoText ReplayInfoText;
    // A player reads the info file at every tick and mostly finds it unchanged: ReplayInfo was taken from
    // the file's bytes PublishedInfoBytes when it holds any (a file that is read is never empty), and each
    // read goes into InfoReadBytes first, so equal bytes cost a comparison instead of a parse. The two
    // buffers trade places when a record is taken, so a tick allocates nothing once they have grown to the
    // file's size.
    TArray<uint8> PublishedInfoBytes;
    TArray<uint8> InfoReadBytes;
    // Set once a recording's stream has grown past what the info file's offset can hold.
    bool bOffsetLimitReported = false;
    // Set once a flush of the recording's stream has failed; from then on no offset is published.
    bool bStreamWriteFailureReported = false;
    // Set once the recorder's lock file was found removed or replaced; see IsRecordingLockInPlace.
    bool bLockDisplacementReported = false;
    // When a tick last looked at the recorder's lock (FGenericPlatformTime::Seconds).
    double LastLockLookSeconds = 0.0;
};

namespace NullReplay
{

// The checkpoint that playback resumes from for replay time TimeInMS, given the times of the records in
// number order (increasing): the last one at or before the time, or the start of the replay when there
// is none.
FCheckpointChoice ChooseCheckpointForTime(const TArray<uint32>& CheckpointTimes, uint32 TimeInMS);

} // namespace NullReplay
