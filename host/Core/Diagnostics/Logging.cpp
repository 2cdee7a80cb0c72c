/*
 * Carries log messages to standard error and the registered sinks, and keeps a list of live
 * categories for lookup by name. Categories enter and leave that list in their constructor and
 * destructor. A message is formatted first, then written and handed to the sinks under the sink
 * list's mutex, and a fatal one ends the process afterwards. That mutex is not recursive, so a
 * sink's Write must not log or call FLogSinks.
 */
#include "host/Core/Diagnostics/Logging.h"

#include "host/Core/Memory/BlockArena.h"
#include "host/Core/Strings/Private/FormatEngine.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <string>
#include <vector>

// Defined above bArenaFallbackReported, so LogHost is constructed before the reporter that logs to
// it is installed.
DEFINE_LOG_CATEGORY(LogJson)
DEFINE_LOG_CATEGORY(LogSerialization)
DEFINE_LOG_CATEGORY(LogHost)

namespace
{

// Categories are constructed by static initialisers in several libraries (the plug-in registers its
// own when loaded), so the registry is created on first use and never destroyed.
struct FCategoryList
{
    std::mutex Mutex;
    std::vector<FLogCategoryBase*> Categories;
};

FCategoryList& GetCategoryList()
{
    static FCategoryList* const List = new FCategoryList();
    return *List;
}

struct FSinkList
{
    std::mutex Mutex;
    // Not owned, and called in the order they were added.
    std::vector<FLogSink*> Sinks;
    bool bStandardErrorEnabled = true;
};

FSinkList& GetSinkList()
{
    // Never destroyed, so destructors of static objects can still log while the process exits.
    static FSinkList* const List = new FSinkList();
    return *List;
}

void WriteStandardErrorLine(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity,
                            const FString& Message)
{
    const std::string Line = Category.GetCategoryName().ToUtf8() + ": " +
                             FString(ToString(Verbosity)).ToUtf8() + ": " + Message.ToUtf8() + "\n";
    // One write per line keeps lines of concurrent processes apart.
    std::fwrite(Line.data(), 1, Line.size(), stderr);
    std::fflush(stderr);
}

void ReportArenaHeapFallback(const char* Reason)
{
    UE_LOG(LogHost, Warning, TEXT("JSON tree blocks come from the heap, which is slower: %hs"), Reason);
}

// Set as the library loads, before any tree is built.
[[maybe_unused]] const bool bArenaFallbackReported =
    (FBlockArena::SetHeapFallbackReporter(ReportArenaHeapFallback), true);

} // namespace

const TCHAR* ToString(ELogVerbosity::Type Verbosity)
{
    switch (Verbosity)
    {
    case ELogVerbosity::NoLogging:
        return TEXT("NoLogging");
    case ELogVerbosity::Fatal:
        return TEXT("Fatal");
    case ELogVerbosity::Error:
        return TEXT("Error");
    case ELogVerbosity::Warning:
        return TEXT("Warning");
    case ELogVerbosity::Display:
        return TEXT("Display");
    case ELogVerbosity::Log:
        return TEXT("Log");
    case ELogVerbosity::Verbose:
        return TEXT("Verbose");
    case ELogVerbosity::VeryVerbose:
        return TEXT("VeryVerbose");
    }
    // Reached only by a value outside the enumerators, such as one cast from an integer.
    return TEXT("Unknown");
}

FLogCategoryBase::FLogCategoryBase(const TCHAR* InName, ELogVerbosity::Type DefaultVerbosity,
                                   ELogVerbosity::Type InCompileTimeVerbosity)
    : Name(InName), Verbosity(std::min(DefaultVerbosity, InCompileTimeVerbosity)),
      CompileTimeVerbosity(InCompileTimeVerbosity)
{
    // Registration comes after the members are set, so a lookup from another thread finds a
    // complete name and verbosity.
    FCategoryList& List = GetCategoryList();
    std::lock_guard Lock(List.Mutex);
    List.Categories.push_back(this);
}

FLogCategoryBase::~FLogCategoryBase()
{
    FCategoryList& List = GetCategoryList();
    std::lock_guard Lock(List.Mutex);
    // The members are destroyed only after this body, so a lookup holding the lock never compares
    // a dead name.
    std::erase(List.Categories, this);
}

void FLogCategoryBase::SetVerbosity(ELogVerbosity::Type NewVerbosity)
{
    // A larger value lets more through, so the smaller one wins: asking for Verbose (6) on a
    // category compiled up to Log (5) stores 5. Relaxed order is enough because no other data
    // depends on the level.
    Verbosity.store(std::min(NewVerbosity, CompileTimeVerbosity), std::memory_order_relaxed);
}

FLogCategoryBase* FLogCategoryRegistry::Find(const FString& Name)
{
    FCategoryList& List = GetCategoryList();
    std::lock_guard Lock(List.Mutex);
    for (FLogCategoryBase* Category : List.Categories)
    {
        if (Category->GetCategoryName().Equals(Name, ESearchCase::IgnoreCase))
        {
            // With duplicate names the earliest registered wins. The lock ends here, so the caller
            // may use the pointer only while the category lives.
            return Category;
        }
    }
    return nullptr;
}

bool FLogCategoryRegistry::SetVerbosity(const FString& Name, ELogVerbosity::Type Verbosity)
{
    FCategoryList& List = GetCategoryList();
    std::lock_guard Lock(List.Mutex);
    bool bFound = false;
    for (FLogCategoryBase* Category : List.Categories)
    {
        if (Category->GetCategoryName().Equals(Name, ESearchCase::IgnoreCase))
        {
            Category->SetVerbosity(Verbosity);
            // The loop goes on after a match, so every category sharing the name gets the new
            // level.
            bFound = true;
        }
    }
    return bFound;
}

FLogSink::~FLogSink() = default;

void FLogSinks::Add(FLogSink* Sink)
{
    if (!Sink)
    {
        return;
    }
    FSinkList& List = GetSinkList();
    std::lock_guard Lock(List.Mutex);
    // A sink added twice gets each message twice; one Remove takes out both entries.
    List.Sinks.push_back(Sink);
}

void FLogSinks::Remove(FLogSink* Sink)
{
    FSinkList& List = GetSinkList();
    std::lock_guard Lock(List.Mutex);
    // Messages are delivered under this same lock, so once Remove returns no Write on the sink is
    // still running and it may be destroyed.
    std::erase(List.Sinks, Sink);
}

void FLogSinks::SetStandardErrorEnabled(bool bEnabled)
{
    FSinkList& List = GetSinkList();
    std::lock_guard Lock(List.Mutex);
    List.bStandardErrorEnabled = bEnabled;
}

void FMsg::LogfImpl(const FLogCategoryBase& Category, const FLogRecord* Record, ...)
{
    va_list Args;
    va_start(Args, Record);
    // Formatting happens before the lock is taken, so a long message does not hold up other
    // threads.
    const FString Message(HostFormat::FormatToString(Record->Format, Args));
    va_end(Args);
    const bool bFatal = Record->Verbosity == ELogVerbosity::Fatal;

    {
        FSinkList& List = GetSinkList();
        std::lock_guard Lock(List.Mutex);
        // The reason for an abort is always shown, even with the standard error sink turned off.
        if (List.bStandardErrorEnabled || bFatal)
        {
            WriteStandardErrorLine(Category, Record->Verbosity, Message);
        }
        for (FLogSink* Sink : List.Sinks)
        {
            Sink->Write(Category, Record->Verbosity, Message);
        }
    }

    if (bFatal)
    {
        // Comes after the loop, so the sinks have received the fatal message before the process
        // ends.
        std::abort();
    }
}
