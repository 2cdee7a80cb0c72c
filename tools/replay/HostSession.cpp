/*
 * Carries a run from parsed options to a loaded plug-in whose factory makes the streamers. Open
 * applies the host settings, loads the library and sets the log levels, in that order; it must
 * return true before a streamer or the demos folder is requested. TickHostFrame stands apart from
 * the session and advances the host's registered objects by one frame.
 */
#include "tools/replay/HostSession.h"

#include "host/Core/EngineVersion.h"
#include "host/Core/Logging.h"
#include "host/Core/Paths.h"
#include "host/Engine/Tickable.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreaming.h"

namespace ReplayTool
{

static ELogVerbosity::Type ModuleVerbosity(int VerboseLevel)
{
    switch (VerboseLevel)
    {
    case 0:
        return ELogVerbosity::Display;
    case 1:
        return ELogVerbosity::Log;
    default:
        return ELogVerbosity::VeryVerbose;
    }
}

bool FHostSession::Open(const FGlobalOptions& Options, std::string& Error)
{
    FPaths::SetProjectSavedDir(FString::FromUtf8(Options.ResolveSavedDir()));
    // The cast keeps the value, as the option table admits only 0 to the uint32 maximum.
    FEngineVersion::SetCurrentChangelist(static_cast<uint32>(Options.Changelist.value_or(0)));
    FNetworkReplayStreaming::SetMaxNumberOfAutomaticReplays(
        static_cast<int32>(Options.MaxAutomaticReplays.value_or(10)));

    // A path given with --module is used as it stands; the search for a default runs only without
    // one.
    const std::string Path = Options.ModulePath ? *Options.ModulePath : FReplayPlugin::FindDefaultPath();
    // Load fills Error itself, so a failure needs only the early return, which also skips the log
    // categories.
    if (!Plugin.Load(Path, Error))
    {
        return false;
    }
    // The category exists only once the plug-in is loaded.
    FLogCategoryRegistry::SetVerbosity(FString(TEXT("LogNullReplay")), ModuleVerbosity(Options.VerboseLevel));
    // Damaged metadata is reported by the commands themselves; the parser's own warning is for -v.
    FLogCategoryRegistry::SetVerbosity(FString(TEXT("LogJson")),
                                       Options.VerboseLevel > 0 ? ELogVerbosity::Log : ELogVerbosity::Error);
    return true;
}

TSharedPtr<INetworkReplayStreamer> FHostSession::CreateStreamer() const
{
    return Plugin.GetFactory().CreateStreamer();
}

FString FHostSession::GetDemosRoot() const
{
    // The streamer serves this one query and is released on return, so the caller has nothing to
    // free before the session ends.
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    FString Root;
    Streamer->GetDemosPath(Root);
    return Root;
}

void TickHostFrame(float DeltaSeconds)
{
    FTickableGameObject::TickObjects(DeltaSeconds);
}

} // namespace ReplayTool
