/*
 * Turns a checkpoint's snapshot into its stored bytes and back. ToBytes appends the tag and
 * fields, then a checksum of what it has written so far. FromBytes checks size, tag and checksum
 * before it reads a field, and the two must agree on field order and offsets.
 */
#include "tools/replay/CheckpointSnapshot.h"

#include "tools/replay/ByteForm.h"

namespace ReplayTool
{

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
    // Needs exactly 32 bytes in Result by now: 8 for the tag, then 4 + 4 + 4 + 8 + 4.
    AppendUint32(Result, Fnv1a32(Result.data(), ChecksummedBytes));
    return Result;
}

std::optional<FCheckpointSnapshot> FCheckpointSnapshot::FromBytes(const std::vector<uint8>& Data)
{
    // The size test comes first because it keeps the reads below inside Data.
    if (Data.size() != Bytes || !HasTag(Data, Tag) ||
        ReadUint32(Data.data() + ChecksummedBytes) != Fnv1a32(Data.data(), ChecksummedBytes))
    {
        return std::nullopt;
    }
    const uint8* Field = Data.data() + Tag.size();
    const uint32 Kind = ReadUint32(Field);
    // Refuses unknown numbers even under a valid checksum, so Kind holds one of the two named
    // values.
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
