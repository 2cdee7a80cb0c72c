#pragma once

#include "host/Core/Strings/String.h"

#include <functional>
#include <limits>
#include <type_traits>
#include <utility>

// One failed check: the condition text, where it stands, and an optional message.
struct FCheckFailure
{
    const char* Expression;
    const char* File;
    int32 Line;
    FString Message;
};

using FCheckFailureHandler = std::function<void(const FCheckFailure&)>;

struct HOST_API FDebug
{
    // Reports a failed check to the installed handler. The default handler prints
    // "Assertion failed: <expr> [File:<file>] [Line: <line>]" (and the message, if any, on the next line)
    // to standard error and aborts; a handler installed by a test may record the failure and return.
    static void CheckVerifyFailedImpl(const char* Expression, const char* File, int32 Line,
                                      const TCHAR* Format, ...);
    // Installs Handler (an empty one restores the default) and answers the previous handler.
    static FCheckFailureHandler SetCheckFailureHandler(FCheckFailureHandler Handler);
};

#define check(Expression)                                                                                    \
    do                                                                                                       \
    {                                                                                                        \
        if (!(Expression)) [[unlikely]]                                                                      \
        {                                                                                                    \
            FDebug::CheckVerifyFailedImpl(#Expression, __FILE__, __LINE__, TEXT(""));                        \
        }                                                                                                    \
    } while (0)

#define checkf(Expression, Format, ...)                                                                      \
    do                                                                                                       \
    {                                                                                                        \
        if (!(Expression)) [[unlikely]]                                                                      \
        {                                                                                                    \
            FDebug::CheckVerifyFailedImpl(#Expression, __FILE__, __LINE__,                                   \
                                          Format __VA_OPT__(, ) __VA_ARGS__);                                \
        }                                                                                                    \
    } while (0)

// True when In has the same value as an OutType.
template <typename OutType, typename InType>
constexpr bool IntFitsIn(InType In)
{
    static_assert(std::is_integral_v<OutType> && std::is_integral_v<InType>);
    return std::in_range<OutType>(In);
}

// Narrows an integer, reporting "IntFitsIn<OutType>(In)" with "Loss of data caused by narrowing
// conversion" through the check routine when the value does not fit. The result is then the plain
// conversion of In, so callers that go on after a returning handler must test IntFitsIn themselves.
template <typename OutType, typename InType>
OutType IntCastChecked(InType In)
{
    checkf(IntFitsIn<OutType>(In), TEXT("Loss of data caused by narrowing conversion"));
    return static_cast<OutType>(In);
}
