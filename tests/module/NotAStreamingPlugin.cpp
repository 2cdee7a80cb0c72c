// A loadable library whose entry point makes a module that is not a streamer factory, for the
// loader's test of that failure.
#include "host/NetworkReplayStreaming/ModuleInterface.h"

namespace
{
class FPlainModule : public IModuleInterface
{
};
} // namespace

extern "C" __attribute__((visibility("default"))) IModuleInterface* InitializeModule()
{
    return new FPlainModule();
}
