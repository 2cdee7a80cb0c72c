/*
 * Regenerates a replay's bytes from a seed, so that a recorder and a checker in different
 * processes can agree on them without sharing data. Recording writes the header, then frames cut
 * from one continuous pattern, with checkpoints and host ticks in between. Playback starts the
 * streamer, reads the header and then alternates ticks with draining whatever is available. Frame
 * sizes, checkpoints and friendly names derive from the same seed, so changing a formula changes
 * what both sides expect.
 */
#include "tests/reliability/PatternReplay.h"

#include "host/Engine/Tickable.h"
#include "tools/match/MatchGenerator.h"

#include <thread>

namespace ReliabilityTest
{
namespace
{

constexpr float FrameSeconds = 1.0f / 30.0f;
// Replay time advances in whole milliseconds while the host is ticked by 1/30 s, so 30 frames
// count as 990 ms.
constexpr uint32 FrameMilliseconds = 33;
const FString SeedPrefix = FString(TEXT("pattern seed "));

// The recording's stream bytes: eight at a time from one word of the seed's mixed pattern.
ReplayTool::FBytePattern PatternForSeed(uint32 Seed)
{
    // The seed is widened before the shift, since shifting a 32-bit value by 40 is undefined. Seed
    // 1 gives the key 2^40.
    return ReplayTool::FBytePattern::Keyed(static_cast<uint64>(Seed) << 40);
}

// Takes its own copy because Serialize wants a mutable pointer. Empty frames make no call at all.
void WriteBytes(FArchive& Archive, std::string Bytes)
{
    if (!Bytes.empty())
    {
        Archive.Serialize(Bytes.data(), static_cast<int64>(Bytes.size()));
    }
}

void WriteHeader(INetworkReplayStreamer& Streamer, uint32 Seed)
{
    FArchive* const Header = Streamer.GetHeaderArchive();
    if (!Header)
    {
        return;
    }
    WriteBytes(*Header, HeaderBytes(Seed));
    // A live player opens the header at its start, so it must reach the file before the stream does.
    Header->Flush();
}

void WriteCheckpoint(INetworkReplayStreamer& Streamer, const FRecordingPlan& Plan, int32 FramesDone,
                     FRecordingOutcome& Outcome)
{
    // Without a stream archive nothing is flushed or counted, so the next checkpoint keeps this
    // index.
    if (!Streamer.GetStreamArchive())
    {
        return;
    }
    if (FArchive* const Snapshot = Streamer.GetCheckpointArchive())
    {
        // The number flushed so far is the index: the first checkpoint gets the bytes of index 0.
        // A missing archive still advances it below, so later snapshots keep matching their flush
        // number.
        WriteBytes(*Snapshot, CheckpointBytes(Plan.Seed, Outcome.CheckpointsFlushed));
    }
    else
    {
        ++Outcome.CheckpointArchivesMissing;
    }
    Streamer.FlushCheckpoint(static_cast<uint32>(FramesDone) * FrameMilliseconds);
    ++Outcome.CheckpointsFlushed;
}

bool StartPlayback(INetworkReplayStreamer& Streamer, const FString& StreamName,
                   FStartStreamingResult& OutResult)
{
    FStartStreamingRequest Request;
    Request.StreamName = StreamName;
    Request.bRecord = false;
    Streamer.StartStreaming(Request,
                            FStartStreamingCallback::CreateLambda(
                                [&OutResult](const FStartStreamingResult& Result) { OutResult = Result; }));
    // This relies on the callback having run before StartStreaming returns; otherwise the result
    // would still be the caller's earlier value.
    return OutResult.WasSuccessful();
}

// Reads while the streamer says the bytes are there; answers how many were read. A chunk is read only
// when its last byte is available (the published range is a prefix of the stream), so no byte is read
// that IsDataAvailable would not have allowed, without asking once per byte.
int64 DrainAvailable(INetworkReplayStreamer& Streamer, std::string& Bytes)
{
    FArchive* const Stream = Streamer.GetStreamArchive();
    int64 Count = 0;
    int64 Chunk = 64 * 1024;
    while (Stream && Chunk > 0)
    {
        const int64 Start = Stream->Tell();
        // The position is moved to the chunk's last byte for the question and put back before
        // reading. With 100000 bytes available, 65536 are read, then 32768, then 1024, 512, 128
        // and 32; the chunk then halves from 32 down to 0, which ends the loop.
        Stream->Seek(Start + Chunk - 1);
        const bool bChunkAvailable = Streamer.IsDataAvailable();
        Stream->Seek(Start);
        if (!bChunkAvailable)
        {
            Chunk /= 2;
            continue;
        }
        const SIZE_T Done = Bytes.size();
        Bytes.resize(Done + static_cast<SIZE_T>(Chunk));
        Stream->Serialize(Bytes.data() + Done, Chunk);
        Count += Chunk;
    }
    return Count;
}

} // namespace

uint8 PatternByte(uint32 Seed, int64 Offset)
{
    return PatternForSeed(Seed).ByteAt(Offset);
}

std::string PatternBytes(uint32 Seed, int64 Offset, int64 Count)
{
    std::string Bytes(static_cast<SIZE_T>(Count), '\0');
    PatternForSeed(Seed).Fill(reinterpret_cast<uint8*>(Bytes.data()), Bytes.size(), Offset);
    return Bytes;
}

int64 FrameSize(uint32 Seed, int32 FrameIndex)
{
    // Seed and frame fill separate halves of the input, so no two pairs share one. The remainder
    // by 100 picks the kind and the bits above the lowest eight pick the size. A draw of 25601 has
    // kind 1 and 25601 >> 8 = 100, giving 65636 bytes; 25650 has kind 50 and gives 101.
    const uint64 Draw =
        ReplayTool::SplitMix64((static_cast<uint64>(Seed) << 32) | static_cast<uint32>(FrameIndex));
    const uint64 Kind = Draw % 100;
    if (Kind < 3)
    {
        return 65536 + static_cast<int64>((Draw >> 8) % 20000);
    }
    if (Kind < 10)
    {
        return 0;
    }
    return 1 + static_cast<int64>((Draw >> 8) % 1500);
}

std::string CheckpointBytes(uint32 Seed, int32 CheckpointIndex)
{
    // For one seed, each index yields another snapshot seed, and the length grows by 7 per index
    // (index 3 has 85 bytes), so a swapped snapshot shows in both size and content.
    const uint32 SnapshotSeed = Seed ^ (0x5A5A0000u + static_cast<uint32>(CheckpointIndex));
    return PatternBytes(SnapshotSeed, 0, 64 + CheckpointIndex * 7);
}

std::string HeaderBytes(uint32 Seed)
{
    return "header of " + std::to_string(Seed);
}

FString FriendlyNameForSeed(uint32 Seed)
{
    return SeedPrefix + FString::Printf(TEXT("%u"), Seed);
}

bool SeedFromFriendlyName(const FString& FriendlyName, uint32& OutSeed)
{
    if (!FriendlyName.StartsWith(SeedPrefix, ESearchCase::CaseSensitive))
    {
        return false;
    }
    const std::string Digits = FriendlyName.Mid(SeedPrefix.Len()).ToUtf8();
    // The check comes before stoul, which would accept leading spaces or a sign and throw on an
    // empty text.
    if (Digits.empty() || Digits.find_first_not_of("0123456789") != std::string::npos)
    {
        return false;
    }
    OutSeed = static_cast<uint32>(std::stoul(Digits));
    return true;
}

FRecordingOutcome RecordPatternReplay(INetworkReplayStreamer& Streamer, const FRecordingPlan& Plan)
{
    FRecordingOutcome Outcome;
    FStartStreamingRequest Request;
    Request.StreamName = Plan.StreamName;
    Request.FriendlyName = FriendlyNameForSeed(Plan.Seed);
    Request.NetworkVersion = 7;
    Request.Changelist = 1234;
    Request.bRecord = true;
    Streamer.StartStreaming(
        Request, FStartStreamingCallback::CreateLambda([&Outcome](const FStartStreamingResult& Result)
                                                       { Outcome.StartResult = Result; }));
    if (Plan.OnStarted)
    {
        Plan.OnStarted(Outcome.StartResult);
    }

    WriteHeader(Streamer, Plan.Seed);
    // Values below 1 become 1, as the remainder below would otherwise divide by zero.
    const int32 FramesPerTick = Plan.FramesPerTick < 1 ? 1 : Plan.FramesPerTick;
    for (int32 Frame = 0; Frame < Plan.NumFrames; ++Frame)
    {
        if (FArchive* const Stream = Streamer.GetStreamArchive())
        {
            const int64 Size = FrameSize(Plan.Seed, Frame);
            // The running total is the pattern offset, so frames join without gaps and the stream
            // can be checked without knowing frame borders.
            WriteBytes(*Stream, PatternBytes(Plan.Seed, Outcome.StreamBytesWritten, Size));
            Outcome.StreamBytesWritten += Size;
        }
        Streamer.SetLengthInMS(static_cast<uint32>(Frame + 1) * FrameMilliseconds);
        // The checkpoint comes after its frame's bytes and before the tick. With CheckpointEvery
        // at 25, the first follows frame index 24, at 825 ms.
        if (Plan.CheckpointEvery > 0 && (Frame + 1) % Plan.CheckpointEvery == 0)
        {
            WriteCheckpoint(Streamer, Plan, Frame + 1, Outcome);
        }
        if ((Frame + 1) % FramesPerTick == 0)
        {
            FTickableGameObject::TickObjects(FrameSeconds);
        }
        if (Plan.FrameDelay.count() > 0)
        {
            std::this_thread::sleep_for(Plan.FrameDelay);
        }
    }
    // The frame step after the last frame publishes it, as an engine's next frame would.
    FTickableGameObject::TickObjects(FrameSeconds);
    if (Plan.bStop)
    {
        Streamer.StopStreaming();
    }
    return Outcome;
}

FPlaybackOutcome PlayPatternReplay(INetworkReplayStreamer& Streamer, const FPlaybackOptions& Options)
{
    FPlaybackOutcome Outcome;
    // One deadline covers both waiting for the replay to appear and following it.
    const auto Deadline = std::chrono::steady_clock::now() + Options.Timeout;
    // A follower waits until both files of the replay are there; a single look makes do with the stream.
    while (!StartPlayback(Streamer, Options.StreamName, Outcome.StartResult) && Options.bFollow)
    {
        if (std::chrono::steady_clock::now() >= Deadline)
        {
            Outcome.bTimedOut = true;
            return Outcome;
        }
        std::this_thread::sleep_for(Options.PollInterval);
    }
    if (!Streamer.GetStreamArchive())
    {
        Streamer.StopStreaming();
        return Outcome;
    }
    if (FArchive* const Header = Streamer.GetHeaderArchive())
    {
        Outcome.Header = ReadWholeArchive(*Header);
    }

    while (true)
    {
        FTickableGameObject::TickObjects(FrameSeconds);
        // Liveness is sampled before draining. If the recorder stops during the drain, this round
        // still counts as live and the next one does the final read.
        const bool bLive = Streamer.IsLive();
        const int64 Read = DrainAvailable(Streamer, Outcome.Bytes);
        if (bLive)
        {
            Outcome.BytesReadWhileLive += Read;
        }
        if (!Options.bFollow)
        {
            break;
        }
        if (!bLive)
        {
            // The final info file is in place before the marker, so one more step sees all of it.
            FTickableGameObject::TickObjects(FrameSeconds);
            DrainAvailable(Streamer, Outcome.Bytes);
            break;
        }
        // Checked after the drain, so a timed-out run keeps the bytes it has read.
        if (std::chrono::steady_clock::now() >= Deadline)
        {
            Outcome.bTimedOut = true;
            break;
        }
        std::this_thread::sleep_for(Options.PollInterval);
    }
    Streamer.StopStreaming();
    return Outcome;
}

std::string ReadWholeArchive(FArchive& Archive)
{
    // Counts from the current position, so an archive already read to its end gives an empty
    // string.
    const int64 Remaining = Archive.TotalSize() - Archive.Tell();
    if (Remaining <= 0)
    {
        return std::string();
    }
    std::string Bytes(static_cast<SIZE_T>(Remaining), '\0');
    Archive.Serialize(Bytes.data(), Remaining);
    return Bytes;
}

} // namespace ReliabilityTest
