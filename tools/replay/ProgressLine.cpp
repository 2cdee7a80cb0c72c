/*
 * Draws, overwrites and erases one status line on standard error: Update limits redraws by the
 * time of the last one, and Finish, also run by the destructor, erases the line.
 */
#include "tools/replay/ProgressLine.h"

#include "host/Core/Platform/DateTime.h"
#include "tools/replay/Output.h"

#include <cstdio>

namespace ReplayTool
{

static constexpr double RedrawIntervalSeconds = 0.1;

FProgressLine::FProgressLine(std::string InLabel, int64 InTotal)
    : Label(std::move(InLabel)), Total(InTotal), bEnabled(IsStandardErrorTerminal())
{
}

FProgressLine::~FProgressLine()
{
    Finish();
}

void FProgressLine::Update(int64 Done, const std::string& Detail)
{
    if (!bEnabled)
    {
        return;
    }
    const double Now = FGenericPlatformTime::Seconds();
    // The first update draws at once; Finish clears bShown, so a line started again also appears
    // without delay.
    if (bShown && Now - LastDrawSeconds < RedrawIntervalSeconds)
    {
        return;
    }
    LastDrawSeconds = Now;
    bShown = true;
    if (Total > 0)
    {
        std::fprintf(stderr, "\r\033[K%s: %3lld%% %s", Label.c_str(),
                     static_cast<long long>(Done * 100 / Total), Detail.c_str());
    }
    else
    {
        std::fprintf(stderr, "\r\033[K%s: %lld %s", Label.c_str(), static_cast<long long>(Done),
                     Detail.c_str());
    }
    std::fflush(stderr);
}

void FProgressLine::Finish()
{
    // bShown makes a second Finish, such as the destructor's, do nothing.
    if (bShown)
    {
        std::fputs("\r\033[K", stderr);
        std::fflush(stderr);
        bShown = false;
    }
}

} // namespace ReplayTool
