#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming.h"

// Registered with the host's logging when the module is loaded, released when it is unloaded.
DEFINE_LOG_CATEGORY(LogNullReplay)

extern "C" IModuleInterface* InitializeModule()
{
    return new FNullNetworkReplayStreamingFactory();
}
