#include "Runtime/Json/Public/Serialization/JsonWriter.h"

#include <algorithm>

namespace
{

// Chunks grow from a size that holds the small records of the module to one that keeps large texts to
// a few allocations each of which still comes from the heap rather than its own mapping.
constexpr int32 FirstChunkUnits = 512;
constexpr int32 LargestChunkUnits = 32 * 1024;
// The most units whose bytes the memory writer accepts.
constexpr int64 MaxTextUnits = (FMemoryWriter::MaxByteCount - 1) / static_cast<int64>(sizeof(TCHAR));

} // namespace

TCHAR* FJsonTextChunks::StartNextChunk(int32 Used, int32& OutCapacity)
{
    int32 Capacity = FirstChunkUnits;
    if (!Chunks.IsEmpty())
    {
        FChunk& Full = Chunks.Last();
        Full.Used = Used;
        UnitsBeforeCurrent += Used;
        Capacity = std::min(Full.Capacity * 2, LargestChunkUnits);
    }
    // The chunk ends where the memory writer's limit begins; going past it is the writer's fatal error.
    const int64 UnitsLeft = MaxTextUnits - UnitsBeforeCurrent;
    if (UnitsLeft <= 0)
    {
        const TCHAR Unit = 0;
        LimitWriter.Seek(UnitsBeforeCurrent * static_cast<int64>(sizeof(TCHAR)));
        LimitWriter.Write(&Unit, sizeof(TCHAR));
    }
    else if (UnitsLeft < Capacity)
    {
        Capacity = static_cast<int32>(UnitsLeft);
    }
    // The units are written before they are read, so the chunk is left uninitialised.
    Chunks.Add(FChunk{TUniquePtr<TCHAR[]>(new TCHAR[static_cast<SIZE_T>(Capacity)]), Capacity, 0});
    OutCapacity = Capacity;
    return Chunks.Last().Units.get();
}

void FJsonTextChunks::CopyTo(FString& Target, int32 UsedInCurrent) const
{
    Target.Reset(static_cast<int32>(UnitsBeforeCurrent + UsedInCurrent));
    for (int32 Index = 0; Index < Chunks.Num(); ++Index)
    {
        const bool bCurrent = Index + 1 == Chunks.Num();
        Target.Append(Chunks[Index].Units.get(), bCurrent ? UsedInCurrent : Chunks[Index].Used);
    }
}
