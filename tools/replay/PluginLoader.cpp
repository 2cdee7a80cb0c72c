/*
 * Loads a replay-streaming library, calls its entry point and keeps the resulting module only if
 * it is a streaming factory. The path usually comes from FindDefaultPath, which searches relative
 * to the running executable, not the working directory.
 */
#include "tools/replay/PluginLoader.h"

#include "host/NetworkReplayStreaming/ModuleInterface.h"

#include <climits>
#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

namespace ReplayTool
{

static constexpr const char* PluginFileName = "NullNetworkReplayStreaming.so";
static constexpr const char* EntryPointName = "InitializeModule";

FReplayPlugin::~FReplayPlugin()
{
    // The factory's code lives in the library, so it must be deleted before dlclose unmaps that
    // code.
    delete Factory;
    if (Library)
    {
        dlclose(Library);
    }
}

bool FReplayPlugin::Load(const std::string& Path, std::string& Error)
{
    // RTLD_NOW makes unresolved symbols fail here instead of at a later call. If a later step
    // fails, the library stays open until the destructor closes it.
    Library = dlopen(Path.c_str(), RTLD_NOW | RTLD_LOCAL);
    if (!Library)
    {
        const char* Reason = dlerror();
        Error = "cannot load the plug-in " + Path + ": " + (Reason ? Reason : "unknown error");
        return false;
    }
    dlerror();
    void* const Symbol = dlsym(Library, EntryPointName);
    if (!Symbol)
    {
        Error = "the plug-in " + Path + " exports no " + EntryPointName;
        return false;
    }
    const auto InitializeModule = reinterpret_cast<FInitializeModuleFunctionPtr>(Symbol);
    IModuleInterface* const Module = InitializeModule();
    // A null module also casts to null, and deleting null does nothing, so both cases share this
    // branch.
    Factory = dynamic_cast<INetworkReplayStreamingFactory*>(Module);
    if (!Factory)
    {
        delete Module;
        Error = "the plug-in " + Path + " is not a replay-streaming module";
        return false;
    }
    return true;
}

static std::string ExecutableFolder()
{
    char Buffer[PATH_MAX];
    const ssize_t Length = readlink("/proc/self/exe", Buffer, sizeof(Buffer) - 1);
    if (Length <= 0)
    {
        return ".";
    }
    // readlink writes no terminating zero, so the length it returned bounds the string.
    const std::string Executable(Buffer, static_cast<size_t>(Length));
    const size_t Slash = Executable.rfind('/');
    return Slash == std::string::npos ? std::string(".") : Executable.substr(0, Slash);
}

static bool IsFile(const std::string& Path)
{
    struct stat Status;
    return stat(Path.c_str(), &Status) == 0 && S_ISREG(Status.st_mode);
}

std::string FReplayPlugin::FindDefaultPath()
{
    const std::string Folder = ExecutableFolder();
    const std::string NextToExecutable = Folder + "/" + PluginFileName;
    const std::string Installed = Folder + "/" REPLAY_INSTALLED_PLUGIN_DIR "/" + PluginFileName;
    // When neither file exists, the path next to the executable is returned.
    if (!IsFile(NextToExecutable) && IsFile(Installed))
    {
        return Installed;
    }
    return NextToExecutable;
}

} // namespace ReplayTool
