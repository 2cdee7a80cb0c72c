/*
 * Paces a playback by turning stream positions into match times and those into wall-clock
 * deadlines. The timeline takes its points from the checkpoint records, then from the info file,
 * in rising order so that a lookup can interpolate between neighbours. The pacer measures each
 * wait from one fixed start, so a late wait does not push back later ones.
 */
#include "tools/replay/StreamPacing.h"

#include "host/Core/Platform/DateTime.h"
#include "tools/replay/StopSignals.h"

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

namespace ReplayTool
{

namespace
{
constexpr double MinPaceFactor = 0.01;
constexpr double MaxPaceFactor = 1000.0;
// A long hold is cut into pauses this long, so that a stop signal is seen soon.
constexpr double LongestPauseSeconds = 0.05;
constexpr double TimelineReadSeconds = 1.0;
} // namespace

std::optional<double> ParsePaceFactor(const std::string& Text)
{
    // strtod alone would also take signs, leading spaces, exponents, "inf" and "nan". Of the texts
    // left, the end check below rejects those such as "1.2.3" and ".".
    if (Text.empty() || Text.find_first_not_of("0123456789.") != std::string::npos)
    {
        return std::nullopt;
    }
    char* End = nullptr;
    const double Factor = std::strtod(Text.c_str(), &End);
    if (*End != '\0' || Factor < MinPaceFactor || Factor > MaxPaceFactor)
    {
        return std::nullopt;
    }
    return Factor;
}

FStreamTimeline::FStreamTimeline(const FReplayFiles& Files)
{
    // Points is never empty thanks to this entry; Add, TimeAt and Knows call back() without a
    // test.
    Points.push_back({0, 0.0});
    for (const FStoredCheckpoint& Checkpoint : ReadStoredCheckpoints(Files))
    {
        if (Checkpoint.bRecordParsed && Checkpoint.RecordProblems.empty())
        {
            Add(Checkpoint.StreamOffset, Checkpoint.TimeMs);
        }
    }
    const FStoredInfo Info = ReadStoredInfo(Files.InfoFile);
    if (Info.IsSound())
    {
        Add(Info.DemoFileLastOffset, static_cast<double>(Info.GetLengthMs()));
    }
}

void FStreamTimeline::Add(int64 Position, double TimeMs)
{
    // Only points that move both forward: a damaged record never makes time run back.
    if (Position > Points.back().Position && TimeMs >= Points.back().TimeMs)
    {
        Points.push_back({Position, TimeMs});
    }
}

double FStreamTimeline::TimeAt(int64 Position) const
{
    // Positions rise strictly, so the division below is never by zero. With points at 0 (0 ms) and
    // 1000 (2000 ms), position 250 gives 500 ms.
    const auto After = std::find_if(Points.begin(), Points.end(),
                                    [Position](const FPoint& Point) { return Point.Position >= Position; });
    if (After == Points.end())
    {
        return Points.back().TimeMs;
    }
    if (After == Points.begin())
    {
        return After->TimeMs;
    }
    const FPoint& Before = *(After - 1);
    const double Fraction = static_cast<double>(Position - Before.Position) /
                            static_cast<double>(After->Position - Before.Position);
    return Before.TimeMs + Fraction * (After->TimeMs - Before.TimeMs);
}

FStreamPacer::FStreamPacer(const FReplayFiles& InFiles, int64 StartPosition, double InFactor)
    : Files(InFiles), Timeline(InFiles), Factor(InFactor), StartTimeMs(Timeline.TimeAt(StartPosition)),
      StartWallSeconds(FGenericPlatformTime::Seconds()), LastTimelineReadSeconds(StartWallSeconds)
{
}

void FStreamPacer::WaitUntilDue(int64 EndPosition)
{
    // EndPosition is exclusive: the last byte before it decides the wait.
    const int64 LastByte = std::max<int64>(EndPosition - 1, 0);
    if (!Timeline.Knows(LastByte) &&
        FGenericPlatformTime::Seconds() - LastTimelineReadSeconds >= TimelineReadSeconds)
    {
        Timeline = FStreamTimeline(Files);
        LastTimelineReadSeconds = FGenericPlatformTime::Seconds();
    }
    // At factor 2, a start at 10000 ms and a byte at 16000 ms put the deadline 3 s after the
    // pacer's creation.
    const double Due = StartWallSeconds + (Timeline.TimeAt(LastByte) - StartTimeMs) / 1000.0 / Factor;
    while (GetStopSignal() == 0)
    {
        const double Remaining = Due - FGenericPlatformTime::Seconds();
        if (Remaining <= 0.0)
        {
            return;
        }
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(Remaining, LongestPauseSeconds)));
    }
}

} // namespace ReplayTool
