/*
 * Checks how the module's factory and its streamers are created, owned and destroyed. The entry
 * point hands out a module that is also the streamer factory; each streamer registers itself for
 * ticking on construction and unregisters when its last shared pointer goes. Destroying a streamer
 * closes its files but does not finish its replay.
 */
#include "host/Engine/Tickable.h"
#include "tests/module/StreamerTestSupport.h"

#include <memory>

namespace ReplayTest
{
namespace
{

using FStreamerLifetimeTest = FStreamerTest;

TEST_F(FStreamerLifetimeTest, TheEntryPointMakesAFactoryTheHostOwns)
{
    const std::unique_ptr<IModuleInterface> First(InitializeModule());
    const std::unique_ptr<IModuleInterface> Second(InitializeModule());
    ASSERT_NE(First, nullptr);
    EXPECT_NE(First.get(), Second.get());
    // The module and factory interfaces belong to one object, so this pointer is a view into
    // First, which keeps the ownership.
    auto* const Factory = dynamic_cast<INetworkReplayStreamingFactory*>(First.get());
    ASSERT_NE(Factory, nullptr);
    First->StartupModule();
    First->ShutdownModule();
    Factory->Flush();
    EXPECT_TRUE(Factory->CreateStreamer().IsValid());
}

TEST_F(FStreamerLifetimeTest, ANewStreamerIsIdleWithItsInitialFields)
{
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    // A count of 1 shows that the factory keeps no shared reference, which would keep the streamer
    // alive after its user lets go.
    EXPECT_EQ(Streamer.GetSharedReferenceCount(), 1);
    EXPECT_EQ(Streamer->GetStreamerState(), EReplayStreamerState::Idle);
    EXPECT_TRUE(Streamer->GetCurrentStreamName().IsEmpty());
    EXPECT_EQ(Streamer->GetHeaderArchive(), nullptr);
    EXPECT_EQ(Streamer->GetStreamArchive(), nullptr);
    EXPECT_EQ(Streamer->GetLengthInMS(), 0u);
    EXPECT_EQ(AsNull(Streamer).GetCurrentCheckpointIndex(), 0);
    EXPECT_EQ(AsNull(Streamer).GetStreamSizeAtOpen(), 0);
    EXPECT_FALSE(AsNull(Streamer).GetReplayInfo().bLoaded);
    EXPECT_FALSE(Streamer->HasError());
    EXPECT_FALSE(PathExists(Saved.DemosPath())) << "construction touches no disk";
}

TEST_F(FStreamerLifetimeTest, StreamersLiveAsLongAsTheirSharedPointers)
{
    // Counts are compared with this baseline, so other registered objects do not disturb the test.
    const int32 Registered = FTickableGameObject::GetNumRegistered();
    TSharedPtr<INetworkReplayStreamer> First = CreateStreamer();
    TSharedPtr<INetworkReplayStreamer> Second = CreateStreamer();
    EXPECT_EQ(FTickableGameObject::GetNumRegistered(), Registered + 2);

    StartRecording(*First, TEXT("first"));
    WriteBytes(*First->GetStreamArchive(), PatternBytes(0, 10));
    // Set without a following tick, so a destructor that published would change the info file
    // compared below.
    First->SetLengthInMS(500);
    const std::string InfoBefore = ReadFileBytes(ReplayFile("first", ".replayinfo"));
    TSharedPtr<INetworkReplayStreamer> Copy = First;
    First.Reset();
    EXPECT_EQ(FTickableGameObject::GetNumRegistered(), Registered + 2) << "a copy keeps it alive";
    Copy.Reset();
    EXPECT_EQ(FTickableGameObject::GetNumRegistered(), Registered + 1);

    // Destruction closes the stream file (its bytes arrive) but neither publishes nor finishes.
    EXPECT_EQ(ReadFileBytes(ReplayFile("first", ".demo")), PatternBytes(0, 10));
    EXPECT_EQ(ReadFileBytes(ReplayFile("first", ".replayinfo")), InfoBefore);
    EXPECT_FALSE(PathExists(ReplayFile("first", ".final")));

    // The remaining streamer still works after the other is gone, and is then destroyed in the
    // middle of its own recording.
    EXPECT_EQ(StartRecording(*Second, TEXT("second")).Result, EReplayOperationResult::Success);
    Second.Reset();
    EXPECT_EQ(FTickableGameObject::GetNumRegistered(), Registered);
}

} // namespace
} // namespace ReplayTest
