#include "host/Core/StringConv.h"

namespace StringConv
{

void InlineCombineSurrogates(FString& Text)
{
    // With 16-bit code units a surrogate pair already stands for its code point, so there is nothing
    // to combine; the text is left exactly as it was read.
    static_cast<void>(Text);
}

} // namespace StringConv
