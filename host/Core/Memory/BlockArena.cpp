#include "host/Core/Memory/BlockArena.h"

#include "host/Core/Memory/Memory.h"
#include "host/Core/Memory/Private/BlockArenaFreeList.h"

#include <mutex>
#include <new>

#include <pthread.h>
#include <sys/mman.h>

std::atomic<std::uintptr_t> FBlockArena::RangeStart{0};
std::atomic<std::uintptr_t> FBlockArena::RangeBytes{0};
std::atomic<SIZE_T> FBlockArena::HeldRangeBytes{0};
thread_local FBlockArena* FBlockArena::ActiveForContainers __attribute__((tls_model("initial-exec"))) =
    nullptr;

namespace
{

// The count of a block while the arena still allocates from it: far above any number of pieces, so that
// pieces released before then never bring it to zero.
constexpr int64 OpenBlockBias = int64(1) << 62;
// Address room only: pages are made when first touched. Trees beyond it take blocks from the heap.
constexpr SIZE_T ReservedBytes = SIZE_T(8) << 30;

// The reserved range's blocks: those never used, handed out in address order, and those freed.
struct FRange
{
    std::mutex Lock;
    std::byte* NextUnused = nullptr;
    std::byte* End = nullptr;
    bool bReserveTried = false;
    FBlockArenaFreeList Free{FBlockArena::BlockBytes};
};

FRange& Range();

// A child forked while another thread held the lock would find it held for good and stop at its first
// block: the fork waits for the lock, and parent and child each let it go.
void LockRangeForFork()
{
    Range().Lock.lock();
}

void UnlockRangeAfterFork()
{
    Range().Lock.unlock();
}

FRange& MakeRange()
{
    FRange* const Made = new FRange();
    ::pthread_atfork(LockRangeForFork, UnlockRangeAfterFork, UnlockRangeAfterFork);
    return *Made;
}

// Never destroyed: trees may be let go by the destructors of other static objects.
FRange& Range()
{
    static FRange& Reserved = MakeRange();
    return Reserved;
}

// Made as the library loads: a child forked while another thread was making it would wait for good for
// its making to end.
[[maybe_unused]] const FRange& RangeMadeAtLoad = Range();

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
    const FBlockArenaFreeList::FClock::time_point Now = FBlockArenaFreeList::FClock::now();
    FRange& Blocks = Range();
    const std::lock_guard<std::mutex> Guard(Blocks.Lock);
    if (std::byte* const Block = Blocks.Free.Take(Now))
    {
        return Block;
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
    const FBlockArenaFreeList::FClock::time_point Now = FBlockArenaFreeList::FClock::now();
    FRange& Blocks = Range();
    const std::lock_guard<std::mutex> Guard(Blocks.Lock);
    Blocks.Free.Put(Storage, Now);
}

} // namespace

SIZE_T FBlockArena::BytesOfFreeBlocksInMemory()
{
    FRange& Blocks = Range();
    const std::lock_guard<std::mutex> Guard(Blocks.Lock);
    return Blocks.Free.GetBytesInMemory();
}

FBlockArena::FContainerScope::FContainerScope(FBlockArena& Arena) : Previous(ActiveForContainers)
{
    ActiveForContainers = &Arena;
}

FBlockArena::FContainerScope::~FContainerScope()
{
    ActiveForContainers = Previous;
}

void* FBlockArena::AllocateContainerStorageInNewBlock(FBlockArena* const Arena, SIZE_T Size)
{
    // A heap block, taken when the range is unavailable, is for nodes only: no new block is started for
    // storage that could not go in it.
    if (Size > LargestContainerStorage || (Arena->Current != nullptr && !Arena->bCurrentInRange))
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
    Cursor = Storage + BlockHeaderBytes;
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

void FBlockArena::FReleaseBatch::ReleaseInOtherBlock(FBlock* Block)
{
    for (int32 Slot = 0; Slot < FollowedBlocks; ++Slot)
    {
        if (Blocks[Slot] == Block)
        {
            Latest = Slot;
            ++Pieces[Slot];
            return;
        }
    }
    const int32 Slot = NextEvicted;
    NextEvicted = (NextEvicted + 1) % FollowedBlocks;
    FlushOne(Slot);
    Blocks[Slot] = Block;
    Pieces[Slot] = 1;
    Latest = Slot;
}

void FBlockArena::FReleaseBatch::FlushOne(int32 Slot)
{
    FBlock* const Block = Blocks[Slot];
    const int64 Count = Pieces[Slot];
    Blocks[Slot] = nullptr;
    Pieces[Slot] = 0;
    if (Block != nullptr && Block->LivePieces.fetch_sub(Count, std::memory_order_acq_rel) == Count)
    {
        FreeBlock(Block);
    }
}

void FBlockArena::FReleaseBatch::Flush()
{
    for (int32 Slot = 0; Slot < FollowedBlocks; ++Slot)
    {
        FlushOne(Slot);
    }
}
