#pragma once

#include "host/NetworkReplayStreaming/NetworkReplayStreaming.h"

#include <string>

namespace ReplayTool
{

// A replay-streaming plug-in loaded with dlopen, and the factory its InitializeModule made. The
// factory is deleted and the library closed on destruction, so every streamer must be gone by then.
class FReplayPlugin
{
public:
    FReplayPlugin() = default;
    ~FReplayPlugin();
    FReplayPlugin(const FReplayPlugin&) = delete;
    FReplayPlugin& operator=(const FReplayPlugin&) = delete;

    // Loads the library at Path and calls its entry point. On failure Error says which step failed and why.
    bool Load(const std::string& Path, std::string& Error);
    // Only while loaded.
    INetworkReplayStreamingFactory& GetFactory() const { return *Factory; }

    // The plug-in a plain "replay" loads: NullNetworkReplayStreaming.so next to the executable, or
    // in the plug-in folder of an installed tree.
    static std::string FindDefaultPath();

private:
    void* Library = nullptr;
    INetworkReplayStreamingFactory* Factory = nullptr;
};

} // namespace ReplayTool
