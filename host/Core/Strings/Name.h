#pragma once

#include "host/Core/Strings/String.h"

// A name for messages; an unset name reads as "None".
class FName
{
public:
    FName() = default;
    explicit FName(const TCHAR* Text) : Text(Text) {}
    explicit FName(const FString& Text) : Text(Text) {}

    bool IsNone() const { return Text.IsEmpty(); }
    FString ToString() const { return IsNone() ? FString(TEXT("None")) : Text; }

private:
    FString Text;
};
