#pragma once

#include "host/Core/Memory/Memory.h"

#include <algorithm>
#include <cstddef>

// A standard allocator over the host allocator, so that storage the standard library makes for the
// module (the reference controller of a shared streamer) comes from the host with 16-byte alignment.
template <typename ObjectType>
struct THostAllocator
{
    using value_type = ObjectType;

    THostAllocator() = default;
    template <typename OtherType>
    THostAllocator(const THostAllocator<OtherType>&)
    {
    }

    ObjectType* allocate(std::size_t Count)
    {
        constexpr uint32 Alignment = std::max<uint32>(FMemory::DefaultAlignment, alignof(ObjectType));
        return static_cast<ObjectType*>(FMemory::Malloc(Count * sizeof(ObjectType), Alignment));
    }
    void deallocate(ObjectType* Storage, std::size_t) { FMemory::Free(Storage); }

    template <typename OtherType>
    bool operator==(const THostAllocator<OtherType>&) const
    {
        return true;
    }
};
