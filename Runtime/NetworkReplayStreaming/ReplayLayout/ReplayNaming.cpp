#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"

#include "host/Core/Files/FileManager.h"
#include "host/Core/Files/Paths.h"
#include "host/Core/Platform/DateTime.h"
#include "host/Core/Platform/EngineVersion.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreaming.h"

#include <limits>

namespace ReplayLayout
{

namespace
{

// Every pattern starts with "%".
bool HasPattern(const FString& StreamName)
{
    return StreamName.View().find(u'%') != std::u16string_view::npos;
}

// Units that would reach outside the replay folder or start another pattern. Paths reach the OS as
// NUL-terminated text, so a NUL would cut the path short and name another replay's folder or the root.
bool IsUnsafeNameUnit(TCHAR Unit)
{
    return Unit == u'\\' || Unit == u'/' || Unit == u'.' || Unit == u' ' || Unit == u'%' || Unit == u'\0';
}

// The name with its "%td", "%d", "%t" and "%v" patterns replaced.
FString ExpandPatterns(const FString& StreamName)
{
    int32 Year = 0;
    int32 Month = 0;
    int32 DayOfWeek = 0;
    int32 Day = 0;
    int32 Hour = 0;
    int32 Minute = 0;
    int32 Second = 0;
    int32 Millisecond = 0;
    FGenericPlatformTime::SystemTime(Year, Month, DayOfWeek, Day, Hour, Minute, Second, Millisecond);

    FString Expanded = StreamName;
    // "%td" goes first so that "%t" and "%d" never split it.
    Expanded.ReplaceInline(TEXT("%td"), *FDateTime::Now().ToString(), ESearchCase::IgnoreCase);
    Expanded.ReplaceInline(TEXT("%d"), *FString::Printf(TEXT("%i-%i-%i"), Month, Day, Year),
                           ESearchCase::IgnoreCase);
    const int32 MillisecondsSinceMidnight = (Hour * 3600 + Minute * 60 + Second) * 1000 + Millisecond;
    Expanded.ReplaceInline(TEXT("%t"), *FString::Printf(TEXT("%i"), MillisecondsSinceMidnight),
                           ESearchCase::IgnoreCase);
    const int32 Changelist = static_cast<int32>(FEngineVersion::Current().GetChangelist());
    Expanded.ReplaceInline(TEXT("%v"), *FString::Printf(TEXT("%i"), Changelist), ESearchCase::IgnoreCase);
    return Expanded;
}

} // namespace

FString ExpandStreamName(const FString& StreamName)
{
    // A name without a pattern, as every path of a running replay is derived from, needs neither the
    // clock nor any formatting.
    FString Expanded = HasPattern(StreamName) ? ExpandPatterns(StreamName) : StreamName;
    // What remains must not reach outside the replay folder or start another pattern.
    for (TCHAR& Unit : Expanded.GetStd())
    {
        if (IsUnsafeNameUnit(Unit))
        {
            Unit = u'_';
        }
    }
    return Expanded;
}

FString GetDemosPath()
{
    return FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("Demos/"));
}

FString GetDemoFolder(const FString& StreamName)
{
    return GetStoredReplayFolder(GetDemosPath(), ExpandStreamName(StreamName));
}

FString GetDemoFileBase(const FString& StreamName)
{
    return GetDemoFileBaseUnder(GetDemosPath(), StreamName);
}

FString GetDemoFileBaseUnder(const FString& DemosPath, const FString& StreamName)
{
    // One expansion names both the folder and the file, so a time pattern cannot give them two times.
    return GetStoredReplayFileBase(DemosPath, ExpandStreamName(StreamName));
}

FString GetCheckpointFilePath(const FString& StreamName, int32 CheckpointIndex)
{
    return GetCheckpointFilePathIn(GetDemoFolder(StreamName), CheckpointIndex);
}

FString GetEventFilePath(const FString& StreamName, int32 EventIndex)
{
    return GetEventFilePathIn(GetDemoFolder(StreamName), EventIndex);
}

FString GetStoredReplayFolder(const FString& DemosPath, const FString& StoredName)
{
    return FPaths::Combine(DemosPath, StoredName);
}

FString GetStoredReplayFileBase(const FString& DemosPath, const FString& StoredName)
{
    return FPaths::Combine(DemosPath, StoredName, StoredName);
}

void SetStoredReplayFileBaseBelowRoot(FString& Base, const FString& StoredName)
{
    Base.Reset();
    Base.Append(StoredName).AppendChar(u'/');
    Base.Append(StoredName);
}

FString GetCheckpointsFolder(const FString& ReplayFolder)
{
    return FPaths::Combine(ReplayFolder, TEXT("checkpoints"));
}

FString GetEventsFolder(const FString& ReplayFolder)
{
    return FPaths::Combine(ReplayFolder, TEXT("events"));
}

FString GetCheckpointFilePathIn(const FString& ReplayFolder, int32 CheckpointIndex)
{
    return FPaths::Combine(ReplayFolder, TEXT("checkpoints"),
                           FString::Printf(TEXT("checkpoint%d"), CheckpointIndex));
}

FString GetEventFilePathIn(const FString& ReplayFolder, int32 EventIndex)
{
    return FPaths::Combine(ReplayFolder, TEXT("events"), FString::Printf(TEXT("event%d"), EventIndex));
}

FString GetReplayLockPath(const FString& ReplayName)
{
    return GetDemoFileBase(ReplayName) + LockExtension;
}

bool IsReplayBeingRecorded(const FString& ReplayName)
{
    return IFileManager::Get().GetFileLockStatus(*GetReplayLockPath(ReplayName)).State ==
           EFileLockState::Held;
}

namespace
{
FString DeletingHolderSuffix()
{
    return FString(TEXT(", ")) + DeletingLockPurpose;
}
} // namespace

bool IsLockHolderDeleting(const FFileLockStatus& Status)
{
    return !Status.bLockFileDisplaced &&
           Status.Holder.EndsWith(DeletingHolderSuffix(), ESearchCase::CaseSensitive);
}

FString DescribeLockHolder(const FFileLockStatus& Status)
{
    if (Status.bLockFileDisplaced)
    {
        return TEXT("held by another process whose lock file was removed or replaced");
    }
    if (IsLockHolderDeleting(Status))
    {
        return TEXT("being deleted by ") +
               Status.Holder.Left(Status.Holder.Len() - DeletingHolderSuffix().Len());
    }
    return TEXT("being recorded by ") +
           (Status.Holder.IsEmpty() ? FString(TEXT("another process")) : Status.Holder);
}

FString ChooseAutomaticName()
{
    return ChooseAutomaticNameSkipping(TArray<FString>()).Name;
}

FDateTime StreamFileTimeStamp(const FString& StreamName)
{
    return IFileManager::Get().GetTimeStamp(*(GetDemoFileBase(StreamName) + StreamExtension));
}

FAutomaticNameChoice ChooseAutomaticNameSkipping(const TArray<FString>& Skipped)
{
    const int32 ConfiguredMaximum = FNetworkReplayStreaming::GetMaxNumberOfAutomaticReplays();
    // A negative maximum would end the search before the first number and leave no name at all.
    const int32 Maximum = ConfiguredMaximum < 0 ? 0 : ConfiguredMaximum;

    FAutomaticNameChoice Oldest;
    FDateTime OldestTimeStamp = FDateTime::MaxValue();
    for (int32 Number = 1; Maximum == 0 || Number <= Maximum; ++Number)
    {
        FString Candidate = FString::Printf(TEXT("demo%i"), Number);
        const FDateTime TimeStamp = StreamFileTimeStamp(Candidate);
        // The first taken number is kept even with the largest time stamp, so a name is found. Only a
        // name that would be chosen is looked at for a recorder's lock.
        const bool bWouldChoose =
            TimeStamp.GetTicks() == 0 || Oldest.Name.IsEmpty() || TimeStamp < OldestTimeStamp;
        if (bWouldChoose && !Skipped.Contains(Candidate) && !IsReplayBeingRecorded(Candidate))
        {
            if (TimeStamp.GetTicks() == 0)
            {
                return {std::move(Candidate), TimeStamp};
            }
            Oldest = {std::move(Candidate), TimeStamp};
            OldestTimeStamp = TimeStamp;
        }
        if (Number == std::numeric_limits<int32>::max())
        {
            break;
        }
    }
    return Oldest;
}

} // namespace ReplayLayout
