#pragma once

#include "host/Core/CoreTypes.h"

#include <chrono>
#include <cstddef>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

// The free blocks of the arenas' reserved range. Free blocks keep their pages for the next trees, up to
// KeptBytes. Beyond that, each block freed makes the oldest give its pages back to the system at once
// (all but the first page, which holds the list's links), so a process that let a large tree go holds no
// more than KeptBytes of free blocks, whatever it does next. Only a process that has drawn on blocks
// beyond KeptBytes within KeptTime (it took a block that had given its pages back, or one while more than
// KeptBytes were free) is reading large documents again and again: it keeps them all, and those untaken
// for KeptTime give their pages back at the next block taken or freed, so a run of large reads does not
// pay for fresh pages at every read. The caller serializes the calls.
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
    std::byte* Take(FClock::time_point Now)
    {
        std::byte* const Block = TakeBlock(Now);
        GiveBackPages(Now);
        return Block;
    }

    // Keeps the block with its pages, then lets those beyond the kept bytes give theirs back.
    void Put(std::byte* Storage, FClock::time_point Now)
    {
        FFreeBlock* const Block = new (Storage) FFreeBlock{nullptr, NewestWarm, Now};
        (NewestWarm != nullptr ? NewestWarm->Newer : OldestWarm) = Block;
        NewestWarm = Block;
        WarmBytes += BlockBytes;
        GiveBackPages(Now);
    }

    // The bytes of the free blocks that keep their pages.
    SIZE_T GetBytesInMemory() const { return WarmBytes; }

private:
    struct FFreeBlock
    {
        FFreeBlock* Newer;
        FFreeBlock* Older;
        FClock::time_point FreedAt;
    };

    std::byte* TakeBlock(FClock::time_point Now)
    {
        if (FFreeBlock* const Block = NewestWarm)
        {
            if (WarmBytes > KeptBytes)
            {
                NoteDrawBeyondKept(Now);
            }
            NewestWarm = Block->Older;
            (NewestWarm != nullptr ? NewestWarm->Newer : OldestWarm) = nullptr;
            WarmBytes -= BlockBytes;
            return reinterpret_cast<std::byte*>(Block);
        }
        if (FFreeBlock* const Block = Cold)
        {
            NoteDrawBeyondKept(Now);
            Cold = Block->Older;
            return reinterpret_cast<std::byte*>(Block);
        }
        return nullptr;
    }

    void NoteDrawBeyondKept(FClock::time_point Now)
    {
        bDrewBeyondKept = true;
        DrewBeyondKeptAt = Now;
    }

    // Blocks beyond the kept bytes, oldest first, give their pages back: all of them, or while the
    // process draws on them, those untaken for the kept time.
    void GiveBackPages(FClock::time_point Now)
    {
        const bool bKeepRecent = bDrewBeyondKept && Now - DrewBeyondKeptAt < KeptTime;
        while (WarmBytes > KeptBytes && (!bKeepRecent || Now - OldestWarm->FreedAt >= KeptTime))
        {
            GiveBackOldest();
        }
    }

    void GiveBackOldest()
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

    const SIZE_T BlockBytes;
    const SIZE_T PageBytes;
    FFreeBlock* NewestWarm = nullptr;
    FFreeBlock* OldestWarm = nullptr;
    SIZE_T WarmBytes = 0;
    FFreeBlock* Cold = nullptr;
    bool bDrewBeyondKept = false;
    FClock::time_point DrewBeyondKeptAt;
};
