#pragma once

#include "host/Core/CoreTypes.h"

#include <string>
#include <vector>

namespace ReplayTool
{

// One line that places the checkpoints along a replay's length: "-" for replay time, the last digit
// of a checkpoint's number where it stands, "*" where several share a column. Width is the number of
// columns between the bars.
std::string DrawCheckpointTimeline(int64 LengthMs, const std::vector<std::pair<int32, int64>>& IndexAndTimeMs,
                                   size_t Width = 60);

} // namespace ReplayTool
