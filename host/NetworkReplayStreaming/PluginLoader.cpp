/*
 * Opens a plug-in library, finds its entry point and turns the module it makes into a streamer
 * factory. Load must succeed before CreateFactory can return one, and each CreateFactory call runs
 * the entry point again. A failed load or a rejected module is recorded in Failure, from which
 * DescribeFailure builds its text.
 */
#include "host/NetworkReplayStreaming/PluginLoader.h"

#include "host/NetworkReplayStreaming/ModuleInterface.h"

#include <dlfcn.h>

static constexpr const char* EntryPointName = "InitializeModule";

FReplayStreamingPlugin::~FReplayStreamingPlugin()
{
    if (Library)
    {
        dlclose(Library);
    }
}

bool FReplayStreamingPlugin::Load(const std::string& LibraryPath)
{
    Path = LibraryPath;
    // RTLD_NOW makes an unresolved function fail here instead of at its first call; RTLD_LOCAL
    // keeps the plug-in's symbols from libraries loaded later.
    Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Library)
    {
        const char* const Error = dlerror();
        Failure = EPluginLoadFailure::CannotOpen;
        Reason = Error ? Error : "unknown error";
        return false;
    }
    dlerror();
    Initialize = reinterpret_cast<FInitializeModuleFunctionPtr>(dlsym(Library, EntryPointName));
    if (!Initialize)
    {
        // The library stays open here; the destructor closes it.
        Failure = EPluginLoadFailure::NoEntryPoint;
        return false;
    }
    return true;
}

std::unique_ptr<INetworkReplayStreamingFactory> FReplayStreamingPlugin::CreateFactory()
{
    if (!Initialize)
    {
        return nullptr;
    }
    // Owned at once, so a module rejected below is deleted on return.
    std::unique_ptr<IModuleInterface> Module(Initialize());
    // A replay-streaming plug-in's module object is its streamer factory.
    if (!dynamic_cast<INetworkReplayStreamingFactory*>(Module.get()))
    {
        Failure = EPluginLoadFailure::NotReplayStreaming;
        return nullptr;
    }
    return std::unique_ptr<INetworkReplayStreamingFactory>(
        static_cast<INetworkReplayStreamingFactory*>(Module.release()));
}

std::string FReplayStreamingPlugin::DescribeFailure() const
{
    switch (Failure)
    {
    case EPluginLoadFailure::CannotOpen:
        return "cannot load the plug-in " + Path + ": " + Reason;
    case EPluginLoadFailure::NoEntryPoint:
        return "the plug-in " + Path + " exports no " + EntryPointName;
    case EPluginLoadFailure::NotReplayStreaming:
        return "the plug-in " + Path + " is not a replay-streaming module";
    case EPluginLoadFailure::None:
        break;
    }
    return std::string();
}
