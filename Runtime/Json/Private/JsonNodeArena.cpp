#include "Runtime/Json/Private/JsonNodeArena.h"

#include "host/Core/Memory.h"

#include <algorithm>
#include <new>

thread_local FJsonNodeArena* FJsonNodeArena::Active = nullptr;

namespace
{

// The count of a block while the arena still allocates from it: far above any number of nodes, so that
// nodes released before then never bring it to zero.
constexpr int64 OpenBlockBias = int64(1) << 62;
// Blocks grow from one span, which suits the small records of the module, to a size that keeps large
// trees to a few allocations per megabyte.
constexpr SIZE_T FirstBlockSize = FJsonNodeArena::SpanBytes;
constexpr SIZE_T LargestBlockSize = 64 * 1024;
// Each span starts with the pointer to its block; the first span keeps the block's count after it.
constexpr SIZE_T SpanHeader = sizeof(void*);

} // namespace

void FJsonNodeArena::StartSpan()
{
    std::byte* const NextSpan = SpanEnd;
    if (Current == nullptr || NextSpan == BlockEnd)
    {
        StartBlock();
        return;
    }
    *reinterpret_cast<FBlock**>(NextSpan) = Current;
    Cursor = NextSpan + SpanHeader;
    SpanEnd = NextSpan + SpanBytes;
}

void FJsonNodeArena::StartBlock()
{
    RetireBlock();
    NextBlockSize = NextBlockSize == 0 ? FirstBlockSize : std::min(NextBlockSize * 2, LargestBlockSize);
    std::byte* const Storage = static_cast<std::byte*>(FMemory::Malloc(NextBlockSize, SpanBytes));
    Current = new (Storage + SpanHeader) FBlock();
    Current->LiveNodes.store(OpenBlockBias, std::memory_order_relaxed);
    *reinterpret_cast<FBlock**>(Storage) = Current;
    Cursor = Storage + SpanHeader + sizeof(FBlock);
    SpanEnd = Storage + SpanBytes;
    BlockEnd = Storage + NextBlockSize;
    NodesInCurrent = 0;
}

void FJsonNodeArena::FreeBlock(FBlock* Block)
{
    Block->~FBlock();
    FMemory::Free(reinterpret_cast<std::byte*>(Block) - SpanHeader);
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
    SpanEnd = nullptr;
    BlockEnd = nullptr;
    const int64 Adjustment = NodesInCurrent - OpenBlockBias;
    if (Block->LiveNodes.fetch_add(Adjustment, std::memory_order_acq_rel) + Adjustment == 0)
    {
        FreeBlock(Block);
    }
}

void FJsonNodeArena::Release(void* Node)
{
    FBlock* const Block = BlockOf(Node);
    if (Block->LiveNodes.fetch_sub(1, std::memory_order_acq_rel) == 1)
    {
        FreeBlock(Block);
    }
}
