#pragma once

#include "host/Core/Strings/String.h"

#include <atomic>
#include <type_traits>

namespace ELogVerbosity
{
enum Type : uint8
{
    NoLogging = 0,
    Fatal = 1,
    Error = 2,
    Warning = 3,
    Display = 4,
    Log = 5,
    Verbose = 6,
    VeryVerbose = 7,
};
}

// "Fatal", "Error", "Warning", "Display", "Log", "Verbose" or "VeryVerbose".
HOST_API const TCHAR* ToString(ELogVerbosity::Type Verbosity);

// A log category: a name, a runtime verbosity that can be changed from any thread, and the verbosity
// above which messages are compiled out. Constructing one registers it by name; destroying it
// unregisters it.
class HOST_API FLogCategoryBase
{
public:
    FLogCategoryBase(const TCHAR* Name, ELogVerbosity::Type DefaultVerbosity,
                     ELogVerbosity::Type CompileTimeVerbosity);
    ~FLogCategoryBase();
    FLogCategoryBase(const FLogCategoryBase&) = delete;
    FLogCategoryBase& operator=(const FLogCategoryBase&) = delete;

    const FString& GetCategoryName() const { return Name; }
    ELogVerbosity::Type GetVerbosity() const { return Verbosity.load(std::memory_order_relaxed); }
    ELogVerbosity::Type GetCompileTimeVerbosity() const { return CompileTimeVerbosity; }
    // Values above the compile-time verbosity are lowered to it.
    void SetVerbosity(ELogVerbosity::Type NewVerbosity);
    bool IsSuppressed(ELogVerbosity::Type MessageVerbosity) const
    {
        return MessageVerbosity > GetVerbosity();
    }

private:
    FString Name;
    std::atomic<ELogVerbosity::Type> Verbosity;
    ELogVerbosity::Type CompileTimeVerbosity;
};

template <ELogVerbosity::Type DefaultVerbosity, ELogVerbosity::Type InCompileTimeVerbosity>
struct TLogCategory : FLogCategoryBase
{
    static constexpr ELogVerbosity::Type CompileTimeVerbosity = InCompileTimeVerbosity;
    explicit TLogCategory(const TCHAR* Name)
        : FLogCategoryBase(Name, DefaultVerbosity, InCompileTimeVerbosity)
    {
    }
};

// The registry of categories by name.
struct HOST_API FLogCategoryRegistry
{
    // Answers null when no category of that name (any letter case) is registered.
    static FLogCategoryBase* Find(const FString& Name);
    // Sets the verbosity of a registered category; answers false when there is none of that name.
    static bool SetVerbosity(const FString& Name, ELogVerbosity::Type Verbosity);
};

// Where log lines go. Sinks are called under the logging lock, one message at a time.
class HOST_API FLogSink
{
public:
    virtual ~FLogSink();
    virtual void Write(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity,
                       const FString& Message) = 0;
};

struct HOST_API FLogSinks
{
    // The sink must stay alive until it is removed.
    static void Add(FLogSink* Sink);
    static void Remove(FLogSink* Sink);
    // The default sink writes "Category: Verbosity: text" lines to standard error; it is on at start.
    static void SetStandardErrorEnabled(bool bEnabled);
};

// The static part of one log call.
struct FLogRecord
{
    const TCHAR* Format;
    const char* File;
    int32 Line;
    ELogVerbosity::Type Verbosity;
};

struct HOST_API FMsg
{
    // Formats the message (FString::PrintfImpl conversions) and hands it to every sink. A fatal message
    // is written and then the process aborts. The record comes by pointer: va_start after a reference
    // parameter is undefined behaviour.
    static void LogfImpl(const FLogCategoryBase& Category, const FLogRecord* Record, ...);
};

#define DECLARE_LOG_CATEGORY_EXTERN(CategoryName, DefaultVerbosity, CompileTimeVerbosity)                    \
    extern struct FLogCategory##CategoryName                                                                 \
        : TLogCategory<ELogVerbosity::DefaultVerbosity, ELogVerbosity::CompileTimeVerbosity>                 \
    {                                                                                                        \
        FLogCategory##CategoryName() : TLogCategory(TEXT(#CategoryName)) {}                                  \
    } CategoryName;

#define DEFINE_LOG_CATEGORY(CategoryName) FLogCategory##CategoryName CategoryName;

#define UE_LOG(CategoryName, Verbosity, Format, ...)                                                         \
    do                                                                                                       \
    {                                                                                                        \
        if constexpr (ELogVerbosity::Verbosity <=                                                            \
                      std::remove_reference_t<decltype(CategoryName)>::CompileTimeVerbosity)                 \
        {                                                                                                    \
            static constexpr FLogRecord LogRecord{Format, __FILE__, __LINE__, ELogVerbosity::Verbosity};     \
            if (!(CategoryName).IsSuppressed(ELogVerbosity::Verbosity))                                      \
            {                                                                                                \
                FMsg::LogfImpl(CategoryName, &LogRecord __VA_OPT__(, ) __VA_ARGS__);                         \
            }                                                                                                \
        }                                                                                                    \
    } while (0)

// The host's own categories.
DECLARE_LOG_CATEGORY_EXTERN(LogJson, Log, VeryVerbose)
DECLARE_LOG_CATEGORY_EXTERN(LogSerialization, Log, VeryVerbose)
DECLARE_LOG_CATEGORY_EXTERN(LogHost, Log, VeryVerbose)
