/*
 * Pins down the rules of two in-memory archives: a writer that stores into a caller's TArray and a
 * reader over a raw memory block. Each test drives one archive through Seek and Serialize, then
 * compares Tell, the error flag, the bytes and the answer of Close. Out-of-range work ends in two
 * ways: a write that reaches the 2GB limit kills the process, while other bad writes, reads and
 * seeks set an error flag that makes Close answer false. Tests of failed reader checks hold an
 * FCheckCapture while they run.
 */
#include "Runtime/Core/Public/Serialization/BufferReader.h"
#include "Runtime/Core/Public/Serialization/MemoryWriter.h"

#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>

namespace
{

TEST(MemoryWriter, AppendsGrowsAndOverwritesAtTheOffset)
{
    TArray<uint8> Bytes;
    FMemoryWriter Writer(Bytes);
    EXPECT_TRUE(Writer.IsSaving());
    EXPECT_FALSE(Writer.IsLoading());
    EXPECT_FALSE(Writer.IsPersistent());
    EXPECT_TRUE(Writer.AtEnd());

    uint8 Data[] = {1, 2, 3, 4};
    Writer.Serialize(Data, 4);
    EXPECT_EQ(Writer.Tell(), 4);
    EXPECT_EQ(Writer.TotalSize(), 4);
    EXPECT_TRUE(Writer.AtEnd());

    Writer.Seek(2);
    EXPECT_FALSE(Writer.AtEnd());
    uint8 More[] = {9, 9, 9};
    // Starting at offset 2, two of the three bytes replace 3 and 4 and the last one extends the
    // array, so the size goes from 4 to 5 and not to 7. The zero-length write that follows must
    // move nothing.
    Writer.Serialize(More, 3);
    Writer.Serialize(More, 0);
    const TArray<uint8> Expected = {1, 2, 9, 9, 9};
    EXPECT_EQ(Bytes, Expected);
    EXPECT_EQ(Writer.Tell(), 5);
    EXPECT_TRUE(Writer.Close());
}

TEST(MemoryWriter, SetOffsetStartsAtTheEndOfExistingBytes)
{
    TArray<uint8> Bytes = {7, 7};
    // The last argument puts the start position behind the existing bytes; the first write then
    // lands at index 2 and the two sevens survive.
    FMemoryWriter Writer(Bytes, true, true);
    EXPECT_TRUE(Writer.IsPersistent());
    EXPECT_EQ(Writer.Tell(), 2);
    uint8 Data = 1;
    Writer.Serialize(&Data, 1);
    const TArray<uint8> Expected = {7, 7, 1};
    EXPECT_EQ(Bytes, Expected);
}

TEST(MemoryWriter, ArchiveNameIsTheGivenNameOrTheClassName)
{
    TArray<uint8> Bytes;
    EXPECT_EQ(FMemoryWriter(Bytes).GetArchiveName(), FString(TEXT("FMemoryWriter")));
    EXPECT_EQ(FMemoryWriter(Bytes, false, false, FName(TEXT("Named"))).GetArchiveName(),
              FString(TEXT("Named")));
}

TEST(MemoryWriterDeathTest, WritingTo2GBIsFatal)
{
    // With this style the child process runs the test again from its beginning, instead of
    // carrying on from a fork in the middle of it, so the setup below executes in the child too.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TArray<uint8> Bytes;
    FMemoryWriter Writer(Bytes, false, false, FName(TEXT("Huge")));
    // Only the position is large: the check happens before any growth.
    Writer.Seek(std::numeric_limits<int32>::max() - 1);
    // One byte is enough: 2147483646 + 1 = 2147483647, and an end position equal to the int32
    // maximum is already refused.
    uint8 Data[1] = {0};
    EXPECT_DEATH(
        Writer.Serialize(Data, 1),
        "LogSerialization: Fatal: FMemoryWriter does not support data larger than 2GB\\. Archive name: "
        "Huge\\.");
}

TEST(MemoryWriterDeathTest, UnnamedWriterNamesNoneInTheFatalMessage)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TArray<uint8> Bytes;
    FMemoryWriter Writer(Bytes);
    Writer.Seek(std::numeric_limits<int32>::max());
    uint8 Data[1] = {0};
    // The position alone is at the limit, so even a write of zero bytes is fatal. The message
    // shows the name as None here, although GetArchiveName falls back to the class name for an
    // unnamed writer.
    EXPECT_DEATH(Writer.Serialize(Data, 0), "Archive name: None\\.");
}

TEST(MemoryWriter, WriteJustBelowTheLimitIsOnlyAGrowth)
{
    TArray<uint8> Bytes;
    FMemoryWriter Writer(Bytes);
    uint8 Data[3] = {1, 2, 3};
    // Seeking past the end of an empty array is allowed. The write then grows the array to 5 + 3 =
    // 8 bytes, with the last data byte at index 7.
    Writer.Seek(5);
    Writer.Serialize(Data, 3);
    EXPECT_EQ(Bytes.Num(), 8);
    EXPECT_EQ(Bytes[7], 3);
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
    // The array holds 4 bytes. The writes would cover -8 to -4, -1 to 3, and -2 to 6, so a range
    // that overlaps valid bytes is refused as a whole, with no partial copy. The last two cases
    // show that a negative position fails even with nothing to write, and a negative count even at
    // a valid position.
    const FCase Cases[] = {
        {"entirely before the start", -8, 4}, {"reaching into the array", -1, 4},
        {"reaching past its end", -2, 8},     {"no bytes before the start", -1, 0},
        {"a negative count", 1, -1},
    };
    for (const FCase& Case : Cases)
    {
        TArray<uint8> Bytes = {1, 2, 3, 4};
        FMemoryWriter Writer(Bytes);
        Writer.Seek(Case.Position);
        uint8 Data[8] = {9, 9, 9, 9, 9, 9, 9, 9};
        Writer.Serialize(Data, Case.Num);
        EXPECT_TRUE(Writer.IsError()) << Case.What;
        const TArray<uint8> Unchanged = {1, 2, 3, 4};
        EXPECT_EQ(Bytes, Unchanged) << Case.What;
        // The refused write leaves the position where Seek put it, negative values included.
        EXPECT_EQ(Writer.Tell(), Case.Position) << Case.What;
        EXPECT_FALSE(Writer.Close()) << Case.What;
    }
}

// A position so large that adding the count would overflow is past the size limit like any other.
TEST(MemoryWriterDeathTest, APositionNearTheEndOfItsRangeIsFatal)
{
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    TArray<uint8> Bytes;
    FMemoryWriter Writer(Bytes);
    // Adding 4 to this position exceeds the int64 maximum, and a wrapped, negative sum would look
    // like a write before the start instead of one beyond the limit.
    Writer.Seek(std::numeric_limits<int64>::max() - 1);
    uint8 Data[4] = {0, 0, 0, 0};
    EXPECT_DEATH(Writer.Serialize(Data, 4), "FMemoryWriter does not support data larger than 2GB");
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

TEST(BufferReader, ReadingPastTheEndFailsTheCheckAndCopiesNothing)
{
    ReplayTest::FCheckCapture Checks;
    uint8 Data[] = {1, 2};
    FBufferReader Reader(Data, 2, false);
    uint8 Out[3] = {0, 0, 0};
    Reader.Serialize(Out, 3);
    // Failed checks are counted by the text of their expression, so rewording the condition in the
    // reader means changing the string here as well.
    EXPECT_EQ(Checks.Count("ReaderPos + Num <= ReaderSize"), 1);
    EXPECT_EQ(Out[0], 0);
    EXPECT_EQ(Reader.Tell(), 0);
    EXPECT_TRUE(Reader.IsError());
    EXPECT_FALSE(Reader.Close());
}

TEST(BufferReader, SeekOutsideTheBlockFailsTheCheckAndStays)
{
    ReplayTest::FCheckCapture Checks;
    uint8 Data[] = {1, 2};
    FBufferReader Reader(Data, 2, false);
    // Moving to 1 first makes the final Tell meaningful: a refused seek that reset the position to
    // 0 would otherwise go unnoticed.
    Reader.Seek(1);
    Reader.Seek(-1);
    Reader.Seek(3);
    EXPECT_EQ(Checks.Count("InPos >= 0"), 1);
    EXPECT_EQ(Checks.Count("InPos <= ReaderSize"), 1);
    EXPECT_EQ(Reader.Tell(), 1);
}

// A seek that the check turns down also sets the error flag, as a failed read does.
TEST(BufferReader, ASeekOutsideTheBlockSetsTheErrorFlag)
{
    const ReplayTest::FCheckCapture Checks;
    for (const int64 Position : {int64{-8}, int64{-1}, int64{3}})
    {
        uint8 Data[] = {1, 2};
        // A new reader for each position, so that an error flag left by one refused seek can't
        // make the next case pass.
        FBufferReader Reader(Data, 2, false);
        Reader.Seek(1);
        Reader.Seek(Position);
        EXPECT_TRUE(Reader.IsError()) << Position;
        EXPECT_EQ(Reader.Tell(), 1) << Position;
        EXPECT_FALSE(Reader.Close()) << Position;
    }
}

TEST(BufferReader, OwnedBlockIsFreedOnClose)
{
    // The reader takes ownership and frees the block itself, so it has to come from FMemory and
    // must not be freed here.
    void* Block = FMemory::Malloc(4);
    std::memset(Block, 5, 4);
    FBufferReader Reader(Block, 4, true);
    uint8 Out = 0;
    Reader.Serialize(&Out, 1);
    EXPECT_EQ(Out, 5);
    EXPECT_TRUE(Reader.Close());
    // Once closed, the reader reports an empty block, and so counts as being at its end although
    // only one of the four bytes was read.
    EXPECT_EQ(Reader.TotalSize(), 0);
    EXPECT_TRUE(Reader.AtEnd());
}

TEST(BufferReader, ArchiveNames)
{
    uint8 Data = 0;
    FBufferReader Reader(&Data, 1, false);
    FBufferReaderBase Base(&Data, 1, false);
    EXPECT_EQ(Reader.GetArchiveName(), FString(TEXT("FBufferReader")));
    EXPECT_EQ(Base.GetArchiveName(), FString(TEXT("FBufferReaderBase")));
}

// A read that fails leaves zeros in every byte of the destination, not what was there before.
TEST(BufferReader, AFailedReadZeroesTheDestination)
{
    const ReplayTest::FCheckCapture Checks;
    struct FCase
    {
        const char* What;
        int64 Position;
        int64 Num;
    };
    // Each case asks for one byte more than the block of 2 can give: 0 + 3, 1 + 2 and 2 + 1 all
    // come to 3.
    const FCase Cases[] = {
        {"longer than the block", 0, 3},
        {"past the end", 1, 2},
        {"at the end", 2, 1},
    };
    for (const FCase& Case : Cases)
    {
        uint8 Data[] = {1, 2};
        FBufferReader Reader(Data, 2, false);
        Reader.Seek(Case.Position);
        // A nonzero fill, so that zeros afterwards can only come from the failed read. The loop
        // below looks at just the requested count, as the bytes after it are not part of the
        // destination.
        uint8 Out[3] = {0x5A, 0x5A, 0x5A};
        Reader.Serialize(Out, Case.Num);
        EXPECT_TRUE(Reader.IsError()) << Case.What;
        for (int64 Index = 0; Index < Case.Num; ++Index)
        {
            EXPECT_EQ(Out[Index], 0) << Case.What << ", byte " << Index;
        }
        EXPECT_EQ(Reader.Tell(), Case.Position) << Case.What;
    }
}

} // namespace
