/*
 * Sets up the host around the replay plug-in and turns the streamer's call-back operations into
 * calls that return their result. FHostSession::Open applies the options in a fixed order: file
 * access first, then the saved-data folder and replay settings, then the plug-in, then the log
 * levels. CreateStreamer and GetDemosRoot use the factory that Open made, so they need an Open
 * that returned true. The free functions below take a streamer by reference and pass it a delegate
 * that fills a local record, which they then return.
 */
#include "tools/replay/Host.h"

#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"
#include "host/Core/Diagnostics/Logging.h"
#include "host/Core/Files/Paths.h"
#include "host/Core/Platform/EngineVersion.h"
#include "host/Engine/Tickable.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreaming.h"

#include <climits>
#include <sys/stat.h>
#include <unistd.h>

namespace ReplayTool
{

static constexpr const char* PluginFileName = "NullNetworkReplayStreaming.so";

// Reads the link /proc/self/exe, so the answer doesn't depend on the working directory:
// "/opt/replay/bin/replay" gives "/opt/replay/bin". If the link can't be read, the current folder
// "." stands in.
static std::string ExecutableFolder()
{
    char Buffer[PATH_MAX];
    const ssize_t Length = readlink("/proc/self/exe", Buffer, sizeof(Buffer) - 1);
    if (Length <= 0)
    {
        return ".";
    }
    // readlink writes no terminating zero, so the string is built from the returned length.
    const std::string Executable(Buffer, static_cast<size_t>(Length));
    const size_t Slash = Executable.rfind('/');
    // For an executable directly under the root, "/replay", the slash is at 0 and the folder is an
    // empty string. The callers add "/" themselves, so the joined path still starts at the root.
    return Slash == std::string::npos ? std::string(".") : Executable.substr(0, Slash);
}

// stat follows symbolic links, so a link to a regular file counts as a file; a folder or a path
// that can't be examined doesn't.
static bool IsFile(const std::string& Path)
{
    struct stat Status;
    return stat(Path.c_str(), &Status) == 0 && S_ISREG(Status.st_mode);
}

// The plug-in a plain "replay" loads: NullNetworkReplayStreaming.so next to the executable, or in
// the plug-in folder of an installed tree.
static std::string FindDefaultPluginPath()
{
    const std::string Folder = ExecutableFolder();
    const std::string NextToExecutable = Folder + "/" + PluginFileName;
    const std::string Installed = Folder + "/" REPLAY_INSTALLED_PLUGIN_DIR "/" + PluginFileName;
    // The installed copy is chosen only if it exists and the neighbouring one doesn't. When
    // neither exists, the path next to the executable is returned anyway, and loading it is what
    // fails.
    if (!IsFile(NextToExecutable) && IsFile(Installed))
    {
        return Installed;
    }
    return NextToExecutable;
}

// Maps the count of verbose options to a level: 0 gives Display, 1 gives Log, and 2 or more gives
// VeryVerbose.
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

// The HTTP file manager's settings: the URL, and the patience the options ask for.
static FHttpFileManagerSettings MakeHttpSettings(const FGlobalOptions& Options, const std::string& Url)
{
    // An option that was not given leaves its field at the default of FHttpFileManagerSettings, so
    // only the limits the user asked for are overridden.
    FHttpFileManagerSettings Settings;
    Settings.BaseUrl = FString::FromUtf8(Url);
    if (Options.ConnectTimeoutSeconds)
    {
        Settings.ConnectTimeoutSeconds = static_cast<double>(*Options.ConnectTimeoutSeconds);
    }
    if (Options.RequestTimeoutSeconds)
    {
        Settings.RequestTimeoutSeconds = static_cast<double>(*Options.RequestTimeoutSeconds);
    }
    if (Options.LowSpeedLimitBytes)
    {
        Settings.LowSpeedLimitBytesPerSecond = *Options.LowSpeedLimitBytes;
    }
    if (Options.LowSpeedTimeSeconds)
    {
        Settings.LowSpeedTimeSeconds = static_cast<double>(*Options.LowSpeedTimeSeconds);
    }
    return Settings;
}

// Puts the HTTP file manager into Remote, where it stays until the session is destroyed. If it
// didn't install, Error is marked as a usage error, unlike a plug-in that doesn't load.
bool FHostSession::InstallRemoteFileManager(const FGlobalOptions& Options, const std::string& Url,
                                            FSessionError& Error)
{
    Remote.emplace(MakeHttpSettings(Options, Url));
    if (!Remote->IsInstalled())
    {
        Error.Message = "cannot read the saved-data folder at " + Options.ShownSavedDir() +
                        ": this build of replay has no HTTP support (it was built without libcurl)";
        Error.bUsage = true;
        return false;
    }
    return true;
}

bool FHostSession::Open(const FGlobalOptions& Options, FSessionError& Error)
{
    const std::string SavedDir = Options.ResolveSavedDir();
    // For a local folder the second operand isn't evaluated, so Remote stays empty and the host's
    // ordinary file manager is used.
    if (Options.IsSavedDirRemote() && !InstallRemoteFileManager(Options, SavedDir, Error))
    {
        return false;
    }
    // A URL's credentials stay with the HTTP file manager: no path built under the folder holds them.
    FPaths::SetProjectSavedDir(FString::FromUtf8(Options.ShownSavedDir()));
    // Without the option the changelist is 0, and the limit on automatic replays below is 10.
    FEngineVersion::SetCurrentChangelist(static_cast<uint32>(Options.Changelist.value_or(0)));
    FNetworkReplayStreaming::SetMaxNumberOfAutomaticReplays(
        static_cast<int32>(Options.MaxAutomaticReplays.value_or(10)));

    const std::string Path = Options.ModulePath ? *Options.ModulePath : FindDefaultPluginPath();
    // The factory is asked for only after the library has loaded, because its code lives there. A
    // null factory counts as a failure just as a failed load does, and Plugin describes both.
    if (!Plugin.Load(Path) || !(Factory = Plugin.CreateFactory()))
    {
        Error.Message = Plugin.DescribeFailure();
        return false;
    }
    // The category exists only once the plug-in is loaded.
    FLogCategoryRegistry::SetVerbosity(FString(TEXT("LogNullReplay")), ModuleVerbosity(Options.VerboseLevel));
    // Damaged metadata is reported by the commands themselves; the parser's own warning is for -v.
    FLogCategoryRegistry::SetVerbosity(FString(TEXT("LogJson")),
                                       Options.VerboseLevel > 0 ? ELogVerbosity::Log : ELogVerbosity::Error);
    // Over HTTP, failed requests are warnings; -vv adds every file the server does not have.
    FLogCategoryRegistry::SetVerbosity(
        FString(TEXT("LogHttp")), Options.VerboseLevel > 1 ? ELogVerbosity::VeryVerbose : ELogVerbosity::Log);
    return true;
}

// Dereferences Factory without a check: it is null until Open has succeeded.
TSharedPtr<INetworkReplayStreamer> FHostSession::CreateStreamer() const
{
    return Factory->CreateStreamer();
}

// Asks a short-lived streamer, which is released on return and so can't outlast the session.
FString FHostSession::GetDemosRoot() const
{
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    FString Root;
    Streamer->GetDemosPath(Root);
    return Root;
}

void TickHostFrame(float DeltaSeconds)
{
    FTickableGameObject::TickObjects(DeltaSeconds);
}

namespace
{
// A delegate that copies the record it is handed into Target.
template <typename ResultType>
TDelegate<void(const ResultType&)> CopyInto(ResultType& Target)
{
    // Target is captured by reference and is a local variable of the calling wrapper. The delegate
    // must therefore run before that wrapper returns; a streamer that kept it and called it later
    // would write to a dead object.
    return TDelegate<void(const ResultType&)>::CreateLambda([&Target](const ResultType& Result)
                                                            { Target = Result; });
}
} // namespace

FStartStreamingResult StartStreaming(INetworkReplayStreamer& Streamer, const FStartStreamingRequest& Request)
{
    FStartStreamingResult Result;
    // Set before the call, so a result that is never delivered still tells whether recording or
    // playback was asked for. A delivered record overwrites it along with the other fields.
    Result.bRecording = Request.bRecord;
    Streamer.StartStreaming(Request, CopyInto(Result));
    return Result;
}

FGotoResult GotoTime(INetworkReplayStreamer& Streamer, uint32 TimeInMS)
{
    FGotoResult Result;
    Streamer.GotoTime(TimeInMS, CopyInto(Result), EReplayCheckpointType::Full);
    return Result;
}

FGotoResult GotoCheckpointIndex(INetworkReplayStreamer& Streamer, int32 CheckpointIndex)
{
    FGotoResult Result;
    Streamer.GotoCheckpointIndex(CheckpointIndex, CopyInto(Result), EReplayCheckpointType::Full);
    return Result;
}

FEnumerateStreamsResult EnumerateStreams(INetworkReplayStreamer& Streamer,
                                         const FNetworkReplayVersion& Filter)
{
    FEnumerateStreamsResult Result;
    // Only the version filter is the caller's choice; the remaining arguments are the same for
    // every call.
    Streamer.EnumerateStreams(Filter, INDEX_NONE, FString(), TArray<FString>(), CopyInto(Result));
    return Result;
}

FDeleteFinishedStreamResult DeleteFinishedStream(INetworkReplayStreamer& Streamer, const FString& StreamName)
{
    FDeleteFinishedStreamResult Result;
    Streamer.DeleteFinishedStream(StreamName, CopyInto(Result));
    return Result;
}

std::string ResultName(EReplayOperationResult Result)
{
    return FString(LexToString(Result)).ToUtf8();
}

} // namespace ReplayTool
