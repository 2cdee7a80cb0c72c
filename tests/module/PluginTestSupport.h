#pragma once

#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreaming.h"
#include "host/NetworkReplayStreaming/PluginLoader.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

// Host strings print as their UTF-8 text in test failures.
inline void PrintTo(const FString& Text, std::ostream* Stream)
{
    *Stream << '"' << Text.ToUtf8() << '"';
}

namespace ReplayTest
{

// The built plug-in, loaded once per test program the way an engine loads it.
class FLoadedPlugin
{
public:
    static FLoadedPlugin& Get()
    {
        static FLoadedPlugin Plugin;
        return Plugin;
    }

    bool IsLoaded() const { return Plugin.IsLoaded(); }
    std::string Error() const { return Plugin.DescribeFailure(); }

    // A new factory from the plug-in's entry point.
    std::unique_ptr<INetworkReplayStreamingFactory> CreateFactory() { return Plugin.CreateFactory(); }

private:
    FLoadedPlugin() { Plugin.Load(NULL_REPLAY_PLUGIN_PATH); }

    FReplayStreamingPlugin Plugin;
};

template <typename ResultType>
class TPluginResultLog
{
public:
    TDelegate<void(const ResultType&)> Bind()
    {
        return TDelegate<void(const ResultType&)>::CreateLambda([this](const ResultType& Result)
                                                                { Results.push_back(Result); });
    }

    std::vector<ResultType> Results;
};

} // namespace ReplayTest
