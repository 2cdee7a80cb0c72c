#include "host/Core/Array.h"
#include "host/Core/BlockArena.h"
#include "host/Core/String.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace
{

const TCHAR* const LongText = u"a text longer than the string's own room";

// Strings and arrays take the arena's storage only while its container scope is open on their thread,
// and only for small storage; what they grow into afterwards comes from the heap.
TEST(BlockArena, ContainersTakeItsStorageOnlyWhileItsScopeIsOpen)
{
    FBlockArena Arena;
    const FString Before(LongText);
    FString Kept;
    TArray<int32> Numbers;
    {
        const FBlockArena::FContainerScope Scope{Arena};
        Kept = FString(LongText);
        Numbers = TArray<int32>{1, 2, 3};
        FString Large;
        Large.Reserve(static_cast<int32>(FBlockArena::LargestContainerStorage));
        EXPECT_FALSE(FBlockArena::Holds(*Large));
        std::thread([] { EXPECT_FALSE(FBlockArena::Holds(*FString(LongText))); }).join();
    }
    EXPECT_FALSE(FBlockArena::Holds(*Before));
    EXPECT_TRUE(FBlockArena::Holds(*Kept));
    EXPECT_TRUE(FBlockArena::Holds(Numbers.GetData()));
    EXPECT_FALSE(FBlockArena::Holds(*FString(LongText)));

    for (int32 Index = 0; Index < 1000; ++Index)
    {
        Kept += u"x";
        Numbers.Add(Index);
    }
    EXPECT_FALSE(FBlockArena::Holds(*Kept));
    EXPECT_FALSE(FBlockArena::Holds(Numbers.GetData()));
    EXPECT_TRUE(Kept.StartsWith(LongText, ESearchCase::CaseSensitive));
    EXPECT_EQ(Kept.Len(), FString(LongText).Len() + 1000);
    EXPECT_EQ(Numbers[2], 3);
    EXPECT_EQ(Numbers.Last(), 999);
}

// A block outlives its arena while anything lives in it, and goes back when the last piece does, on
// whichever thread lets it go.
TEST(BlockArena, ABlockGoesBackWhenItsLastPieceGoesOnAnyThread)
{
    const SIZE_T Before = FBlockArena::BytesInBlocks();
    std::vector<FString> Pieces;
    {
        FBlockArena Arena;
        const FBlockArena::FContainerScope Scope{Arena};
        // Enough pieces to fill a few blocks.
        for (SIZE_T Index = 0; Index < 3 * FBlockArena::BlockBytes / 128; ++Index)
        {
            Pieces.emplace_back(FString::Printf(u"piece %zu of a few blocks of them, with some room", Index));
        }
    }
    ASSERT_TRUE(FBlockArena::Holds(*Pieces.front()));
    ASSERT_TRUE(FBlockArena::Holds(*Pieces.back()));
    EXPECT_GE(FBlockArena::BytesInBlocks(), Before + 3 * FBlockArena::BlockBytes);

    std::vector<FString> Later(std::make_move_iterator(Pieces.begin() + 1),
                               std::make_move_iterator(Pieces.end()));
    Pieces.resize(1);
    std::thread([&Later] { Later.clear(); }).join();
    EXPECT_EQ(FBlockArena::BytesInBlocks(), Before + FBlockArena::BlockBytes);
    EXPECT_EQ(Pieces.front(), FString(u"piece 0 of a few blocks of them, with some room"));
    Pieces.clear();
    EXPECT_EQ(FBlockArena::BytesInBlocks(), Before);
}

} // namespace
