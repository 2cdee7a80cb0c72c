/*
 * Tests the plug-in loader against four kinds of path: the real plug-in, a missing file, a library
 * without the entry point, and a module of another kind. Loading and making a factory are separate
 * steps that can each fail, and the loader keeps the failure, its description and the system's
 * reason for later queries. Each test, and each case in the table, uses a loader of its own, so no
 * earlier failure can colour a result.
 */
#include "host/Core/Files/Paths.h"
#include "host/NetworkReplayStreaming/PluginLoader.h"
#include "tests/module/PluginTestSupport.h"

#include <dlfcn.h>

namespace ReplayTest
{
namespace
{

// The file of the host library itself: a real shared library without the plug-in's entry point.
std::string HostLibraryPath()
{
    // dladdr finds the library that holds a given address and answers 0 on failure. The function
    // is not called here; its address alone leads to the file.
    Dl_info Info;
    const auto HostFunction = &FPaths::SetProjectSavedDir;
    if (dladdr(reinterpret_cast<void*>(HostFunction), &Info) == 0 || !Info.dli_fname)
    {
        // The caller asserts that the path is not empty, so a failed lookup stops the test before
        // an empty path is tried.
        return std::string();
    }
    return Info.dli_fname;
}

TEST(PluginLoaderTest, LoadsThePluginAndMakesIndependentFactories)
{
    FReplayStreamingPlugin Plugin;
    ASSERT_TRUE(Plugin.Load(NULL_REPLAY_PLUGIN_PATH)) << Plugin.DescribeFailure();
    EXPECT_TRUE(Plugin.IsLoaded());
    const std::unique_ptr<INetworkReplayStreamingFactory> First = Plugin.CreateFactory();
    const std::unique_ptr<INetworkReplayStreamingFactory> Second = Plugin.CreateFactory();
    ASSERT_NE(First, nullptr);
    ASSERT_NE(Second, nullptr);
    EXPECT_NE(First.get(), Second.get());
    EXPECT_TRUE(First->CreateStreamer().IsValid());
    EXPECT_EQ(Plugin.GetFailure(), EPluginLoadFailure::None);
    EXPECT_EQ(Plugin.DescribeFailure(), "");
}

struct FUnusableLibraryCase
{
    std::string Path;
    EPluginLoadFailure Failure;
    // The text the description must begin with, not the whole of it: for a missing file the
    // system's reason follows the final colon.
    std::string Description;
};

TEST(PluginLoaderTest, NamesTheStepThatFailedForAnUnusableLibrary)
{
    const std::string Missing = "/nonexistent/plugin.so";
    const std::string HostLibrary = HostLibraryPath();
    ASSERT_FALSE(HostLibrary.empty());
    const FUnusableLibraryCase Cases[] = {
        {Missing, EPluginLoadFailure::CannotOpen, "cannot load the plug-in " + Missing + ": "},
        {HostLibrary, EPluginLoadFailure::NoEntryPoint,
         "the plug-in " + HostLibrary + " exports no InitializeModule"},
    };
    for (const FUnusableLibraryCase& Case : Cases)
    {
        FReplayStreamingPlugin Plugin;
        EXPECT_FALSE(Plugin.Load(Case.Path)) << Case.Path;
        EXPECT_FALSE(Plugin.IsLoaded()) << Case.Path;
        EXPECT_EQ(Plugin.GetFailure(), Case.Failure) << Case.Path;
        // rfind with start 0 can match at the beginning and nowhere else, so 0 means the
        // description starts with the expected text.
        EXPECT_EQ(Plugin.DescribeFailure().rfind(Case.Description, 0), 0u) << Plugin.DescribeFailure();
        EXPECT_EQ(Plugin.CreateFactory(), nullptr) << Case.Path;
    }
}

TEST(PluginLoaderTest, RefusesAModuleThatIsNoStreamerFactory)
{
    FReplayStreamingPlugin Plugin;
    // Loading succeeds because the entry point is there. The wrong kind of module shows up in
    // CreateFactory, which then sets the failure checked below.
    ASSERT_TRUE(Plugin.Load(NOT_A_STREAMING_PLUGIN_PATH)) << Plugin.DescribeFailure();
    EXPECT_EQ(Plugin.CreateFactory(), nullptr);
    EXPECT_EQ(Plugin.GetFailure(), EPluginLoadFailure::NotReplayStreaming);
    EXPECT_EQ(Plugin.DescribeFailure(), std::string("the plug-in ") + NOT_A_STREAMING_PLUGIN_PATH +
                                            " is not a replay-streaming module");
}

TEST(PluginLoaderTest, ReportsTheSystemReasonWhenTheLibraryCannotBeOpened)
{
    FReplayStreamingPlugin Plugin;
    ASSERT_FALSE(Plugin.Load("/nonexistent/plugin.so"));
    EXPECT_NE(Plugin.GetReason().find("No such file or directory"), std::string::npos) << Plugin.GetReason();
    EXPECT_EQ(Plugin.DescribeFailure(),
              "cannot load the plug-in /nonexistent/plugin.so: " + Plugin.GetReason());
}

} // namespace
} // namespace ReplayTest
