/*
 * Answers the streamer calls that have no effect on replays kept on local disk. The unsupported
 * ones write a log line and, where they take a delegate, run it with an Unsupported result before
 * they return, so that no caller is left waiting. Their longer overloads drop the extra arguments
 * and forward to the shortest form, which gives the one log line and the one reply. The rest do
 * nothing or return a constant, and no method here reads or changes the streamer's members.
 */
#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming.h"

namespace
{

// Hands the caller a record of the operation's kind that says the operation is not supported.
template <typename ResultType, typename CallbackType>
void ReportUnsupported(const CallbackType& Delegate)
{
    // ResultType cannot be deduced from the delegate, so each call names it. Fields other than
    // Result keep their defaults, and an unbound delegate is passed over.
    ResultType Result;
    Result.Result = EReplayOperationResult::Unsupported;
    Delegate.ExecuteIfBound(Result);
}

} // namespace

void FNullNetworkReplayStreamer::AddEvent(uint32, const FString&, const FString&, const TArray<uint8>&)
{
    // There is no delegate to answer, so this line is the only sign that the event was dropped.
    UE_LOG(LogNullReplay, Log, TEXT("FNullNetworkReplayStreamer::AddEvent is currently unsupported."));
}

void FNullNetworkReplayStreamer::EnumerateEvents(const FString&, const FEnumerateEventsCallback& Delegate)
{
    UE_LOG(LogNullReplay, Log, TEXT("FNullNetworkReplayStreamer::EnumerateEvents is currently unsupported."));
    ReportUnsupported<FEnumerateEventsResult>(Delegate);
}

void FNullNetworkReplayStreamer::EnumerateEvents(const FString&, const FString& Group,
                                                 const FEnumerateEventsCallback& Delegate)
{
    // Leaving out the first string selects the two-argument overload; with all three arguments the
    // call would come back here without end.
    this->EnumerateEvents(Group, Delegate);
}

void FNullNetworkReplayStreamer::EnumerateEvents(const FString&, const FString& Group, int32,
                                                 const FEnumerateEventsCallback& Delegate)
{
    // Goes straight to the two-argument form, not through the three-argument one. Group only fills
    // the parameter and is not read there.
    this->EnumerateEvents(Group, Delegate);
}

void FNullNetworkReplayStreamer::RequestEventData(const FString&, const FRequestEventDataCallback& Delegate)
{
    UE_LOG(LogNullReplay, Log,
           TEXT("FNullNetworkReplayStreamer::RequestEventData is currently unsupported."));
    // The result carries no event data, so a caller has to test Result before it uses the other
    // fields.
    ReportUnsupported<FRequestEventDataResult>(Delegate);
}

void FNullNetworkReplayStreamer::RequestEventData(const FString&, const FString& EventId,
                                                  const FRequestEventDataCallback& Delegate)
{
    // EventId takes the place of the ignored string in the shorter overload.
    this->RequestEventData(EventId, Delegate);
}

void FNullNetworkReplayStreamer::RequestEventData(const FString&, const FString& EventId, int32,
                                                  const FRequestEventDataCallback& Delegate)
{
    this->RequestEventData(EventId, Delegate);
}

void FNullNetworkReplayStreamer::RequestEventGroupData(const FString&,
                                                       const FRequestEventGroupDataCallback& Delegate)
{
    UE_LOG(LogNullReplay, Log,
           TEXT("FNullNetworkReplayStreamer::RequestEventGroupData is currently unsupported."));
    ReportUnsupported<FRequestEventGroupDataResult>(Delegate);
}

void FNullNetworkReplayStreamer::RequestEventGroupData(const FString&, const FString& Group,
                                                       const FRequestEventGroupDataCallback& Delegate)
{
    this->RequestEventGroupData(Group, Delegate);
}

void FNullNetworkReplayStreamer::RequestEventGroupData(const FString&, const FString& Group, int32,
                                                       const FRequestEventGroupDataCallback& Delegate)
{
    this->RequestEventGroupData(Group, Delegate);
}

void FNullNetworkReplayStreamer::SearchEvents(const FString&, const FSearchEventsCallback& Delegate)
{
    UE_LOG(LogNullReplay, Log, TEXT("FNullNetworkReplayStreamer::SearchEvents is currently unsupported."));
    ReportUnsupported<FSearchEventsResult>(Delegate);
}

void FNullNetworkReplayStreamer::RenameReplayFriendlyName(const FString&, const FString&,
                                                          const FRenameReplayCallback& Delegate)
{
    UE_LOG(LogNullReplay, Log,
           TEXT("FNullNetworkReplayStreamer::RenameReplayFriendlyName is currently unsupported."));
    // The friendly name that StartRecording wrote to the info file stays as it is.
    ReportUnsupported<FRenameReplayResult>(Delegate);
}

void FNullNetworkReplayStreamer::RenameReplayFriendlyName(const FString& ReplayName,
                                                          const FString& NewFriendlyName, int32,
                                                          const FRenameReplayCallback& Delegate)
{
    // Both names are handed on, and only the int32 is dropped to reach the shorter overload.
    this->RenameReplayFriendlyName(ReplayName, NewFriendlyName, Delegate);
}

void FNullNetworkReplayStreamer::RenameReplay(const FString&, const FString&,
                                              const FRenameReplayCallback& Delegate)
{
    UE_LOG(LogNullReplay, Log, TEXT("FNullNetworkReplayStreamer::RenameReplay is currently unsupported."));
    // Shares its result type with RenameReplayFriendlyName. The folder is not moved, so the replay
    // is still found under its old name.
    ReportUnsupported<FRenameReplayResult>(Delegate);
}

void FNullNetworkReplayStreamer::RenameReplay(const FString& ReplayName, const FString& NewName, int32,
                                              const FRenameReplayCallback& Delegate)
{
    this->RenameReplay(ReplayName, NewName, Delegate);
}

void FNullNetworkReplayStreamer::EnumerateRecentStreams(const FNetworkReplayVersion&, int32,
                                                        const FEnumerateStreamsCallback& Delegate)
{
    UE_LOG(LogNullReplay, Log,
           TEXT("FNullNetworkReplayStreamer::EnumerateRecentStreams is currently unsupported."));
    // The same result type as EnumerateStreams, which does list the disk. An empty list here does
    // not mean that there are no replays; Result tells the two apart.
    ReportUnsupported<FEnumerateStreamsResult>(Delegate);
}

void FNullNetworkReplayStreamer::AddUserToReplay(const FString&)
{
    UE_LOG(LogNullReplay, Log, TEXT("FNullNetworkReplayStreamer::AddUserToReplay is currently unsupported."));
}

// The operations below have nothing to do for replays on local disk.

void FNullNetworkReplayStreamer::UpdatePlaybackTime(uint32) {}

void FNullNetworkReplayStreamer::SetHighPriorityTimeRange(uint32, uint32) {}

bool FNullNetworkReplayStreamer::IsDataAvailableForTimeRange(uint32, uint32)
{
    // The range is not looked at, so the answer is true even for times past the end of the replay.
    return true;
}

bool FNullNetworkReplayStreamer::IsLoadingCheckpoint() const
{
    // GotoTime and GotoCheckpointIndex load the checkpoint and run their delegate before they
    // return, so no load is left pending between calls.
    return false;
}

// Unlike AddEvent, this drops the event without a log line.
void FNullNetworkReplayStreamer::AddOrUpdateEvent(const FString&, uint32, const FString&, const FString&,
                                                  const TArray<uint8>&)
{
}

void FNullNetworkReplayStreamer::RefreshHeader() {}

void FNullNetworkReplayStreamer::SetTimeBufferHintSeconds(float) {}

uint32 FNullNetworkReplayStreamer::GetMaxFriendlyNameSize() const
{
    // Nothing in StartRecording compares a name with this value; it stores the friendly name at
    // whatever length it gets.
    return 0;
}

uint32 FNullNetworkReplayStreamer::GetMaxConcurrentStreams() const
{
    // The streamer has one set of archives and one current name, so a second start takes the place
    // of the first.
    return 1;
}

void FNullNetworkReplayStreamer::SetAnalyticsProvider(TSharedPtr<IAnalyticsProvider>&) {}

// Archives and the recording lock are kept here; StopStreaming is what lets go of them.
void FNullNetworkReplayStreamer::ReleaseUnusedResources() {}
