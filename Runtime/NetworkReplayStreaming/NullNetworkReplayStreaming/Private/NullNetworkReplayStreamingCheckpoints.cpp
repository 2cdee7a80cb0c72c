#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming.h"

#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/ReplayFiles.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "host/Core/Diagnostics/Assertion.h"
#include "host/Core/Files/FileManager.h"
#include "host/Core/Files/Paths.h"
#include "host/Core/Strings/CString.h"

#include <charconv>
#include <limits>

namespace
{

// An archive with no data behind it, the snapshot of the start of a replay. Its storage comes from the
// host allocator like every object the module makes.
class FStartOfReplayArchive final : public FArchive
{
public:
    static void* operator new(SIZE_T Size) { return FMemory::Malloc(Size, FMemory::DefaultAlignment); }
    static void operator delete(void* Storage) { FMemory::Free(Storage); }
};

// Puts Number in decimal, as "%d" formats it, in Name after its first PrefixLength units, in place of what
// followed them, so that one string names every record of a listing.
void SetDecimalAfter(FString& Name, int32 PrefixLength, int32 Number)
{
    char Digits[16];
    const std::to_chars_result Converted = std::to_chars(Digits, Digits + sizeof(Digits), Number);
    Name.GetStd().resize(static_cast<SIZE_T>(PrefixLength));
    Name.GetStd().append(Digits, Converted.ptr);
}

// The stream position a checkpoint record's Meta holds, as FCString::Strtoi64 reads it. A seek reads it
// from every record, so the plain digits the recorder writes are read here directly; anything else goes
// through the C library's conversion.
int64 RecordStreamPosition(const FNullCheckpointListItem& Item)
{
    // 18 digits cannot overflow.
    constexpr SIZE_T MaxDirectDigits = 18;
    const std::u16string_view Text = Item.Meta.View();
    if (Text.size() > MaxDirectDigits)
    {
        return FCString::Strtoi64(*Item.Meta, nullptr, 10);
    }
    int64 Position = 0;
    for (const TCHAR Unit : Text)
    {
        if (Unit < u'0' || Unit > u'9')
        {
            return FCString::Strtoi64(*Item.Meta, nullptr, 10);
        }
        Position = Position * 10 + (Unit - u'0');
    }
    return Position;
}

} // namespace

FArchive* FNullNetworkReplayStreamer::GetCheckpointArchive()
{
    if (CheckpointArchive)
    {
        return CheckpointArchive.Get();
    }
    check(StreamerState != EReplayStreamerState::Playback);
    // A player never writes into the replay it plays, and without a stream name there is no replay folder
    // to write into.
    if (StreamerState == EReplayStreamerState::Playback || CurrentStreamName.IsEmpty() ||
        !IsRecordingLockInPlace())
    {
        return nullptr;
    }
    UE_LOG(LogNullReplay, Log,
           TEXT("FNullNetworkReplayStreamer::GetCheckpointArchive. Creating new checkpoint file."));
    CheckpointArchive.Reset(IFileManager::Get().CreateFileWriter(
        *ReplayLayout::GetCheckpointFilePath(CurrentReplayName, CurrentCheckpointIndex), 0));
    return CheckpointArchive.Get();
}

void FNullNetworkReplayStreamer::FlushCheckpoint(uint32 TimeInMS)
{
    UE_LOG(LogNullReplay, Log, TEXT("FNullNetworkReplayStreamer::FlushCheckpoint. TimeInMS: %u"), TimeInMS);
    check(FileAr.Get() != nullptr);
    check(StreamerState != EReplayStreamerState::Playback);
    if (!FileAr || StreamerState == EReplayStreamerState::Playback)
    {
        return;
    }

    CheckpointArchive.Reset();

    const int64 StreamPosition = FileAr->Tell();
    PublishStreamForCheckpoint(StreamPosition);
    if (!IsRecordingLockInPlace())
    {
        return;
    }
    FNullCheckpointListItem Item;
    Item.Group = ReplayLayout::CheckpointGroup;
    Item.Meta = FString::Printf(TEXT("%ld"), static_cast<long>(StreamPosition));
    Item.Time1 = TimeInMS;
    Item.Time2 = TimeInMS;
    // A record that cannot be written still uses up its number, as its snapshot does.
    ReplayLayout::WriteCheckpointRecordFile(
        ReplayLayout::GetEventFilePath(CurrentReplayName, CurrentCheckpointIndex), std::move(Item),
        ReplayLayout::EFileDurability::Buffered);
    ++CurrentCheckpointIndex;
}

void FNullNetworkReplayStreamer::PublishStreamForCheckpoint(int64 StreamPosition)
{
    // A player resumes from a checkpoint only once the stream up to its position is in the file and named
    // by the info file; a record written first would point past what any player may read after a crash.
    if (!FileAr->FlushToDisk())
    {
        ReportStreamWriteFailure();
        return;
    }
    if (bStreamWriteFailureReported || StreamPosition <= ReplayInfo.DemoFileLastOffset ||
        !IntFitsIn<int32>(StreamPosition))
    {
        return;
    }
    ReplayInfo.DemoFileLastOffset = static_cast<int32>(StreamPosition);
    PublishReplayInfo();
}

bool FNullNetworkReplayStreamer::IsSeekAllowed(const FGotoCallback& Delegate) const
{
    // A seek replaces the stream archive by a reader: while recording, that would end the recording.
    check(StreamerState == EReplayStreamerState::Playback);
    if (StreamerState == EReplayStreamerState::Playback)
    {
        return true;
    }
    Delegate.ExecuteIfBound(FGotoResult());
    return false;
}

void FNullNetworkReplayStreamer::GotoCheckpointIndex(int32 CheckpointIndex, const FGotoCallback& Delegate,
                                                     EReplayCheckpointType)
{
    if (IsSeekAllowed(Delegate))
    {
        LoadCheckpoint(CheckpointIndex, Delegate, -1);
    }
}

void FNullNetworkReplayStreamer::GotoTime(uint32 TimeInMS, const FGotoCallback& Delegate,
                                          EReplayCheckpointType)
{
    if (!IsSeekAllowed(Delegate))
    {
        return;
    }
    const FCheckpointChoice Choice = NullReplay::ChooseCheckpointForTime(ReadCheckpointTimes(), TimeInMS);
    LoadCheckpoint(Choice.CheckpointIndex, Delegate, Choice.TimePastCheckpointInMS);
}

bool FNullNetworkReplayStreamer::IsCheckpointPublished(const FNullCheckpointListItem& Item)
{
    const int64 Position = RecordStreamPosition(Item);
    if (Position <= ReplayInfo.DemoFileLastOffset)
    {
        return true;
    }
    // The recorder publishes a checkpoint's stream before its record, so the info file may already name
    // it although this player's last tick did not see it yet.
    TakePublishedReplayInfo();
    return Position <= ReplayInfo.DemoFileLastOffset;
}

void FNullNetworkReplayStreamer::LoadCheckpoint(int32 CheckpointIndex, const FGotoCallback& Delegate,
                                                int32 TimePastCheckpointInMS)
{
    check(FileAr.Get() != nullptr);
    FGotoResult Result;
    if (FileAr)
    {
        if (CheckpointIndex == -1)
        {
            LoadStartOfReplay(TimePastCheckpointInMS, Result);
        }
        else
        {
            LoadNumberedCheckpoint(CheckpointIndex, TimePastCheckpointInMS, Result);
        }
    }
    Delegate.ExecuteIfBound(Result);
}

void FNullNetworkReplayStreamer::LoadStartOfReplay(int32 TimePastCheckpointInMS, FGotoResult& Result)
{
    CheckpointArchive.Reset(new FStartOfReplayArchive());
    FileAr->Seek(0);
    Result.Result = EReplayOperationResult::Success;
    Result.TimePastCheckpointInMS = TimePastCheckpointInMS;
    Result.CheckpointTimeInMS = -1;
    Result.CheckpointIndex = -1;
}

void FNullNetworkReplayStreamer::LoadNumberedCheckpoint(int32 CheckpointIndex, int32 TimePastCheckpointInMS,
                                                        FGotoResult& Result)
{
    IFileManager& FileManager = IFileManager::Get();
    const FString SnapshotPath = ReplayLayout::GetCheckpointFilePath(CurrentReplayName, CheckpointIndex);
    CheckpointArchive.Reset(FileManager.CreateFileReader(*SnapshotPath, 0));
    if (!CheckpointArchive)
    {
        UE_LOG(LogNullReplay, Log,
               TEXT("FNullNetworkReplayStreamer::GotoCheckpointIndex. Index: %i. Couldn't open checkpoint "
                    "file %s"),
               CheckpointIndex, *SnapshotPath);
        return;
    }

    Result.Result = EReplayOperationResult::Success;
    Result.TimePastCheckpointInMS = TimePastCheckpointInMS;
    Result.CheckpointIndex = CheckpointIndex;

    const TUniquePtr<FArchive> RecordReader(
        FileManager.CreateFileReader(*ReplayLayout::GetEventFilePath(CurrentReplayName, CheckpointIndex), 0));
    if (!RecordReader)
    {
        return;
    }
    const FNullCheckpointListItem Item = ReplayLayout::ReadCheckpointRecord(*RecordReader);
    // A checkpoint past the published stream (left by a recorder that was killed) is not there yet.
    if (!IsCheckpointPublished(Item))
    {
        return;
    }
    Result.CheckpointTimeInMS = static_cast<int32>(Item.Time1);
    ReopenStreamArchive();
    PositionToResume = RecordStreamPosition(Item);
    if (FileAr)
    {
        FileAr->Seek(PositionToResume);
    }
}

TArray<uint32> FNullNetworkReplayStreamer::ReadCheckpointTimes()
{
    TArray<uint32> Times;
    if (CurrentReplayName.IsEmpty())
    {
        return Times;
    }
    // GetEventFilePath of each number: the events folder is looked up once and each record opened in it
    // by its name, "event" and the number.
    const TUniquePtr<IFileFolder> EventsFolder(IFileManager::Get().OpenFolder(
        *ReplayLayout::GetEventsFolder(ReplayLayout::GetDemoFolder(CurrentReplayName))));
    if (!EventsFolder)
    {
        return Times;
    }
    FString EventName(TEXT("event"));
    const int32 PrefixLength = EventName.Len();
    for (int32 Index = 0; Index < std::numeric_limits<int32>::max(); ++Index)
    {
        SetDecimalAfter(EventName, PrefixLength, Index);
        const TUniquePtr<FArchive> Reader(EventsFolder->CreateFileReader(*EventName));
        if (!Reader)
        {
            break;
        }
        // Each record is read in full into a fresh item, and only its time is kept: the choice needs
        // nothing else, and a list of whole records would hold thousands of strings for the length of
        // the seek.
        const FNullCheckpointListItem Item = ReplayLayout::ReadCheckpointRecord(*Reader);
        // The list ends where a record is missing, and a record past the published stream is not there yet.
        if (!IsCheckpointPublished(Item))
        {
            break;
        }
        Times.Add(Item.Time1);
    }
    return Times;
}

namespace NullReplay
{

FCheckpointChoice ChooseCheckpointForTime(const TArray<uint32>& CheckpointTimes, uint32 TimeInMS)
{
    FCheckpointChoice Choice;
    Choice.CheckpointIndex = -1;
    Choice.TimePastCheckpointInMS = static_cast<int32>(TimeInMS);
    if (CheckpointTimes.IsEmpty())
    {
        return Choice;
    }
    if (CheckpointTimes.Last() <= TimeInMS)
    {
        Choice.CheckpointIndex = CheckpointTimes.Num() - 1;
        Choice.TimePastCheckpointInMS = static_cast<int32>(TimeInMS - CheckpointTimes.Last());
        return Choice;
    }
    for (int32 Index = 0; Index < CheckpointTimes.Num(); ++Index)
    {
        if (CheckpointTimes[Index] > TimeInMS)
        {
            if (Index > 0)
            {
                Choice.CheckpointIndex = Index - 1;
                Choice.TimePastCheckpointInMS = static_cast<int32>(TimeInMS - CheckpointTimes[Index - 1]);
            }
            break;
        }
    }
    return Choice;
}

} // namespace NullReplay
