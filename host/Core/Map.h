#pragma once

#include "host/Core/Array.h"
#include "host/Core/String.h"

#include <functional>
#include <utility>

template <typename KeyType, typename ValueType>
struct TPair
{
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
    static SIZE_T GetKeyHash(const FString& Key) { return GetTypeHashIgnoreCase(Key.View()); }
    static bool Matches(const FString& A, const FString& B)
    {
        return A.Len() == B.Len() && A.Equals(B, ESearchCase::IgnoreCase);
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
    ValueType& Add(const KeyType& Key, ValueType Value)
    {
        if (ValueType* Existing = Find(Key))
        {
            *Existing = std::move(Value);
            return *Existing;
        }
        Pairs.Add(PairType{Key, std::move(Value)});
        InsertIntoIndex(Pairs.Num() - 1);
        return Pairs.Last().Value;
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
        RebuildIndex();
        return 1;
    }
    void Empty()
    {
        Pairs.Empty();
        Buckets.Empty();
    }
    void Reserve(int32 Count) { Pairs.Reserve(Count); }

    auto begin() { return Pairs.begin(); }
    auto end() { return Pairs.end(); }
    auto begin() const { return Pairs.begin(); }
    auto end() const { return Pairs.end(); }

private:
    // Small maps (most JSON objects) are searched by a scan and need no index. Larger ones use open
    // addressing over indices into Pairs; INDEX_NONE marks an empty bucket, and the table is kept at
    // most half full.
    static constexpr int32 MaxPairsWithoutIndex = 8;

    int32 FindIndex(const KeyType& Key) const
    {
        if (Buckets.IsEmpty())
        {
            return FindIndexByScan(Key);
        }
        const SIZE_T Mask = static_cast<SIZE_T>(Buckets.Num()) - 1;
        for (SIZE_T Slot = KeyFuncs::GetKeyHash(Key) & Mask;; Slot = (Slot + 1) & Mask)
        {
            const int32 Index = Buckets[static_cast<int32>(Slot)];
            if (Index == INDEX_NONE)
            {
                return INDEX_NONE;
            }
            if (KeyFuncs::Matches(Pairs[Index].Key, Key))
            {
                return Index;
            }
        }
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
    void InsertIntoIndex(int32 PairIndex)
    {
        if (Pairs.Num() <= MaxPairsWithoutIndex)
        {
            return;
        }
        if (Pairs.Num() * 2 > Buckets.Num())
        {
            RebuildIndex();
            return;
        }
        PlaceInBucket(PairIndex);
    }
    void PlaceInBucket(int32 PairIndex)
    {
        const SIZE_T Mask = static_cast<SIZE_T>(Buckets.Num()) - 1;
        SIZE_T Slot = KeyFuncs::GetKeyHash(Pairs[PairIndex].Key) & Mask;
        while (Buckets[static_cast<int32>(Slot)] != INDEX_NONE)
        {
            Slot = (Slot + 1) & Mask;
        }
        Buckets[static_cast<int32>(Slot)] = PairIndex;
    }
    void RebuildIndex()
    {
        if (Pairs.Num() <= MaxPairsWithoutIndex)
        {
            Buckets.Empty();
            return;
        }
        int32 Size = 8;
        while (Size < Pairs.Num() * 2)
        {
            Size *= 2;
        }
        Buckets.Reset(Size);
        for (int32 Bucket = 0; Bucket < Size; ++Bucket)
        {
            Buckets.Add(INDEX_NONE);
        }
        for (int32 Index = 0; Index < Pairs.Num(); ++Index)
        {
            PlaceInBucket(Index);
        }
    }

    TArray<PairType> Pairs;
    TArray<int32> Buckets;
};
