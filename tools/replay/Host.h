#pragma once

// The host side of a run: the session that loads the plug-in, and the streamer calls that wait
// for their call-backs.

#include "Runtime/HttpFileManager/Public/HttpSavedDirScope.h"
#include "host/Core/Containers/SharedPointer.h"
#include "host/Core/Strings/String.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"
#include "host/NetworkReplayStreaming/PluginLoader.h"
#include "host/NetworkReplayStreaming/ReplayResults.h"
#include "tools/replay/Options.h"

#include <memory>
#include <optional>
#include <string>

namespace ReplayTool
{

// Why a host session did not open, and whether the call was wrong (exit code 2) rather than failed.
struct FSessionError
{
    std::string Message;
    bool bUsage = false;
};

// The host side of one run of the program: the host settings taken from the options, the plug-in
// loaded, and its log category set to the verbosity asked for. A saved-data folder given as a URL is
// read through the read-only HTTP file manager, installed before anything is read and removed when
// the session ends. Streamers made here must be released before the session ends.
class FHostSession
{
public:
    bool Open(const FGlobalOptions& Options, FSessionError& Error);

    TSharedPtr<INetworkReplayStreamer> CreateStreamer() const;
    // The folder that holds every replay, as the plug-in derives it.
    FString GetDemosRoot() const;

private:
    bool InstallRemoteFileManager(const FGlobalOptions& Options, const std::string& Url,
                                  FSessionError& Error);

    // The HTTP file manager while it is installed. Declared first, so it outlives the plug-in and the
    // factory.
    std::optional<FHttpSavedDirScope> Remote;
    FReplayStreamingPlugin Plugin;
    // Declared after the plug-in, so it is deleted before the library closes.
    std::unique_ptr<INetworkReplayStreamingFactory> Factory;
};

// Runs one frame of the host: every registered tickable object, the streamers included.
void TickHostFrame(float DeltaSeconds);

// The streamer's reporting operations as plain calls: each hands a callback that copies the result
// record, which the streamer invokes before it returns. A record that was never delivered keeps
// its initial values, Result Unspecified.
FStartStreamingResult StartStreaming(INetworkReplayStreamer& Streamer, const FStartStreamingRequest& Request);
FGotoResult GotoTime(INetworkReplayStreamer& Streamer, uint32 TimeInMS);
FGotoResult GotoCheckpointIndex(INetworkReplayStreamer& Streamer, int32 CheckpointIndex);
FEnumerateStreamsResult EnumerateStreams(INetworkReplayStreamer& Streamer,
                                         const FNetworkReplayVersion& Filter);
FDeleteFinishedStreamResult DeleteFinishedStream(INetworkReplayStreamer& Streamer, const FString& StreamName);

// "Success", "ReplayNotFound", ...: the result code's name.
std::string ResultName(EReplayOperationResult Result);

} // namespace ReplayTool
