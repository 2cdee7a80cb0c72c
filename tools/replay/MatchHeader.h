#pragma once

#include "host/Core/CoreTypes.h"

#include <optional>
#include <string_view>
#include <vector>

namespace ReplayTool
{

enum class EMatchKind : uint32
{
    // Frames made from a seed (SyntheticMatch.h).
    Synthetic = 1,
    // The bytes of a file, cut into one piece per tick, without frame heads.
    InputFile = 2,
};

// What this program writes as a replay's header unless --header gives the bytes: 48 bytes, the tag
// "RPLHEAD1" and then little-endian fields in the order below.
struct FMatchHeader
{
    static constexpr std::string_view Tag = "RPLHEAD1";
    static constexpr size_t Bytes = 48;

    EMatchKind Kind = EMatchKind::Synthetic;
    uint64 Seed = 0;
    uint32 TickHz = 0;
    uint32 DurationMs = 0;
    uint32 CheckpointEveryMs = 0;
    // For an input file: its size and FNV-1a-64 checksum; 0 otherwise.
    uint64 InputBytes = 0;
    uint64 InputChecksum = 0;

    std::vector<uint8> ToBytes() const;
    // None when the bytes are not a header of this form (a --header file, or damage).
    static std::optional<FMatchHeader> FromBytes(const std::vector<uint8>& Bytes);
};

} // namespace ReplayTool
