/*
 * Keeps a replay's info record as JSON text in a file of its own. One field routine defines the
 * layout, a write replaces the file atomically, and a read reports through bLoaded whether there
 * was a file with content. The variants that take a stream name derive the path and forward.
 */
#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullReplayInfo.h"

#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/ReplayFiles.h"
#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/ReplayNaming.h"
#include "host/Core/FileManager.h"
#include "host/Core/UniquePtr.h"

void FNullReplayInfo::SerializeFields(IJsonRecordSerializer& Serializer, bool bFieldsOnly)
{
    // With bFieldsOnly set, the fields go into an object that the caller opens and closes.
    if (!bFieldsOnly)
    {
        Serializer.BeginObject();
    }
    // These names are the keys in the file, so a renamed one no longer matches replays already
    // stored.
    Serializer.SerializeField(TEXT("LengthInMS"), LengthInMS);
    Serializer.SerializeField(TEXT("NetworkVersion"), NetworkVersion);
    Serializer.SerializeField(TEXT("Changelist"), Changelist);
    Serializer.SerializeField(TEXT("FriendlyName"), FriendlyName);
    Serializer.SerializeField(TEXT("DemoFileLastOffset"), DemoFileLastOffset);
    if (!bFieldsOnly)
    {
        Serializer.EndObject();
    }
}

namespace NullReplay
{

FString GetReplayInfoPath(const FString& StreamName)
{
    return GetDemoFileBase(StreamName) + ReplayInfoExtension;
}

// Info is taken by value because SerializeFields is not const; the caller's record stays
// untouched.
bool WriteReplayInfoFile(const FString& InfoPath, FNullReplayInfo Info, EFileDurability Durability)
{
    return SaveStringFileAtomically(InfoPath, Info.ToJsonText(true), Durability);
}

bool WriteReplayInfo(const FString& StreamName, FNullReplayInfo Info, EFileDurability Durability)
{
    return WriteReplayInfoFile(GetReplayInfoPath(StreamName), std::move(Info), Durability);
}

// A missing or empty file leaves bLoaded false: EnumerateStreams then skips the replay, and
// IsCheckpointPublished keeps the record it has.
FNullReplayInfo ReadReplayInfoFile(const FString& InfoPath)
{
    FNullReplayInfo Info;
    const TUniquePtr<FArchive> Reader(IFileManager::Get().CreateFileReader(*InfoPath, 0));
    if (!Reader)
    {
        return Info;
    }
    if (Reader->TotalSize() > MaxReplayInfoFileBytes)
    {
        // Far larger than any info record: damaged, and never read in whole at every tick.
        Info.bLoaded = true;
    }
    else if (Reader->TotalSize() != 0)
    {
        FString JsonText;
        *Reader << JsonText;
        // A text that does not parse leaves the defaults; the file was there all the same.
        Info.FromJsonText(std::move(JsonText));
        Info.bLoaded = true;
    }
    return Info;
}

FNullReplayInfo ReadReplayInfo(const FString& StreamName)
{
    return ReadReplayInfoFile(GetReplayInfoPath(StreamName));
}

} // namespace NullReplay
