#include "host/Core/Containers/Array.h"
#include "host/Core/Memory/BlockArena.h"
#include "host/Core/Memory/Private/BlockArenaFreeList.h"
#include "host/Core/Strings/String.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cinttypes>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <sys/mman.h>
#include <sys/wait.h>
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

// Builds a tree of strings and arrays in an arena of its own, over several blocks, and lets it go: each
// block is taken from the arenas' range and given back to it. Answers whether every string held its text.
bool BuildAndReleaseATree()
{
    std::vector<TArray<FString>> Tree;
    {
        FBlockArena Arena;
        const FBlockArena::FContainerScope Scope{Arena};
        for (int32 Branch = 0; Branch < 64; ++Branch)
        {
            TArray<FString>& Leaves = Tree.emplace_back();
            for (int32 Leaf = 0; Leaf < 64; ++Leaf)
            {
                Leaves.Add(
                    FString::Printf(u"leaf %d of branch %d, longer than a string's own room", Leaf, Branch));
            }
        }
    }
    const bool bIntact =
        FBlockArena::Holds(Tree.back().GetData()) &&
        Tree.back().Last() == FString(u"leaf 63 of branch 63, longer than a string's own room");
    Tree.clear();
    return bIntact;
}

// Forks a child that builds and lets go of a tree; answers whether it exited with 0. A child that hangs
// is stopped by its alarm.
bool ForkedChildBuildsATree()
{
    const pid_t Child = ::fork();
    if (Child == 0)
    {
        ::alarm(10);
        ::_exit(BuildAndReleaseATree() ? 0 : 1);
    }
    int Status = 0;
    return Child > 0 && ::waitpid(Child, &Status, 0) == Child && WIFEXITED(Status) &&
           WEXITSTATUS(Status) == 0;
}

// A process forked while another thread takes and gives back blocks (and so holds the arenas' lock at
// times) gets a child that builds and lets go of a tree of its own: the fork waits for the lock, so no
// child finds it held by a thread that does not exist there.
TEST(BlockArena, AChildForkedWhileAnotherThreadUsesTheArenasBuildsATree)
{
    std::atomic<bool> bStop{false};
    std::thread Hammer(
        [&bStop]
        {
            std::vector<void*> Nodes;
            while (!bStop.load(std::memory_order_relaxed))
            {
                FBlockArena Arena;
                // A node this large starts a block of its own each time.
                for (int32 Index = 0; Index < 16; ++Index)
                {
                    Nodes.push_back(Arena.Allocate(FBlockArena::LargestNode));
                }
                for (void* const Node : Nodes)
                {
                    FBlockArena::Release(Node);
                }
                Nodes.clear();
            }
        });
    constexpr int32 Forks = 200;
    int32 Children = 0;
    for (; Children < Forks; ++Children)
    {
        if (!ForkedChildBuildsATree())
        {
            break;
        }
    }
    bStop.store(true);
    Hammer.join();
    EXPECT_EQ(Children, Forks) << "a child hung or failed after fork " << Children;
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

// Blocks of a mapping of their own, each filled so that all its pages are in memory.
class FTestBlocks
{
public:
    static constexpr SIZE_T BlockBytes = FBlockArena::BlockBytes;
    static constexpr SIZE_T Kept = FBlockArenaFreeList::KeptBytes / BlockBytes;

    explicit FTestBlocks(SIZE_T InCount)
        : Count(InCount), Mapping(::mmap(nullptr, Count * BlockBytes, PROT_READ | PROT_WRITE,
                                         MAP_PRIVATE | MAP_ANONYMOUS, -1, 0))
    {
        Fill();
    }
    ~FTestBlocks() { ::munmap(Mapping, Count * BlockBytes); }
    FTestBlocks(const FTestBlocks&) = delete;
    FTestBlocks& operator=(const FTestBlocks&) = delete;

    void Fill() { std::memset(Mapping, 1, Count * BlockBytes); }
    std::byte* At(SIZE_T Index) const { return static_cast<std::byte*>(Mapping) + Index * BlockBytes; }
    EPages Pages(SIZE_T Index) const { return PagesOf(At(Index), BlockBytes); }

    const SIZE_T Count;

private:
    void* const Mapping;
};

using FTime = FBlockArenaFreeList::FClock::time_point;
constexpr FBlockArenaFreeList::FClock::duration KeptTime = FBlockArenaFreeList::KeptTime;

// Frees every block at Freed and takes them all again at Taken: those beyond the kept bytes give their
// pages back at once, so the takes draw on blocks beyond the kept bytes.
void DrawBeyondTheKeptBytes(FBlockArenaFreeList& Free, const FTestBlocks& Blocks, FTime Freed, FTime Taken)
{
    for (SIZE_T Index = 0; Index < Blocks.Count; ++Index)
    {
        Free.Put(Blocks.At(Index), Freed);
    }
    for (SIZE_T Index = 0; Index < Blocks.Count; ++Index)
    {
        Free.Take(Taken);
    }
}

// Blocks freed beyond the kept bytes make the oldest give their pages back at once, a batch at a time, in
// a process that has not drawn on blocks beyond the kept bytes lately; one that has keeps them all, until
// they have gone untaken for the kept time, and then the next block taken makes those beyond the kept bytes
// give theirs back.
TEST(BlockArena, FreeBlocksBeyondTheKeptBytesGiveTheirPagesBackAtOnceUnlessTheProcessDrawsOnThem)
{
    constexpr SIZE_T Beyond = 2 * FBlockArenaFreeList::GiveBackBytes / FTestBlocks::BlockBytes;
    FTestBlocks Blocks(FTestBlocks::Kept + Beyond);
    FBlockArenaFreeList Free(FTestBlocks::BlockBytes);
    const FTime Start{};
    for (SIZE_T Index = 0; Index < Blocks.Count; ++Index)
    {
        Free.Put(Blocks.At(Index), Start);
    }
    EXPECT_EQ(Free.GetBytesInMemory(), FBlockArenaFreeList::KeptBytes);
    for (SIZE_T Index = 0; Index < Blocks.Count; ++Index)
    {
        ASSERT_EQ(Blocks.Pages(Index), Index < Beyond ? EPages::GivenBack : EPages::Resident) << Index;
    }

    for (SIZE_T Index = 0; Index < Blocks.Count; ++Index)
    {
        Free.Take(Start + std::chrono::seconds(1));
    }
    Blocks.Fill();
    const FTime Freed = Start + std::chrono::seconds(2);
    for (SIZE_T Index = 0; Index < Blocks.Count; ++Index)
    {
        Free.Put(Blocks.At(Index), Freed);
    }
    EXPECT_EQ(Free.GetBytesInMemory(), Blocks.Count * FTestBlocks::BlockBytes) << "all kept after a draw";
    Free.Take(Freed + KeptTime - std::chrono::milliseconds(1));
    EXPECT_EQ(Free.GetBytesInMemory(), (Blocks.Count - 1) * FTestBlocks::BlockBytes);

    ASSERT_EQ(Free.Take(Freed + KeptTime), Blocks.At(Blocks.Count - 2));
    EXPECT_EQ(Free.GetBytesInMemory(), FBlockArenaFreeList::KeptBytes);
    for (SIZE_T Index = 0; Index < Blocks.Count - 2; ++Index)
    {
        ASSERT_EQ(Blocks.Pages(Index), Index < Beyond - 2 ? EPages::GivenBack : EPages::Resident) << Index;
    }
}

// In a process that draws on blocks beyond the kept bytes, free blocks keep their pages for the next trees,
// newest first; once the oldest have gone untaken for the kept time, a block freed then makes those beyond
// the kept bytes give their pages back, and they are taken again only after every block that kept its
// pages.
TEST(BlockArena, FreeBlocksLongUntakenBeyondTheKeptBytesGiveTheirPagesBack)
{
    constexpr SIZE_T Beyond = 40;
    FTestBlocks Blocks(FTestBlocks::Kept + Beyond);
    const SIZE_T Count = Blocks.Count;
    FBlockArenaFreeList Free(FTestBlocks::BlockBytes);
    const FTime Start{};
    DrawBeyondTheKeptBytes(Free, Blocks, Start - std::chrono::seconds(1), Start);
    Blocks.Fill();

    for (SIZE_T Index = 0; Index < Count - 1; ++Index)
    {
        Free.Put(Blocks.At(Index), Start);
    }
    Free.Put(Blocks.At(Count - 1), Start + KeptTime - std::chrono::milliseconds(1));
    for (SIZE_T Index = 0; Index < Count; ++Index)
    {
        ASSERT_EQ(Blocks.Pages(Index), EPages::Resident) << "nothing has waited long enough";
    }

    ASSERT_EQ(Free.Take(Start + KeptTime - std::chrono::milliseconds(1)), Blocks.At(Count - 1));
    Free.Put(Blocks.At(Count - 1), Start + KeptTime);
    for (SIZE_T Index = 0; Index < Count; ++Index)
    {
        ASSERT_EQ(Blocks.Pages(Index), Index < Beyond ? EPages::GivenBack : EPages::Resident) << Index;
    }

    for (SIZE_T Index = Count; Index-- > Beyond;)
    {
        ASSERT_EQ(Free.Take(Start + KeptTime), Blocks.At(Index)) << "warm blocks, newest first";
    }
    for (SIZE_T Index = Beyond; Index-- > 0;)
    {
        ASSERT_EQ(Free.Take(Start + KeptTime), Blocks.At(Index)) << "then the cold ones";
    }
    EXPECT_EQ(Free.Take(Start + KeptTime), nullptr);
}

// A tree larger than the kept bytes, let go, leaves no more than the kept bytes (and a batch short of
// giving back) of free blocks in memory, with nothing taken or freed after it: the blocks it let go first
// have given their pages back.
TEST(BlockArena, ALargeTreeLetGoLeavesAboutTheKeptBytesOfFreeBlocksInMemory)
{
    constexpr SIZE_T Blocks = FTestBlocks::Kept + 64;
    std::vector<void*> Nodes;
    {
        FBlockArena Arena;
        for (SIZE_T Index = 0; Index < Blocks; ++Index)
        {
            Nodes.push_back(Arena.Allocate(FBlockArena::LargestNode));
            std::memset(Nodes.back(), 1, FBlockArena::LargestNode);
        }
    }
    ASSERT_TRUE(FBlockArena::Holds(Nodes.front()));
    for (void* const Node : Nodes)
    {
        FBlockArena::Release(Node);
    }
    EXPECT_LE(FBlockArena::BytesOfFreeBlocksInMemory(),
              FBlockArenaFreeList::KeptBytes + FBlockArenaFreeList::GiveBackBytes);
    std::byte* const FirstBlock = static_cast<std::byte*>(Nodes.front()) - FBlockArena::BlockHeaderBytes;
    EXPECT_EQ(PagesOf(FirstBlock, FBlockArena::BlockBytes), EPages::GivenBack);
}

// The bytes of the mappings that lie in the arenas' range, by whether they are private and writable:
// what a system that never overcommits (vm.overcommit_memory = 2) charges a process as committed memory,
// MAP_NORESERVE or not, and what it charges again in every child at a fork.
struct FRangeMappings
{
    SIZE_T Writable = 0;
    SIZE_T Other = 0;
};

FRangeMappings RangeMappings()
{
    FRangeMappings Mappings;
    std::ifstream Maps("/proc/self/maps");
    std::string Line;
    while (std::getline(Maps, Line))
    {
        std::uintptr_t Start = 0;
        std::uintptr_t End = 0;
        char Permissions[5] = {};
        if (std::sscanf(Line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &Start, &End, Permissions) != 3 ||
            !FBlockArena::Holds(reinterpret_cast<const void*>(Start)))
        {
            continue;
        }
        const bool bWritable = Permissions[1] == 'w' && Permissions[3] == 'p';
        (bWritable ? Mappings.Writable : Mappings.Other) += End - Start;
    }
    return Mappings;
}

// The range is reserved without access, so it is charged as committed memory only for the 2 MiB chunks
// its blocks have used: taking 20 MiB of blocks makes at most 22 MiB more of it writable, and the rest of
// its gigabytes stays inaccessible.
TEST(BlockArena, TheRangeIsChargedOnlyForTheChunksItsBlocksHaveUsed)
{
    constexpr SIZE_T Taken = SIZE_T(20) << 20;
    constexpr SIZE_T Chunk = SIZE_T(2) << 20;
    std::vector<void*> Nodes;
    SIZE_T CommittedBefore = 0;
    {
        FBlockArena Arena;
        Nodes.push_back(Arena.Allocate(FBlockArena::LargestNode));
        CommittedBefore = FBlockArena::CommittedRangeBytes();
        for (SIZE_T Index = 0; Index < Taken / FBlockArena::BlockBytes; ++Index)
        {
            Nodes.push_back(Arena.Allocate(FBlockArena::LargestNode));
        }
    }
    ASSERT_TRUE(FBlockArena::Holds(Nodes.back()));
    const FRangeMappings Mappings = RangeMappings();
    EXPECT_EQ(Mappings.Writable, FBlockArena::CommittedRangeBytes());
    EXPECT_GT(FBlockArena::CommittedRangeBytes(), SIZE_T(0));
    EXPECT_LE(FBlockArena::CommittedRangeBytes(), CommittedBefore + Taken + Chunk);
    EXPECT_GT(Mappings.Other, SIZE_T(1) << 30) << "the rest of the range, reserved without access";
    for (void* const Node : Nodes)
    {
        FBlockArena::Release(Node);
    }
}

} // namespace
