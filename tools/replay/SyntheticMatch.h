#pragma once

#include "host/Core/CoreTypes.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ReplayTool
{

// A synthetic match is a stream of frames, one per tick. Each frame is a 20-byte head followed by
// its payload: the tag "RPLF", then little-endian 32-bit frame number, replay time in milliseconds,
// payload length and the FNV-1a-32 checksum of the payload. Payloads are derived from a seed, so the
// same seed always gives the same bytes.
inline constexpr std::string_view FrameTag = "RPLF";
inline constexpr size_t FrameHeadBytes = 20;
// No frame this program writes comes near this; a larger length marks a damaged head.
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

struct FFrameStart
{
    int64 Offset = 0;
    uint32 FrameNumber = 0;
    uint32 TimeMs = 0;
};

// Checks a stream of frames as its bytes arrive, in pieces of any size: every head's tag, the frame
// numbers counting up by one, times that never decrease, and every payload's checksum. After a head
// that is not one, frame boundaries are lost and checking stops.
class FFrameChecker
{
public:
    // StartOffset is the stream position of the first byte fed; ExpectedFirstFrame, when given, is
    // the number the first frame must carry.
    explicit FFrameChecker(int64 StartOffset = 0, std::optional<uint32> ExpectedFirstFrame = std::nullopt);

    void Feed(const uint8* Data, size_t Num);
    // Call when the data has ended: a frame cut off there is a problem.
    void Finish();

    uint32 FramesChecked() const { return FramesDone; }
    int64 BytesFed() const { return Offset - StartOffset; }
    bool IsLost() const { return bLost; }
    const std::vector<FFrameStart>& FrameStarts() const { return Starts; }
    // At most MaxListedProblems texts; ProblemCount counts them all.
    const std::vector<std::string>& Problems() const { return ProblemTexts; }
    int64 ProblemCount() const { return NumProblems; }

    static constexpr size_t MaxListedProblems = 20;

private:
    void TakeHead();
    void EndFrame();
    void AddProblem(std::string Text);

    int64 StartOffset;
    int64 Offset;
    std::optional<uint32> ExpectedFrame;
    std::optional<uint32> PreviousTimeMs;
    std::array<uint8, FrameHeadBytes> Head{};
    size_t HeadFilled = 0;
    int64 HeadOffset = 0;
    uint32 FrameNumber = 0;
    uint32 PayloadRemaining = 0;
    uint32 ExpectedChecksum = 0;
    uint32 RunningChecksum = 0;
    bool bInPayload = false;
    bool bLost = false;
    uint32 FramesDone = 0;
    std::vector<FFrameStart> Starts;
    std::vector<std::string> ProblemTexts;
    int64 NumProblems = 0;
};

} // namespace ReplayTool
