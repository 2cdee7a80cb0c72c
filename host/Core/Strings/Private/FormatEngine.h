#pragma once

#include "host/Core/CoreTypes.h"
#include "host/Core/Strings/String.h"

#include <cstdarg>
#include <string>

// The one printf engine behind FString::PrintfImpl, the string builders' AppendfImpl and the log.
// It parses each conversion itself and hands numbers to the C library, so numeric output is C's.
namespace HostFormat
{

// Receives the formatted text piece by piece.
template <typename CharType>
class TFormatOutput
{
public:
    virtual void Write(const CharType* Text, SIZE_T Count) = 0;

protected:
    ~TFormatOutput() = default;
};

// Formats with the conversions documented at FString::PrintfImpl. In a 16-bit format %s takes a
// const TCHAR*; in an 8-bit format %s takes a const char*. In both, %hs takes a const char* (UTF-8)
// and %ls a const TCHAR*. Args is consumed; the caller still owns it (va_end).
void FormatV(TFormatOutput<TCHAR>& Output, const TCHAR* Format, va_list Args);
void FormatV(TFormatOutput<ANSICHAR>& Output, const ANSICHAR* Format, va_list Args);

// The formatted text as one string.
FStringUnits FormatToString(const TCHAR* Format, va_list Args);

} // namespace HostFormat
