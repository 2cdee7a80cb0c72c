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

// A member of the object: its name, its kind and the value of that kind (Text for a string, Number for a
// number, bBoolean for a literal); the fields of the other kinds are unset.
struct FMember
{
    std::u16string_view Name;
    EJson Kind;
    // The units between the quotes of a string value.
    std::u16string_view Text;
    double Number;
    bool bBoolean;
};

// The members up to NumMembers are set. The array is a union member, which is not constructed with the
// object: a scan is made for every record read, and constructing all 32 members would cost more than
// reading a small record's four. Each member's lifetime begins with the scan's assignment to it.
struct FFlatObject
{
    static constexpr int32 MaxMembers = 32;

    FFlatObject() {}

    union
    {
        FMember Members[MaxMembers];
    };
    int32 NumMembers = 0;
};

// Fills Object from Text when the whole text is such an object; the views point into Text.
bool ScanFlatObject(std::u16string_view Text, FFlatObject& Object);

} // namespace JsonFlatObjectScan
