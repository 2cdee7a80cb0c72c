#pragma once

#include "host/Core/Strings/String.h"

// Display text. This host does no localisation: the text is its source string.
class FText
{
public:
    FText() = default;
    static FText FromString(FString Source)
    {
        FText Result;
        Result.Source = std::move(Source);
        return Result;
    }
    const FString& ToString() const { return Source; }
    bool IsEmpty() const { return Source.IsEmpty(); }

private:
    FString Source;
};
