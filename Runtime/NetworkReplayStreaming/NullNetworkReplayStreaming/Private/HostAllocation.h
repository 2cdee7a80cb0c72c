#pragma once

#include "host/Core/Memory.h"
#include "host/Core/UniquePtr.h"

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

// Sole ownership of an object, as TUniquePtr, with the host's spelling of its accessors. Replacing or
// destroying the pointer destroys the object; for an archive that closes its file.
template <typename ObjectType>
class TOwnedPtr : public TUniquePtr<ObjectType>
{
public:
    using TUniquePtr<ObjectType>::TUniquePtr;

    ObjectType* Get() const { return this->get(); }
    // The field is none before the previous object is destroyed, then holds NewObject.
    void Reset(ObjectType* NewObject = nullptr) { this->reset(NewObject); }
    bool IsValid() const { return this->get() != nullptr; }
};
