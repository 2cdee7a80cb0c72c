#include "host/Core/Memory/BlockArena.h"

#include "host/Core/Memory/Memory.h"
#include "host/Core/Memory/Private/BlockArenaFreeList.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <new>

#include <fcntl.h>
#include <pthread.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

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
// The range's address room where the address space is not limited. The range is reserved inaccessible,
// which no overcommit mode charges as committed memory, and made readable and writable a chunk at a time
// as blocks are first taken, so the process is charged for the chunks its trees have used, not for the
// room.
constexpr SIZE_T LargestRangeBytes = SIZE_T(8) << 30;
// A chunk is one huge page where the system offers them: a tree's fresh memory comes 2 MiB per fault
// instead of 4 KiB.
constexpr SIZE_T ChunkBytes = SIZE_T(2) << 20;
// Only the range's first chunks are huge pages: they make the first trees of a process fast to build,
// while a large tree's memory in huge pages, given back and taken again, measured slower to read on a
// virtual machine whose host takes back the huge pages freed (see docs/performance.md).
constexpr SIZE_T HugePageRangeBytes = SIZE_T(32) << 20;
// Under an address-space limit the range takes half the room left, and none when that half is smaller
// than this: the heap then needs the room more than the trees need the range.
constexpr SIZE_T SmallestRangeBytes = SIZE_T(64) << 20;

// The range's blocks: those never used, handed out in address order, and those freed. The blocks from
// NextUnused to UsableEnd are readable and writable; those from UsableEnd to End are reserved only.
struct FRange
{
    std::mutex Lock;
    std::byte* Start = nullptr;
    std::byte* NextUnused = nullptr;
    std::byte* UsableEnd = nullptr;
    std::byte* End = nullptr;
    bool bReserveTried = false;
    bool bFallbackReported = false;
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

std::atomic<FBlockArena::FHeapFallbackReporter> HeapFallbackReporter{nullptr};
std::atomic<SIZE_T> CommittedBytes{0};

// Why the range gave no block the first time it could not; written under the range's lock, reported
// after it.
struct FFallbackReason
{
    char Text[160] = {};
};

SIZE_T ToMiB(SIZE_T Bytes)
{
    return Bytes >> 20;
}

// The process's mapped address room (the first field of /proc/self/statm, in pages), or 0 when unknown.
SIZE_T MappedBytes()
{
    const int File = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (File < 0)
    {
        return 0;
    }
    char Text[64];
    const ssize_t Got = ::read(File, Text, sizeof(Text) - 1);
    ::close(File);
    SIZE_T Pages = 0;
    for (ssize_t Index = 0; Index < Got && Text[Index] >= '0' && Text[Index] <= '9'; ++Index)
    {
        Pages = Pages * 10 + static_cast<SIZE_T>(Text[Index] - '0');
    }
    return Pages * static_cast<SIZE_T>(::sysconf(_SC_PAGESIZE));
}

// The range's size: the largest, or under an address-space limit half the room the process has left
// (whole chunks); 0 when that is too little.
SIZE_T RangeBytesToReserve(FFallbackReason& OutReason)
{
    struct rlimit Limit = {};
    if (::getrlimit(RLIMIT_AS, &Limit) != 0 || Limit.rlim_cur == RLIM_INFINITY)
    {
        return LargestRangeBytes;
    }
    const SIZE_T Mapped = MappedBytes();
    const SIZE_T Room = Limit.rlim_cur > Mapped ? Limit.rlim_cur - Mapped : 0;
    const SIZE_T Bytes = std::min(LargestRangeBytes, Room / 2 & ~(ChunkBytes - 1));
    if (Bytes < SmallestRangeBytes)
    {
        std::snprintf(OutReason.Text, sizeof(OutReason.Text),
                      "the address-space limit of %zu MiB leaves %zu MiB, too little room for their range",
                      ToMiB(Limit.rlim_cur), ToMiB(Room));
        return 0;
    }
    return Bytes;
}

// Reserves the range, aligned to a chunk, inaccessible; null when it cannot be had.
std::byte* ReserveRange(std::atomic<std::uintptr_t>& OutStart, std::atomic<std::uintptr_t>& OutBytes,
                        FFallbackReason& OutReason)
{
    const SIZE_T Bytes = RangeBytesToReserve(OutReason);
    if (Bytes == 0)
    {
        return nullptr;
    }
    void* const Mapping = ::mmap(nullptr, Bytes + ChunkBytes, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (Mapping == MAP_FAILED)
    {
        std::snprintf(OutReason.Text, sizeof(OutReason.Text), "could not reserve %zu MiB of address room: %s",
                      ToMiB(Bytes), std::strerror(errno));
        return nullptr;
    }
    std::byte* const Start = reinterpret_cast<std::byte*>(
        (reinterpret_cast<std::uintptr_t>(Mapping) + ChunkBytes - 1) & ~std::uintptr_t(ChunkBytes - 1));
    std::byte* const MappingEnd = static_cast<std::byte*>(Mapping) + Bytes + ChunkBytes;
    if (Start != Mapping)
    {
        ::munmap(Mapping, static_cast<SIZE_T>(Start - static_cast<std::byte*>(Mapping)));
    }
    if (Start + Bytes != MappingEnd)
    {
        ::munmap(Start + Bytes, static_cast<SIZE_T>(MappingEnd - (Start + Bytes)));
    }
    // Each of the first chunks is faulted in as a huge page while it is made usable (MakeChunkUsable).
    ::madvise(Start, HugePageRangeBytes, MADV_HUGEPAGE);
    ::madvise(Start + HugePageRangeBytes, Bytes - HugePageRangeBytes, MADV_NOHUGEPAGE);
    OutStart.store(reinterpret_cast<std::uintptr_t>(Start), std::memory_order_relaxed);
    OutBytes.store(Bytes, std::memory_order_relaxed);
    return Start;
}

// Makes the next chunk of the range readable and writable (charged as committed memory then) and faults
// its pages in at once: one huge page for the first chunks where the system offers them, else its small
// pages in one call instead of one fault each. The chunk is then marked for no huge pages, so that the
// system's background collapse never turns free blocks that gave their pages back into a huge page again
// (its huge page stays), and the usable part of the range stays one mapping.
bool MakeChunkUsable(FRange& Blocks, FFallbackReason& OutReason)
{
    if (Blocks.UsableEnd == Blocks.End)
    {
        std::snprintf(OutReason.Text, sizeof(OutReason.Text), "their range of %zu MiB is used up",
                      ToMiB(static_cast<SIZE_T>(Blocks.End - Blocks.Start)));
        return false;
    }
    if (::mprotect(Blocks.UsableEnd, ChunkBytes, PROT_READ | PROT_WRITE) != 0)
    {
        std::snprintf(OutReason.Text, sizeof(OutReason.Text),
                      "the system refused to commit %zu MiB more of their range: %s", ToMiB(ChunkBytes),
                      std::strerror(errno));
        return false;
    }
    ::madvise(Blocks.UsableEnd, ChunkBytes, MADV_POPULATE_WRITE);
    ::madvise(Blocks.UsableEnd, ChunkBytes, MADV_NOHUGEPAGE);
    Blocks.UsableEnd += ChunkBytes;
    CommittedBytes.fetch_add(ChunkBytes, std::memory_order_relaxed);
    return true;
}

// A block of the range, or null when the range cannot be reserved, is used up or cannot be made usable.
std::byte* TakeRangeBlockLocked(FRange& Blocks, std::atomic<std::uintptr_t>& RangeStart,
                                std::atomic<std::uintptr_t>& RangeBytes, FFallbackReason& OutReason)
{
    const FBlockArenaFreeList::FClock::time_point Now = FBlockArenaFreeList::FClock::now();
    if (std::byte* const Block = Blocks.Free.Take(Now))
    {
        return Block;
    }
    if (!Blocks.bReserveTried)
    {
        Blocks.bReserveTried = true;
        Blocks.Start = ReserveRange(RangeStart, RangeBytes, OutReason);
        Blocks.NextUnused = Blocks.Start;
        Blocks.UsableEnd = Blocks.Start;
        Blocks.End =
            Blocks.Start == nullptr ? nullptr : Blocks.Start + RangeBytes.load(std::memory_order_relaxed);
    }
    if (Blocks.NextUnused == nullptr ||
        (Blocks.NextUnused == Blocks.UsableEnd && !MakeChunkUsable(Blocks, OutReason)))
    {
        return nullptr;
    }
    std::byte* const Block = Blocks.NextUnused;
    Blocks.NextUnused += FBlockArena::BlockBytes;
    return Block;
}

// Reports why blocks come from the heap, once per process. The report makes strings, which must not be
// put in the arena open for containers on this thread, so that scope is closed while it runs.
void ReportHeapFallback(const FFallbackReason& Reason, FBlockArena*& OpenForContainers)
{
    const FBlockArena::FHeapFallbackReporter Reporter = HeapFallbackReporter.load(std::memory_order_acquire);
    if (Reporter == nullptr)
    {
        return;
    }
    FBlockArena* const Open = OpenForContainers;
    OpenForContainers = nullptr;
    Reporter(Reason.Text);
    OpenForContainers = Open;
}

// A block of the reserved range, or null when the range could not be reserved, is used up or cannot be
// made usable; the first time it gives none, says why.
std::byte* TakeRangeBlock(std::atomic<std::uintptr_t>& RangeStart, std::atomic<std::uintptr_t>& RangeBytes,
                          FBlockArena*& OpenForContainers)
{
    FRange& Blocks = Range();
    FFallbackReason Reason;
    bool bReport = false;
    std::byte* Block = nullptr;
    {
        const std::lock_guard<std::mutex> Guard(Blocks.Lock);
        Block = TakeRangeBlockLocked(Blocks, RangeStart, RangeBytes, Reason);
        bReport = Block == nullptr && !Blocks.bFallbackReported;
        Blocks.bFallbackReported = Blocks.bFallbackReported || bReport;
    }
    if (bReport)
    {
        ReportHeapFallback(Reason, OpenForContainers);
    }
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

void FBlockArena::SetHeapFallbackReporter(FHeapFallbackReporter Reporter)
{
    HeapFallbackReporter.store(Reporter, std::memory_order_release);
}

SIZE_T FBlockArena::CommittedRangeBytes()
{
    return CommittedBytes.load(std::memory_order_relaxed);
}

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
    std::byte* Storage = TakeRangeBlock(RangeStart, RangeBytes, ActiveForContainers);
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
