#include "host/Core/Memory/Memory.h"

#include <bit>
#include <cstdio>
#include <cstdlib>

void* FMemory::Malloc(SIZE_T Count, uint32 Alignment)
{
    // posix_memalign needs a power of two that is a multiple of sizeof(void*); 16 covers both.
    const SIZE_T EffectiveAlignment =
        std::bit_ceil(static_cast<SIZE_T>(Alignment < DefaultAlignment ? DefaultAlignment : Alignment));
    void* Result = nullptr;
    // A zero-byte request still gets its own block, so the answer is never null.
    if (posix_memalign(&Result, EffectiveAlignment, Count > 0 ? Count : 1) != 0)
    {
        std::fprintf(stderr, "FMemory::Malloc: out of memory allocating %zu bytes\n", Count);
        std::abort();
    }
    return Result;
}

void FMemory::Free(void* Original)
{
    std::free(Original);
}
