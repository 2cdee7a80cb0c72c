#pragma once

#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"

#include <functional>
#include <vector>

namespace ReplayTool
{

// The most a player reads in one piece: memory stays bounded whatever sizes a file claims.
inline constexpr int64 MaxReadPieceBytes = 1024 * 1024;

// Reads the header a playback streamer opened, the whole header archive, handing it to Consume in
// pieces of at most MaxReadPieceBytes; answers the number of bytes read.
int64 ReadHeader(INetworkReplayStreamer& Streamer, const std::function<void(const uint8*, size_t)>& Consume);

// Appends to Bytes the stream bytes that the recorder has published past the current position, at most
// MaxReadPieceBytes of them, and answers how many there were. Nothing past the published offset is
// ever read; when the file holds fewer bytes than were published, only those present are taken.
int64 ReadPublishedBytes(INetworkReplayStreamer& Streamer, std::vector<uint8>& Bytes);

// The stream archive's position, or -1 when none is open.
int64 GetStreamPosition(INetworkReplayStreamer& Streamer);

} // namespace ReplayTool
