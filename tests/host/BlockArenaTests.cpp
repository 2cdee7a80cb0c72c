#include "host/Core/Array.h"
#include "host/Core/BlockArena.h"
#include "host/Core/String.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <fstream>
#include <string>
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

SIZE_T ResidentBytes()
{
    std::ifstream Status("/proc/self/status");
    std::string Line;
    while (std::getline(Status, Line))
    {
        if (Line.rfind("VmRSS:", 0) == 0)
        {
            return static_cast<SIZE_T>(std::stoull(Line.substr(6))) * 1024;
        }
    }
    return 0;
}

// Free blocks keep their pages for the next trees, but a process that held many blocks once gets most of
// their memory back once they have gone unused for a second: the first block freed after that gives back
// the pages of the old ones beyond the 64 MiB kept.
TEST(BlockArena, FreeBlocksLongUnusedGiveTheirPagesBack)
{
    constexpr SIZE_T Blocks = 1536;
    constexpr SIZE_T KeptBytes = SIZE_T(64) << 20;
    std::vector<void*> Pieces;
    {
        FBlockArena Arena;
        for (SIZE_T Index = 0; Index < Blocks; ++Index)
        {
            Pieces.push_back(
                std::memset(Arena.Allocate(FBlockArena::LargestNode), 1, FBlockArena::LargestNode));
        }
    }
    for (void* const Piece : Pieces)
    {
        FBlockArena::Release(Piece);
    }
    const SIZE_T WhileWarm = ResidentBytes();
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    EXPECT_GE(ResidentBytes() + FBlockArena::BlockBytes, WhileWarm) << "nothing is given back unasked";
    {
        FBlockArena Arena;
        FBlockArena::Release(Arena.Allocate(8));
    }
    const SIZE_T GivenBack = Blocks * FBlockArena::BlockBytes - KeptBytes;
    EXPECT_LE(ResidentBytes(), WhileWarm - GivenBack * 3 / 4) << "while warm: " << WhileWarm;
}

} // namespace
