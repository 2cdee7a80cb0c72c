#pragma once

#include "host/Core/SharedPointer.h"
#include "host/Core/String.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"
#include "host/NetworkReplayStreaming/PluginLoader.h"
#include "tools/replay/GlobalOptions.h"

#include <memory>

#include <string>

namespace ReplayTool
{

// The host side of one run of the program: the host settings taken from the options, the plug-in
// loaded, and its log category set to the verbosity asked for. Streamers made here must be released
// before the session ends.
class FHostSession
{
public:
    bool Open(const FGlobalOptions& Options, std::string& Error);

    TSharedPtr<INetworkReplayStreamer> CreateStreamer() const;
    // The folder that holds every replay, as the plug-in derives it.
    FString GetDemosRoot() const;

private:
    FReplayStreamingPlugin Plugin;
    // Declared after the plug-in, so it is deleted before the library closes.
    std::unique_ptr<INetworkReplayStreamingFactory> Factory;
};

// Runs one frame of the host: every registered tickable object, the streamers included.
void TickHostFrame(float DeltaSeconds);

} // namespace ReplayTool
