/*
 * Turns a match header into its 48 stored bytes and back. Both directions spell out the same field
 * order by hand, so a change to one must be matched in the other.
 */
#include "tools/replay/MatchHeader.h"

#include "tools/replay/ByteForm.h"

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
    // The size must match exactly, so a longer buffer that merely begins with the tag is refused
    // too.
    if (Data.size() != Bytes || !HasTag(Data, Tag))
    {
        return std::nullopt;
    }
    const uint8* Field = Data.data() + Tag.size();
    FMatchHeader Header;
    const uint32 Kind = ReadUint32(Field);
    // Checked before the cast, so callers get no kind outside the two enumerators.
    if (Kind != static_cast<uint32>(EMatchKind::Synthetic) &&
        Kind != static_cast<uint32>(EMatchKind::InputFile))
    {
        return std::nullopt;
    }
    Header.Kind = static_cast<EMatchKind>(Kind);
    // Offsets count from the end of the tag: the last field starts at 32 and ends at 40, which
    // with the 8 tag bytes makes 48.
    Header.Seed = ReadUint64(Field + 4);
    Header.TickHz = ReadUint32(Field + 12);
    Header.DurationMs = ReadUint32(Field + 16);
    Header.CheckpointEveryMs = ReadUint32(Field + 20);
    Header.InputBytes = ReadUint64(Field + 24);
    Header.InputChecksum = ReadUint64(Field + 32);
    return Header;
}

} // namespace ReplayTool
