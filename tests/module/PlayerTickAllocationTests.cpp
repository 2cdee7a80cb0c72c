// A player's tick that finds the info file as it was allocates only what reading the file itself does:
// the file's bytes go into a buffer the streamer keeps, and neither the text nor the record is made again.

#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"
#include "host/Core/Containers/UniquePtr.h"
#include "tests/host/AllocationTracker.h"
#include "tests/module/StreamerTestSupport.h"

#include <filesystem>
#include <vector>

namespace ReplayTest
{
namespace
{

using FPlayerTickAllocationTest = FStreamerTest;

// The allocations of opening the file Name in Folder, reading all of it and closing it.
std::size_t CountAllocationsOfReading(IFileFolder& Folder, const TCHAR* Name, std::vector<uint8>& Bytes)
{
    const HostTest::FAllocationCountScope Allocations;
    const TUniquePtr<FArchive> Reader(Folder.CreateFileReader(Name));
    EXPECT_TRUE(Reader);
    if (Reader)
    {
        Reader->Serialize(Bytes.data(), Reader->TotalSize());
    }
    return Allocations.Count();
}

TEST_F(FPlayerTickAllocationTest, ATickOverAnUnchangedInfoFileAllocatesOnlyWhatReadingTheFileDoes)
{
    std::filesystem::create_directories(ReplayFolder("m"));
    WriteFileBytes(ReplayFile("m", ".demo"), PatternBytes(0, 300));
    WriteFileBytes(ReplayFile("m", ".header"), "head");
    FNullReplayInfo Published;
    Published.LengthInMS = 4321;
    Published.FriendlyName = TEXT("a friendly name longer than any short-string buffer");
    Published.DemoFileLastOffset = 300;
    ASSERT_TRUE(ReplayLayout::WriteReplayInfo(TEXT("m"), Published));

    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    ASSERT_EQ(StartPlayback(*Player, TEXT("m")).Result, EReplayOperationResult::Success);
    // The first ticks grow the buffers the later ones reuse.
    AsNull(Player).Tick(0.0f);
    AsNull(Player).Tick(0.0f);
    ASSERT_EQ(Player->GetLengthInMS(), 4321u);

    const TUniquePtr<IFileFolder> Folder(
        IFileManager::Get().OpenFolder(*FString::FromUtf8(ReplayFolder("m"))));
    ASSERT_TRUE(Folder);
    std::vector<uint8> Bytes(static_cast<size_t>(std::filesystem::file_size(ReplayFile("m", ".replayinfo"))));
    const std::size_t Reading = CountAllocationsOfReading(*Folder, TEXT("m.replayinfo"), Bytes);

    std::size_t Tick = 0;
    {
        const HostTest::FAllocationCountScope Allocations;
        AsNull(Player).Tick(0.0f);
        Tick = Allocations.Count();
    }
    EXPECT_EQ(Tick, Reading);
    EXPECT_EQ(Player->GetLengthInMS(), 4321u);
    EXPECT_EQ(AsNull(Player).GetReplayInfo().FriendlyName, Published.FriendlyName);
}

} // namespace
} // namespace ReplayTest
