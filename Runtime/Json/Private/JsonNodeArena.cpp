#include "Runtime/Json/Private/JsonNodeArena.h"

#include "host/Core/Memory.h"

#include <algorithm>
#include <new>

namespace
{

// The count of a block while the arena still allocates from it: far above any number of nodes, so that
// nodes released before then never bring it to zero.
constexpr int64 OpenBlockBias = int64(1) << 62;
// Blocks grow from a size that suits the small records of the module to one that keeps large trees to
// a few hundred allocations.
constexpr SIZE_T FirstBlockSize = 1024;
constexpr SIZE_T LargestBlockSize = 64 * 1024;

} // namespace

void FJsonNodeArena::StartBlock(SIZE_T Needed)
{
    RetireBlock();
    NextBlockSize = NextBlockSize == 0 ? FirstBlockSize : std::min(NextBlockSize * 2, LargestBlockSize);
    const SIZE_T BlockSize = std::max(NextBlockSize, sizeof(FBlock) + Needed);
    std::byte* const Storage = static_cast<std::byte*>(FMemory::Malloc(BlockSize));
    Current = new (Storage) FBlock();
    Current->LiveNodes.store(OpenBlockBias, std::memory_order_relaxed);
    Cursor = Storage + sizeof(FBlock);
    End = Storage + BlockSize;
    NodesInCurrent = 0;
}

void FJsonNodeArena::RetireBlock()
{
    FBlock* const Block = Current;
    if (Block == nullptr)
    {
        return;
    }
    Current = nullptr;
    Cursor = nullptr;
    End = nullptr;
    const int64 Adjustment = NodesInCurrent - OpenBlockBias;
    if (Block->LiveNodes.fetch_add(Adjustment, std::memory_order_acq_rel) + Adjustment == 0)
    {
        Block->~FBlock();
        FMemory::Free(Block);
    }
}

void FJsonNodeArena::Release(void* Node)
{
    FBlock* const Block = *(static_cast<FBlock**>(Node) - 1);
    if (Block->LiveNodes.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        Block->~FBlock();
        FMemory::Free(Block);
    }
}
