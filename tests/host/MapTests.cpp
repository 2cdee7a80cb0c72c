#include "host/Core/Map.h"

#include <gtest/gtest.h>

namespace
{

FString KeyOf(int32 Index)
{
    return FString::Printf(u"key-%d", Index);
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
