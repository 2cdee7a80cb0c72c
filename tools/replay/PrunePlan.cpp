#include "tools/replay/PrunePlan.h"

#include "tools/replay/CommandLine.h"

#include <algorithm>
#include <cctype>
#include <limits>

namespace ReplayTool
{

namespace
{
constexpr int64 MaxInt64 = std::numeric_limits<int64>::max();

// Digits, then one of the units, each with the number of its base unit it stands for; Value is the
// product. False for anything else or for a product beyond Maximum.
struct FUnit
{
    char Letter;
    int64 Multiplier;
};

bool ParseWithUnit(const std::string& Text, const std::vector<FUnit>& Units, bool bUnitRequired,
                   int64 Maximum, int64& Value)
{
    const size_t DigitsEnd = Text.find_first_not_of("0123456789");
    const std::string Digits = Text.substr(0, DigitsEnd);
    const std::string Suffix = DigitsEnd == std::string::npos ? std::string() : Text.substr(DigitsEnd);
    int64 Multiplier = 1;
    if (!Suffix.empty() || bUnitRequired)
    {
        const auto Unit = std::find_if(Units.begin(), Units.end(),
                                       [&Suffix](const FUnit& Candidate)
                                       { return Suffix.size() == 1 && Suffix[0] == Candidate.Letter; });
        if (Unit == Units.end())
        {
            return false;
        }
        Multiplier = Unit->Multiplier;
    }
    int64 Count = 0;
    if (Digits.empty() || !ParseWholeNumber(Digits, 0, Maximum / Multiplier, Count))
    {
        return false;
    }
    Value = Count * Multiplier;
    return true;
}

std::string LowerCase(std::string Text)
{
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char Letter) { return static_cast<char>(std::tolower(Letter)); });
    return Text;
}
} // namespace

std::optional<int64> ParseDuration(const std::string& Text)
{
    static const std::vector<FUnit> Units = {{'s', 1}, {'m', 60}, {'h', 3600}, {'d', 86400}};
    int64 Seconds = 0;
    // The age is compared in clock ticks, so the duration must fit in them.
    if (!ParseWithUnit(Text, Units, true, MaxInt64 / FDateTime::TicksPerSecond, Seconds))
    {
        return std::nullopt;
    }
    return Seconds;
}

std::optional<int64> ParseSize(const std::string& Text)
{
    static const std::vector<FUnit> Units = {
        {'k', int64(1) << 10}, {'m', int64(1) << 20}, {'g', int64(1) << 30}, {'t', int64(1) << 40}};
    int64 Bytes = 0;
    if (!ParseWithUnit(LowerCase(Text), Units, false, MaxInt64, Bytes))
    {
        return std::nullopt;
    }
    return Bytes;
}

int64 CountedBytes(const FStoredReplayEntry& Entry)
{
    return std::max<int64>(Entry.SizeInBytes, 0);
}

std::vector<FPrunedReplay> ChoosePrunedReplays(std::vector<FStoredReplayEntry> Finished,
                                               const FPruneLimits& Limits, FDateTime Now)
{
    std::sort(Finished.begin(), Finished.end(),
              [](const FStoredReplayEntry& A, const FStoredReplayEntry& B)
              { return A.TimeStamp != B.TimeStamp ? A.TimeStamp > B.TimeStamp : B.Name < A.Name; });

    // Newest first: the kept replays are the run before the first that is beyond a limit. Counts and
    // sizes only grow and ages only rise along the run, so every replay after that one is beyond a
    // limit of its own too.
    std::vector<FPrunedReplay> Pruned;
    int64 NewerBytes = 0;
    for (size_t Index = 0; Index < Finished.size(); ++Index)
    {
        const FStoredReplayEntry& Entry = Finished[Index];
        NewerBytes += CountedBytes(Entry);
        std::vector<std::string> Beyond;
        if (Limits.KeepLast && static_cast<int64>(Index) >= *Limits.KeepLast)
        {
            Beyond.push_back("keep-last");
        }
        if (Limits.OlderThanSeconds && Now.GetTicks() - Entry.TimeStamp.GetTicks() >
                                           *Limits.OlderThanSeconds * FDateTime::TicksPerSecond)
        {
            Beyond.push_back("older-than");
        }
        if (Limits.MaxSizeBytes && NewerBytes > *Limits.MaxSizeBytes)
        {
            Beyond.push_back("max-size");
        }
        if (!Beyond.empty() || !Pruned.empty())
        {
            Pruned.push_back({Entry, std::move(Beyond)});
        }
    }
    std::reverse(Pruned.begin(), Pruned.end());
    return Pruned;
}

} // namespace ReplayTool
