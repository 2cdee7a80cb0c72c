#pragma once

#include "host/Core/CoreTypes.h"

// Folds ASCII a-z to A-Z; the host's case-insensitive comparisons and hashes fold only these.
constexpr TCHAR ToUpperAscii(TCHAR Char)
{
    return (Char >= u'a' && Char <= u'z') ? static_cast<TCHAR>(Char - (u'a' - u'A')) : Char;
}
