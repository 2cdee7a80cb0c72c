#pragma once

#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreaming.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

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

    bool IsLoaded() const { return Handle && Initialize; }
    std::string Error() const { return LoadError; }

    // A new factory from the plug-in's entry point.
    std::unique_ptr<INetworkReplayStreamingFactory> CreateFactory() const
    {
        IModuleInterface* const Module = Initialize();
        return std::unique_ptr<INetworkReplayStreamingFactory>(
            dynamic_cast<INetworkReplayStreamingFactory*>(Module));
    }

private:
    FLoadedPlugin()
    {
        Handle = ::dlopen(NULL_REPLAY_PLUGIN_PATH, RTLD_NOW | RTLD_LOCAL);
        if (!Handle)
        {
            LoadError = ::dlerror();
            return;
        }
        Initialize = reinterpret_cast<FInitializeModuleFunctionPtr>(::dlsym(Handle, "InitializeModule"));
        if (!Initialize)
        {
            LoadError = ::dlerror();
        }
    }

    void* Handle = nullptr;
    FInitializeModuleFunctionPtr Initialize = nullptr;
    std::string LoadError;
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
