#pragma once

#include "host/Core/Memory/BlockArena.h"

#include <memory>
#include <type_traits>

// The allocator of the host's strings and arrays: storage from the arena open for containers on this
// thread (FBlockArena::FContainerScope) when there is one and the storage is small, otherwise the heap.
// It holds nothing; storage goes back to wherever it came from, which its address tells.
template <typename ElementType>
class TContainerAllocator
{
public:
    using value_type = ElementType;
    using is_always_equal = std::true_type;
    using propagate_on_container_move_assignment = std::true_type;

    TContainerAllocator() = default;
    template <typename OtherType>
    TContainerAllocator(const TContainerAllocator<OtherType>&)
    {
    }

    ElementType* allocate(SIZE_T Count)
    {
        if constexpr (alignof(ElementType) <= 8)
        {
            if (void* const Storage = FBlockArena::AllocateContainerStorage(Count * sizeof(ElementType)))
            {
                return static_cast<ElementType*>(Storage);
            }
        }
        return std::allocator<ElementType>().allocate(Count);
    }
    void deallocate(ElementType* Storage, SIZE_T Count)
    {
        if (FBlockArena::Holds(Storage))
        {
            FBlockArena::Release(Storage);
            return;
        }
        std::allocator<ElementType>().deallocate(Storage, Count);
    }

    template <typename OtherType>
    bool operator==(const TContainerAllocator<OtherType>&) const
    {
        return true;
    }
};
