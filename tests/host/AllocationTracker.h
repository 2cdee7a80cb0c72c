#pragma once

#include <cstddef>

namespace HostTest
{

// Records the largest single allocation made through operator new while it lives, in any library of
// the process (the replaced operator new is the one every library calls).
class FLargestAllocationScope
{
public:
    FLargestAllocationScope();
    ~FLargestAllocationScope();
    std::size_t LargestBytes() const;
};

// Counts the allocations made through operator new while it lives, in any library of the process.
class FAllocationCountScope
{
public:
    FAllocationCountScope();
    ~FAllocationCountScope();
    std::size_t Count() const;
};

} // namespace HostTest
