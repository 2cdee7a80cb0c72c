/*
 * Checks a loaded plug-in from the outside: the log category it registers, the factories its entry
 * call makes and the streamers those make. The library is loaded once and shared by the tests,
 * while factories and streamers are made afresh inside each test that needs them. Recordings go
 * through StartRecording, and the files found under the fixture's folder then show whether a
 * replay was finished or merely dropped.
 */
#include "host/Core/Diagnostics/Logging.h"
#include "host/Engine/Tickable.h"
#include "tests/common/TestSupport.h"
#include "tests/module/PluginTestSupport.h"

namespace ReplayTest
{
namespace
{

class FPluginLoadTest : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so the tests can use the plug-in
    // without checking for it again.
    void SetUp() override { ASSERT_TRUE(FLoadedPlugin::Get().IsLoaded()) << FLoadedPlugin::Get().Error(); }

    FSavedDirScope Saved;
};

// Starts a recording and hands back its result directly, which works because the callback is
// expected to run inside StartStreaming. The log is a local that the bound callback points to, so
// a later call would reach a dead object.
FStartStreamingResult StartRecording(INetworkReplayStreamer& Streamer, const FString& StreamName)
{
    FStartStreamingRequest Request;
    Request.StreamName = StreamName;
    Request.bRecord = true;
    TPluginResultLog<FStartStreamingResult> Log;
    Streamer.StartStreaming(Request, Log.Bind());
    EXPECT_EQ(Log.Results.size(), 1u);
    // With no result the expectation above has already failed; the default value just avoids
    // calling front() on an empty vector.
    return Log.Results.empty() ? FStartStreamingResult() : Log.Results.front();
}

TEST_F(FPluginLoadTest, RegistersItsLogCategoryWhenLoaded)
{
    const FLogCategoryBase* const Category = FLogCategoryRegistry::Find(TEXT("LogNullReplay"));
    ASSERT_NE(Category, nullptr);
    EXPECT_EQ(Category->GetVerbosity(), ELogVerbosity::Log);
    EXPECT_EQ(Category->GetCompileTimeVerbosity(), ELogVerbosity::VeryVerbose);
}

TEST_F(FPluginLoadTest, EachEntryCallGivesAnIndependentFactory)
{
    std::unique_ptr<INetworkReplayStreamingFactory> First = FLoadedPlugin::Get().CreateFactory();
    const std::unique_ptr<INetworkReplayStreamingFactory> Second = FLoadedPlugin::Get().CreateFactory();
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_NE(First.get(), Second.get());
    EXPECT_TRUE(First->SupportsDynamicReloading());
    EXPECT_TRUE(First->SupportsAutomaticShutdown());
    EXPECT_FALSE(First->IsGameModule());

    const TSharedPtr<INetworkReplayStreamer> FromFirst = First->CreateStreamer();
    ASSERT_TRUE(FromFirst.IsValid());
    EXPECT_EQ(FromFirst.GetSharedReferenceCount(), 1) << "the factory keeps no reference";
    // Destroying a factory leaves the streamers it made.
    First.reset();
    EXPECT_EQ(StartRecording(*FromFirst, TEXT("kept")).Result, EReplayOperationResult::Success);
    const TSharedPtr<INetworkReplayStreamer> FromSecond = Second->CreateStreamer();
    EXPECT_EQ(FromSecond->GetStreamerState(), EReplayStreamerState::Idle);
    FromFirst->StopStreaming();
}

TEST_F(FPluginLoadTest, StreamersAreIndependentAndRegisteredForTicking)
{
    const std::unique_ptr<INetworkReplayStreamingFactory> Factory = FLoadedPlugin::Get().CreateFactory();
    // Taken before the streamers exist, so the checks compare differences and do not depend on
    // what else is registered.
    const int32 RegisteredBefore = FTickableGameObject::GetNumRegistered();
    TSharedPtr<INetworkReplayStreamer> First = Factory->CreateStreamer();
    const TSharedPtr<INetworkReplayStreamer> Second = Factory->CreateStreamer();
    ASSERT_NE(First.Get(), Second.Get());
    EXPECT_EQ(FTickableGameObject::GetNumRegistered(), RegisteredBefore + 2);

    ASSERT_EQ(StartRecording(*First, TEXT("first")).Result, EReplayOperationResult::Success);
    EXPECT_EQ(First->GetStreamerState(), EReplayStreamerState::Recording);
    EXPECT_EQ(Second->GetStreamerState(), EReplayStreamerState::Idle);
    EXPECT_TRUE(Second->GetCurrentStreamName().IsEmpty());

    const TSharedPtr<INetworkReplayStreamer> SecondCopy = Second;
    EXPECT_EQ(Second.GetSharedReferenceCount(), 2);

    // The last reference to a recording streamer destroys it without finishing the replay.
    First.Reset();
    // The count follows streamers, not references: Second and SecondCopy share one object and add
    // one.
    EXPECT_EQ(FTickableGameObject::GetNumRegistered(), RegisteredBefore + 1);
    EXPECT_FALSE(PathExists(Saved.DemosPath() + "/first/first.final"));

    ASSERT_EQ(StartRecording(*Second, TEXT("second")).Result, EReplayOperationResult::Success);
    Second->StopStreaming();
    EXPECT_TRUE(PathExists(Saved.DemosPath() + "/second/second.final"));
    EXPECT_TRUE(Second->IsKindSupported(EReplayCheckpointType::Full));
    EXPECT_FALSE(Second->IsKindSupported(EReplayCheckpointType::Delta));
}

} // namespace
} // namespace ReplayTest
