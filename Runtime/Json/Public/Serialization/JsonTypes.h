#pragma once

#include "host/Core/CoreTypes.h"

// Token kinds, shared by the writer (the last token written) and the reader (the token just read).
enum class EJsonToken : uint32
{
    None = 0,
    Comma = 1,
    CurlyOpen = 2,
    CurlyClose = 3,
    SquareOpen = 4,
    SquareClose = 5,
    Colon = 6,
    String = 7,
    Number = 8,
    True = 9,
    False = 10,
    Null = 11,
    Identifier = 12,
};

// Value and container kinds, shared by the writer, the reader and the value tree.
enum class EJson : uint32
{
    None = 0,
    Null = 1,
    String = 2,
    Number = 3,
    Boolean = 4,
    Array = 5,
    Object = 6,
};
