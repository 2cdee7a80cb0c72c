#pragma once

#include "host/Core/CoreTypes.h"

#include <algorithm>
#include <chrono>
#include <cstddef>
#include <new>
#include <vector>

#include <sys/mman.h>

// The free blocks of the arenas' reserved range. Free blocks keep their pages for the next trees, up to
// KeptBytes. Beyond that, blocks freed make the oldest give their pages back to the system at once, a
// batch of GiveBackBytes at a time, so that neighbouring blocks go back in one call: a process that let
// a large tree go holds at most KeptBytes + GiveBackBytes of free blocks in memory, whatever it does next.
// Only a process that has drawn on blocks beyond KeptBytes within KeptTime (it took a block that had given
// its pages back, or one while more than KeptBytes were free) is reading large documents again and again:
// it keeps them all, and those untaken for KeptTime give their pages back at the next block taken or
// freed, so a run of large reads does not pay for fresh pages at every read. The caller serializes the
// calls.
class FBlockArenaFreeList
{
public:
    using FClock = std::chrono::steady_clock;
    static constexpr SIZE_T KeptBytes = SIZE_T(64) << 20;
    static constexpr SIZE_T GiveBackBytes = SIZE_T(2) << 20;
    static constexpr FClock::duration KeptTime = std::chrono::seconds(10);

    explicit FBlockArenaFreeList(SIZE_T InBlockBytes) : BlockBytes(InBlockBytes) {}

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
    // The links of a free block that keeps its pages, at its start.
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
        if (!Cold.empty())
        {
            NoteDrawBeyondKept(Now);
            std::byte* const Block = Cold.back();
            Cold.pop_back();
            return Block;
        }
        return nullptr;
    }

    void NoteDrawBeyondKept(FClock::time_point Now)
    {
        bDrewBeyondKept = true;
        DrewBeyondKeptAt = Now;
    }

    // Blocks beyond the kept bytes, oldest first, give their pages back: a batch of them once there are
    // that many, or while the process draws on them, all those untaken for the kept time.
    void GiveBackPages(FClock::time_point Now)
    {
        const bool bKeepRecent = bDrewBeyondKept && Now - DrewBeyondKeptAt < KeptTime;
        if (WarmBytes <= KeptBytes || (!bKeepRecent && WarmBytes < KeptBytes + GiveBackBytes))
        {
            return;
        }
        const SIZE_T FirstCold = Cold.size();
        while (WarmBytes > KeptBytes && (!bKeepRecent || Now - OldestWarm->FreedAt >= KeptTime))
        {
            FFreeBlock* const Block = OldestWarm;
            OldestWarm = Block->Newer;
            OldestWarm->Older = nullptr;
            WarmBytes -= BlockBytes;
            Cold.push_back(reinterpret_cast<std::byte*>(Block));
        }
        ReleasePages(Cold.begin() + static_cast<std::ptrdiff_t>(FirstCold), Cold.end());
    }

    // Gives back the pages of the blocks, each run of neighbouring blocks in one call. A run that covers
    // part of a huge page (the range's first chunks start as huge pages) splits it: the system frees its
    // pages once all of them are given back, or, while some stay in use, when it splits it under memory
    // pressure.
    void ReleasePages(std::vector<std::byte*>::iterator First, std::vector<std::byte*>::iterator Last) const
    {
        std::sort(First, Last);
        while (First != Last)
        {
            std::byte* const RunStart = *First;
            std::byte* RunEnd = RunStart + BlockBytes;
            for (++First; First != Last && *First == RunEnd; ++First)
            {
                RunEnd += BlockBytes;
            }
            ::madvise(RunStart, static_cast<SIZE_T>(RunEnd - RunStart), MADV_DONTNEED);
        }
    }

    const SIZE_T BlockBytes;
    FFreeBlock* NewestWarm = nullptr;
    FFreeBlock* OldestWarm = nullptr;
    SIZE_T WarmBytes = 0;
    // Blocks that gave their pages back, taken from the end.
    std::vector<std::byte*> Cold;
    bool bDrewBeyondKept = false;
    FClock::time_point DrewBeyondKeptAt;
};
