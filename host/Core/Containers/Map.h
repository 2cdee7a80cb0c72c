#pragma once

#include "host/Core/Containers/Array.h"
#include "host/Core/Strings/String.h"

#include <cstring>
#include <functional>
#include <string_view>
#include <utility>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

template <typename KeyType, typename ValueType>
struct TPair
{
    TPair() = default;

    // Builds both halves in place from whatever they are made of, so a map makes a pair without a temporary.
    template <typename KeyArgType, typename ValueArgType>
    TPair(KeyArgType&& InKey, ValueArgType&& InValue)
        : Key(std::forward<KeyArgType>(InKey)), Value(std::forward<ValueArgType>(InValue))
    {
    }

    KeyType Key;
    ValueType Value;
};

// How a map hashes and compares its keys. Strings compare without regard to the case of ASCII letters,
// so "id" and "ID" are one key.
template <typename KeyType>
struct TDefaultMapKeyFuncs
{
    static SIZE_T GetKeyHash(const KeyType& Key) { return std::hash<KeyType>{}(Key); }
    static bool Matches(const KeyType& A, const KeyType& B) { return A == B; }
};

template <>
struct TDefaultMapKeyFuncs<FString>
{
    // Every unit counts, four at a time, with a-z put in upper case as Matches compares them, so keys
    // that match hash alike and no others are made alike: names that differ only in bit 0x20 of other
    // units ('[' and '{', '@' and '`', digits and control characters) spread over the index like any.
    // The last four units of a key of four or more are read as one chunk, which may overlap the one
    // before. A last multiply brings every bit into the low bits the index uses (a product's high bits
    // never reach its low ones). A hash that left out some units or bits would let a text of many names
    // that differ only there fill one probe run and make its parse quadratic.
    static SIZE_T GetKeyHash(const FString& Key)
    {
        const TCHAR* Units = *Key;
        const SIZE_T Length = static_cast<SIZE_T>(Key.Len());
        uint64 Hash = (Length + 1) * HashMultiplier;
        if (Length < 4)
        {
            Hash = MixChunk(Hash, ShortChunk(Units, Length));
        }
        else
        {
            const TCHAR* const LastChunk = Units + Length - 4;
            for (; Units + 4 < LastChunk; Units += 8)
            {
                Hash = MixTwoChunks(Hash, Units);
            }
            if (Units < LastChunk)
            {
                Hash = MixChunk(Hash, LoadUnits<4>(Units));
            }
            Hash = MixChunk(Hash, LoadUnits<4>(LastChunk));
        }
        return static_cast<SIZE_T>(MixFolded(Hash, 0));
    }
    static bool Matches(const FString& A, const FString& B) { return MatchesUnits(A.View(), B.View()); }
    // The same comparison over any two runs of units.
    static bool MatchesUnits(std::u16string_view UnitsA, std::u16string_view UnitsB)
    {
        const SIZE_T Length = UnitsA.size();
        if (Length != UnitsB.size())
        {
            return false;
        }
        for (SIZE_T Index = 0; Index < Length; ++Index)
        {
            if (UnitsA[Index] != UnitsB[Index] && ToUpperAscii(UnitsA[Index]) != ToUpperAscii(UnitsB[Index]))
            {
                return false;
            }
        }
        return true;
    }

private:
    static constexpr uint64 HashMultiplier = 0x9E3779B97F4A7C15ull;

    static uint64 MixFolded(uint64 Hash, uint64 FoldedChunk)
    {
        Hash = (Hash ^ FoldedChunk) * HashMultiplier;
        return Hash ^ (Hash >> 32);
    }
#if defined(__SSE2__) && defined(__x86_64__)
    static uint64 MixChunk(uint64 Hash, uint64 Chunk)
    {
        const __m128i Folded = FoldLetters(_mm_cvtsi64_si128(static_cast<long long>(Chunk)));
        return MixFolded(Hash, static_cast<uint64>(_mm_cvtsi128_si64(Folded)));
    }
    // The chunks of the eight units at Units, in turn, folded at once.
    static uint64 MixTwoChunks(uint64 Hash, const TCHAR* Units)
    {
        const __m128i Folded = FoldLetters(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Units)));
        Hash = MixFolded(Hash, static_cast<uint64>(_mm_cvtsi128_si64(Folded)));
        return MixFolded(Hash, static_cast<uint64>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(Folded, Folded))));
    }
    // The units with a-z put in upper case, as ToUpperAscii does, without a branch: a unit from 'a' to 'z',
    // moved by the distance from 'a' to the least signed 16-bit value, is one of the 26 least.
    static __m128i FoldLetters(__m128i Units)
    {
        const __m128i Moved = _mm_add_epi16(Units, _mm_set1_epi16(static_cast<short>(0x8000 - u'a')));
        const __m128i LowerCase = _mm_cmplt_epi16(Moved, _mm_set1_epi16(static_cast<short>(-0x8000 + 26)));
        return _mm_xor_si128(Units, _mm_and_si128(LowerCase, _mm_set1_epi16(0x20)));
    }
#else
    static uint64 MixChunk(uint64 Hash, uint64 Chunk)
    {
        uint64 Folded = 0;
        for (int32 Shift = 0; Shift < 64; Shift += 16)
        {
            Folded |= uint64(ToUpperAscii(static_cast<TCHAR>(Chunk >> Shift))) << Shift;
        }
        return MixFolded(Hash, Folded);
    }
    static uint64 MixTwoChunks(uint64 Hash, const TCHAR* Units)
    {
        return MixChunk(MixChunk(Hash, LoadUnits<4>(Units)), LoadUnits<4>(Units + 4));
    }
#endif
    template <SIZE_T Count>
    static uint64 LoadUnits(const TCHAR* Units)
    {
        uint64 Chunk = 0;
        std::memcpy(&Chunk, Units, Count * sizeof(TCHAR));
        return Chunk;
    }
    // The units of a key shorter than four, in the low bits.
    static uint64 ShortChunk(const TCHAR* Units, SIZE_T Length)
    {
        switch (Length)
        {
        case 3:
            return LoadUnits<2>(Units) | (uint64(Units[2]) << 32);
        case 2:
            return LoadUnits<2>(Units);
        case 1:
            return Units[0];
        default:
            return 0;
        }
    }
};

// A map that keeps its pairs in insertion order (removal shifts the later pairs down) with a hash
// index over them.
template <typename KeyType, typename ValueType, typename KeyFuncs = TDefaultMapKeyFuncs<KeyType>>
class TMap
{
public:
    using PairType = TPair<KeyType, ValueType>;

    int32 Num() const { return Pairs.Num(); }
    bool IsEmpty() const { return Pairs.IsEmpty(); }

    // Adds the pair, or gives an existing key the new value (the stored key keeps its spelling).
    ValueType& Add(const KeyType& Key, ValueType Value) { return AddPair(Key, std::move(Value)); }
    // The same, taking the key over when the pair is new.
    ValueType& Add(KeyType&& Key, ValueType Value) { return AddPair(std::move(Key), std::move(Value)); }
    // Adds the pair when its key is not here yet, taking key and value over, and answers true; answers
    // false, leaving both as they were, when it is. One lookup.
    bool TryAdd(KeyType&& Key, ValueType&& Value)
    {
        if (!IsIndexed() || (Pairs.Num() + 1) * 2 > BucketCount())
        {
            return TryAddWithoutRoom(std::move(Key), std::move(Value));
        }
        uint32 Slot;
        if (ProbeIndex(Key, HashOf(Key), Slot) != INDEX_NONE)
        {
            return false;
        }
        SetBucket(Slot, Pairs.Num());
        Pairs.Emplace(std::move(Key), std::move(Value));
        return true;
    }
    // Whether keys are looked up through the hash index rather than by a scan of the pairs.
    bool IsIndexed() const { return !Buckets.IsEmpty(); }
    // The buckets a lookup of the key visits, the one that ends it included: 1 for a key where its hash
    // points, 0 in a map searched by a scan. It tells how well the keys' hashes spread.
    int32 CountProbes(const KeyType& Key) const
    {
        if (!IsIndexed())
        {
            return 0;
        }
        const int32 Width = BucketWidth();
        const uint32 Mask = static_cast<uint32>(Buckets.Num() / Width) - 1;
        int32 Probes = 1;
        for (uint32 Slot = HashOf(Key) & Mask;; Slot = (Slot + 1) & Mask, ++Probes)
        {
            const int32 Index = GetBucket(Slot, Width);
            if (Index == INDEX_NONE || KeyFuncs::Matches(Pairs[Index].Key, Key))
            {
                return Probes;
            }
        }
    }
    // Appends a pair whose key the caller knows is not here, without looking it up.
    void AddNew(KeyType&& Key, ValueType&& Value)
    {
        Pairs.Emplace(std::move(Key), std::move(Value));
        // A small map without an index (most JSON objects) has nothing to bring up to date.
        if (IsIndexed() || Pairs.Num() > MaxPairsWithoutIndex)
        {
            IndexLastPair();
        }
    }
    ValueType& FindOrAdd(const KeyType& Key)
    {
        if (ValueType* Existing = Find(Key))
        {
            return *Existing;
        }
        return Add(Key, ValueType{});
    }
    ValueType* Find(const KeyType& Key)
    {
        const int32 Index = FindIndex(Key);
        return Index == INDEX_NONE ? nullptr : &Pairs[Index].Value;
    }
    const ValueType* Find(const KeyType& Key) const
    {
        const int32 Index = FindIndex(Key);
        return Index == INDEX_NONE ? nullptr : &Pairs[Index].Value;
    }
    ValueType FindRef(const KeyType& Key) const
    {
        const ValueType* Found = Find(Key);
        return Found ? *Found : ValueType{};
    }
    bool Contains(const KeyType& Key) const { return FindIndex(Key) != INDEX_NONE; }

    // Answers the number of pairs removed (0 or 1).
    int32 Remove(const KeyType& Key)
    {
        const int32 Index = FindIndex(Key);
        if (Index == INDEX_NONE)
        {
            return 0;
        }
        Pairs.RemoveAt(Index);
        RebuildIndex(Pairs.Num());
        return 1;
    }
    void Empty()
    {
        Pairs.Empty();
        Buckets.Empty();
    }
    // Makes room for Count pairs, and for a map that large, an index of that size.
    void Reserve(int32 Count)
    {
        Pairs.Reserve(Count);
        if (Count > MaxPairsWithoutIndex && Count * 2 > BucketCount())
        {
            RebuildIndex(Count);
        }
    }

    auto begin() { return Pairs.begin(); }
    auto end() { return Pairs.end(); }
    auto begin() const { return Pairs.begin(); }
    auto end() const { return Pairs.end(); }

    // The arrays that hold the pairs and the index, for code that gives a map's storage back itself (the
    // JSON tree's release, host/Json/JsonTreeRelease.cpp): the map is not used or destroyed after that.
    TArray<PairType>& GetPairArray() { return Pairs; }
    TArray<uint8>& GetIndexArray() { return Buckets; }

private:
    // Small maps (most JSON objects) are searched by a scan. Larger ones keep an open-addressing table of
    // pair indices (Buckets, at most half full, probed from the key's hash), each index in the fewest
    // bytes that hold every index of a table that size: one byte up to 256 buckets, two up to 65,536,
    // four beyond. An index with all bits set marks an empty bucket. The table's size in bytes tells
    // its width, as the ranges of the three widths do not meet.
    static constexpr int32 MaxPairsWithoutIndex = 16;
    static constexpr int32 MaxBucketsOfOneByte = 256;
    static constexpr int32 MaxBucketsOfTwoBytes = 65536;

    static uint32 HashOf(const KeyType& Key) { return static_cast<uint32>(KeyFuncs::GetKeyHash(Key)); }

    static int32 BucketWidth(int32 BucketCount)
    {
        return BucketCount <= MaxBucketsOfOneByte ? 1 : BucketCount <= MaxBucketsOfTwoBytes ? 2 : 4;
    }
    int32 BucketWidth() const
    {
        const int32 Bytes = Buckets.Num();
        return Bytes <= MaxBucketsOfOneByte ? 1 : Bytes <= 2 * MaxBucketsOfTwoBytes ? 2 : 4;
    }
    int32 BucketCount() const { return Buckets.Num() / BucketWidth(); }
    // The pair index in the bucket, or INDEX_NONE for an empty one.
    int32 GetBucket(uint32 Slot, int32 Width) const
    {
        const uint8* const Bytes = Buckets.GetData();
        switch (Width)
        {
        case 1:
            return Bytes[Slot] == 0xFF ? INDEX_NONE : Bytes[Slot];
        case 2:
        {
            uint16 Index;
            std::memcpy(&Index, Bytes + 2 * Slot, sizeof(Index));
            return Index == 0xFFFF ? INDEX_NONE : Index;
        }
        default:
        {
            int32 Index;
            std::memcpy(&Index, Bytes + 4 * SIZE_T(Slot), sizeof(Index));
            return Index;
        }
        }
    }
    void SetBucket(uint32 Slot, int32 PairIndex)
    {
        uint8* const Bytes = Buckets.GetData();
        switch (BucketWidth())
        {
        case 1:
            Bytes[Slot] = static_cast<uint8>(PairIndex);
            break;
        case 2:
        {
            const uint16 Index = static_cast<uint16>(PairIndex);
            std::memcpy(Bytes + 2 * Slot, &Index, sizeof(Index));
            break;
        }
        default:
            std::memcpy(Bytes + 4 * SIZE_T(Slot), &PairIndex, sizeof(PairIndex));
            break;
        }
    }

    template <typename KeyArgType>
    ValueType& AddPair(KeyArgType&& Key, ValueType&& Value)
    {
        const int32 Existing = FindIndex(Key);
        if (Existing != INDEX_NONE)
        {
            Pairs[Existing].Value = std::move(Value);
            return Pairs[Existing].Value;
        }
        Pairs.Add(PairType{std::forward<KeyArgType>(Key), std::move(Value)});
        IndexLastPair();
        return Pairs.Last().Value;
    }

    int32 FindIndex(const KeyType& Key) const
    {
        if (!IsIndexed())
        {
            return FindIndexByScan(Key);
        }
        uint32 EmptySlot;
        return ProbeIndex(Key, HashOf(Key), EmptySlot);
    }
    // The index of the key's pair, or INDEX_NONE with OutEmptySlot the bucket where the probe ended,
    // which is where the key would be placed.
    int32 ProbeIndex(const KeyType& Key, uint32 Hash, uint32& OutEmptySlot) const
    {
        const int32 Width = BucketWidth();
        const uint32 Mask = static_cast<uint32>(Buckets.Num() / Width) - 1;
        for (uint32 Slot = Hash & Mask;; Slot = (Slot + 1) & Mask)
        {
            const int32 Index = GetBucket(Slot, Width);
            if (Index == INDEX_NONE)
            {
                OutEmptySlot = Slot;
                return INDEX_NONE;
            }
            if (KeyFuncs::Matches(Pairs[Index].Key, Key))
            {
                return Index;
            }
        }
    }
    // TryAdd on a map searched by a scan, or whose index must grow.
    bool TryAddWithoutRoom(KeyType&& Key, ValueType&& Value)
    {
        if (FindIndex(Key) != INDEX_NONE)
        {
            return false;
        }
        Pairs.Emplace(std::move(Key), std::move(Value));
        IndexLastPair();
        return true;
    }

    int32 FindIndexByScan(const KeyType& Key) const
    {
        for (int32 Index = 0; Index < Pairs.Num(); ++Index)
        {
            if (KeyFuncs::Matches(Pairs[Index].Key, Key))
            {
                return Index;
            }
        }
        return INDEX_NONE;
    }

    // Brings the index up to date after a pair was appended.
    void IndexLastPair()
    {
        if (IsIndexed() && Pairs.Num() * 2 <= BucketCount())
        {
            PlaceInBucket(Pairs.Num() - 1);
        }
        else if (Pairs.Num() > MaxPairsWithoutIndex)
        {
            RebuildIndex(Pairs.Num());
        }
    }
    void PlaceInBucket(int32 PairIndex)
    {
        const int32 Width = BucketWidth();
        const uint32 Mask = static_cast<uint32>(Buckets.Num() / Width) - 1;
        uint32 Slot = HashOf(Pairs[PairIndex].Key) & Mask;
        while (GetBucket(Slot, Width) != INDEX_NONE)
        {
            Slot = (Slot + 1) & Mask;
        }
        SetBucket(Slot, PairIndex);
    }
    // An index with room for Capacity pairs, or none when that many need none.
    void RebuildIndex(int32 Capacity)
    {
        if (Capacity <= MaxPairsWithoutIndex)
        {
            Buckets.Empty();
            return;
        }
        int32 Count = 32;
        while (Count < Capacity * 2)
        {
            Count *= 2;
        }
        Buckets.GetStd().assign(static_cast<SIZE_T>(Count) * static_cast<SIZE_T>(BucketWidth(Count)), 0xFF);
        for (int32 Index = 0; Index < Pairs.Num(); ++Index)
        {
            PlaceInBucket(Index);
        }
    }

    TArray<PairType> Pairs;
    TArray<uint8> Buckets;
};
