#pragma once

// The progress line a long command redraws on a terminal.

#include "host/Core/CoreTypes.h"

#include <string>

namespace ReplayTool
{

// A progress line on standard error, redrawn in place at most ten times a second. It shows only
// when standard error is a terminal, so scripts and logs never see it.
class FProgressLine
{
public:
    // Total 0 shows a running count instead of a percentage.
    FProgressLine(std::string Label, int64 Total);
    ~FProgressLine();
    FProgressLine(const FProgressLine&) = delete;
    FProgressLine& operator=(const FProgressLine&) = delete;

    // Whether the line is drawn at all: a caller may skip working out a detail nobody sees.
    bool IsEnabled() const { return bEnabled; }
    void Update(int64 Done, const std::string& Detail = std::string());
    // Removes the line so that the next output starts on a clean line.
    void Finish();

private:
    std::string Label;
    int64 Total;
    bool bEnabled;
    bool bShown = false;
    double LastDrawSeconds = -1.0;
};

} // namespace ReplayTool
