#pragma once

#include "host/Core/CoreTypes.h"

#include <chrono>
#include <cstddef>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

// The free blocks of the arenas' reserved range. Free blocks keep their pages for the next trees; those
// beyond KeptBytes that no tree has taken for KeptTime give their pages back to the system, so a process
// that once read a large document does not hold its memory for good (all but a page of each block), while one
// that reads again within seconds does not pay for fresh pages. The caller serializes the calls.
class FBlockArenaFreeList
{
public:
    using FClock = std::chrono::steady_clock;
    static constexpr SIZE_T KeptBytes = SIZE_T(64) << 20;
    static constexpr FClock::duration KeptTime = std::chrono::seconds(10);

    explicit FBlockArenaFreeList(SIZE_T InBlockBytes)
        : BlockBytes(InBlockBytes), PageBytes(static_cast<SIZE_T>(::sysconf(_SC_PAGESIZE)))
    {
    }

    // The block freed last that still has its pages, else one that gave them back, else null.
    std::byte* Take()
    {
        if (FFreeBlock* const Block = NewestWarm)
        {
            NewestWarm = Block->Older;
            (NewestWarm != nullptr ? NewestWarm->Newer : OldestWarm) = nullptr;
            WarmBytes -= BlockBytes;
            return reinterpret_cast<std::byte*>(Block);
        }
        if (FFreeBlock* const Block = Cold)
        {
            Cold = Block->Older;
            return reinterpret_cast<std::byte*>(Block);
        }
        return nullptr;
    }

    // Keeps the block with its pages, then lets the stale ones give theirs back.
    void Put(std::byte* Storage, FClock::time_point Now)
    {
        FFreeBlock* const Block = new (Storage) FFreeBlock{nullptr, NewestWarm, Now};
        (NewestWarm != nullptr ? NewestWarm->Newer : OldestWarm) = Block;
        NewestWarm = Block;
        WarmBytes += BlockBytes;
        CoolStale(Now);
    }

private:
    struct FFreeBlock
    {
        FFreeBlock* Newer;
        FFreeBlock* Older;
        FClock::time_point FreedAt;
    };

    void CoolStale(FClock::time_point Now)
    {
        while (WarmBytes > KeptBytes && Now - OldestWarm->FreedAt >= KeptTime)
        {
            FFreeBlock* const Block = OldestWarm;
            OldestWarm = Block->Newer;
            OldestWarm->Older = nullptr;
            WarmBytes -= BlockBytes;
            Block->Older = Cold;
            Cold = Block;
            // The first page keeps the list's links.
            ::madvise(reinterpret_cast<std::byte*>(Block) + PageBytes, BlockBytes - PageBytes, MADV_DONTNEED);
        }
    }

    const SIZE_T BlockBytes;
    const SIZE_T PageBytes;
    FFreeBlock* NewestWarm = nullptr;
    FFreeBlock* OldestWarm = nullptr;
    SIZE_T WarmBytes = 0;
    FFreeBlock* Cold = nullptr;
};
