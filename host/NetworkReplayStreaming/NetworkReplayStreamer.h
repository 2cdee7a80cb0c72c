#pragma once

#include "host/Core/Archive.h"
#include "host/Core/Array.h"
#include "host/Core/SharedPointer.h"
#include "host/Core/String.h"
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

// The host's replay-streamer interface. Operations that report take a callback, which is invoked once,
// before the operation returns, and only when bound.
class HOST_API INetworkReplayStreamer
{
public:
    virtual ~INetworkReplayStreamer();

    virtual void StartStreaming(const FStartStreamingRequest& Request,
                                const FStartStreamingCallback& Delegate) = 0;
    virtual void StopStreaming() = 0;
    virtual FArchive* GetHeaderArchive() = 0;
    virtual FArchive* GetStreamArchive() = 0;
    virtual FArchive* GetCheckpointArchive() = 0;
    virtual void FlushCheckpoint(uint32 TimeInMS) = 0;
    virtual void GotoCheckpointIndex(int32 CheckpointIndex, const FGotoCallback& Delegate,
                                     EReplayCheckpointType CheckpointType) = 0;
    virtual void GotoTime(uint32 TimeInMS, const FGotoCallback& Delegate,
                          EReplayCheckpointType CheckpointType) = 0;
    virtual bool IsKindSupported(EReplayCheckpointType Kind) const = 0;
    virtual void SetLengthInMS(uint32 LengthInMS) = 0;
    virtual void UpdatePlaybackTime(uint32 TimeInMS) = 0;
    virtual uint32 GetLengthInMS() = 0;
    virtual bool IsDataAvailable() const = 0;
    virtual void SetHighPriorityTimeRange(uint32 StartTimeInMS, uint32 EndTimeInMS) = 0;
    virtual bool IsDataAvailableForTimeRange(uint32 StartTimeInMS, uint32 EndTimeInMS) = 0;
    virtual bool IsLoadingCheckpoint() const = 0;
    virtual void AddEvent(uint32 TimeInMS, const FString& Group, const FString& Meta,
                          const TArray<uint8>& Data) = 0;
    virtual void AddOrUpdateEvent(const FString& Name, uint32 TimeInMS, const FString& Group,
                                  const FString& Meta, const TArray<uint8>& Data) = 0;
    virtual void EnumerateEvents(const FString& Group, const FEnumerateEventsCallback& Delegate) = 0;
    virtual void EnumerateEvents(const FString& ReplayName, const FString& Group,
                                 const FEnumerateEventsCallback& Delegate) = 0;
    virtual void EnumerateEvents(const FString& ReplayName, const FString& Group, int32 UserIndex,
                                 const FEnumerateEventsCallback& Delegate) = 0;
    virtual void RequestEventData(const FString& EventId, const FRequestEventDataCallback& Delegate) = 0;
    virtual void RequestEventData(const FString& ReplayName, const FString& EventId,
                                  const FRequestEventDataCallback& Delegate) = 0;
    virtual void RequestEventData(const FString& ReplayName, const FString& EventId, int32 UserIndex,
                                  const FRequestEventDataCallback& Delegate) = 0;
    virtual void RequestEventGroupData(const FString& Group,
                                       const FRequestEventGroupDataCallback& Delegate) = 0;
    virtual void RequestEventGroupData(const FString& ReplayName, const FString& Group,
                                       const FRequestEventGroupDataCallback& Delegate) = 0;
    virtual void RequestEventGroupData(const FString& ReplayName, const FString& Group, int32 UserIndex,
                                       const FRequestEventGroupDataCallback& Delegate) = 0;
    virtual void SearchEvents(const FString& EventGroup, const FSearchEventsCallback& Delegate) = 0;
    virtual void RefreshHeader() = 0;
    virtual void DownloadHeader(const FDownloadHeaderCallback& Delegate) = 0;
    virtual void KeepReplay(const FString& ReplayName, bool bKeep, const FKeepReplayCallback& Delegate) = 0;
    virtual void KeepReplay(const FString& ReplayName, bool bKeep, int32 UserIndex,
                            const FKeepReplayCallback& Delegate) = 0;
    virtual void RenameReplayFriendlyName(const FString& ReplayName, const FString& NewFriendlyName,
                                          const FRenameReplayCallback& Delegate) = 0;
    virtual void RenameReplayFriendlyName(const FString& ReplayName, const FString& NewFriendlyName,
                                          int32 UserIndex, const FRenameReplayCallback& Delegate) = 0;
    virtual void RenameReplay(const FString& ReplayName, const FString& NewName,
                              const FRenameReplayCallback& Delegate) = 0;
    virtual void RenameReplay(const FString& ReplayName, const FString& NewName, int32 UserIndex,
                              const FRenameReplayCallback& Delegate) = 0;
    virtual bool IsLive() = 0;
    virtual FString GetCurrentStreamName() const = 0;
    virtual EReplayStreamerState GetStreamerState() const = 0;
    virtual void DeleteFinishedStream(const FString& StreamName,
                                      const FDeleteFinishedStreamCallback& Delegate) = 0;
    virtual void DeleteFinishedStream(const FString& StreamName, int32 UserIndex,
                                      const FDeleteFinishedStreamCallback& Delegate) = 0;
    virtual void EnumerateStreams(const FNetworkReplayVersion& ReplayVersion, int32 UserIndex,
                                  const FString& MetaString, const TArray<FString>& ExtraParms,
                                  const FEnumerateStreamsCallback& Delegate) = 0;
    virtual void EnumerateRecentStreams(const FNetworkReplayVersion& ReplayVersion, int32 UserIndex,
                                        const FEnumerateStreamsCallback& Delegate) = 0;

    // Error state kept by the host's base; streamers inherit these as they are.
    virtual ENetworkReplayError::Type GetLastError() const;
    virtual bool HasError() const;
    virtual void HandleLastError(FNetResultManager& ResultManager);
    virtual void SetExtendedError(const FNetResult& Result);

    virtual void AddUserToReplay(const FString& UserString) = 0;
    virtual void SetTimeBufferHintSeconds(float Seconds) = 0;
    virtual uint32 GetMaxFriendlyNameSize() const = 0;
    virtual uint32 GetMaxConcurrentStreams() const = 0;
    // Writes the root folder of all replays into DemoPath; answers 0 on success.
    virtual int32 GetDemosPath(FString& DemoPath) const = 0;
    virtual void SetAnalyticsProvider(TSharedPtr<IAnalyticsProvider>& Provider) = 0;
    virtual void AppendCommonReplayAttributes(TArray<FAnalyticsEventAttribute>& Attributes) const;
    virtual void ReleaseUnusedResources() = 0;

protected:
    ENetworkReplayError::Type LastError = ENetworkReplayError::None;
    TArray<FNetResult> ExtendedErrors;
};
