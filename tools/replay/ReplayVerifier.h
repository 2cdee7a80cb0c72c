#pragma once

#include "tools/replay/ReplayStore.h"

#include <string>
#include <vector>

namespace ReplayTool
{

struct FVerifyReport
{
    std::vector<std::string> Problems;
    // Remarks that are not problems, such as a stream whose frames this program cannot check.
    std::vector<std::string> Notes;
    bool bLive = false;
    int64 PublishedBytes = 0;
    bool bFramesChecked = false;
    uint32 FramesChecked = 0;
    int32 CheckpointsChecked = 0;

    bool IsOk() const { return Problems.empty(); }
};

// Checks a stored replay from its files alone: the info file loads and parses; the published
// offset lies within the stream file; the header exists; every checkpoint has a record that parses,
// with times that never decrease and positions within the published offset, and a snapshot (which,
// when this program wrote it, must describe the same checkpoint); for a synthetic match, every
// published frame and the frame at each checkpoint; for a recorded file, its size and checksum.
// The replay folder must exist.
FVerifyReport VerifyStoredReplay(const FReplayFiles& Files);

} // namespace ReplayTool
