/*
 * Turns headers, frames and checkpoint snapshots into bytes and reads headers and snapshots back.
 * Each ToBytes and its FromBytes must keep the same field order and widths, since the offsets in
 * FromBytes are written out by hand. MakeSyntheticFrame derives a frame's size and payload from
 * the seed and frame number alone and lets MakeFrame put the head before it.
 */
#include "tools/match/SyntheticMatch.h"

#include "tools/match/MatchGenerator.h"

namespace ReplayTool
{

std::vector<uint8> FMatchHeader::ToBytes() const
{
    std::vector<uint8> Result;
    Result.reserve(Bytes);
    AppendTag(Result, Tag);
    AppendUint32(Result, static_cast<uint32>(Kind));
    AppendUint64(Result, Seed);
    AppendUint32(Result, TickHz);
    AppendUint32(Result, DurationMs);
    AppendUint32(Result, CheckpointEveryMs);
    AppendUint64(Result, InputBytes);
    AppendUint64(Result, InputChecksum);
    return Result;
}

std::optional<FMatchHeader> FMatchHeader::FromBytes(const std::vector<uint8>& Data)
{
    // Tag and fields add up to 48 bytes: 8 + 4 + 8 + 4 + 4 + 4 + 8 + 8. The exact size is
    // required, which keeps the reads below inside Data.
    if (Data.size() != Bytes || !HasTag(Data, Tag))
    {
        return std::nullopt;
    }
    const uint8* Field = Data.data() + Tag.size();
    FMatchHeader Header;
    const uint32 Kind = ReadUint32(Field);
    // Checked before the cast, so that a header read here holds only a kind the enum names.
    if (Kind != static_cast<uint32>(EMatchKind::Synthetic) &&
        Kind != static_cast<uint32>(EMatchKind::InputFile))
    {
        return std::nullopt;
    }
    Header.Kind = static_cast<EMatchKind>(Kind);
    Header.Seed = ReadUint64(Field + 4);
    Header.TickHz = ReadUint32(Field + 12);
    Header.DurationMs = ReadUint32(Field + 16);
    Header.CheckpointEveryMs = ReadUint32(Field + 20);
    Header.InputBytes = ReadUint64(Field + 24);
    Header.InputChecksum = ReadUint64(Field + 32);
    return Header;
}

namespace
{
constexpr uint32 LargeFrameInterval = 30;
} // namespace

uint32 FrameStartTimeMs(uint32 FrameNumber, uint32 TickHz)
{
    // Widened to 64 bits because the product outgrows 32 bits from frame 4294968 on. Rounds down:
    // frame 7 at 30 Hz starts at 233 ms. TickHz must not be 0.
    return static_cast<uint32>(static_cast<uint64>(FrameNumber) * 1000 / TickHz);
}

std::vector<uint8> MakeFrame(uint32 FrameNumber, uint32 TimeMs, const uint8* Payload, size_t PayloadBytes)
{
    std::vector<uint8> Frame;
    Frame.reserve(FrameHeadBytes + PayloadBytes);
    AppendTag(Frame, FrameTag);
    AppendUint32(Frame, FrameNumber);
    AppendUint32(Frame, TimeMs);
    AppendUint32(Frame, static_cast<uint32>(PayloadBytes));
    AppendUint32(Frame, Fnv1a32(Payload, PayloadBytes));
    Frame.insert(Frame.end(), Payload, Payload + PayloadBytes);
    return Frame;
}

std::vector<uint8> MakeSyntheticFrame(uint64 Seed, uint32 FrameNumber, uint32 TimeMs)
{
    // A SplitMix64 sequence from this state: its first output shapes the frame, the rest are the payload.
    const uint64 State = Seed ^ (static_cast<uint64>(FrameNumber) * 0xD1B54A32D192ED03ull);
    const uint64 Shape = SplitMix64(State);
    size_t PayloadBytes = 24 + Shape % 1000;
    if (FrameNumber % LargeFrameInterval == 0)
    {
        // Adds 2048 to 4095 bytes to the 24 to 1023 above, so these frames, number 0 included,
        // carry 2072 to 5118.
        PayloadBytes += 2048 + (Shape >> 32) % 2048;
    }
    // One increment further on than Shape's state, so the payload starts with the sequence's
    // second output and does not repeat the first.
    const std::vector<uint8> Payload = FBytePattern::Strided(State + SplitMixIncrement).Bytes(PayloadBytes);
    return MakeFrame(FrameNumber, TimeMs, Payload.data(), Payload.size());
}

bool StartsWithFrameTag(const std::vector<uint8>& Bytes)
{
    return HasTag(Bytes, FrameTag);
}

static constexpr size_t ChecksummedBytes = FCheckpointSnapshot::Bytes - 4;

std::vector<uint8> FCheckpointSnapshot::ToBytes() const
{
    std::vector<uint8> Result;
    Result.reserve(Bytes);
    AppendTag(Result, Tag);
    AppendUint32(Result, static_cast<uint32>(Kind));
    AppendUint32(Result, CheckpointIndex);
    AppendUint32(Result, TimeMs);
    AppendUint64(Result, StreamOffset);
    AppendUint32(Result, NextFrame);
    // Has to come last: it hashes the 32 bytes already appended.
    AppendUint32(Result, Fnv1a32(Result.data(), ChecksummedBytes));
    return Result;
}

std::optional<FCheckpointSnapshot> FCheckpointSnapshot::FromBytes(const std::vector<uint8>& Data)
{
    // The size is tested first; reading the checksum from a shorter buffer would run past its end.
    if (Data.size() != Bytes || !HasTag(Data, Tag) ||
        ReadUint32(Data.data() + ChecksummedBytes) != Fnv1a32(Data.data(), ChecksummedBytes))
    {
        return std::nullopt;
    }
    const uint8* Field = Data.data() + Tag.size();
    const uint32 Kind = ReadUint32(Field);
    if (Kind != static_cast<uint32>(EMatchKind::Synthetic) &&
        Kind != static_cast<uint32>(EMatchKind::InputFile))
    {
        return std::nullopt;
    }
    FCheckpointSnapshot Snapshot;
    Snapshot.Kind = static_cast<EMatchKind>(Kind);
    Snapshot.CheckpointIndex = ReadUint32(Field + 4);
    Snapshot.TimeMs = ReadUint32(Field + 8);
    Snapshot.StreamOffset = ReadUint64(Field + 12);
    Snapshot.NextFrame = ReadUint32(Field + 20);
    return Snapshot;
}

} // namespace ReplayTool
