#include "tools/replay/ReplayStore.h"

#include "Runtime/Json/Public/ValueTree/JsonObject.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/CheckpointRecord.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/RecordMembers.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayRecordFiles.h"
#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Files/Archive.h"
#include "host/Core/Files/FileManager.h"
#include "host/Core/Files/Paths.h"
#include "host/Core/Platform/DateTime.h"
#include "host/Core/Strings/CString.h"
#include "tools/replay/JsonInput.h"

#include <algorithm>
#include <optional>
#include <set>

namespace ReplayTool
{

FReplayFiles::FReplayFiles(const FString& DemosRoot, const FString& InStoredName)
    : StoredName(InStoredName), Folder(ReplayLayout::GetStoredReplayFolder(DemosRoot, InStoredName))
{
    const FString Base = ReplayLayout::GetStoredReplayFileBase(DemosRoot, StoredName);
    InfoFile = Base + ReplayLayout::ReplayInfoExtension;
    HeaderFile = Base + ReplayLayout::HeaderExtension;
    StreamFile = Base + ReplayLayout::StreamExtension;
    FinalMarker = Base + ReplayLayout::FinalMarkerExtension;
    KeepMarker = Base + ReplayLayout::KeepMarkerExtension;
    LockFile = Base + ReplayLayout::LockExtension;
    SnapshotsFolder = ReplayLayout::GetCheckpointsFolder(Folder);
    RecordsFolder = ReplayLayout::GetEventsFolder(Folder);
}

FString FReplayFiles::SnapshotFile(int32 CheckpointIndex) const
{
    return ReplayLayout::GetCheckpointFilePathIn(Folder, CheckpointIndex);
}

FString FReplayFiles::RecordFile(int32 CheckpointIndex) const
{
    return ReplayLayout::GetEventFilePathIn(Folder, CheckpointIndex);
}

namespace
{
// Reads the one archive string that an info or record file holds, as the plug-in reads it. False when
// the file is missing, larger than MaxInfoFileBytes (bTooLarge; nothing is read then), empty or the string
// is damaged.
bool ReadArchiveString(const FString& Path, bool& bFileExists, bool& bTooLarge, FString& Text)
{
    const ReplayLayout::ERecordFileRead Outcome = ReplayLayout::ReadRecordFileString(Path, Text);
    bFileExists = Outcome != ReplayLayout::ERecordFileRead::Missing;
    bTooLarge = Outcome == ReplayLayout::ERecordFileRead::TooLarge;
    return Outcome == ReplayLayout::ERecordFileRead::Read;
}

// What the diagnosis says of a member that is missing or not of its kind.
std::string DescribeMemberProblem(const ReplayLayout::FRecordMemberProblem& Problem)
{
    const std::string Name = FString(Problem.Name).ToUtf8();
    return Problem.Kind == ReplayLayout::ERecordMemberKind::WholeNumber
               ? "member " + Name + " is missing or not a whole number in range"
               : "member " + Name + " is missing or not a string";
}

// Adds to Texts the description of each problem of the kind Kind, in the record's order.
void DescribeMemberProblemsOfKind(const TArray<ReplayLayout::FRecordMemberProblem>& Problems,
                                  ReplayLayout::ERecordMemberKind Kind, std::vector<std::string>& Texts)
{
    for (const ReplayLayout::FRecordMemberProblem& Problem : Problems)
    {
        if (Problem.Kind == Kind)
        {
            Texts.push_back(DescribeMemberProblem(Problem));
        }
    }
}

// The decimal number of a file named Prefix followed by digits, or -1.
int32 NumberAfterPrefix(const FString& FileName, const FString& Prefix)
{
    // A bare prefix has no number. At most 9 digits are accepted, so the largest result,
    // 999999999, fits an int32 and the loop below cannot overflow.
    if (!FileName.StartsWith(Prefix, ESearchCase::CaseSensitive) || FileName.Len() == Prefix.Len() ||
        FileName.Len() - Prefix.Len() > 9)
    {
        return -1;
    }
    // For "event12" with prefix "event", Number goes 0, 1, 12. "event0" gives 0, a valid number,
    // which is why failure is -1 and not 0.
    int32 Number = 0;
    for (int32 Index = Prefix.Len(); Index < FileName.Len(); ++Index)
    {
        const TCHAR Digit = FileName[Index];
        if (Digit < u'0' || Digit > u'9')
        {
            return -1;
        }
        Number = Number * 10 + (Digit - u'0');
    }
    // The plug-in writes numbers without leading zeros; "event01" is not checkpoint 1's record.
    return FString::Printf(TEXT("%d"), Number).Len() == FileName.Len() - Prefix.Len() ? Number : -1;
}

void CollectNumbers(const FString& Folder, const TCHAR* Prefix, std::set<int32>& Numbers,
                    std::vector<std::string>* ListingProblems)
{
    TArray<FString> Found;
    const FFolderListingResult Listing = IFileManager::Get().TryFindFiles(
        Found, *FPaths::Combine(Folder, FString(Prefix) + TEXT("*")), true, false);
    if (Listing.Outcome == EFolderListing::Unreadable && ListingProblems)
    {
        ListingProblems->push_back("cannot read the checkpoint folder " + Folder.ToUtf8() + ": " +
                                   Listing.Reason.ToUtf8());
    }
    for (const FString& Name : Found)
    {
        const int32 Number = NumberAfterPrefix(Name, FString(Prefix));
        if (Number >= 0)
        {
            Numbers.insert(Number);
        }
    }
}
} // namespace

bool IsReplayFolderName(const FString& StoredName)
{
    // "." and ".." would resolve to the replay root itself or its parent. Both kinds of slash are
    // refused whatever the platform, so a name cannot reach into a nested or foreign folder.
    return !StoredName.IsEmpty() && StoredName != TEXT(".") && StoredName != TEXT("..") &&
           !StoredName.Contains(TEXT("/")) && !StoredName.Contains(TEXT("\\"));
}

FStoredInfo ReadStoredInfo(const FString& InfoFile)
{
    FStoredInfo Info;
    FString Text;
    Info.bStringRead = ReadArchiveString(InfoFile, Info.bFileExists, Info.bTooLarge, Text);
    if (!Info.bStringRead)
    {
        return Info;
    }
    const TSharedPtr<FJsonObject> Object = ParseJsonObject(Text);
    Info.bParsed = Object.IsValid();
    if (!Object)
    {
        return Info;
    }
    FNullReplayInfo Record;
    const TArray<ReplayLayout::FRecordMemberProblem> Problems =
        ReplayLayout::ReadRecordMembers(*Object, Record);
    Info.LengthInMS = Record.LengthInMS;
    Info.NetworkVersion = Record.NetworkVersion;
    Info.Changelist = Record.Changelist;
    Info.FriendlyName = Record.FriendlyName;
    Info.DemoFileLastOffset = Record.DemoFileLastOffset;
    // The numbers' problems come before the name's, as the diagnosis has always listed them.
    DescribeMemberProblemsOfKind(Problems, ReplayLayout::ERecordMemberKind::WholeNumber, Info.MemberProblems);
    DescribeMemberProblemsOfKind(Problems, ReplayLayout::ERecordMemberKind::String, Info.MemberProblems);
    return Info;
}

// The tests follow the order of the reading stages, because a failure at one stage leaves the
// later flags false as well. A file that is too large also has bStringRead false, so testing that
// first would give the wrong reason.
std::string FStoredInfo::DescribeDamage() const
{
    if (!bFileExists)
    {
        return "the info file is missing";
    }
    if (bTooLarge)
    {
        return "the info file is damaged: it is larger than 1 MiB";
    }
    if (!bStringRead)
    {
        return "the info file is damaged: it does not hold a readable string";
    }
    if (!bParsed)
    {
        return "the info file is damaged: it does not hold a JSON object";
    }
    if (!MemberProblems.empty())
    {
        std::string Text = "the info file is damaged: ";
        for (size_t Index = 0; Index < MemberProblems.size(); ++Index)
        {
            Text += (Index == 0 ? "" : "; ") + MemberProblems[Index];
        }
        return Text;
    }
    return std::string();
}

bool IsPastPublishedOffset(const FStoredCheckpoint& Checkpoint, const FStoredInfo& Info)
{
    return Checkpoint.bRecordParsed && Checkpoint.RecordProblems.empty() && Info.bParsed &&
           Checkpoint.StreamOffset > Info.DemoFileLastOffset;
}

std::string DescribeUnpublishedCheckpoint(bool bLive)
{
    return bLive ? "not usable yet" : "not usable, the replay is finished";
}

// Whether Meta is a stream position as the streamer writes it: decimal digits, few enough for any offset.
static bool IsStreamPosition(const FString& Meta)
{
    return !Meta.IsEmpty() && Meta.Len() <= 18 &&
           std::all_of(Meta.begin(), Meta.end(), [](TCHAR C) { return C >= u'0' && C <= u'9'; });
}

static void ReadCheckpointRecord(const FString& RecordFile, FStoredCheckpoint& Checkpoint)
{
    // A record is a few dozen bytes; a huge file is damage, and is not read into memory.
    FString Text;
    bool bTooLarge = false;
    const bool bStringRead = ReadArchiveString(RecordFile, Checkpoint.bRecordExists, bTooLarge, Text);
    if (!Checkpoint.bRecordExists)
    {
        return;
    }
    if (bTooLarge)
    {
        Checkpoint.RecordProblems.push_back("it is larger than 1 MiB");
        return;
    }
    const TSharedPtr<FJsonObject> Object = bStringRead ? ParseJsonObject(Text) : nullptr;
    Checkpoint.bRecordParsed = Object.IsValid();
    if (!Object)
    {
        Checkpoint.RecordProblems.push_back(bStringRead ? "its text is not a JSON object"
                                                        : "it does not hold a readable string");
        return;
    }
    FNullCheckpointListItem Record;
    const TArray<ReplayLayout::FRecordMemberProblem> MemberProblems =
        ReplayLayout::ReadRecordMembers(*Object, Record);
    std::vector<std::string>& Problems = Checkpoint.RecordProblems;
    if (ReplayLayout::HasMemberProblem(MemberProblems, ReplayEventMember::Group) ||
        Record.Group != ReplayLayout::CheckpointGroup)
    {
        Problems.push_back("member " + FString(ReplayEventMember::Group).ToUtf8() + " is not \"" +
                           FString(ReplayLayout::CheckpointGroup).ToUtf8() + "\"");
    }
    if (!ReplayLayout::HasMemberProblem(MemberProblems, ReplayEventMember::Meta) &&
        IsStreamPosition(Record.Meta))
    {
        Checkpoint.StreamOffset = FCString::Atoi64(*Record.Meta);
    }
    else
    {
        Problems.push_back("member " + FString(ReplayEventMember::Meta).ToUtf8() +
                           " is not a decimal stream position");
    }
    DescribeMemberProblemsOfKind(MemberProblems, ReplayLayout::ERecordMemberKind::WholeNumber, Problems);
    const bool bTimesRead = !ReplayLayout::HasMemberProblem(MemberProblems, ReplayEventMember::Time1) &&
                            !ReplayLayout::HasMemberProblem(MemberProblems, ReplayEventMember::Time2);
    Checkpoint.TimeMs = Record.Time1;
    if (bTimesRead && Record.Time2 != Record.Time1)
    {
        Problems.push_back("members " + FString(ReplayEventMember::Time1).ToUtf8() + " and " +
                           FString(ReplayEventMember::Time2).ToUtf8() + " differ");
    }
}

std::vector<FStoredCheckpoint> ReadStoredCheckpoints(const FReplayFiles& Files,
                                                     std::vector<std::string>* ListingProblems)
{
    std::set<int32> Numbers;
    CollectNumbers(Files.RecordsFolder, TEXT("event"), Numbers, ListingProblems);
    CollectNumbers(Files.SnapshotsFolder, TEXT("checkpoint"), Numbers, ListingProblems);

    std::vector<FStoredCheckpoint> Checkpoints;
    for (const int32 Number : Numbers)
    {
        FStoredCheckpoint& Checkpoint = Checkpoints.emplace_back();
        Checkpoint.Index = Number;
        ReadCheckpointRecord(Files.RecordFile(Number), Checkpoint);
        Checkpoint.SnapshotBytes = IFileManager::Get().FileSize(*Files.SnapshotFile(Number));
        Checkpoint.bSnapshotExists = Checkpoint.SnapshotBytes >= 0;
    }
    return Checkpoints;
}

bool IsKept(const FReplayFiles& Files)
{
    return IFileManager::Get().FileExists(*Files.KeepMarker);
}

bool SetKept(const FReplayFiles& Files, bool bKept)
{
    IFileManager& FileManager = IFileManager::Get();
    if (!bKept)
    {
        return !FileManager.FileExists(*Files.KeepMarker) || FileManager.Delete(*Files.KeepMarker);
    }
    // The mark's presence is what counts; its text says what it is to whoever opens the folder.
    return ReplayLayout::SaveStringFileAtomically(Files.KeepMarker, TEXT("kept: replay keep --undo lifts it"),
                                                  ReplayLayout::EFileDurability::Durable);
}

bool ReadFileHead(const FString& Path, size_t Limit, std::vector<uint8>& Bytes, int64& FileBytes)
{
    const TUniquePtr<FArchive> Reader(IFileManager::Get().CreateFileReader(*Path));
    if (!Reader)
    {
        return false;
    }
    FileBytes = Reader->TotalSize();
    // The size is clamped before the buffer is allocated, so a 5 GB file with a Limit of 100 takes
    // 100 bytes, while FileBytes still tells the full size. A negative size becomes 0.
    Bytes.resize(static_cast<size_t>(std::clamp<int64>(FileBytes, 0, static_cast<int64>(Limit))));
    if (!Bytes.empty())
    {
        Reader->Serialize(Bytes.data(), static_cast<int64>(Bytes.size()));
    }
    return !Reader->IsError();
}

int64 ReadFilePrefix(const FString& Path, int64 Limit,
                     const std::function<void(const uint8*, size_t)>& Consume)
{
    const TUniquePtr<FArchive> Reader(IFileManager::Get().CreateFileReader(*Path));
    if (!Reader)
    {
        return -1;
    }
    // A file of 150000 bytes with a Limit of 200000 is handed over as 65536, 65536 and 18928
    // bytes. A Limit of 0 or less reads nothing and gives 0, which differs from the -1 of a file
    // that cannot be opened.
    const int64 Available = std::min(Limit, Reader->TotalSize());
    // The buffer is reused for each piece, so Consume has to copy whatever it wants to keep after
    // it returns.
    std::vector<uint8> Piece(64 * 1024);
    int64 Done = 0;
    while (Done < Available && !Reader->IsError())
    {
        const int64 Take = std::min<int64>(static_cast<int64>(Piece.size()), Available - Done);
        Reader->Serialize(Piece.data(), Take);
        Consume(Piece.data(), static_cast<size_t>(Take));
        Done += Take;
    }
    return Done;
}

// The latest moment a file's time stamp may stand for. A stamp of whole seconds (an HTTP server's
// Last-Modified) covers its whole second, so its end is taken: a file's age is never overstated.
static int64 LatestTicksOf(const FDateTime& Stamp)
{
    const int64 Ticks = Stamp.GetTicks();
    return Ticks % FDateTime::TicksPerSecond == 0 ? Ticks + FDateTime::TicksPerSecond - 1 : Ticks;
}

// Seconds since the newer of the stream and the info file changed (the recorder rewrites the info file
// whenever the stream grows); -1 when neither file exists, since a missing file has no age.
static int64 SecondsSinceLastChange(const FReplayFiles& Files)
{
    IFileManager& FileManager = IFileManager::Get();
    const FFileStatData Stream = FileManager.GetStatData(*Files.StreamFile);
    const FFileStatData Info = FileManager.GetStatData(*Files.InfoFile);
    std::optional<int64> NewestTicks;
    for (const FFileStatData& Stat : {Stream, Info})
    {
        if (Stat.FileSize >= 0)
        {
            NewestTicks = std::max(NewestTicks.value_or(0), LatestTicksOf(Stat.ModificationTime));
        }
    }
    if (!NewestTicks)
    {
        return -1;
    }
    return std::max<int64>((FDateTime::UtcNow().GetTicks() - *NewestTicks) / FDateTime::TicksPerSecond, 0);
}

FRecordingStatus GetRecordingStatus(const FReplayFiles& Files)
{
    IFileManager& FileManager = IFileManager::Get();
    FRecordingStatus Status;
    // The lock is looked at before the marker: a recorder creates the marker before it lets go of the
    // lock, so a free lock seen first and no marker seen after mean the recorder is gone.
    const FFileLockStatus Lock = FileManager.GetFileLockStatus(*Files.LockFile);
    if (Lock.State == EFileLockState::Held)
    {
        Status.State = ERecordingState::Recording;
        Status.Holder = ReplayLayout::DescribeLockHolder(Lock).ToUtf8();
        return Status;
    }
    if (FileManager.FileExists(*Files.FinalMarker))
    {
        return Status;
    }
    if (Lock.State == EFileLockState::Free)
    {
        Status.State = ERecordingState::Abandoned;
        return Status;
    }
    Status.bJudgedByAge = true;
    // A lock file that exists but whose lock cannot be looked at (a folder read over HTTP).
    Status.bLockUnseen = FileManager.FileExists(*Files.LockFile);
    Status.QuietSeconds = SecondsSinceLastChange(Files);
    // Files that have no age do not make the replay dead: a recorder without a lock may be about to write
    // them. A follower that read them knows better (bGone).
    Status.bGone = Status.QuietSeconds < 0;
    Status.State = Status.QuietSeconds >= AbandonedRecordingSeconds ? ERecordingState::Abandoned
                                                                    : ERecordingState::Recording;
    return Status;
}

// Why the lock tells nothing: "has no lock file", or that its lock cannot be looked at.
static std::string DescribeMissingLock(const FRecordingStatus& Status)
{
    return Status.bLockUnseen ? "its lock cannot be looked at from here" : "has no lock file";
}

std::string FRecordingStatus::Describe() const
{
    switch (State)
    {
    case ERecordingState::Finished:
        return "it is finished";
    case ERecordingState::Recording:
        if (!bJudgedByAge)
        {
            return "it is " + Holder;
        }
        return bGone ? "it is live, " + DescribeMissingLock(*this) +
                           ", and neither its stream nor its info file exists to tell its age"
                     : "it is live, " + DescribeMissingLock(*this) + ", and its files changed " +
                           std::to_string(QuietSeconds) + " s ago";
    case ERecordingState::Abandoned:
        return bJudgedByAge
                   ? "it is live, " + DescribeMissingLock(*this) + ", and its files have not changed for " +
                         std::to_string(QuietSeconds) + " s"
                   : "it is live and nobody holds its lock: its recorder is gone";
    }
    return std::string();
}

} // namespace ReplayTool
