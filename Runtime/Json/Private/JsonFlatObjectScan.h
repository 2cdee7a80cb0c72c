#pragma once

#include "Runtime/Json/Public/Serialization/JsonTypes.h"
#include "host/Core/CoreTypes.h"

#include <string_view>

// A one-pass scan of the shape nearly every stored record has: one object whose members are strings
// without escapes, numbers, literals and nulls. It is the JSON text scanner with a handler of its own, so
// a text it takes is one the JSON reader accepts with the same members and values; anything else
// (nesting, escapes, errors, more members than fit) is declined and left to the reader.
namespace JsonFlatObjectScan
{

struct FMember
{
    std::u16string_view Name;
    EJson Kind = EJson::None;
    // The units between the quotes of a string value.
    std::u16string_view Text;
    double Number = 0.0;
    bool bBoolean = false;
};

struct FFlatObject
{
    static constexpr int32 MaxMembers = 32;

    FMember Members[MaxMembers];
    int32 NumMembers = 0;
};

// Fills Object from Text when the whole text is such an object; the views point into Text.
bool ScanFlatObject(std::u16string_view Text, FFlatObject& Object);

} // namespace JsonFlatObjectScan
