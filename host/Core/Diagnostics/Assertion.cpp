/*
 * Builds an FCheckFailure from a failed check and passes it to the one process-wide handler, or
 * prints it and aborts when none is installed. The slot's mutex covers only copying or swapping
 * the handler, so failures on several threads may run it at the same time. When a handler returns,
 * execution carries on after the failed check.
 */
#include "host/Core/Diagnostics/Assertion.h"

#include "host/Core/Strings/Private/FormatEngine.h"

#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>

namespace
{

struct FHandlerSlot
{
    std::mutex Mutex;
    FCheckFailureHandler Handler;
};

FHandlerSlot& GetHandlerSlot()
{
    // Allocated once and never freed, so a check that fails during static destruction still finds
    // a live mutex and handler.
    static FHandlerSlot* const Slot = new FHandlerSlot();
    return *Slot;
}

[[noreturn]] void ReportAndAbort(const FCheckFailure& Failure)
{
    std::string Text = std::string("Assertion failed: ") + (Failure.Expression ? Failure.Expression : "") +
                       " [File:" + (Failure.File ? Failure.File : "") +
                       "] [Line: " + std::to_string(Failure.Line) + "]\n";
    if (!Failure.Message.IsEmpty())
    {
        Text += Failure.Message.ToUtf8() + "\n";
    }
    std::fwrite(Text.data(), 1, Text.size(), stderr);
    // abort need not flush open streams, so the text is pushed out first.
    std::fflush(stderr);
    std::abort();
}

} // namespace

void FDebug::CheckVerifyFailedImpl(const char* Expression, const char* File, int32 Line, const TCHAR* Format,
                                   ...)
{
    va_list Args;
    va_start(Args, Format);
    FCheckFailure Failure{Expression, File, Line, FString(HostFormat::FormatToString(Format, Args))};
    va_end(Args);

    // The handler is copied out so that it runs without the lock and may itself install another.
    FCheckFailureHandler Handler;
    {
        FHandlerSlot& Slot = GetHandlerSlot();
        std::lock_guard Lock(Slot.Mutex);
        Handler = Slot.Handler;
    }
    if (!Handler)
    {
        ReportAndAbort(Failure);
    }
    Handler(Failure);
}

FCheckFailureHandler FDebug::SetCheckFailureHandler(FCheckFailureHandler Handler)
{
    FHandlerSlot& Slot = GetHandlerSlot();
    std::lock_guard Lock(Slot.Mutex);
    FCheckFailureHandler Previous = std::move(Slot.Handler);
    Slot.Handler = std::move(Handler);
    return Previous;
}
