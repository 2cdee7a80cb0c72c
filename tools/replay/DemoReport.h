#pragma once

// What the demo tells when it is done: its checks and the tick costs it measured, as a report for
// people or as a JSON document.

#include "host/Core/CoreTypes.h"
#include "tools/replay/Pacing.h"

#include <string>
#include <vector>

namespace ReplayTool
{

struct FDemoCheck
{
    std::string Name;
    bool bPassed = false;
    std::string Detail;
};

// True when there are checks and every one passed.
bool AllChecksPassed(const std::vector<FDemoCheck>& Checks);

// The demo's outcome: the match it recorded, what it counted and measured, and its checks.
struct FDemoSummary
{
    std::string Name;
    uint32 DurationMs = 0;
    uint32 TickHz = 0;
    uint32 CheckpointEveryMs = 0;
    uint32 Ticks = 0;
    int64 Checkpoints = 0;
    int64 Bytes = 0;
    FDurationStats RecorderTicks;
    FDurationStats PlayerTicks;
    double WallSeconds = 0.0;
    std::vector<FDemoCheck> Checks;
};

void PrintDemoReport(const FDemoSummary& Summary, bool bJson);

} // namespace ReplayTool
