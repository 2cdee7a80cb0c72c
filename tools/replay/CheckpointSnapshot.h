#pragma once

#include "host/Core/CoreTypes.h"
#include "tools/replay/MatchHeader.h"

#include <optional>
#include <string_view>
#include <vector>

namespace ReplayTool
{

// The bytes this program stores as a checkpoint's snapshot: enough to tell which checkpoint a seek
// reached and where playback resumes. 36 bytes: the tag "RPLSNAP1", little-endian fields in the
// order below, and the FNV-1a-32 checksum of the 32 bytes before it.
struct FCheckpointSnapshot
{
    static constexpr std::string_view Tag = "RPLSNAP1";
    static constexpr size_t Bytes = 36;

    EMatchKind Kind = EMatchKind::Synthetic;
    uint32 CheckpointIndex = 0;
    uint32 TimeMs = 0;
    // The stream position at which playback resumes from this checkpoint.
    uint64 StreamOffset = 0;
    // For a synthetic match, the frame that begins at StreamOffset; 0 otherwise.
    uint32 NextFrame = 0;

    std::vector<uint8> ToBytes() const;
    // None when the bytes are not a snapshot of this form or their checksum does not match.
    static std::optional<FCheckpointSnapshot> FromBytes(const std::vector<uint8>& Bytes);
};

} // namespace ReplayTool
