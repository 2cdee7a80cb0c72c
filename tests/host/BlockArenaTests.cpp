#include "host/Core/Array.h"
#include "host/Core/BlockArena.h"
#include "host/Core/Private/BlockArenaFreeList.h"
#include "host/Core/String.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <unistd.h>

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

// Whether every page of the block is in memory, or none is.
enum class EPages
{
    Resident,
    GivenBack,
    Mixed,
};

EPages PagesOf(std::byte* Block, SIZE_T Bytes)
{
    const SIZE_T PageBytes = static_cast<SIZE_T>(::sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> Resident(Bytes / PageBytes);
    if (::mincore(Block, Bytes, Resident.data()) != 0)
    {
        return EPages::Mixed;
    }
    SIZE_T InMemory = 0;
    for (const unsigned char Page : Resident)
    {
        InMemory += Page & 1;
    }
    return InMemory == Resident.size() ? EPages::Resident : InMemory == 0 ? EPages::GivenBack : EPages::Mixed;
}

// Free blocks keep their pages for the next trees, newest first; once the oldest have gone untaken for the
// kept time, a block freed then makes those beyond the kept bytes give their pages back, and they are
// taken again only after every block that kept its pages.
TEST(BlockArena, FreeBlocksLongUntakenBeyondTheKeptBytesGiveTheirPagesBack)
{
    constexpr SIZE_T BlockBytes = FBlockArena::BlockBytes;
    constexpr SIZE_T Kept = FBlockArenaFreeList::KeptBytes / BlockBytes;
    constexpr SIZE_T Beyond = 40;
    constexpr SIZE_T Blocks = Kept + Beyond;
    void* const Mapping =
        ::mmap(nullptr, Blocks * BlockBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(Mapping, MAP_FAILED);
    std::byte* const First = static_cast<std::byte*>(Mapping);
    std::memset(First, 1, Blocks * BlockBytes);
    const auto BlockAt = [First](SIZE_T Index) { return First + Index * BlockBytes; };

    FBlockArenaFreeList Free(BlockBytes);
    const FBlockArenaFreeList::FClock::time_point Start{};
    for (SIZE_T Index = 0; Index < Blocks - 1; ++Index)
    {
        Free.Put(BlockAt(Index), Start);
    }
    Free.Put(BlockAt(Blocks - 1), Start + FBlockArenaFreeList::KeptTime - std::chrono::milliseconds(1));
    EXPECT_EQ(PagesOf(First, Blocks * BlockBytes), EPages::Resident) << "nothing has waited long enough";

    ASSERT_EQ(Free.Take(), BlockAt(Blocks - 1));
    Free.Put(BlockAt(Blocks - 1), Start + FBlockArenaFreeList::KeptTime);
    const SIZE_T PageBytes = static_cast<SIZE_T>(::sysconf(_SC_PAGESIZE));
    for (SIZE_T Index = 0; Index < Blocks; ++Index)
    {
        // A cold block keeps only its first page, which holds the list's links.
        ASSERT_EQ(PagesOf(BlockAt(Index) + PageBytes, BlockBytes - PageBytes),
                  Index < Beyond ? EPages::GivenBack : EPages::Resident)
            << Index;
    }

    for (SIZE_T Index = Blocks; Index-- > Beyond;)
    {
        ASSERT_EQ(Free.Take(), BlockAt(Index)) << "warm blocks, newest first";
    }
    for (SIZE_T Index = Beyond; Index-- > 0;)
    {
        ASSERT_EQ(Free.Take(), BlockAt(Index)) << "then the cold ones";
    }
    EXPECT_EQ(Free.Take(), nullptr);
    ::munmap(Mapping, Blocks * BlockBytes);
}

} // namespace
