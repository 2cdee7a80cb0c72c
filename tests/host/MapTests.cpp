#include "host/Core/Containers/Map.h"

#include <gtest/gtest.h>

#include <string>

namespace
{

FString KeyOf(int32 Index)
{
    return FString::Printf(u"key-%d", Index);
}

// Units that differ only in bit 0x20 and are no letters, so keys made of them are all different keys.
constexpr TCHAR UnitPairs[][2] = {
    {u'[', u'{'}, {u'@', u'`'}, {u'0', 0x10}, {u'9', 0x19}, {u'\\', u'|'},
    {u']', u'}'}, {u'^', u'~'}, {u'!', 0x01}, {u'#', 0x03}, {u'?', 0x1F},
    {u'.', 0x0E}, {u'_', 0x7F}, {u'&', 0x06}, {u'<', 0x1C}, {u'=', 0x1D},
};

// Member of the family of 4,096 keys after a prefix with letters whose last 12 units each take one unit
// of its pair, by the bits of Member.
FString KeyOfBit0x20Family(int32 Member, const char16_t* Prefix)
{
    std::u16string Key = Prefix;
    for (int32 Bit = 0; Bit < 12; ++Bit)
    {
        Key += UnitPairs[Bit][(Member >> Bit) & 1];
    }
    return FString(Key);
}

// Member of the family of 4,096 keys that differ only in their last unit.
FString KeyOfLastUnitFamily(int32 Member, const char16_t* Prefix)
{
    return FString(std::u16string(Prefix) + u"_field_name_" + static_cast<TCHAR>(0x100 + Member));
}

// Keys hash alike exactly when they match: a-z and A-Z fold together, and no other unit folds, so the
// keys that differ only in bit 0x20 of a unit that is no letter hash apart. Every unit is tried at the
// first, the middle and the last place of keys of each length the hash reads in its own way (the short
// chunk, chunks of four, chunks of eight, and an overlapping last chunk).
TEST(MapKeyHash, KeysHashAlikeWhenTheyMatchAndOnlyLettersFold)
{
    using FKeyFuncs = TDefaultMapKeyFuncs<FString>;
    const auto HashWith = [](std::u16string Key, SIZE_T Position, uint32 Unit)
    {
        Key[Position] = static_cast<TCHAR>(Unit);
        return FKeyFuncs::GetKeyHash(FString(Key));
    };
    for (const SIZE_T Length : {1, 2, 3, 4, 5, 8, 9, 11, 13, 16, 22})
    {
        const std::u16string Frame = std::u16string(u"kEy-nAmE-Of-sOmE-LeNgTh").substr(0, Length);
        for (const SIZE_T Position : {SIZE_T(0), Length / 2, Length - 1})
        {
            for (uint32 Unit = 0; Unit <= 0xFFFF; ++Unit)
            {
                const TCHAR Char = static_cast<TCHAR>(Unit);
                const SIZE_T Hash = HashWith(Frame, Position, Unit);
                ASSERT_EQ(Hash, HashWith(Frame, Position, ToUpperAscii(Char))) << Length << " " << Unit;
                const uint32 Other = Unit ^ 0x20;
                if (ToUpperAscii(Char) == ToUpperAscii(static_cast<TCHAR>(Other)))
                {
                    ASSERT_EQ(Hash, HashWith(Frame, Position, Other)) << Length << " " << Unit;
                }
                else
                {
                    ASSERT_NE(Hash, HashWith(Frame, Position, Other)) << Length << " " << Unit;
                }
            }
        }
    }
}

// Families of keys that differ only in a few bits spread over the index: a lookup of each key visits
// about as many buckets as with any keys (1.5 on average), where a hash that missed those bits would make
// the lookups of 4,096 keys visit 8 million buckets. A key in another letter case takes the same probes.
TEST(Map, KeysThatDifferOnlyInAFewBitsSpreadOverTheIndex)
{
    constexpr int32 Count = 4096;
    const std::pair<const char*, FString (*)(int32, const char16_t*)> Families[] = {
        {"bit 0x20 of units that are no letters", KeyOfBit0x20Family},
        {"the last unit", KeyOfLastUnitFamily},
    };
    for (const auto& [Name, KeyOf] : Families)
    {
        TMap<FString, int32> Map;
        for (int32 Member = 0; Member < Count; ++Member)
        {
            Map.Add(KeyOf(Member, u"id"), Member);
        }
        ASSERT_EQ(Map.Num(), Count) << Name;
        int64 Probes = 0;
        for (int32 Member = 0; Member < Count; ++Member)
        {
            const FString Key = KeyOf(Member, u"id");
            const int32* const Found = Map.Find(Key.ToUpper());
            ASSERT_TRUE(Found != nullptr) << Name << " " << Member;
            ASSERT_EQ(*Found, Member) << Name;
            ASSERT_EQ(Map.CountProbes(Key), Map.CountProbes(KeyOf(Member, u"ID"))) << Name;
            Probes += Map.CountProbes(Key);
        }
        EXPECT_LE(Probes, 2 * Count) << "buckets visited by the lookups of every key differing in " << Name;
    }
}

// Maps of every size class of the index (none, one-byte, two-byte and four-byte buckets, and the sizes at
// each boundary) find every key in any letter case, refuse a key they hold, keep their order, and keep
// all of that after removals, which rebuild the index, at a smaller size where fewer pairs are left.
TEST(Map, FindsAddsAndRemovesAcrossEveryWidthOfItsIndex)
{
    for (const int32 Count : {0, 16, 17, 127, 128, 129, 300, 32768, 32769, 40000})
    {
        TMap<FString, int32> Map;
        for (int32 Index = 0; Index < Count; ++Index)
        {
            Map.Add(KeyOf(Index), Index);
        }
        ASSERT_EQ(Map.Num(), Count);
        EXPECT_EQ(Map.IsIndexed(), Count > 16) << Count;
        for (int32 Index = 0; Index < Count; ++Index)
        {
            const int32* Found = Map.Find(KeyOf(Index).ToUpper());
            ASSERT_TRUE(Found != nullptr) << Count << " " << Index;
            ASSERT_EQ(*Found, Index) << Count;
        }
        EXPECT_FALSE(Map.Contains(KeyOf(Count))) << Count;
        if (Count > 0)
        {
            FString Again = KeyOf(Count / 2).ToUpper();
            int32 Value = -1;
            EXPECT_FALSE(Map.TryAdd(std::move(Again), std::move(Value))) << Count;
            EXPECT_EQ(Again, KeyOf(Count / 2).ToUpper()) << "a refused key is left as it was";
        }

        // Each removal shifts the pairs and rebuilds the index, so large maps lose fewer.
        const int32 Step = Count > 1000 ? Count / 50 : 3;
        for (int32 Index = 0; Index < Count; Index += Step)
        {
            ASSERT_EQ(Map.Remove(KeyOf(Index)), 1) << Count << " " << Index;
        }
        int32 Expected = 0;
        for (const auto& Pair : Map)
        {
            Expected += Expected % Step == 0 ? 1 : 0;
            ASSERT_EQ(Pair.Value, Expected) << Count;
            ASSERT_EQ(Pair.Key, KeyOf(Expected)) << Count;
            ++Expected;
        }
        for (int32 Index = 0; Index < Count; ++Index)
        {
            ASSERT_EQ(Map.Contains(KeyOf(Index)), Index % Step != 0) << Count << " " << Index;
        }
    }
}

} // namespace
