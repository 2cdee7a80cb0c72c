#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming.h"

#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "host/Core/Diagnostics/Assertion.h"
#include "host/Core/Files/FileManager.h"

#include <algorithm>

FArchive* FNullNetworkReplayStreamer::GetHeaderArchive()
{
    return HeaderArchive.Get();
}

// The streamer keeps ownership. During playback a tick may replace the archive, so fetch the
// pointer again instead of holding it across ticks; it is null when no stream is open.
FArchive* FNullNetworkReplayStreamer::GetStreamArchive()
{
    return FileAr.Get();
}

void FNullNetworkReplayStreamer::SetLengthInMS(uint32 LengthInMS)
{
    check(StreamerState == EReplayStreamerState::Recording);
    // Changes the copy in memory; TickRecording writes it out along with the next offset it
    // publishes.
    ReplayInfo.LengthInMS = static_cast<int32>(LengthInMS);
}

uint32 FNullNetworkReplayStreamer::GetLengthInMS()
{
    return static_cast<uint32>(ReplayInfo.LengthInMS);
}

bool FNullNetworkReplayStreamer::IsDataAvailable() const
{
    check(StreamerState == EReplayStreamerState::Playback);
    // The reader's size bounds it too, so a host never reads past what the reader holds: a stream file may
    // hold fewer bytes than published (after a power cut; over HTTP, a cache's older copy of the stream
    // with a newer info file), and the missing ones come, if ever, with a later reopen.
    return FileAr && !bNewRecordingFound &&
           FileAr->Tell() < std::min(FileAr->TotalSize(), static_cast<int64>(ReplayInfo.DemoFileLastOffset));
}

bool FNullNetworkReplayStreamer::IsLive()
{
    // A player that stopped following a new recording has nothing more to wait for.
    return !bNewRecordingFound &&
           !IFileManager::Get().FileExists(*GetReplayFilePath(ReplayLayout::FinalMarkerExtension));
}

void FNullNetworkReplayStreamer::Tick(float)
{
    switch (StreamerState)
    {
    case EReplayStreamerState::Recording:
        TickRecording();
        break;
    case EReplayStreamerState::Playback:
        TickPlayback();
        break;
    case EReplayStreamerState::Idle:
        break;
    }
}

void FNullNetworkReplayStreamer::TickRecording()
{
    if (!FileAr)
    {
        return;
    }
    const int64 StreamPosition = FileAr->Tell();
    if (StreamPosition <= ReplayInfo.DemoFileLastOffset)
    {
        return;
    }
    if (!IntFitsIn<int32>(StreamPosition))
    {
        HoldOffsetBeyondLimit(StreamPosition);
        return;
    }
    // The bytes must be in the file before the info file names them: a flush that failed publishes nothing.
    FileAr->Flush();
    if (FileAr->IsError())
    {
        ReportStreamWriteFailure();
        return;
    }
    ReplayInfo.DemoFileLastOffset = IntCastChecked<int32>(StreamPosition);
    PublishReplayInfo();
}

void FNullNetworkReplayStreamer::ReportStreamWriteFailure()
{
    // Ticks come back here for as long as the archive reports an error, and the flag keeps that to
    // one log line.
    if (!bStreamWriteFailureReported)
    {
        bStreamWriteFailureReported = true;
        UE_LOG(LogNullReplay, Log,
               TEXT("FNullNetworkReplayStreamer::Tick. Writing the stream of %s failed; the published offset "
                    "stays at %i."),
               *CurrentStreamName, ReplayInfo.DemoFileLastOffset);
    }
}

void FNullNetworkReplayStreamer::HoldOffsetBeyondLimit(int64 StreamPosition)
{
    if (!bOffsetLimitReported)
    {
        bOffsetLimitReported = true;
        // The published offset stays where it was: a narrowed one would wrap and send players back into
        // data they have already read. The recording goes on; only the players stop at the limit.
        UE_LOG(LogNullReplay, Error,
               TEXT("FNullNetworkReplayStreamer::Tick. Stream position %lld is beyond the largest offset the "
                    "info file can hold; the published offset stays at %i."),
               static_cast<long long>(StreamPosition), ReplayInfo.DemoFileLastOffset);
    }
    // Runs on each such tick, not just the first, so the recorded bytes still go to the file.
    FileAr->Flush();
}

void FNullNetworkReplayStreamer::TickPlayback()
{
    if (bNewRecordingFound)
    {
        return;
    }
    TakePublishedReplayInfo();
    // A reader may find its file shorter than at its open (over HTTP, a cache that serves an older copy),
    // and is then opened again as one that has not reached the published offset yet.
    const int64 Readable = FileAr ? std::min(StreamSizeAtOpen, FileAr->TotalSize()) : StreamSizeAtOpen;
    if (bNewRecordingFound || Readable >= ReplayInfo.DemoFileLastOffset)
    {
        return;
    }
    if (FileAr)
    {
        PositionToResume = FileAr->Tell();
    }
    ReopenStreamArchive();
    if (FileAr)
    {
        FileAr->Seek(PositionToResume);
    }
}

void FNullNetworkReplayStreamer::ReopenStreamArchive()
{
    TUniquePtr<FArchive> Reopened(IFileManager::Get().CreateFileReader(
        *GetReplayFilePath(ReplayLayout::StreamExtension), FILEREAD_AllowWrite));
    if (Reopened)
    {
        const FFileIdentity Identity = Reopened->GetFileIdentity();
        if (Identity.DiffersFrom(StreamIdentity))
        {
            StopFollowingNewRecording(TEXT("its stream file is not the one this playback opened"));
            return;
        }
        if (!StreamIdentity.IsKnown())
        {
            StreamIdentity = Identity;
        }
    }
    FileAr = std::move(Reopened);
    if (FileAr)
    {
        StreamSizeAtOpen = FileAr->TotalSize();
    }
}

void FNullNetworkReplayStreamer::StopFollowingNewRecording(const FString& Why)
{
    if (bNewRecordingFound)
    {
        return;
    }
    bNewRecordingFound = true;
    const int64 Position = FileAr ? FileAr->Tell() : 0;
    UE_LOG(
        LogNullReplay, Log,
        TEXT("FNullNetworkReplayStreamer::Tick. Replay %s was recorded again (%s); playback stops at stream "
             "position %lld."),
        *CurrentStreamName, *Why, static_cast<long long>(Position));
    FNetResult Result;
    Result.Message = FString::Printf(TEXT("replay %s was recorded again while it was played (%s); playback "
                                          "stopped at stream position %lld"),
                                     *CurrentStreamName, *Why, static_cast<long long>(Position));
    SetExtendedError(Result);
}
