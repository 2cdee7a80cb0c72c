#include "Runtime/Core/Public/Serialization/BufferReader.h"
#include "Runtime/Core/Public/Serialization/MemoryWriter.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>

#include <cstring>
#include <functional>
#include <limits>
#include <optional>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
// The sanitizer's own books of the heap; GCC installs no header that declares it.
extern "C" size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace
{

// The bytes the C heap has handed out and not taken back; FMemory's blocks come from it.
size_t HeapBytesInUse()
{
#if defined(__SANITIZE_ADDRESS__)
    return __sanitizer_get_current_allocated_bytes();
#else
    const struct mallinfo2 Info = ::mallinfo2();
    return Info.uordblks + Info.hblkhd;
#endif
}

// A byte of an expected array whose value is not fixed (the gap that a write past the end leaves).
constexpr int AnyByte = -1;
constexpr int64 NoSeek = -1;

struct FWriteCase
{
    const char* What;
    TArray<uint8> Initial;
    bool bSetOffset;
    int64 SeekTo;
    std::vector<uint8> Data;
    std::vector<int> Expected;
    int64 ExpectedTell;
    bool bExpectedAtEnd;
};

TEST(MemoryWriter, WritesAtTheOffsetGrowingTheArrayAsNeeded)
{
    const FWriteCase Cases[] = {
        {"append to an empty array", {}, false, NoSeek, {1, 2, 3, 4}, {1, 2, 3, 4}, 4, true},
        {"overwrite inside", {1, 2, 3, 4}, false, 1, {9}, {1, 9, 3, 4}, 2, false},
        {"overwrite across the end", {1, 2, 3, 4}, false, 2, {9, 9, 9}, {1, 2, 9, 9, 9}, 5, true},
        {"no bytes", {1, 2}, false, 1, {}, {1, 2}, 1, false},
        {"set offset starts after the existing bytes", {7, 7}, true, NoSeek, {1}, {7, 7, 1}, 3, true},
        {"past the end leaves a gap",
         {},
         false,
         5,
         {1, 2, 3},
         {AnyByte, AnyByte, AnyByte, AnyByte, AnyByte, 1, 2, 3},
         8,
         true},
    };
    for (const FWriteCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        TArray<uint8> Bytes = Case.Initial;
        FMemoryWriter Writer(Bytes, Case.bSetOffset, Case.bSetOffset);
        EXPECT_TRUE(Writer.IsSaving());
        EXPECT_FALSE(Writer.IsLoading());
        EXPECT_EQ(Writer.IsPersistent(), Case.bSetOffset);
        if (Case.SeekTo != NoSeek)
        {
            Writer.Seek(Case.SeekTo);
        }
        std::vector<uint8> Data = Case.Data;
        Writer.Serialize(Data.data(), static_cast<int64>(Data.size()));

        ASSERT_EQ(Bytes.Num(), static_cast<int32>(Case.Expected.size()));
        for (int32 Index = 0; Index < Bytes.Num(); ++Index)
        {
            if (Case.Expected[Index] != AnyByte)
            {
                EXPECT_EQ(Bytes[Index], Case.Expected[Index]) << "byte " << Index;
            }
        }
        EXPECT_EQ(Writer.Tell(), Case.ExpectedTell);
        EXPECT_EQ(Writer.TotalSize(), Bytes.Num());
        EXPECT_EQ(Writer.AtEnd(), Case.bExpectedAtEnd);
        EXPECT_TRUE(Writer.Close());
    }
}

// A write before the start of the array (after a Seek to a negative position), or of a negative count,
// changes nothing and sets the error flag, so that Close answers false.
TEST(MemoryWriter, AWriteBeforeTheStartSetsTheErrorFlagAndChangesNothing)
{
    struct FCase
    {
        const char* What;
        int64 Position;
        int64 Num;
    };
    const FCase Cases[] = {
        {"entirely before the start", -8, 4}, {"reaching into the array", -1, 4},
        {"reaching past its end", -2, 8},     {"no bytes before the start", -1, 0},
        {"a negative count", 1, -1},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        TArray<uint8> Bytes = {1, 2, 3, 4};
        FMemoryWriter Writer(Bytes);
        Writer.Seek(Case.Position);
        uint8 Data[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        Writer.Serialize(Data, Case.Num);
        EXPECT_TRUE(Writer.IsError());
        const TArray<uint8> Unchanged = {1, 2, 3, 4};
        EXPECT_EQ(Bytes, Unchanged);
        EXPECT_EQ(Writer.Tell(), Case.Position);
        EXPECT_FALSE(Writer.Close());
    }
}

// A write that would bring the array to 2 GB is fatal before any growth, so only the position is large;
// a position near the end of its range, where adding the count would overflow, is past the limit too.
TEST(MemoryWriterDeathTest, AWriteReachingTwoGigabytesIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    struct FCase
    {
        const char* What;
        FName ArchiveName;
        int64 Position;
        int64 Num;
        const char* Message;
    };
    const FCase Cases[] = {
        {"one byte to the limit", FName(TEXT("Huge")), std::numeric_limits<int32>::max() - 1, 1,
         "LogSerialization: Fatal: FMemoryWriter does not support data larger than 2GB\\. Archive name: "
         "Huge\\."},
        {"no bytes at the limit, unnamed", FName(), std::numeric_limits<int32>::max(), 0,
         "Archive name: None\\."},
        {"a position near the end of its range", FName(), std::numeric_limits<int64>::max() - 1, 4,
         "FMemoryWriter does not support data larger than 2GB"},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        TArray<uint8> Bytes;
        FMemoryWriter Writer(Bytes, false, false, Case.ArchiveName);
        Writer.Seek(Case.Position);
        uint8 Data[4] = {0, 0, 0, 0};
        EXPECT_DEATH(Writer.Serialize(Data, Case.Num), Case.Message);
    }
}

TEST(MemoryArchive, ArchiveNames)
{
    TArray<uint8> Bytes;
    uint8 Data = 0;
    const struct
    {
        std::function<FString()> Name;
        const char16_t* Expected;
    } Cases[] = {
        {[&] { return FMemoryWriter(Bytes).GetArchiveName(); }, u"FMemoryWriter"},
        {[&] { return FMemoryWriter(Bytes, false, false, FName(TEXT("Named"))).GetArchiveName(); }, u"Named"},
        {[&] { return FBufferReader(&Data, 1, false).GetArchiveName(); }, u"FBufferReader"},
        {[&] { return FBufferReaderBase(&Data, 1, false).GetArchiveName(); }, u"FBufferReaderBase"},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(Case.Name(), FString(Case.Expected));
    }
}

TEST(BufferReader, ReadsSeeksAndReportsTheEnd)
{
    uint8 Data[] = {10, 20, 30};
    // The false argument leaves ownership with the caller, which a block on the stack requires,
    // since the reader must not free it.
    FBufferReader Reader(Data, 3, false);
    EXPECT_TRUE(Reader.IsLoading());
    EXPECT_EQ(Reader.TotalSize(), 3);
    uint8 Out[2] = {0, 0};
    Reader.Serialize(Out, 2);
    EXPECT_EQ(Out[0], 10);
    EXPECT_EQ(Out[1], 20);
    EXPECT_EQ(Reader.Tell(), 2);
    EXPECT_FALSE(Reader.AtEnd());
    // The position equal to the size is valid: it is the end, and only positions beyond it are
    // turned down.
    Reader.Seek(3);
    EXPECT_TRUE(Reader.AtEnd());
    Reader.Seek(0);
    Reader.Serialize(Out, 1);
    EXPECT_EQ(Out[0], 10);
    EXPECT_FALSE(Reader.IsError());
    EXPECT_TRUE(Reader.Close());
}

// A read past the end fails the check, leaves zeros in every byte of the destination (not what was
// there before), keeps the position and sets the error flag.
TEST(BufferReader, AFailedReadFailsTheCheckAndZeroesTheDestination)
{
    struct FCase
    {
        const char* What;
        int64 Position;
        int64 Num;
    };
    const FCase Cases[] = {
        {"longer than the block", 0, 3},
        {"past the end", 1, 2},
        {"at the end", 2, 1},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        const ReplayTest::FCheckCapture Checks;
        uint8 Data[] = {1, 2};
        FBufferReader Reader(Data, 2, false);
        Reader.Seek(Case.Position);
        uint8 Out[3] = {0x5A, 0x5A, 0x5A};
        Reader.Serialize(Out, Case.Num);
        EXPECT_EQ(Checks.Count("ReaderPos + Num <= ReaderSize"), 1);
        for (int64 Index = 0; Index < Case.Num; ++Index)
        {
            EXPECT_EQ(Out[Index], 0) << "byte " << Index;
        }
        EXPECT_EQ(Reader.Tell(), Case.Position);
        EXPECT_TRUE(Reader.IsError());
        EXPECT_FALSE(Reader.Close());
    }
}

// A seek outside the block fails the check, stays where it was and sets the error flag.
TEST(BufferReader, ASeekOutsideTheBlockFailsTheCheckAndStays)
{
    struct FCase
    {
        int64 Position;
        const char* Check;
    };
    const FCase Cases[] = {{-8, "InPos >= 0"}, {-1, "InPos >= 0"}, {3, "InPos <= ReaderSize"}};
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.Position);
        const ReplayTest::FCheckCapture Checks;
        uint8 Data[] = {1, 2};
        FBufferReader Reader(Data, 2, false);
        Reader.Seek(1);
        Reader.Seek(Case.Position);
        EXPECT_EQ(Checks.Count(Case.Check), 1);
        EXPECT_EQ(Checks.Failures().size(), 1u);
        EXPECT_EQ(Reader.Tell(), 1);
        EXPECT_TRUE(Reader.IsError());
        EXPECT_FALSE(Reader.Close());
    }
}

// An owned block goes back to the heap at Close, or at destruction without one; a block the caller
// keeps is not freed. The block is large, so that its bytes stand out of anything else the heap does.
TEST(BufferReader, AnOwnedBlockIsFreedOnCloseOrDestruction)
{
    constexpr SIZE_T BlockBytes = 1 << 20;
    struct FCase
    {
        const char* What;
        bool bOwned;
        bool bClose;
    };
    const FCase Cases[] = {
        {"owned, closed", true, true},
        {"owned, destroyed", true, false},
        {"the caller's, closed", false, true},
    };
    for (const FCase& Case : Cases)
    {
        SCOPED_TRACE(Case.What);
        const size_t Before = HeapBytesInUse();
        void* Block = FMemory::Malloc(BlockBytes);
        std::memset(Block, 5, BlockBytes);
        std::optional<FBufferReader> Reader(std::in_place, Block, BlockBytes, Case.bOwned);
        uint8 Out = 0;
        Reader->Serialize(&Out, 1);
        EXPECT_EQ(Out, 5);
        ASSERT_GE(HeapBytesInUse(), Before + BlockBytes);

        if (Case.bClose)
        {
            EXPECT_TRUE(Reader->Close());
            EXPECT_EQ(Reader->TotalSize(), Case.bOwned ? 0 : int64{BlockBytes});
            EXPECT_EQ(Reader->AtEnd(), Case.bOwned);
        }
        else
        {
            Reader.reset();
        }
        const bool bFreed = HeapBytesInUse() < Before + BlockBytes;
        EXPECT_EQ(bFreed, Case.bOwned);

        Reader.reset();
        if (!Case.bOwned)
        {
            FMemory::Free(Block);
        }
    }
}

} // namespace
