#pragma once

// The synthetic match's byte forms: its header, its frames and its checkpoint snapshots, and the
// generator of its frames.

#include "host/Core/CoreTypes.h"
#include "tools/match/ByteForms.h"

#include <optional>
#include <string_view>
#include <vector>

namespace ReplayTool
{

enum class EMatchKind : uint32
{
    // Frames made from a seed (MakeSyntheticFrame).
    Synthetic = 1,
    // The bytes of a file, cut into one piece per tick, without frame heads.
    InputFile = 2,
};

// What the replay program writes as a replay's header unless --header gives the bytes: 48 bytes, the tag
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

// A synthetic match is a stream of frames, one per tick. Each frame is a 20-byte head followed by
// its payload: the tag "RPLF", then little-endian 32-bit frame number, replay time in milliseconds,
// payload length and the FNV-1a-32 checksum of the payload. Payloads are derived from a seed, so the
// same seed always gives the same bytes.
inline constexpr std::string_view FrameTag = "RPLF";
inline constexpr size_t FrameHeadBytes = 20;
// No frame the replay program writes comes near this; a larger length marks a damaged head.
inline constexpr uint32 MaxFramePayloadBytes = 1u << 24;

// The replay time at which frame FrameNumber starts when the match is ticked TickHz times a second.
uint32 FrameStartTimeMs(uint32 FrameNumber, uint32 TickHz);
// The synthetic frame FrameNumber of the match made from Seed: payloads of 24 to about 5100 bytes,
// a larger one every 30th frame.
std::vector<uint8> MakeSyntheticFrame(uint64 Seed, uint32 FrameNumber, uint32 TimeMs);
// A frame around the given payload.
std::vector<uint8> MakeFrame(uint32 FrameNumber, uint32 TimeMs, const uint8* Payload, size_t PayloadBytes);
// True when Bytes begin with the head of a frame.
bool StartsWithFrameTag(const std::vector<uint8>& Bytes);

// The bytes the replay program stores as a checkpoint's snapshot: enough to tell which checkpoint a seek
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
