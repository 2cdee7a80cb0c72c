#pragma once

#include "tools/replay/OutputFile.h"
#include "tools/replay/SyntheticMatch.h"

#include <optional>
#include <vector>

namespace ReplayTool
{

// The stream bytes a player has read, from the position playback started at: counted, copied to an
// output archive when one is given, and, when they turn out to be a synthetic match (the first bytes
// are a frame head), checked frame by frame.
class FPlayedStream
{
public:
    // ExpectedFirstFrame: the frame that must begin at StartPosition, when known. bSyntheticByHeader,
    // when the replay's header tells, decides whether frames are checked; otherwise the first bytes do.
    FPlayedStream(int64 StartPosition, std::optional<uint32> ExpectedFirstFrame, FOutputFile* Output,
                  std::optional<bool> bSyntheticByHeader = std::nullopt);

    void Take(std::vector<uint8>& Bytes);
    // The stream has ended: decides about a stream shorter than a frame tag, reports a cut frame.
    void Finish();

    int64 GetBytes() const { return Bytes; }
    bool IsSynthetic() const { return bSynthetic.value_or(false); }
    const FFrameChecker& GetChecker() const { return Checker; }

private:
    void Decide();

    FOutputFile* Output;
    FFrameChecker Checker;
    std::optional<bool> bSynthetic;
    std::vector<uint8> Undecided;
    int64 Bytes = 0;
};

} // namespace ReplayTool
