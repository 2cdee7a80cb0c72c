#include "host/Core/BlockArena.h"

#include "host/Core/Memory.h"

#include <chrono>
#include <mutex>
#include <new>

#include <sys/mman.h>

std::atomic<std::uintptr_t> FBlockArena::RangeStart{0};
std::atomic<std::uintptr_t> FBlockArena::RangeBytes{0};
std::atomic<SIZE_T> FBlockArena::HeldRangeBytes{0};

namespace
{

thread_local FBlockArena* ActiveForContainers = nullptr;

// The count of a block while the arena still allocates from it: far above any number of pieces, so that
// pieces released before then never bring it to zero.
constexpr int64 OpenBlockBias = int64(1) << 62;
// Room for the block's count at its start, keeping the pieces after it aligned to 16.
constexpr SIZE_T BlockHeader = 16;
// Address room only: pages are made when first touched. Trees beyond it take blocks from the heap.
constexpr SIZE_T ReservedBytes = SIZE_T(8) << 30;
// Free blocks keep their pages for the next trees. Those beyond this many bytes that no tree has taken
// for a while give their pages back to the system, so a process that once read a large document does
// not hold its memory for good, while one that reads again soon does not pay for fresh pages.
constexpr SIZE_T KeptFreeBytes = SIZE_T(64) << 20;
constexpr std::chrono::steady_clock::duration KeptFreeTime = std::chrono::seconds(1);

struct FFreeBlock
{
    FFreeBlock* Newer;
    FFreeBlock* Older;
    std::chrono::steady_clock::time_point FreedAt;
};

// The reserved range's blocks: those never used, handed out in address order; those freed with their
// pages, newest first; and those whose pages went back to the system.
struct FRange
{
    std::mutex Lock;
    std::byte* NextUnused = nullptr;
    std::byte* End = nullptr;
    FFreeBlock* NewestWarm = nullptr;
    FFreeBlock* OldestWarm = nullptr;
    SIZE_T WarmBytes = 0;
    FFreeBlock* Cold = nullptr;
    bool bReserveTried = false;

    FFreeBlock* TakeNewestWarm()
    {
        FFreeBlock* const Block = NewestWarm;
        NewestWarm = Block->Older;
        (NewestWarm != nullptr ? NewestWarm->Newer : OldestWarm) = nullptr;
        WarmBytes -= FBlockArena::BlockBytes;
        return Block;
    }
    void PutWarm(std::byte* Storage, std::chrono::steady_clock::time_point Now)
    {
        FFreeBlock* const Block = new (Storage) FFreeBlock{nullptr, NewestWarm, Now};
        (NewestWarm != nullptr ? NewestWarm->Newer : OldestWarm) = Block;
        NewestWarm = Block;
        WarmBytes += FBlockArena::BlockBytes;
    }
    // Gives back the pages of the oldest warm blocks beyond the kept bytes that have waited long enough.
    void CoolStale(std::chrono::steady_clock::time_point Now)
    {
        while (WarmBytes > KeptFreeBytes && Now - OldestWarm->FreedAt >= KeptFreeTime)
        {
            FFreeBlock* const Block = OldestWarm;
            OldestWarm = Block->Newer;
            OldestWarm->Older = nullptr;
            WarmBytes -= FBlockArena::BlockBytes;
            ::madvise(Block, FBlockArena::BlockBytes, MADV_DONTNEED);
            Block->Older = Cold;
            Cold = Block;
        }
    }
};

FRange& Range()
{
    static FRange Reserved;
    return Reserved;
}

std::byte* ReserveRange(std::atomic<std::uintptr_t>& OutStart, std::atomic<std::uintptr_t>& OutBytes)
{
    const SIZE_T Bytes = ReservedBytes + FBlockArena::BlockBytes;
    void* const Mapping =
        ::mmap(nullptr, Bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (Mapping == MAP_FAILED)
    {
        return nullptr;
    }
    const std::uintptr_t Aligned = (reinterpret_cast<std::uintptr_t>(Mapping) + FBlockArena::BlockBytes - 1) &
                                   ~std::uintptr_t(FBlockArena::BlockBytes - 1);
    OutStart.store(Aligned, std::memory_order_relaxed);
    OutBytes.store(ReservedBytes, std::memory_order_relaxed);
    return reinterpret_cast<std::byte*>(Aligned);
}

// A block of the reserved range, or null when the range could not be reserved or is used up.
std::byte* TakeRangeBlock(std::atomic<std::uintptr_t>& RangeStart, std::atomic<std::uintptr_t>& RangeBytes)
{
    FRange& Blocks = Range();
    const std::lock_guard<std::mutex> Guard(Blocks.Lock);
    if (Blocks.NewestWarm != nullptr)
    {
        return reinterpret_cast<std::byte*>(Blocks.TakeNewestWarm());
    }
    if (Blocks.Cold != nullptr)
    {
        FFreeBlock* const Block = Blocks.Cold;
        Blocks.Cold = Block->Older;
        return reinterpret_cast<std::byte*>(Block);
    }
    if (!Blocks.bReserveTried)
    {
        Blocks.bReserveTried = true;
        Blocks.NextUnused = ReserveRange(RangeStart, RangeBytes);
        Blocks.End = Blocks.NextUnused == nullptr ? nullptr : Blocks.NextUnused + ReservedBytes;
    }
    if (Blocks.NextUnused == Blocks.End)
    {
        return nullptr;
    }
    std::byte* const Block = Blocks.NextUnused;
    Blocks.NextUnused += FBlockArena::BlockBytes;
    return Block;
}

void KeepFreeBlock(std::byte* Storage)
{
    const std::chrono::steady_clock::time_point Now = std::chrono::steady_clock::now();
    FRange& Blocks = Range();
    const std::lock_guard<std::mutex> Guard(Blocks.Lock);
    Blocks.PutWarm(Storage, Now);
    Blocks.CoolStale(Now);
}

} // namespace

FBlockArena::FContainerScope::FContainerScope(FBlockArena& Arena) : Previous(ActiveForContainers)
{
    ActiveForContainers = &Arena;
}

FBlockArena::FContainerScope::~FContainerScope()
{
    ActiveForContainers = Previous;
}

void* FBlockArena::AllocateContainerStorage(SIZE_T Size)
{
    FBlockArena* const Arena = ActiveForContainers;
    if (Arena == nullptr || Size > LargestContainerStorage)
    {
        return nullptr;
    }
    if (Arena->Current == nullptr || static_cast<SIZE_T>(Arena->BlockEnd - Arena->Cursor) < RoundUp(Size))
    {
        Arena->StartBlock();
    }
    return Arena->bCurrentInRange ? Arena->Allocate(Size) : nullptr;
}

void FBlockArena::StartBlock()
{
    RetireBlock();
    std::byte* Storage = TakeRangeBlock(RangeStart, RangeBytes);
    bCurrentInRange = Storage != nullptr;
    if (bCurrentInRange)
    {
        HeldRangeBytes.fetch_add(BlockBytes, std::memory_order_relaxed);
    }
    else
    {
        Storage = static_cast<std::byte*>(FMemory::Malloc(BlockBytes, BlockBytes));
    }
    Current = new (Storage) FBlock();
    Current->LivePieces.store(OpenBlockBias, std::memory_order_relaxed);
    Cursor = Storage + BlockHeader;
    BlockEnd = Storage + BlockBytes;
    PiecesInCurrent = 0;
}

void FBlockArena::FreeBlock(FBlock* Block)
{
    Block->~FBlock();
    std::byte* const Storage = reinterpret_cast<std::byte*>(Block);
    if (!Holds(Storage))
    {
        FMemory::Free(Storage);
        return;
    }
    HeldRangeBytes.fetch_sub(BlockBytes, std::memory_order_relaxed);
    KeepFreeBlock(Storage);
}

void FBlockArena::RetireBlock()
{
    FBlock* const Block = Current;
    if (Block == nullptr)
    {
        return;
    }
    Current = nullptr;
    Cursor = nullptr;
    BlockEnd = nullptr;
    const int64 Adjustment = PiecesInCurrent - OpenBlockBias;
    if (Block->LivePieces.fetch_add(Adjustment, std::memory_order_acq_rel) + Adjustment == 0)
    {
        FreeBlock(Block);
    }
}

void FBlockArena::Release(void* Storage)
{
    FBlock* const Block = BlockOf(Storage);
    if (Block->LivePieces.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        FreeBlock(Block);
    }
}
