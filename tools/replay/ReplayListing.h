#pragma once

// The stored replays as the plug-in lists them, with what its result cannot say: whether the replay
// folder could be read at all. A folder that cannot be read is unknown, never empty.

#include "host/Core/Files/FileManager.h"
#include "host/Core/Strings/String.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"
#include "host/NetworkReplayStreaming/ReplayResults.h"

#include <string>

namespace ReplayTool
{

// True for a listed name that every command can address: a folder of its own under the replay root, in
// the stored form that a name given on the command line maps to, and short enough for the replay's files.
bool IsAddressableReplayName(const FString& StoredName);

// The streamer's EnumerateStreams of the replays matching Filter, with only the names a command can
// address. Answers false, with Error saying which folder and why, when the replay folder could not be
// read, or when it is missing because the saved-data folder itself is missing or unreadable. A saved-data
// folder without a replay folder yet holds no replays.
bool ListStoredReplays(INetworkReplayStreamer& Streamer, const FNetworkReplayVersion& Filter,
                       FEnumerateStreamsResult& Result, std::string& Error);

// What a listing of Folder finds, its entries left aside: whether the folder exists and can be read.
FFolderListingResult LookAtFolder(const FString& Folder);

} // namespace ReplayTool
