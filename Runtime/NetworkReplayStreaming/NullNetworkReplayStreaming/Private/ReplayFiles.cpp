#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/ReplayFiles.h"

#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/HostAllocation.h"
#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/ReplayNaming.h"
#include "host/Core/FileManager.h"

namespace NullReplay
{
namespace
{

// Writes the string into a new file at Path and closes it; answers whether every byte got there.
bool WriteStringFile(const FString& Path, FString& Text, EFileDurability Durability)
{
    TOwnedPtr<FArchive> Writer(IFileManager::Get().CreateFileWriter(*Path, 0));
    if (!Writer)
    {
        return false;
    }
    *Writer << Text;
    const bool bDurable = Durability == EFileDurability::Buffered || Writer->FlushToDisk();
    const bool bClosed = Writer->Close() && !Writer->IsError();
    return bDurable && bClosed;
}

} // namespace

bool SaveStringFileAtomically(const FString& Path, FString Text, EFileDurability Durability)
{
    IFileManager& FileManager = IFileManager::Get();
    const FString TemporaryPath = Path + TEXT(".tmp");
    if (WriteStringFile(TemporaryPath, Text, Durability) && FileManager.ReplaceFile(*Path, *TemporaryPath))
    {
        return true;
    }
    FileManager.Delete(*TemporaryPath);
    return false;
}

bool RecreateReplayFolder(const FString& ReplayName)
{
    if (ReplayName.IsEmpty())
    {
        return false;
    }
    IFileManager& FileManager = IFileManager::Get();
    const FString Folder = GetDemoFolder(ReplayName);
    FileManager.DeleteDirectory(*Folder, false, true);
    FileManager.MakeDirectory(*Folder, true);
    return true;
}

} // namespace NullReplay
