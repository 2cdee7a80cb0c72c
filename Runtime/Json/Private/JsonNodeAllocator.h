#pragma once

#include "host/Core/CoreTypes.h"
#include "host/Core/Memory/BlockArena.h"

#include <cstddef>

// The arena that TJsonNodeAllocator takes nodes from on this thread while a scope is open.
class FJsonNodeScope
{
public:
    explicit FJsonNodeScope(FBlockArena& Arena) : Previous(Active) { Active = &Arena; }
    ~FJsonNodeScope() { Active = Previous; }
    FJsonNodeScope(const FJsonNodeScope&) = delete;
    FJsonNodeScope& operator=(const FJsonNodeScope&) = delete;

    static FBlockArena& GetActive() { return *Active; }

private:
    FBlockArena* const Previous;
    // Reached at every node: the initial-exec model reads it straight from the thread's block.
    static thread_local FBlockArena* Active __attribute__((tls_model("initial-exec")));
};

// A standard allocator over the active arena of the thread (FJsonNodeScope), for std::allocate_shared.
// It holds nothing, so the copy that each node's reference count block keeps costs no room, and it may
// outlive the arena: giving a node back needs only the node.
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
        static_assert(sizeof(ElementType) <= FBlockArena::LargestNode, "arena nodes fit in one block");
        return static_cast<ElementType*>(FJsonNodeScope::GetActive().Allocate(Count * sizeof(ElementType)));
    }
    void deallocate(ElementType* Node, SIZE_T) { FBlockArena::Release(Node); }

    template <typename OtherType>
    bool operator==(const TJsonNodeAllocator<OtherType>&) const
    {
        return true;
    }
};
