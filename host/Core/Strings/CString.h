#pragma once

#include "host/Core/CoreTypes.h"

// C library conversions over UTF-16 text: leading whitespace and a sign are accepted, conversion stops
// at the first character that does not fit, and 0 is the answer when nothing converts. A code unit
// above 127 is never part of a number.
struct HOST_API FCString
{
    static double Atod(const TCHAR* Text);
    static float Atof(const TCHAR* Text);
    static int32 Atoi(const TCHAR* Text);
    static int64 Atoi64(const TCHAR* Text);
    // End, when not null, receives the position after the last character converted.
    static int32 Strtoi(const TCHAR* Text, TCHAR** End, int32 Base);
    static int64 Strtoi64(const TCHAR* Text, TCHAR** End, int32 Base);
    static uint64 Strtoui64(const TCHAR* Text, TCHAR** End, int32 Base);
    static int32 Strlen(const TCHAR* Text);
    // Ordinal comparison ignoring the letter case of ASCII letters.
    static int32 Stricmp(const TCHAR* Left, const TCHAR* Right);
};
