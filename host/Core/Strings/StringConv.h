#pragma once

#include "host/Core/Strings/String.h"

namespace StringConv
{
// Called on every string the JSON reader decodes (names and values), where a host with 32-bit
// characters would join each surrogate pair into one character. TCHAR is 16 bits here, so a pair
// already is one code point (UTF-8 conversion reads it as one) and a lone half stays as it was read:
// the call leaves the text unchanged on purpose. Inline, so that it costs the reader nothing.
inline void InlineCombineSurrogates(FString& Text)
{
    static_cast<void>(Text);
}
} // namespace StringConv
