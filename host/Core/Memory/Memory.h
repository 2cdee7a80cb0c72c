#pragma once

#include "host/Core/CoreTypes.h"

// The host allocator. Every allocation of the module goes through it.
struct HOST_API FMemory
{
    static constexpr uint32 DefaultAlignment = 16;

    // Returns storage of Count bytes aligned to Alignment (at least 16); never null for Count > 0.
    static void* Malloc(SIZE_T Count, uint32 Alignment = DefaultAlignment);
    // Releases storage from Malloc; null is ignored.
    static void Free(void* Original);
};
