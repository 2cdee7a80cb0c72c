#pragma once

#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"

#include <vector>

namespace ReplayTool
{

// Reads the header a playback streamer opened: the whole header archive.
std::vector<uint8> ReadHeaderBytes(INetworkReplayStreamer& Streamer);

// Appends to Bytes every stream byte that the recorder has published past the current position and
// answers how many there were. Nothing past the published offset is ever read.
int64 ReadPublishedBytes(INetworkReplayStreamer& Streamer, std::vector<uint8>& Bytes);

// The stream archive's position, or -1 when none is open.
int64 GetStreamPosition(INetworkReplayStreamer& Streamer);

} // namespace ReplayTool
