#pragma once

#include "host/Core/Containers/Map.h"

#include <string_view>

// How the tree builder puts the members of a closed object into its field map: most objects have no
// repeated name, so each member is appended, and only a name that may be there already is looked up.
namespace JsonNewFields
{

// The length and the first and last units with bit 0x20 set, which names that match in any letter case
// share.
inline uint64 NameSignature(const FString& Name)
{
    const std::u16string_view Units = Name.View();
    if (Units.empty())
    {
        return 0;
    }
    constexpr uint64 CaseBit = 0x20;
    const uint64 Ends = (uint64(Units.front() | CaseBit) << 16) | (Units.back() | CaseBit);
    return (Ends << 16) | Units.size();
}

// One of 64 bits, picked by the top bits of the signature's product with an odd constant.
inline uint64 SignatureBit(const FString& Name)
{
    constexpr uint64 Multiplier = 0x9E3779B97F4A7C15ull;
    return uint64(1) << ((NameSignature(Name) * Multiplier) >> 58);
}

// Appends the pairs from First to Last to Map in order, taking each over while its name is new to the
// map; answers the first pair whose name is there already (left as it was), or Last. In a map with a
// hash index each name is looked up once; in a small one only when a name before it set the bit of its
// signature.
template <typename ValueType, typename PairIterator>
PairIterator AppendWhileNew(TMap<FString, ValueType>& Map, PairIterator First, PairIterator Last)
{
    Map.Reserve(Map.Num() + static_cast<int32>(Last - First));
    if (Map.IsIndexed())
    {
        for (; First != Last; ++First)
        {
            if (!Map.TryAdd(std::move(First->Key), std::move(First->Value)))
            {
                return First;
            }
        }
        return Last;
    }
    uint64 SignatureBits = 0;
    for (const auto& Pair : Map)
    {
        SignatureBits |= SignatureBit(Pair.Key);
    }
    for (; First != Last; ++First)
    {
        const uint64 Bit = SignatureBit(First->Key);
        if ((SignatureBits & Bit) == 0)
        {
            Map.AddNew(std::move(First->Key), std::move(First->Value));
        }
        else if (!Map.TryAdd(std::move(First->Key), std::move(First->Value)))
        {
            return First;
        }
        SignatureBits |= Bit;
    }
    return Last;
}

} // namespace JsonNewFields
