#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming.h"

#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/HostAllocation.h"

#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "host/Core/Files/PathJoiningFileFolder.h"

#include <cstring>
#include <memory>
#include <utility>

TSharedPtr<INetworkReplayStreamer> FNullNetworkReplayStreamingFactory::CreateStreamer()
{
    // The class's own operator new takes this storage from FMemory, so it has to go back through
    // delete, as the deleter below does.
    INetworkReplayStreamer* Streamer = new FNullNetworkReplayStreamer();
    // The reference controller lives apart from the streamer and comes from the host allocator too.
    std::shared_ptr<INetworkReplayStreamer> Shared(
        Streamer, [](INetworkReplayStreamer* Released) { delete Released; },
        THostAllocator<INetworkReplayStreamer>());
    return TSharedPtr<INetworkReplayStreamer>(std::move(Shared));
}

bool FNullNetworkReplayStreamer::IsKindSupported(EReplayCheckpointType Kind) const
{
    return Kind == EReplayCheckpointType::Full;
}

int32 FNullNetworkReplayStreamer::GetDemosPath(FString& DemoPath) const
{
    DemoPath = ReplayLayout::GetDemosPath();
    return 0;
}

FString FNullNetworkReplayStreamer::GetReplayFilePath(const TCHAR* Extension) const
{
    // While idle the paths are those of the empty name.
    return (CurrentReplayName.IsEmpty() ? ReplayLayout::GetDemoFileBase(CurrentReplayName) : ReplayFileBase) +
           Extension;
}

bool FNullNetworkReplayStreamer::PublishReplayInfo(ReplayLayout::EFileDurability Durability)
{
    if (!WasRecordingLockInPlaceLately())
    {
        return false;
    }
    return ReplayLayout::SaveStringFileAtomicallyIn(*ReplayFolder, *ReplayInfoName, *ReplayInfoTemporaryName,
                                                    ReplayInfoText.Of(ReplayInfo), Durability);
}

FArchive* FNullNetworkReplayStreamer::CreateReplayFileWriter(const TCHAR* Extension, uint32 WriteFlags)
{
    return ReplayFolder->CreateFileWriter(*(CurrentReplayName + Extension), WriteFlags);
}

void FNullNetworkReplayStreamer::OpenReplayFolder()
{
    IFileManager& FileManager = IFileManager::Get();
    const FString Folder = ReplayLayout::GetDemoFolder(CurrentReplayName);
    IFileFolder* const Opened = FileManager.OpenFolder(*Folder);
    // A folder that cannot be held open is still reached, by its path.
    ReplayFolder.Reset(Opened ? Opened : new FPathJoiningFileFolder(FileManager, Folder));
}

void FNullNetworkReplayStreamer::TakePublishedReplayInfo()
{
    const ReplayLayout::ERecordFileRead Read =
        ReplayLayout::ReadRecordFileBytesIn(*ReplayFolder, *ReplayInfoName, InfoReadBytes);
    const bool bBytesRead = Read == ReplayLayout::ERecordFileRead::Read;
    if (bBytesRead && InfoReadBytes.Num() == PublishedInfoBytes.Num() &&
        std::memcmp(InfoReadBytes.GetData(), PublishedInfoBytes.GetData(),
                    static_cast<SIZE_T>(InfoReadBytes.Num())) == 0)
    {
        return;
    }
    bool bParsed = false;
    FNullReplayInfo Published = ReplayLayout::ReplayInfoFromFileBytes(Read, InfoReadBytes, bParsed);
    if (!Published.bLoaded)
    {
        // No record: ReplayInfo stays as it was, and so does what it was taken from.
        return;
    }
    // A recorder's offset only grows: one that went back was published by a new recording of the name.
    if (bParsed && Published.DemoFileLastOffset < ReplayInfo.DemoFileLastOffset)
    {
        StopFollowingNewRecording(FString::Printf(TEXT("its published offset went back from %i to %i"),
                                                  ReplayInfo.DemoFileLastOffset,
                                                  Published.DemoFileLastOffset));
        return;
    }
    ReplayInfo = std::move(Published);
    if (bBytesRead)
    {
        std::swap(InfoReadBytes, PublishedInfoBytes);
    }
    else
    {
        PublishedInfoBytes.Reset();
    }
}

void FNullNetworkReplayStreamer::SetCurrentReplay(FString ReplayName)
{
    CurrentReplayName = std::move(ReplayName);
    const bool bIdle = CurrentReplayName.IsEmpty();
    ReplayFileBase = bIdle ? FString() : ReplayLayout::GetDemoFileBase(CurrentReplayName);
    ReplayInfoName = bIdle ? FString() : CurrentReplayName + ReplayLayout::ReplayInfoExtension;
    ReplayInfoTemporaryName = bIdle ? FString() : ReplayInfoName + ReplayLayout::TemporaryExtension;
    ReplayFolder.Reset();
    // Whatever record comes next, it is not one taken from the info file bytes kept so far.
    PublishedInfoBytes.Reset();
}
