#pragma once

#include "host/Core/Containers/Array.h"
#include "host/Core/Containers/Delegate.h"
#include "host/Core/Platform/DateTime.h"
#include "host/Core/Strings/String.h"
#include "host/NetworkReplayStreaming/ReplayEvents.h"

// Outcome of a streamer operation. The values 3 to 5 belong to other streamers.
enum class EReplayOperationResult : uint32
{
    Success = 0,
    Unsupported = 1,
    ReplayNotFound = 2,
    Canceled = 3,
    NotEnoughSpace = 4,
    NetworkError = 5,
    Unspecified = 6,
};

// "Success", "Unsupported", "ReplayNotFound", ... "Unspecified".
HOST_API const TCHAR* LexToString(EReplayOperationResult Result);

// The head shared by every result record.
struct FStreamingResultBase
{
    virtual ~FStreamingResultBase() = default;
    bool WasSuccessful() const { return Result == EReplayOperationResult::Success; }

    EReplayOperationResult Result = EReplayOperationResult::Unspecified;
};

struct FStartStreamingResult : FStreamingResultBase
{
    bool bRecording = false;
};

struct FGotoResult : FStreamingResultBase
{
    // Replay time still to advance past the checkpoint reached; -1 when no time was given.
    int64 TimePastCheckpointInMS = -1;
    // Time of the checkpoint reached; -1 for the start of the replay.
    int32 CheckpointTimeInMS = -2;
    // Number of the checkpoint reached; -1 for the start of the replay.
    int32 CheckpointIndex = -2;
};

// One stored replay as listed by EnumerateStreams.
struct FStoredReplayEntry
{
    FString Name;
    FString FriendlyName;
    FDateTime TimeStamp;
    int64 SizeInBytes = 0;
    int32 LengthInMS = 0;
    int32 NumViewers = 0;
    uint32 Changelist = 0;
    bool bLive = false;
    bool bShouldKeep = false;
};

struct FEnumerateStreamsResult : FStreamingResultBase
{
    TArray<FStoredReplayEntry> Streams;
    TArray<FString> ReservedNames;
};

struct FSearchEventsResult : FStreamingResultBase
{
    TArray<FStoredReplayEntry> Streams;
    TArray<FString> ReservedNames;
};

struct FDeleteFinishedStreamResult : FStreamingResultBase
{
};

struct FKeepReplayResult : FStreamingResultBase
{
    FString ReplayName;
};

struct FDownloadHeaderResult : FStreamingResultBase
{
};

struct FRenameReplayResult : FStreamingResultBase
{
};

struct FEnumerateEventsResult : FStreamingResultBase
{
    FReplayEventList ReplayEventList;
};

struct FRequestEventDataResult : FStreamingResultBase
{
    TArray<uint8> ReplayEventListItem;
};

struct FRequestEventGroupDataResult : FStreamingResultBase
{
    TArray<FReplayEventListItem> ReplayEventListItems;
    TArray<FRequestEventDataResult> ReplayEventListResults;
};

using FStartStreamingCallback = TDelegate<void(const FStartStreamingResult&)>;
using FGotoCallback = TDelegate<void(const FGotoResult&)>;
using FEnumerateStreamsCallback = TDelegate<void(const FEnumerateStreamsResult&)>;
using FSearchEventsCallback = TDelegate<void(const FSearchEventsResult&)>;
using FDeleteFinishedStreamCallback = TDelegate<void(const FDeleteFinishedStreamResult&)>;
using FKeepReplayCallback = TDelegate<void(const FKeepReplayResult&)>;
using FDownloadHeaderCallback = TDelegate<void(const FDownloadHeaderResult&)>;
using FRenameReplayCallback = TDelegate<void(const FRenameReplayResult&)>;
using FEnumerateEventsCallback = TDelegate<void(const FEnumerateEventsResult&)>;
using FRequestEventDataCallback = TDelegate<void(const FRequestEventDataResult&)>;
using FRequestEventGroupDataCallback = TDelegate<void(const FRequestEventGroupDataResult&)>;
