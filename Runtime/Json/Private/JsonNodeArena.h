#pragma once

#include "host/Core/CoreTypes.h"

#include <atomic>
#include <cstddef>
#include <cstdint>

// Hands out the storage of the nodes of one value tree (values, objects and their reference counts)
// from a few large blocks instead of one heap allocation each. Blocks are made of aligned spans, each
// starting with a pointer to its block, so a node finds its block from its own address and carries no
// header. Each block counts its live nodes atomically, so a node may be released on any thread at any
// time; a block is freed when its last node goes and the arena has moved on from it. The arena itself
// only allocates, on the thread that builds the tree.
class FJsonNodeArena
{
public:
    // The largest node the arena takes: a span less its block pointer and the first span's block count.
    static constexpr SIZE_T SpanBytes = 4096;
    static constexpr SIZE_T LargestNode = SpanBytes - 2 * sizeof(void*);

    FJsonNodeArena() = default;
    ~FJsonNodeArena() { RetireBlock(); }
    FJsonNodeArena(const FJsonNodeArena&) = delete;
    FJsonNodeArena& operator=(const FJsonNodeArena&) = delete;

    // Storage for a node of at most LargestNode bytes, aligned to 8.
    void* Allocate(SIZE_T Size)
    {
        const SIZE_T Needed = RoundUp(Size);
        if (static_cast<SIZE_T>(SpanEnd - Cursor) < Needed)
        {
            StartSpan();
        }
        void* const Node = Cursor;
        Cursor += Needed;
        ++NodesInCurrent;
        return Node;
    }

    // Gives back a node that Allocate handed out.
    static void Release(void* Node);

    // The arena that TJsonNodeAllocator takes nodes from on this thread while a scope is open.
    class FScope
    {
    public:
        explicit FScope(FJsonNodeArena& Arena) : Previous(Active) { Active = &Arena; }
        ~FScope() { Active = Previous; }
        FScope(const FScope&) = delete;
        FScope& operator=(const FScope&) = delete;

    private:
        FJsonNodeArena* const Previous;
    };
    static FJsonNodeArena& GetActive() { return *Active; }

private:
    struct FBlock
    {
        std::atomic<int64> LiveNodes;
    };

    static constexpr SIZE_T NodeAlignment = 8;
    static SIZE_T RoundUp(SIZE_T Size) { return (Size + NodeAlignment - 1) & ~(NodeAlignment - 1); }
    static FBlock* BlockOf(const void* Node)
    {
        return *reinterpret_cast<FBlock* const*>(reinterpret_cast<std::uintptr_t>(Node) & ~(SpanBytes - 1));
    }

    // Moves to the next span of the current block, or to a new block when none is left; any node fits
    // in a fresh span.
    void StartSpan();
    void StartBlock();
    static void FreeBlock(FBlock* Block);
    // Turns the count of the current block into the count of its live nodes; frees it if none is left.
    void RetireBlock();

    static thread_local FJsonNodeArena* Active;

    FBlock* Current = nullptr;
    std::byte* Cursor = nullptr;
    std::byte* SpanEnd = nullptr;
    std::byte* BlockEnd = nullptr;
    int64 NodesInCurrent = 0;
    SIZE_T NextBlockSize = 0;
};

// A standard allocator over the active arena of the thread (FJsonNodeArena::FScope), for
// std::allocate_shared. It holds nothing, so the copy that each node's reference count block keeps costs
// no room, and it may outlive the arena: giving a node back needs only the node.
template <typename ElementType>
class TJsonNodeAllocator
{
public:
    using value_type = ElementType;

    TJsonNodeAllocator() = default;
    template <typename OtherType>
    TJsonNodeAllocator(const TJsonNodeAllocator<OtherType>&)
    {
    }

    // allocate_shared asks for one node at a time.
    ElementType* allocate(SIZE_T Count)
    {
        static_assert(alignof(ElementType) <= 8, "arena nodes are aligned to 8 bytes");
        static_assert(sizeof(ElementType) <= FJsonNodeArena::LargestNode, "arena nodes fit in one span");
        return static_cast<ElementType*>(FJsonNodeArena::GetActive().Allocate(Count * sizeof(ElementType)));
    }
    void deallocate(ElementType* Node, SIZE_T) { FJsonNodeArena::Release(Node); }

    template <typename OtherType>
    bool operator==(const TJsonNodeAllocator<OtherType>&) const
    {
        return true;
    }
};
