#pragma once

#include "host/Core/String.h"

namespace StringConv
{
// Leaves the UTF-16 text as it is: a well-formed surrogate pair already is one code point in UTF-16,
// and a lone surrogate half is kept as it was read. (A host with a 32-bit TCHAR would combine pairs here.)
HOST_API void InlineCombineSurrogates(FString& Text);
} // namespace StringConv
