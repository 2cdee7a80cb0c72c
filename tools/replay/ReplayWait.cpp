/*
 * Waits for a replay's info file to appear, and turns the time bound of such a wait from text into
 * seconds and back into words. The wait is a single loop that looks for a stop signal, the file
 * and the end of the bound, sleeping briefly between rounds.
 */
#include "tools/replay/ReplayWait.h"

#include "host/Core/Files/FileManager.h"
#include "host/Core/Platform/DateTime.h"
#include "tools/replay/Options.h"
#include "tools/replay/StopSignals.h"

#include <algorithm>
#include <cctype>
#include <chrono>
#include <thread>

namespace ReplayTool
{

namespace
{
constexpr int64 MaxWaitSeconds = 366 * 86400;

// Stop signals are looked at this often while a look is not due.
constexpr double SignalLookSeconds = 0.05;

int64 UnitSeconds(char Unit)
{
    switch (Unit)
    {
    case 's':
        return 1;
    case 'm':
        return 60;
    case 'h':
        return 3600;
    default:
        return 0;
    }
}
} // namespace

// Without a unit the number means seconds: "90" gives 90 and "5m" gives 300, while "5d" is refused
// for its unknown unit.
std::optional<int64> ParseWaitSeconds(const std::string& Text)
{
    if (Text.empty())
    {
        return std::nullopt;
    }
    const bool bHasUnit = !std::isdigit(static_cast<unsigned char>(Text.back()));
    const int64 Unit = bHasUnit ? UnitSeconds(Text.back()) : 1;
    const std::string Digits = bHasUnit ? Text.substr(0, Text.size() - 1) : Text;
    int64 Count = 0;
    // The unit is tested first because the limit divides by it. Dividing the limit also keeps
    // Count * Unit within MaxWaitSeconds.
    if (Unit == 0 || Digits.empty() || Digits[0] == '-' ||
        !ParseWholeNumber(Digits, 1, MaxWaitSeconds / Unit, Count))
    {
        return std::nullopt;
    }
    return Count * Unit;
}

// Uses the largest unit that divides evenly: 7200 gives "2 h", but 5400 gives "90 min".
std::string DescribeWaitSeconds(int64 Seconds)
{
    if (Seconds % 3600 == 0)
    {
        return std::to_string(Seconds / 3600) + " h";
    }
    if (Seconds % 60 == 0)
    {
        return std::to_string(Seconds / 60) + " min";
    }
    return std::to_string(Seconds) + " s";
}

EWaitOutcome WaitForReplay(const FReplayFiles& Files, int64 BoundSeconds, double LookSeconds)
{
    const double Start = FGenericPlatformTime::Seconds();
    const double End = Start + static_cast<double>(BoundSeconds);
    double NextLook = Start;
    while (true)
    {
        const double Now = FGenericPlatformTime::Seconds();
        if (GetStopSignal() != 0)
        {
            return EWaitOutcome::Stopped;
        }
        if (Now >= NextLook)
        {
            if (IFileManager::Get().FileExists(*Files.InfoFile))
            {
                return EWaitOutcome::Appeared;
            }
            NextLook = FGenericPlatformTime::Seconds() + LookSeconds;
        }
        // Tested after the look, so a bound of 0 still looks once.
        if (Now >= End)
        {
            return EWaitOutcome::TimedOut;
        }
        const double Pause = std::min({NextLook, End, Now + SignalLookSeconds}) - Now;
        std::this_thread::sleep_for(std::chrono::duration<double>(std::max(Pause, 0.0)));
    }
}

} // namespace ReplayTool
