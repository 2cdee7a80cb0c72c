#pragma once

#include "host/Core/CoreTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Hands out the storage of one tree of small objects (a parsed JSON document's nodes, their strings,
// arrays and maps) from a few large blocks instead of one heap allocation each. Blocks are aligned to
// their size, so a piece of storage finds its block from its own address and carries no header. Each
// block counts its live pieces atomically, so a piece may be released on any thread at any time; a
// block is given back when its last piece goes and the arena has moved on from it. The arena itself
// only allocates, on the thread that builds the tree.
//
// Blocks come from one address range reserved at first use, so the host containers can tell the
// arena's storage from the heap's by its address alone (Holds). The range is 8 GiB of address room, or
// under an address-space limit (RLIMIT_AS) half the room the process has left. It is reserved
// inaccessible, which no overcommit mode charges, and made usable 2 MiB at a time as blocks are first
// taken, each such chunk faulted in at once (the first 32 MiB as huge pages where the system offers them):
// the process is charged as committed memory for the chunks its trees have used. Should the range be
// unavailable, used up or refused more commit, blocks come from the heap and only nodes, which always go back
// through Release, are put in them; the first time, the host log says why (SetHeapFallbackReporter).
//
// Free blocks keep their pages for the next trees, up to 64 MiB; beyond that, blocks freed make the
// oldest free ones give their pages back at once, 2 MiB at a time, so a released large tree leaves
// at most 66 MiB of free blocks in memory. The exception is a process that has taken blocks beyond
// those 64 MiB within the last ten seconds (it reads large documents again and again): it keeps its free
// blocks until they have gone untaken for ten seconds, and those beyond 64 MiB give their pages back at
// the next block taken or freed after that, not before (host/Core/Memory/Private/BlockArenaFreeList.h).
//
// A process may fork at any time: the fork waits for the lock of the range's free blocks, so the child
// takes and frees blocks as the parent does. Blocks that other threads' arenas held stay held in the child.
//
// A tree's root, and every node held from outside the tree, is destroyed through its count block's
// virtual table, which lies in the library whose code made the nodes (the nodes below that their parents
// alone hold go back with their blocks, host/Json/JsonTreeRelease.h): a library that built a tree, such
// as a replay-streaming plug-in, must stay loaded until the tree is gone
// (host/NetworkReplayStreaming/PluginLoader.h).
class HOST_API FBlockArena
{
    struct FBlock;

public:
    static constexpr SIZE_T BlockBytes = 64 * 1024;
    // Room for a block's count at its start, keeping the pieces after it aligned to 16.
    static constexpr SIZE_T BlockHeaderBytes = 16;
    // The largest node the arena takes: a block less its count.
    static constexpr SIZE_T LargestNode = BlockBytes - BlockHeaderBytes;
    // Container storage larger than this goes to the heap, so the end of a block wastes little.
    static constexpr SIZE_T LargestContainerStorage = 2048;

    FBlockArena() = default;
    ~FBlockArena() { RetireBlock(); }
    FBlockArena(const FBlockArena&) = delete;
    FBlockArena& operator=(const FBlockArena&) = delete;

    // Storage for a node of at most LargestNode bytes, aligned to 8.
    void* Allocate(SIZE_T Size)
    {
        const SIZE_T Needed = RoundUp(Size);
        if (static_cast<SIZE_T>(BlockEnd - Cursor) < Needed)
        {
            StartBlock();
        }
        void* const Node = Cursor;
        Cursor += Needed;
        ++PiecesInCurrent;
        return Node;
    }

    // Gives back storage that the arena handed out.
    static void Release(void* Storage);

    // Gives back many pieces of storage with one atomic step per block instead of one per piece: a
    // released tree counts every piece it gives back here, and each block's count drops by its pieces
    // at once when the batch moves on from it (it follows the last few blocks) or is destroyed. A
    // piece must not be read once given to the batch, as its block may go back at any time after.
    class HOST_API FReleaseBatch
    {
    public:
        FReleaseBatch() = default;
        ~FReleaseBatch() { Flush(); }
        FReleaseBatch(const FReleaseBatch&) = delete;
        FReleaseBatch& operator=(const FReleaseBatch&) = delete;

        // Storage that the arena handed out (a node, or a piece in the reserved range).
        void Release(const void* Storage)
        {
            FBlock* const Block = BlockOf(Storage);
            if (Block == Blocks[Latest])
            {
                ++Pieces[Latest];
                return;
            }
            ReleaseInOtherBlock(Block);
        }
        // Gives back the pieces counted so far.
        void Flush();

    private:
        static constexpr int32 FollowedBlocks = 8;

        void ReleaseInOtherBlock(FBlock* Block);
        void FlushOne(int32 Slot);

        FBlock* Blocks[FollowedBlocks] = {};
        int64 Pieces[FollowedBlocks] = {};
        int32 Latest = 0;
        int32 NextEvicted = 0;
    };

    // Whether the storage lies in the arenas' reserved range (and so goes back through Release).
    static bool Holds(const void* Storage) { return GetRange().Holds(Storage); }

    // The reserved range as it stands: once reserved it never moves, so code that tells many addresses
    // apart may keep it (before the range is reserved, it holds nothing).
    struct FAddressRange
    {
        std::uintptr_t Start;
        std::uintptr_t Bytes;

        bool Holds(const void* Storage) const
        {
            return reinterpret_cast<std::uintptr_t>(Storage) - Start < Bytes;
        }
    };
    static FAddressRange GetRange()
    {
        return FAddressRange{RangeStart.load(std::memory_order_relaxed),
                             RangeBytes.load(std::memory_order_relaxed)};
    }

    // Storage of Size bytes (aligned to 8) for a host container from the arena open for containers on
    // this thread (FContainerScope); null when none is open, the storage is large, or the arena's block
    // is not in the reserved range. The host containers take the heap then.
    // The common case is in line: no arena open (storage for the heap), or room left in the current
    // block of the range.
    static void* AllocateContainerStorage(SIZE_T Size)
    {
        FBlockArena* const Arena = ActiveForContainers;
        if (Arena == nullptr)
        {
            return nullptr;
        }
        if (Arena->Current != nullptr && Arena->bCurrentInRange && Size <= LargestContainerStorage &&
            static_cast<SIZE_T>(Arena->BlockEnd - Arena->Cursor) >= RoundUp(Size))
        {
            return Arena->Allocate(Size);
        }
        return AllocateContainerStorageInNewBlock(Arena, Size);
    }

    // The bytes of the reserved range's blocks that arenas and their trees hold now, whole blocks
    // counted: the arenas' share of the process's memory, which the heap's statistics do not see.
    static SIZE_T BytesInBlocks() { return HeldRangeBytes.load(std::memory_order_relaxed); }
    // The bytes of the range's free blocks that keep their pages in memory.
    static SIZE_T BytesOfFreeBlocksInMemory();
    // The bytes of the range made readable and writable so far, which the system charges as committed
    // memory: the blocks ever taken from it, in whole 2 MiB chunks. The rest of the range is not charged.
    static SIZE_T CommittedRangeBytes();

    // Called once per process, with why, the first time a block comes from the heap instead of the range.
    // The host's logging sets it (host/Core/Diagnostics/Logging.cpp). It runs with no arena open for
    // containers, outside the range's lock.
    using FHeapFallbackReporter = void (*)(const char* Reason);
    static void SetHeapFallbackReporter(FHeapFallbackReporter Reporter);

    // While open, the host containers (FString, TArray, TMap) made or grown on this thread take their
    // storage from the arena: opened only around the making of a tree's own strings and containers.
    // Who may open one: the JSON tree builder (Runtime/Json/Private/JsonSerializer.cpp), which owns the
    // arena for the tree's lifetime, and this class's tests. Any other opener would place its own
    // strings in a tree's blocks and keep them alive past the tree; it must not call code that makes
    // containers meant to outlive the arena, nor leave the scope open across a callback.
    class HOST_API FContainerScope
    {
    public:
        explicit FContainerScope(FBlockArena& Arena);
        ~FContainerScope();
        FContainerScope(const FContainerScope&) = delete;
        FContainerScope& operator=(const FContainerScope&) = delete;

    private:
        FBlockArena* const Previous;
    };

private:
    struct FBlock
    {
        std::atomic<int64> LivePieces;
    };

    static constexpr SIZE_T PieceAlignment = 8;
    static SIZE_T RoundUp(SIZE_T Size) { return (Size + PieceAlignment - 1) & ~(PieceAlignment - 1); }
    static FBlock* BlockOf(const void* Storage)
    {
        return reinterpret_cast<FBlock*>(reinterpret_cast<std::uintptr_t>(Storage) & ~(BlockBytes - 1));
    }

    // AllocateContainerStorage when the current block has no room, or is none or not in the range.
    static void* AllocateContainerStorageInNewBlock(FBlockArena* Arena, SIZE_T Size);
    void StartBlock();
    static void FreeBlock(FBlock* Block);
    // Turns the count of the current block into the count of its live pieces; frees it if none is left.
    void RetireBlock();

    // The arena open for containers on this thread (FContainerScope), reached at every allocation of a
    // host string or array: the initial-exec model reads it straight from the thread's block, where the
    // default model of a shared library calls __tls_get_addr.
    static thread_local FBlockArena* ActiveForContainers __attribute__((tls_model("initial-exec")));

    static std::atomic<std::uintptr_t> RangeStart;
    static std::atomic<std::uintptr_t> RangeBytes;
    static std::atomic<SIZE_T> HeldRangeBytes;

    FBlock* Current = nullptr;
    std::byte* Cursor = nullptr;
    std::byte* BlockEnd = nullptr;
    int64 PiecesInCurrent = 0;
    bool bCurrentInRange = false;
};
