#pragma once

#include "host/Core/CoreTypes.h"

#include <atomic>
#include <cstddef>

// Hands out the storage of the nodes of one value tree (values, objects and their reference counts)
// from a few large blocks instead of one heap allocation each. Every node starts with a pointer to its
// block, and each block counts its live nodes atomically, so a node may be released on any thread at
// any time; a block is freed when its last node goes and the arena has moved on from it. The arena
// itself only allocates, on the thread that builds the tree.
class FJsonNodeArena
{
public:
    FJsonNodeArena() = default;
    ~FJsonNodeArena() { RetireBlock(); }
    FJsonNodeArena(const FJsonNodeArena&) = delete;
    FJsonNodeArena& operator=(const FJsonNodeArena&) = delete;

    // Storage for a node of Size bytes, aligned to 8.
    void* Allocate(SIZE_T Size)
    {
        const SIZE_T Needed = sizeof(FBlock*) + RoundUp(Size);
        if (static_cast<SIZE_T>(End - Cursor) < Needed)
        {
            StartBlock(Needed);
        }
        *reinterpret_cast<FBlock**>(Cursor) = Current;
        void* const Node = Cursor + sizeof(FBlock*);
        Cursor += Needed;
        ++NodesInCurrent;
        return Node;
    }

    // Gives back a node that Allocate handed out.
    static void Release(void* Node);

private:
    struct FBlock
    {
        std::atomic<int64> LiveNodes;
    };

    static constexpr SIZE_T NodeAlignment = 8;
    static SIZE_T RoundUp(SIZE_T Size) { return (Size + NodeAlignment - 1) & ~(NodeAlignment - 1); }

    void StartBlock(SIZE_T Needed);
    // Turns the count of the current block into the count of its live nodes; frees it if none is left.
    void RetireBlock();

    FBlock* Current = nullptr;
    std::byte* Cursor = nullptr;
    std::byte* End = nullptr;
    int64 NodesInCurrent = 0;
    SIZE_T NextBlockSize = 0;
};

// A standard allocator over an arena, for std::allocate_shared. The arena is only used to allocate,
// so the copy kept inside each node's reference count block may outlive it.
template <typename ElementType>
class TJsonNodeAllocator
{
public:
    using value_type = ElementType;

    explicit TJsonNodeAllocator(FJsonNodeArena& InArena) : Arena(&InArena) {}
    template <typename OtherType>
    TJsonNodeAllocator(const TJsonNodeAllocator<OtherType>& Other) : Arena(Other.Arena)
    {
    }

    ElementType* allocate(SIZE_T Count)
    {
        static_assert(alignof(ElementType) <= 8, "arena nodes are aligned to 8 bytes");
        return static_cast<ElementType*>(Arena->Allocate(Count * sizeof(ElementType)));
    }
    void deallocate(ElementType* Node, SIZE_T) { FJsonNodeArena::Release(Node); }

    template <typename OtherType>
    bool operator==(const TJsonNodeAllocator<OtherType>& Other) const
    {
        return Arena == Other.Arena;
    }

private:
    template <typename OtherType>
    friend class TJsonNodeAllocator;

    FJsonNodeArena* Arena;
};
