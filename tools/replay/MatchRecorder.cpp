/*
 * Turns a recording plan into calls on a streamer: a header first, then one piece of stream per
 * tick, with snapshots at intervals. Start must succeed before RecordNextTick, which the caller
 * repeats until IsFinished, running the host loop in between and asking CheckWrites about failed
 * writes. TicksDone, StreamBytesWritten and NextCheckpointMs carry the position from tick to tick,
 * and a checkpoint takes its resume point from the first two. Stop ends the streaming, finished or
 * not.
 */
#include "tools/replay/MatchRecorder.h"

#include "tools/replay/Host.h"

#include <algorithm>
#include <limits>

namespace ReplayTool
{

// Rounds up, so a last partial tick still counts: 1001 ms at 60 Hz gives (60060 + 999) / 1000 = 61
// ticks. The product is taken in 64 bits because it can exceed 32.
static uint32 CountTicks(uint32 DurationMs, uint32 TickHz)
{
    return static_cast<uint32>((static_cast<uint64>(DurationMs) * TickHz + 999) / 1000);
}

// TotalTicks and NextCheckpointMs read the member Plan, not InPlan, which has been moved from;
// this relies on Plan being declared before them.
FMatchRecorder::FMatchRecorder(INetworkReplayStreamer& InStreamer, FRecordingPlan InPlan)
    : Streamer(InStreamer), Plan(std::move(InPlan)), TotalTicks(CountTicks(Plan.DurationMs, Plan.TickHz)),
      NextCheckpointMs(Plan.CheckpointEveryMs)
{
}

uint32 FMatchRecorder::ElapsedMsAfterTick(uint32 Tick) const
{
    // A tick ends where the next frame starts. The cap matters when the last tick is partial: the
    // 61st tick of a 1001 ms match at 60 Hz ends at 1001, not about 1016.
    return std::min(FrameStartTimeMs(Tick + 1, Plan.TickHz), Plan.DurationMs);
}

std::vector<uint8> FMatchRecorder::MakeHeaderBytes() const
{
    if (Plan.HeaderBytes)
    {
        return *Plan.HeaderBytes;
    }
    FMatchHeader Header;
    Header.Kind = GetKind();
    Header.TickHz = Plan.TickHz;
    Header.DurationMs = Plan.DurationMs;
    Header.CheckpointEveryMs = Plan.CheckpointEveryMs;
    if (Plan.InputBytes)
    {
        Header.InputBytes = Plan.InputBytes->size();
        Header.InputChecksum = Fnv1a64(Plan.InputBytes->data(), Plan.InputBytes->size());
    }
    else
    {
        Header.Seed = Plan.Seed;
    }
    return Header.ToBytes();
}

bool FMatchRecorder::Start(std::string& Error)
{
    FStartStreamingRequest Request;
    Request.StreamName = Plan.StreamName;
    Request.FriendlyName = Plan.FriendlyName;
    Request.NetworkVersion = Plan.NetworkVersion;
    Request.Changelist = Plan.Changelist;
    Request.bRecord = true;
    const FStartStreamingResult Result = StartStreaming(Streamer, Request);
    // A refused start leaves the streamer without a name; the replay asked for is still the one meant.
    StreamName = Streamer.GetCurrentStreamName();
    if (StreamName.IsEmpty())
    {
        StreamName = Plan.StreamName;
    }
    if (!Result.WasSuccessful())
    {
        Error = "cannot start recording " + StreamName.ToUtf8() + ": " + ResultName(Result.Result) +
                " (its header or stream file could not be created)";
        return false;
    }
    FArchive* const Header = Streamer.GetHeaderArchive();
    std::vector<uint8> HeaderBytes = MakeHeaderBytes();
    if (!HeaderBytes.empty())
    {
        Header->Serialize(HeaderBytes.data(), static_cast<int64>(HeaderBytes.size()));
    }
    // A player that follows the recording opens the header once, so it must be in the file now.
    Header->Flush();
    // Stays 0 when the plan supplies an empty header.
    HeaderBytesWritten = static_cast<int64>(HeaderBytes.size());
    return true;
}

// RecordNextTick does not look at the stream's error state, so a failed stream write shows up
// here. An archive that is not open counts as no error.
bool FMatchRecorder::CheckWrites(std::string& Error) const
{
    FArchive* const Header = Streamer.GetHeaderArchive();
    FArchive* const Stream = Streamer.GetStreamArchive();
    if (Header && Header->IsError())
    {
        Error = "writing the header failed";
        return false;
    }
    if (Stream && Stream->IsError())
    {
        Error = "writing the stream failed after " + std::to_string(StreamBytesWritten) +
                " bytes were handed over";
        return false;
    }
    return true;
}

std::vector<uint8> FMatchRecorder::MakeTickBytes(uint32 Tick) const
{
    if (!Plan.InputBytes)
    {
        return MakeSyntheticFrame(Plan.Seed, Tick, FrameStartTimeMs(Tick, Plan.TickHz));
    }
    const std::vector<uint8>& Input = *Plan.InputBytes;
    // Each piece begins where the previous one ended, so the input is covered without gaps or
    // overlap: 10 bytes over 4 ticks are cut at 0, 2, 5, 7 and 10. With fewer bytes than ticks
    // some pieces are empty. Tick must be below TotalTicks.
    const size_t Begin = static_cast<size_t>(static_cast<uint64>(Input.size()) * Tick / TotalTicks);
    const size_t End = static_cast<size_t>(static_cast<uint64>(Input.size()) * (Tick + 1) / TotalTicks);
    return std::vector<uint8>(Input.begin() + static_cast<std::ptrdiff_t>(Begin),
                              Input.begin() + static_cast<std::ptrdiff_t>(End));
}

bool FMatchRecorder::RecordNextTick(std::string& Error)
{
    FArchive* const Stream = Streamer.GetStreamArchive();
    if (!Stream)
    {
        Error = "the streamer has no stream archive open";
        return false;
    }
    std::vector<uint8> Bytes = MakeTickBytes(TicksDone);
    // The published offset is a signed 32-bit count, so players could not follow a longer stream.
    if (StreamBytesWritten + static_cast<int64>(Bytes.size()) > std::numeric_limits<int32>::max())
    {
        Error = "the stream would grow past 2147483647 bytes, the most a replay can publish";
        return false;
    }
    // Counted only after the checks above, so a refused tick leaves the recorder's state
    // unchanged. From here TicksDone is also the number of the next frame, which the snapshot
    // stores.
    const uint32 Tick = TicksDone++;
    if (!Bytes.empty())
    {
        Stream->Serialize(Bytes.data(), static_cast<int64>(Bytes.size()));
    }
    StreamBytesWritten += static_cast<int64>(Bytes.size());
    if (Plan.bKeepStreamCopy)
    {
        StreamCopy.insert(StreamCopy.end(), Bytes.begin(), Bytes.end());
    }
    LengthMs = ElapsedMsAfterTick(Tick);
    Streamer.SetLengthInMS(LengthMs);

    // No checkpoint at the very end: nothing would be left to play from it.
    const bool bCheckpointDue = Plan.CheckpointEveryMs > 0 && !IsFinished() && LengthMs >= NextCheckpointMs;
    if (!bCheckpointDue)
    {
        return true;
    }
    // Steps past the current time, so a tick spanning several intervals makes one checkpoint: with
    // 250 ms ticks and a 100 ms interval, the first tick moves 100 to 300. An interval of 0 would
    // loop forever here, hence the test above.
    while (NextCheckpointMs <= LengthMs)
    {
        NextCheckpointMs += Plan.CheckpointEveryMs;
    }
    return WriteCheckpoint(LengthMs, Error);
}

bool FMatchRecorder::WriteCheckpoint(uint32 TimeMs, std::string& Error)
{
    const int32 Index = static_cast<int32>(Checkpoints.size());
    FArchive* const Archive = Streamer.GetCheckpointArchive();
    if (!Archive)
    {
        Error = "cannot create the snapshot file of checkpoint " + std::to_string(Index);
        return false;
    }
    FCheckpointSnapshot Snapshot;
    Snapshot.Kind = GetKind();
    Snapshot.CheckpointIndex = static_cast<uint32>(Index);
    Snapshot.TimeMs = TimeMs;
    // The current tick's bytes are already counted, so playback resumes just after them.
    Snapshot.StreamOffset = static_cast<uint64>(StreamBytesWritten);
    Snapshot.NextFrame = Plan.InputBytes ? 0 : TicksDone;
    std::vector<uint8> Bytes = Snapshot.ToBytes();
    Archive->Serialize(Bytes.data(), static_cast<int64>(Bytes.size()));
    // Checked before the flush, so a snapshot known to have failed is neither flushed nor listed,
    // and its index is not used up.
    if (Archive->IsError())
    {
        Error = "writing the snapshot of checkpoint " + std::to_string(Index) + " failed";
        return false;
    }
    Streamer.FlushCheckpoint(TimeMs);
    Checkpoints.push_back({Index, TimeMs, StreamBytesWritten});
    return true;
}

void FMatchRecorder::Stop()
{
    Streamer.StopStreaming();
}

} // namespace ReplayTool
