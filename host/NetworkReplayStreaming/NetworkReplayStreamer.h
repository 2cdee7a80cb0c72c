#pragma once

#include "host/Core/Containers/Array.h"
#include "host/Core/Containers/SharedPointer.h"
#include "host/Core/Files/Archive.h"
#include "host/Core/Strings/String.h"
#include "host/NetworkReplayStreaming/ReplayResults.h"

enum class EReplayStreamerState : uint8
{
    Idle = 0,
    Recording = 1,
    Playback = 2,
};

// Kinds of checkpoint a streamer may be asked about; 0 is the full snapshot.
enum class EReplayCheckpointType : uint32
{
    Full = 0,
    Delta = 1,
};

// A request to record or play one replay.
struct FStartStreamingRequest
{
    // The replay; empty asks for an automatic name when recording.
    FString StreamName;
    FString FriendlyName;
    uint32 NetworkVersion = 0;
    uint32 Changelist = 0;
    bool bRecord = false;
    // Further request fields that local streamers do not read.
    int32 UserIndex = INDEX_NONE;
    TArray<FString> UserNames;
};

// The replay version a listing is filtered by; 0 in a field matches every replay.
struct FNetworkReplayVersion
{
    FString AppString;
    uint32 NetworkVersion = 0;
    uint32 Changelist = 0;
};

namespace ENetworkReplayError
{
enum Type
{
    None,
    ServiceUnavailable,
};
}

// An error result handed to the host's network result manager.
struct FNetResult
{
    int32 Code = 0;
    FString Message;
};

class HOST_API FNetResultManager
{
public:
    virtual ~FNetResultManager();
    virtual void HandleNetResult(const FNetResult& Result) = 0;
};

struct FAnalyticsEventAttribute
{
    FString Name;
    FString Value;
};

class IAnalyticsProvider;

// The host's replay-streamer interface, as the plug-in on local disk implements it: one replay is one folder
// under GetDemosPath(). Operations that report take a callback, which is invoked once, before the operation
// returns, and only when bound. One streamer does one recording or playback at a time and must not be entered
// from two threads at once; a recorder and its players, in any process, meet only through the replay's files.
//
// What a host must do, and may skip (docs/embedding.md in the installed documentation has a whole host):
// - StartupModule() may be skipped: the plug-in's factory does not override it, so it does nothing; the
//   factory that FReplayStreamingPlugin::CreateFactory returns is ready. Destroy every streamer and the
//   factory before the FReplayStreamingPlugin that loaded them.
// - Per-frame work is done by the streamer's Tick, run by FTickableGameObject::TickObjects. A recorder must
//   tick: a Tick (or FlushCheckpoint) is what publishes the stream's growth in the info file, while
//   StopStreaming rewrites it with the offset last published, so tick after the last frame's bytes and
//   before the stop.
// - Playback needs no Tick before its first read: StartStreaming reads the info file, and IsDataAvailable
//   answers for what it published. Later ticks re-read it, which only a replay still being recorded needs.
// - The plug-in logs under the category LogNullReplay, registered at verbosity Log when the plug-in library
//   is loaded (FReplayStreamingPlugin::Load); at Log every checkpoint writes two lines, from
//   GetCheckpointArchive and FlushCheckpoint. Quiet it after loading with
//   FLogCategoryRegistry::SetVerbosity(TEXT("LogNullReplay"), ELogVerbosity::Display), which keeps only its
//   errors (its messages are Log or Error), or ELogVerbosity::NoLogging. A record text that does not parse
//   warns under the host's LogJson instead.
// - LexToString(EReplayOperationResult) returns a TCHAR (UTF-16) string; print it as UTF-8 with
//   FString(LexToString(Result)).ToUtf8().c_str().
// - There are no game events: AddEvent stores nothing and the event queries answer Unsupported; a replay's
//   "events" folder holds its checkpoint records.
class HOST_API INetworkReplayStreamer
{
public:
    // Closes the open archives and releases the recorder's lock; neither publishes nor marks the replay
    // finished, so a recording destroyed without StopStreaming stays live.
    virtual ~INetworkReplayStreamer();

    // Records (bRecord) or plays back Request.StreamName; Success once its header and stream archives are
    // open. An empty name records under a free automatic name and plays nothing (ReplayNotFound); a replay
    // that another recorder holds is refused (Unspecified) and none of its files changes.
    virtual void StartStreaming(const FStartStreamingRequest& Request,
                                const FStartStreamingCallback& Delegate) = 0;
    // Ends the recording or playback (Idle). Only a recorder's stop marks the replay finished, once its files
    // are durable; stream bytes written after the last Tick or FlushCheckpoint stay unpublished.
    virtual void StopStreaming() = 0;
    // The open header archive (a writer while recording, a reader during playback), or null; the streamer
    // keeps ownership. The host writes the header once, at the start.
    virtual FArchive* GetHeaderArchive() = 0;
    // The open stream archive, or null; the streamer keeps ownership. Bytes written into it reach players
    // only once a Tick or FlushCheckpoint publishes them.
    virtual FArchive* GetStreamArchive() = 0;
    // Recording: the next checkpoint's snapshot archive, made on first use after a flush. Playback: the
    // snapshot of the last seek (empty for the start of the replay), or a failed check and null.
    virtual FArchive* GetCheckpointArchive() = 0;
    // While recording: closes the snapshot, makes the stream durable up to its position and publishes it,
    // then writes the checkpoint's record (TimeInMS and that position). A failed check without an open
    // stream archive or during playback.
    virtual void FlushCheckpoint(uint32 TimeInMS) = 0;
    // During playback: loads checkpoint CheckpointIndex (-1: the start of the replay) and moves the stream
    // archive to its position. Outside playback, a failed check and a failed result (Unspecified).
    virtual void GotoCheckpointIndex(int32 CheckpointIndex, const FGotoCallback& Delegate,
                                     EReplayCheckpointType CheckpointType) = 0;
    // During playback: loads the last published checkpoint at or before TimeInMS, or the start of the
    // replay, with the time still to advance past it. Outside playback, a failed check and a failed result.
    virtual void GotoTime(uint32 TimeInMS, const FGotoCallback& Delegate,
                          EReplayCheckpointType CheckpointType) = 0;
    // True only for Full: there are no delta checkpoints.
    virtual bool IsKindSupported(EReplayCheckpointType Kind) const = 0;
    // While recording (a failed check otherwise): the replay's length, stored in the next info file written.
    virtual void SetLengthInMS(uint32 LengthInMS) = 0;
    // Does nothing.
    virtual void UpdatePlaybackTime(uint32 TimeInMS) = 0;
    // The length last set while recording; during playback, the length the recorder last published.
    virtual uint32 GetLengthInMS() = 0;
    // During playback (a failed check otherwise): whether the stream archive's position is below the
    // published offset. Never counts bytes past it.
    virtual bool IsDataAvailable() const = 0;
    // Does nothing.
    virtual void SetHighPriorityTimeRange(uint32 StartTimeInMS, uint32 EndTimeInMS) = 0;
    // Always true: everything is on local disk.
    virtual bool IsDataAvailableForTimeRange(uint32 StartTimeInMS, uint32 EndTimeInMS) = 0;
    // Always false: a seek completes before it returns.
    virtual bool IsLoadingCheckpoint() const = 0;
    // Unsupported: logs that it is, and stores nothing.
    virtual void AddEvent(uint32 TimeInMS, const FString& Group, const FString& Meta,
                          const TArray<uint8>& Data) = 0;
    // Does nothing.
    virtual void AddOrUpdateEvent(const FString& Name, uint32 TimeInMS, const FString& Group,
                                  const FString& Meta, const TArray<uint8>& Data) = 0;
    // Unsupported, in every form: logs that it is and reports Unsupported with an empty event list.
    virtual void EnumerateEvents(const FString& Group, const FEnumerateEventsCallback& Delegate) = 0;
    virtual void EnumerateEvents(const FString& ReplayName, const FString& Group,
                                 const FEnumerateEventsCallback& Delegate) = 0;
    virtual void EnumerateEvents(const FString& ReplayName, const FString& Group, int32 UserIndex,
                                 const FEnumerateEventsCallback& Delegate) = 0;
    // Unsupported, in every form: logs that it is and reports Unsupported with no data.
    virtual void RequestEventData(const FString& EventId, const FRequestEventDataCallback& Delegate) = 0;
    virtual void RequestEventData(const FString& ReplayName, const FString& EventId,
                                  const FRequestEventDataCallback& Delegate) = 0;
    virtual void RequestEventData(const FString& ReplayName, const FString& EventId, int32 UserIndex,
                                  const FRequestEventDataCallback& Delegate) = 0;
    // Unsupported, in every form: logs that it is and reports Unsupported with empty lists.
    virtual void RequestEventGroupData(const FString& Group,
                                       const FRequestEventGroupDataCallback& Delegate) = 0;
    virtual void RequestEventGroupData(const FString& ReplayName, const FString& Group,
                                       const FRequestEventGroupDataCallback& Delegate) = 0;
    virtual void RequestEventGroupData(const FString& ReplayName, const FString& Group, int32 UserIndex,
                                       const FRequestEventGroupDataCallback& Delegate) = 0;
    // Unsupported: logs that it is and reports Unsupported with no replays.
    virtual void SearchEvents(const FString& EventGroup, const FSearchEventsCallback& Delegate) = 0;
    // Does nothing: a player sees the header as it was when its playback started.
    virtual void RefreshHeader() = 0;
    // Reports Success at once: the header of a stored replay is already on local disk.
    virtual void DownloadHeader(const FDownloadHeaderCallback& Delegate) = 0;
    // Reports Success with ReplayName when the replay's folder exists, else ReplayNotFound; changes nothing,
    // since replays stay on disk until they are deleted or recorded over.
    virtual void KeepReplay(const FString& ReplayName, bool bKeep, const FKeepReplayCallback& Delegate) = 0;
    virtual void KeepReplay(const FString& ReplayName, bool bKeep, int32 UserIndex,
                            const FKeepReplayCallback& Delegate) = 0;
    // Unsupported, in both forms: logs that it is and reports Unsupported.
    virtual void RenameReplayFriendlyName(const FString& ReplayName, const FString& NewFriendlyName,
                                          const FRenameReplayCallback& Delegate) = 0;
    virtual void RenameReplayFriendlyName(const FString& ReplayName, const FString& NewFriendlyName,
                                          int32 UserIndex, const FRenameReplayCallback& Delegate) = 0;
    // Unsupported, in both forms: logs that it is and reports Unsupported.
    virtual void RenameReplay(const FString& ReplayName, const FString& NewName,
                              const FRenameReplayCallback& Delegate) = 0;
    virtual void RenameReplay(const FString& ReplayName, const FString& NewName, int32 UserIndex,
                              const FRenameReplayCallback& Delegate) = 0;
    // Whether the current replay has no ".final" marker: its recorder has not stopped (or died). After a
    // stop it no longer refers to the stopped replay.
    virtual bool IsLive() = 0;
    // The current replay's name as it was requested (or chosen automatically), not the stored folder name
    // that the name expands to; empty while idle.
    virtual FString GetCurrentStreamName() const = 0;
    // Recording or Playback as the last StartStreaming asked, even when its files failed to open (a playback
    // asked without a name changes nothing); Idle before the first start and after StopStreaming.
    virtual EReplayStreamerState GetStreamerState() const = 0;
    // Removes the folder of a finished replay: Success, or Unspecified if the removal fails. Refuses
    // (Unspecified) a replay without its ".final" marker, logged as live, and one whose lock a recorder
    // holds.
    virtual void DeleteFinishedStream(const FString& StreamName,
                                      const FDeleteFinishedStreamCallback& Delegate) = 0;
    virtual void DeleteFinishedStream(const FString& StreamName, int32 UserIndex,
                                      const FDeleteFinishedStreamCallback& Delegate) = 0;
    // Lists the replays whose info file is there and not empty and that match ReplayVersion (0 in a field
    // matches every replay), in no particular order; bLive is true for a replay without its ".final" marker.
    virtual void EnumerateStreams(const FNetworkReplayVersion& ReplayVersion, int32 UserIndex,
                                  const FString& MetaString, const TArray<FString>& ExtraParms,
                                  const FEnumerateStreamsCallback& Delegate) = 0;
    // Unsupported: logs that it is and reports Unsupported with no replays.
    virtual void EnumerateRecentStreams(const FNetworkReplayVersion& ReplayVersion, int32 UserIndex,
                                        const FEnumerateStreamsCallback& Delegate) = 0;

    // Error state kept by the host's base; streamers inherit these as they are.
    virtual ENetworkReplayError::Type GetLastError() const;
    virtual bool HasError() const;
    virtual void HandleLastError(FNetResultManager& ResultManager);
    virtual void SetExtendedError(const FNetResult& Result);

    // Unsupported: logs that it is.
    virtual void AddUserToReplay(const FString& UserString) = 0;
    // Does nothing.
    virtual void SetTimeBufferHintSeconds(float Seconds) = 0;
    // Answers 0.
    virtual uint32 GetMaxFriendlyNameSize() const = 0;
    // Answers 1: one recording or playback per streamer.
    virtual uint32 GetMaxConcurrentStreams() const = 0;
    // Writes the root folder of all replays into DemoPath; answers 0 on success.
    virtual int32 GetDemosPath(FString& DemoPath) const = 0;
    // Does nothing.
    virtual void SetAnalyticsProvider(TSharedPtr<IAnalyticsProvider>& Provider) = 0;
    // Adds nothing: local streamers have no attributes of their own.
    virtual void AppendCommonReplayAttributes(TArray<FAnalyticsEventAttribute>& Attributes) const;
    // Does nothing.
    virtual void ReleaseUnusedResources() = 0;

protected:
    ENetworkReplayError::Type LastError = ENetworkReplayError::None;
    TArray<FNetResult> ExtendedErrors;
};
