#include "tools/replay/StreamPlayer.h"

#include <algorithm>

namespace ReplayTool
{

int64 ReadHeader(INetworkReplayStreamer& Streamer, const std::function<void(const uint8*, size_t)>& Consume)
{
    FArchive* const Header = Streamer.GetHeaderArchive();
    if (!Header)
    {
        return 0;
    }
    const int64 Total = std::max<int64>(Header->TotalSize() - Header->Tell(), 0);
    std::vector<uint8> Piece(static_cast<size_t>(std::min(Total, MaxReadPieceBytes)));
    int64 Done = 0;
    while (Done < Total && !Header->IsError())
    {
        const int64 Take = std::min(static_cast<int64>(Piece.size()), Total - Done);
        Header->Serialize(Piece.data(), Take);
        if (Header->IsError())
        {
            break;
        }
        Consume(Piece.data(), static_cast<size_t>(Take));
        Done += Take;
    }
    return Done;
}

// How many bytes from the stream's position on are published, up to Limit. The streamer answers only
// whether the byte at the position is, so the count is found by moving the position forward (a seek
// reads nothing) and asking again: doubling until a position is not published, then halving the gap.
static int64 CountPublishedBytesAhead(INetworkReplayStreamer& Streamer, FArchive& Stream, int64 Limit)
{
    if (!Streamer.IsDataAvailable())
    {
        return 0;
    }
    const int64 Start = Stream.Tell();
    const auto IsPublished = [&](int64 Count)
    {
        Stream.Seek(Start + Count - 1);
        return Streamer.IsDataAvailable();
    };
    int64 Known = 1;
    int64 Beyond = 2;
    while (Known < Limit)
    {
        const int64 Probe = std::min(Beyond, Limit);
        if (!IsPublished(Probe))
        {
            Beyond = Probe;
            break;
        }
        Known = Probe;
        Beyond *= 2;
    }
    if (Known >= Limit)
    {
        Stream.Seek(Start);
        return Limit;
    }
    while (Beyond - Known > 1)
    {
        const int64 Middle = Known + (Beyond - Known) / 2;
        (IsPublished(Middle) ? Known : Beyond) = Middle;
    }
    Stream.Seek(Start);
    return Known;
}

int64 ReadPublishedBytes(INetworkReplayStreamer& Streamer, std::vector<uint8>& Bytes)
{
    FArchive* const Stream = Streamer.GetStreamArchive();
    if (!Stream)
    {
        return 0;
    }
    // The published offset may claim more than the file holds: only the bytes present are read.
    const int64 Start = Stream->Tell();
    const int64 Present = std::max<int64>(Stream->TotalSize() - Start, 0);
    const int64 Count =
        CountPublishedBytesAhead(Streamer, *Stream, std::clamp<int64>(Present, 1, MaxReadPieceBytes));
    if (Count == 0 || Present == 0)
    {
        return 0;
    }
    const size_t First = Bytes.size();
    Bytes.resize(First + static_cast<size_t>(Count));
    Stream->Serialize(Bytes.data() + First, Count);
    if (Stream->IsError())
    {
        // The file is shorter than its published offset (it was cut): keep only what is there.
        const int64 Kept = std::clamp<int64>(Stream->TotalSize() - Start, 0, Count);
        Bytes.resize(First + static_cast<size_t>(Kept));
        return Kept;
    }
    return Count;
}

int64 GetStreamPosition(INetworkReplayStreamer& Streamer)
{
    FArchive* const Stream = Streamer.GetStreamArchive();
    return Stream ? Stream->Tell() : -1;
}

} // namespace ReplayTool
