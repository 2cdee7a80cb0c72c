#pragma once

#include "host/Core/Containers/SharedPointer.h"
#include "host/Core/CoreTypes.h"
#include "host/NetworkReplayStreaming/ModuleInterface.h"

class INetworkReplayStreamer;

// The module object of a replay-streamer plug-in: it makes streamers.
class HOST_API INetworkReplayStreamingFactory : public IModuleInterface
{
public:
    virtual TSharedPtr<INetworkReplayStreamer> CreateStreamer() = 0;
    virtual void Flush() {}
};

// The replay-streaming settings of the host.
struct HOST_API FNetworkReplayStreaming
{
    // The maximum number of automatically named replays kept (0 = no limit); default 10.
    static int32 GetMaxNumberOfAutomaticReplays();
    static void SetMaxNumberOfAutomaticReplays(int32 Maximum);
};
