#pragma once

#include "host/Core/CoreTypes.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreaming.h"

#include <memory>
#include <string>

// Which step of loading a replay-streaming plug-in failed.
enum class EPluginLoadFailure : uint8
{
    None,
    // dlopen refused the file; the reason is dlerror's text.
    CannotOpen,
    // The library has no "InitializeModule".
    NoEntryPoint,
    // "InitializeModule" made a module that is not a streamer factory.
    NotReplayStreaming,
};

// A replay-streaming plug-in opened with dlopen, the way an engine loads it. Destroying it closes the
// library, which unmaps its code: every factory made here, every streamer they made, and every object
// the plug-in's code made that the host still holds must be destroyed before the plug-in. That includes
// JSON values and trees the plug-in built: their storage lies in the host's arenas, but the last
// reference to a node goes through its count block's virtual table, which the plug-in's code made and
// which lies in the plug-in. Nothing checks this; an object destroyed later calls unmapped code.
class HOST_API FReplayStreamingPlugin
{
public:
    FReplayStreamingPlugin() = default;
    ~FReplayStreamingPlugin();
    FReplayStreamingPlugin(const FReplayStreamingPlugin&) = delete;
    FReplayStreamingPlugin& operator=(const FReplayStreamingPlugin&) = delete;

    // Opens the library at Path and finds its entry point; on failure GetFailure says which step.
    bool Load(const std::string& Path);
    bool IsLoaded() const { return Initialize != nullptr; }

    // A new factory from the entry point, owned by the caller; null when the plug-in is not loaded
    // or its module is not a streamer factory (GetFailure says NotReplayStreaming).
    std::unique_ptr<INetworkReplayStreamingFactory> CreateFactory();

    EPluginLoadFailure GetFailure() const { return Failure; }
    // dlopen's reason when the library could not be opened, else empty.
    const std::string& GetReason() const { return Reason; }
    // The failure in one line: "cannot load the plug-in PATH: REASON", "the plug-in PATH exports no
    // InitializeModule" or "the plug-in PATH is not a replay-streaming module".
    std::string DescribeFailure() const;

private:
    std::string Path;
    void* Library = nullptr;
    FInitializeModuleFunctionPtr Initialize = nullptr;
    EPluginLoadFailure Failure = EPluginLoadFailure::None;
    std::string Reason;
};
