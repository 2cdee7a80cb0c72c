#pragma once

// The check of a synthetic match's frames as a player reads them.

#include "host/Core/CoreTypes.h"
#include "tools/match/SyntheticMatch.h"

#include <array>
#include <optional>
#include <string>
#include <vector>

namespace ReplayTool
{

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
