#include "host/Core/Strings/CString.h"

#include "host/Core/Strings/Char.h"
#include "host/Core/Strings/Private/ClassicLocale.h"

#include <cstdlib>
#include <limits>
#include <string>

namespace
{

// The leading ASCII part of Text as narrow characters; a code unit above 127 ends it, so it is never
// part of a number. Offsets in the copy equal offsets in Text.
std::string NarrowAsciiPrefix(const TCHAR* Text)
{
    std::string Narrow;
    if (!Text)
    {
        return Narrow;
    }
    for (const TCHAR* Cursor = Text; *Cursor != 0 && *Cursor < 128; ++Cursor)
    {
        Narrow.push_back(static_cast<char>(*Cursor));
    }
    return Narrow;
}

// Calls a C conversion on the narrow copy, in the "C" locale whatever the process has set (so a decimal
// point is always a point), and reports the end position back in UTF-16 units.
template <typename ResultType, typename ConvertFunction>
ResultType ConvertPrefix(const TCHAR* Text, TCHAR** End, ConvertFunction Convert)
{
    const std::string Narrow = NarrowAsciiPrefix(Text);
    char* NarrowEnd = nullptr;
    const FClassicLocaleScope ClassicLocale;
    const ResultType Value = Convert(Narrow.c_str(), &NarrowEnd);
    if (End)
    {
        *End = const_cast<TCHAR*>(Text) + (Text ? NarrowEnd - Narrow.c_str() : 0);
    }
    return Value;
}

// strtoll narrowed to 32 bits the way strtol narrows to its own width: out-of-range values saturate.
int32 SaturateToInt32(long long Value)
{
    if (Value > std::numeric_limits<int32>::max())
    {
        return std::numeric_limits<int32>::max();
    }
    if (Value < std::numeric_limits<int32>::min())
    {
        return std::numeric_limits<int32>::min();
    }
    return static_cast<int32>(Value);
}

} // namespace

double FCString::Atod(const TCHAR* Text)
{
    return ConvertPrefix<double>(Text, nullptr,
                                 [](const char* Narrow, char** End) { return std::strtod(Narrow, End); });
}

float FCString::Atof(const TCHAR* Text)
{
    return ConvertPrefix<float>(Text, nullptr,
                                [](const char* Narrow, char** End) { return std::strtof(Narrow, End); });
}

int32 FCString::Atoi(const TCHAR* Text)
{
    return Strtoi(Text, nullptr, 10);
}

int64 FCString::Atoi64(const TCHAR* Text)
{
    return Strtoi64(Text, nullptr, 10);
}

int32 FCString::Strtoi(const TCHAR* Text, TCHAR** End, int32 Base)
{
    return SaturateToInt32(Strtoi64(Text, End, Base));
}

int64 FCString::Strtoi64(const TCHAR* Text, TCHAR** End, int32 Base)
{
    return ConvertPrefix<int64>(Text, End,
                                [Base](const char* Narrow, char** NarrowEnd)
                                { return static_cast<int64>(std::strtoll(Narrow, NarrowEnd, Base)); });
}

uint64 FCString::Strtoui64(const TCHAR* Text, TCHAR** End, int32 Base)
{
    return ConvertPrefix<uint64>(Text, End,
                                 [Base](const char* Narrow, char** NarrowEnd)
                                 { return static_cast<uint64>(std::strtoull(Narrow, NarrowEnd, Base)); });
}

int32 FCString::Strlen(const TCHAR* Text)
{
    if (!Text)
    {
        return 0;
    }
    const TCHAR* Cursor = Text;
    while (*Cursor != 0)
    {
        ++Cursor;
    }
    return static_cast<int32>(Cursor - Text);
}

int32 FCString::Stricmp(const TCHAR* Left, const TCHAR* Right)
{
    const TCHAR* A = Left ? Left : u"";
    const TCHAR* B = Right ? Right : u"";
    for (;; ++A, ++B)
    {
        const TCHAR FoldedA = ToUpperAscii(*A);
        const TCHAR FoldedB = ToUpperAscii(*B);
        if (FoldedA != FoldedB)
        {
            return FoldedA < FoldedB ? -1 : 1;
        }
        if (FoldedA == 0)
        {
            return 0;
        }
    }
}
