#pragma once

namespace ReplayTool
{

// Keeps a loop in step with the wall clock: WaitUntil returns once the given number of seconds
// has passed since the pacer was made.
class FWallClockPacer
{
public:
    FWallClockPacer();
    void WaitUntil(double SecondsSinceStart) const;
    double Elapsed() const;

private:
    double StartSeconds;
};

} // namespace ReplayTool
