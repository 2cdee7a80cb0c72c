#include "tools/replay/StreamPlayer.h"

#include <algorithm>

namespace ReplayTool
{

std::vector<uint8> ReadHeaderBytes(INetworkReplayStreamer& Streamer)
{
    FArchive* const Header = Streamer.GetHeaderArchive();
    if (!Header)
    {
        return {};
    }
    std::vector<uint8> Bytes(static_cast<size_t>(std::max<int64>(Header->TotalSize() - Header->Tell(), 0)));
    if (!Bytes.empty())
    {
        Header->Serialize(Bytes.data(), static_cast<int64>(Bytes.size()));
    }
    return Bytes;
}

// How many bytes from the stream's position on are published. The streamer answers only whether
// the byte at the position is, so the count is found by moving the position forward (a seek reads
// nothing) and asking again: doubling until a position is not published, then halving the gap.
static int64 CountPublishedBytesAhead(INetworkReplayStreamer& Streamer, FArchive& Stream)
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
    while (IsPublished(Beyond))
    {
        Known = Beyond;
        Beyond *= 2;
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
    const int64 Count = CountPublishedBytesAhead(Streamer, *Stream);
    if (Count == 0)
    {
        return 0;
    }
    const size_t First = Bytes.size();
    const int64 Start = Stream->Tell();
    Bytes.resize(First + static_cast<size_t>(Count));
    Stream->Serialize(Bytes.data() + First, Count);
    if (Stream->IsError())
    {
        // The file is shorter than its published offset (it was cut): keep only what is there.
        const int64 Present = std::clamp<int64>(Stream->TotalSize() - Start, 0, Count);
        Bytes.resize(First + static_cast<size_t>(Present));
        return Present;
    }
    return Count;
}

int64 GetStreamPosition(INetworkReplayStreamer& Streamer)
{
    FArchive* const Stream = Streamer.GetStreamArchive();
    return Stream ? Stream->Tell() : -1;
}

} // namespace ReplayTool
