/*
 * Replaces the global operator new and delete so that allocations pass through Record, which feeds
 * two measurements: the largest request and the number of requests. A scope object resets its
 * figure and raises its flag; its destructor lowers the flag. The figures are process-wide, so two
 * scopes of one kind must not overlap.
 */
#include "tests/host/AllocationTracker.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace
{

std::atomic<bool> bTracking{false};
std::atomic<std::size_t> LargestTracked{0};
std::atomic<bool> bCounting{false};
std::atomic<std::size_t> Counted{0};

void Record(std::size_t Size)
{
    if (bCounting.load(std::memory_order_relaxed))
    {
        Counted.fetch_add(1, std::memory_order_relaxed);
    }
    if (!bTracking.load(std::memory_order_relaxed))
    {
        return;
    }
    std::size_t Previous = LargestTracked.load(std::memory_order_relaxed);
    // A failed exchange reloads Previous, so the loop ends once Size is stored or another thread
    // has stored one at least as large.
    while (Size > Previous &&
           !LargestTracked.compare_exchange_weak(Previous, Size, std::memory_order_relaxed))
    {
    }
}

} // namespace

void* operator new(std::size_t Size)
{
    Record(Size);
    // malloc(0) may answer null, which would look like a lack of memory.
    if (void* Block = std::malloc(Size > 0 ? Size : 1))
    {
        return Block;
    }
    throw std::bad_alloc();
}

void operator delete(void* Block) noexcept
{
    std::free(Block);
}

void operator delete(void* Block, std::size_t) noexcept
{
    std::free(Block);
}

namespace HostTest
{

FLargestAllocationScope::FLargestAllocationScope()
{
    LargestTracked.store(0);
    bTracking.store(true);
}

FLargestAllocationScope::~FLargestAllocationScope()
{
    bTracking.store(false);
}

std::size_t FLargestAllocationScope::LargestBytes() const
{
    return LargestTracked.load();
}

FAllocationCountScope::FAllocationCountScope()
{
    Counted.store(0);
    bCounting.store(true);
}

FAllocationCountScope::~FAllocationCountScope()
{
    bCounting.store(false);
}

std::size_t FAllocationCountScope::Count() const
{
    return Counted.load();
}

} // namespace HostTest
