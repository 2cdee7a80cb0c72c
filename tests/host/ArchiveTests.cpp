/*
 * Tests how archives turn strings, integers and names into bytes and back, and what a failed load
 * leaves behind. Most tests write a file in a temporary folder, through an archive or as raw
 * bytes, then open a reader on it and check both the values and the error flag. Variables to be
 * loaded often start with a telltale value, so that a load that leaves them untouched is noticed.
 * Damaged input must give empty or zero values with the error flag set, and without a huge
 * allocation.
 */
#include "Runtime/Core/Public/Serialization/BufferReader.h"
#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Files/Archive.h"
#include "host/Core/Files/FileManager.h"
#include "host/Core/Strings/Name.h"
#include "tests/common/TestSupport.h"
#include "tests/host/AllocationTracker.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>

namespace
{

using ReplayTest::FTempDir;

TUniquePtr<FArchive> OpenWriter(const std::string& Path)
{
    return TUniquePtr<FArchive>(IFileManager::Get().CreateFileWriter(*FString::FromUtf8(Path)));
}

TUniquePtr<FArchive> OpenReader(const std::string& Path)
{
    return TUniquePtr<FArchive>(IFileManager::Get().CreateFileReader(*FString::FromUtf8(Path)));
}

// Takes ints because a braced constant such as 0xFF would not narrow to a signed char. Zero bytes
// are kept, since the string grows by push_back and not from a C string.
std::string Bytes(std::initializer_list<int> Values)
{
    std::string Result;
    for (const int Value : Values)
    {
        Result.push_back(static_cast<char>(Value));
    }
    return Result;
}

class ArchiveStringTest : public ::testing::Test
{
protected:
    // The inner block destroys the writer before the file is read back. Value is a copy, because
    // the same << also loads and so works on a variable.
    std::string SavedBytes(FString Value)
    {
        {
            const TUniquePtr<FArchive> Writer = OpenWriter(Path());
            *Writer << Value;
            EXPECT_TRUE(Writer->Close());
        }
        return ReplayTest::ReadFileBytes(Path());
    }

    // Loads one string from a file holding Content; reports the error flag through bError.
    FString LoadFrom(const std::string& Content, bool& bError)
    {
        ReplayTest::WriteFileBytes(Path(), Content);
        const TUniquePtr<FArchive> Reader = OpenReader(Path());
        // The starting text makes an untouched string differ from an empty one.
        FString Value(u"not yet read");
        *Reader << Value;
        bError = Reader->IsError();
        return Value;
    }

    std::string Path() const { return Temp / "string.bin"; }

    // GoogleTest builds a new fixture object for each test, so no test sees another's string.bin.
    FTempDir Temp;
};

TEST_F(ArchiveStringTest, ByteFormOfEachKind)
{
    EXPECT_EQ(SavedBytes(FString()), Bytes({0, 0, 0, 0}));
    // The count includes the terminator: three characters and a zero make 4, followed by one byte
    // for each.
    EXPECT_EQ(SavedBytes(FString(u"abc")), Bytes({4, 0, 0, 0, 'a', 'b', 'c', 0}));
    // A negative count marks 16-bit units. Two characters and the terminator give -3, stored as FD
    // FF FF FF, then E9 00, AC 20 and 00 00, low byte first.
    EXPECT_EQ(SavedBytes(FString(u"\u00E9\u20AC")),
              Bytes({-3 & 0xFF, 0xFF, 0xFF, 0xFF, 0xE9, 0x00, 0xAC, 0x20, 0x00, 0x00}));
}

TEST_F(ArchiveStringTest, RoundTrips)
{
    // The values include the empty string, a character outside the 16-bit range (two units in
    // UTF-16), control characters and long strings of both plain and accented letters.
    const FString Values[] = {FString(),
                              FString(u"abc"),
                              FString(u"x\u00E9y"),
                              FString(u"\U0001F600 pair"),
                              FString(u"{\n\t\"json\": 1\n}"),
                              FString(std::u16string(100000, u'z')),
                              FString(std::u16string(3000, u'\u00E9') + u"end")};
    for (const FString& Value : Values)
    {
        const std::string Saved = SavedBytes(Value);
        // Starts as true, so the check below also proves that LoadFrom set it.
        bool bError = true;
        EXPECT_EQ(LoadFrom(Saved, bError), Value) << Value.Left(20).ToUtf8();
        EXPECT_FALSE(bError);
    }
}

TEST_F(ArchiveStringTest, SeveralStringsFollowEachOther)
{
    {
        // The writer must be gone before the reader opens the file, hence the block around it.
        const TUniquePtr<FArchive> Writer = OpenWriter(Path());
        FString First(u"first");
        FString Second(u"s\u00E9cond");
        FString Empty;
        *Writer << First << Second << Empty;
    }
    const TUniquePtr<FArchive> Reader = OpenReader(Path());
    FString First;
    FString Second;
    FString Empty(u"x");
    *Reader << First << Second << Empty;
    EXPECT_EQ(First, FString(u"first"));
    EXPECT_EQ(Second, FString(u"s\u00E9cond"));
    EXPECT_TRUE(Empty.IsEmpty());
    EXPECT_FALSE(Reader->IsError());
    // Being at the end shows that the three loads used exactly the bytes the three saves wrote,
    // terminators included.
    EXPECT_TRUE(Reader->AtEnd());
}

TEST_F(ArchiveStringTest, DamagedCountsGiveAnEmptyStringAndTheErrorFlag)
{
    struct FCase
    {
        const char* What;
        std::string Content;
    };
    // Each case breaks one rule of the format. The counts 100 and -100 promise more than the file
    // holds. INT32_MIN has no positive int32 counterpart, so negating it would overflow. The bytes
    // 1, 0, 0, 0x80 are -2147483647, which would mean almost 4 GiB of 16-bit units. In the last
    // two cases the length fits, but the final unit ('d', or 0x0041) is not zero.
    const FCase Cases[] = {
        {"no bytes at all", ""},
        {"a cut count", Bytes({4, 0})},
        {"count too large", Bytes({100, 0, 0, 0, 'a', 'b', 'c', 0})},
        {"negative count too large", Bytes({-100 & 0xFF, 0xFF, 0xFF, 0xFF, 'a', 0, 0, 0})},
        {"INT32_MIN", Bytes({0, 0, 0, 0x80, 'a', 0, 0, 0})},
        {"INT32_MAX in an 8-byte file", Bytes({0xFF, 0xFF, 0xFF, 0x7F, 'a', 'b', 'c', 0})},
        {"-INT32_MAX in an 8-byte file", Bytes({1, 0, 0, 0x80, 'a', 0, 0, 0})},
        {"missing 8-bit terminator", Bytes({4, 0, 0, 0, 'a', 'b', 'c', 'd'})},
        {"missing 16-bit terminator", Bytes({-2 & 0xFF, 0xFF, 0xFF, 0xFF, 0xE9, 0x00, 0x41, 0x00})},
    };
    for (const FCase& Case : Cases)
    {
        bool bError = false;
        // Created before the load, so the allocations made while writing and opening the file
        // count too.
        const HostTest::FLargestAllocationScope Allocations;
        const FString Value = LoadFrom(Case.Content, bError);
        EXPECT_TRUE(Value.IsEmpty()) << Case.What;
        EXPECT_TRUE(bError) << Case.What;
        // The 1 MiB limit fails a reader that allocates by the stored count before comparing it
        // with the file: INT32_MAX alone would ask for about 2 GiB.
        EXPECT_LT(Allocations.LargestBytes(), 1024u * 1024u) << Case.What;
    }
}

TEST(Archive, BaseArchiveHoldsNothing)
{
    FArchive Empty;
    EXPECT_EQ(Empty.Tell(), 0);
    EXPECT_EQ(Empty.TotalSize(), 0);
    EXPECT_TRUE(Empty.AtEnd());
    EXPECT_FALSE(Empty.IsError());

    // With nothing to load from, Serialize must overwrite the whole buffer with zeros and set the
    // error flag.
    Empty.SetIsLoading(true);
    uint8 Data[4] = {1, 2, 3, 4};
    Empty.Serialize(Data, sizeof(Data));
    EXPECT_EQ(std::memcmp(Data, "\0\0\0\0", 4), 0);
    EXPECT_TRUE(Empty.IsError());

    // Cleared so that the error seen next can only come from the string load.
    Empty.ClearError();
    FString Text(u"kept?");
    Empty << Text;
    EXPECT_TRUE(Text.IsEmpty());
    EXPECT_TRUE(Empty.IsError());
    EXPECT_FALSE(Empty.Close());
}

TEST(Archive, SavingIntoTheBaseArchiveIsAnError)
{
    FArchive Empty;
    Empty.SetIsSaving(true);
    // The base archive has nowhere to put the value, so the save must be reported and not silently
    // dropped.
    int32 Value = 5;
    Empty << Value;
    EXPECT_TRUE(Empty.IsError());
}

TEST(Archive, IntegersAreLittleEndian)
{
    const FTempDir Temp;
    const std::string Path = Temp / "integers.bin";
    {
        const TUniquePtr<FArchive> Writer = OpenWriter(Path);
        uint8 Byte = 0xA5;
        int32 Signed = -2;
        uint32 Unsigned = 0x01020304u;
        int64 Wide = -0x0102030405060708LL;
        uint64 WideUnsigned = 0x8877665544332211ull;
        *Writer << Byte << Signed << Unsigned << Wide << WideUnsigned;
    }
    // The 25 bytes are 1 + 4 + 4 + 8 + 8, with no padding between values. Negative numbers are in
    // two's complement: -2 is FE FF FF FF, and -0x0102030405060708 starts with F8 (0x08 negated),
    // followed by the inverted bytes F8, F9 and so on up to FE.
    const std::string Expected =
        Bytes({0xA5, 0xFE, 0xFF, 0xFF, 0xFF, 0x04, 0x03, 0x02, 0x01, 0xF8, 0xF8, 0xF9, 0xFA,
               0xFB, 0xFC, 0xFD, 0xFE, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88});
    EXPECT_EQ(ReplayTest::ReadFileBytes(Path), Expected);

    const TUniquePtr<FArchive> Reader = OpenReader(Path);
    uint8 Byte = 0;
    int32 Signed = 0;
    uint32 Unsigned = 0;
    int64 Wide = 0;
    uint64 WideUnsigned = 0;
    *Reader << Byte << Signed << Unsigned << Wide << WideUnsigned;
    EXPECT_EQ(Byte, 0xA5);
    EXPECT_EQ(Signed, -2);
    EXPECT_EQ(Unsigned, 0x01020304u);
    EXPECT_EQ(Wide, -0x0102030405060708LL);
    EXPECT_EQ(WideUnsigned, 0x8877665544332211ull);
    EXPECT_FALSE(Reader->IsError());
}

TEST(Archive, NamesTravelAsText)
{
    const FTempDir Temp;
    const std::string Path = Temp / "names.bin";
    {
        const TUniquePtr<FArchive> Writer = OpenWriter(Path);
        FName Named(u"Group");
        FName Unset;
        *Writer << Named << Unset;
    }
    const TUniquePtr<FArchive> Reader = OpenReader(Path);
    FName Named;
    // Starts with a real name, so IsNone() below proves that the unset name was loaded over it.
    FName Unset(u"x");
    *Reader << Named << Unset;
    EXPECT_EQ(Named.ToString(), FString(u"Group"));
    EXPECT_TRUE(Unset.IsNone());
}

// Loads one integer from a fresh archive made by MakeArchive, starting from a value that is not zero;
// reports the error flag through bError.
template <typename IntegerType>
IntegerType LoadInteger(const std::function<TUniquePtr<FArchive>()>& MakeArchive, bool& bError)
{
    const TUniquePtr<FArchive> Archive = MakeArchive();
    // The cast keeps 0x5A in each byte at any width (an int32 starts as 0x5A5A5A5A), so even a
    // partly written value is not zero.
    IntegerType Value = static_cast<IntegerType>(0x5A5A5A5A5A5A5A5Aull);
    *Archive << Value;
    bError = Archive->IsError();
    return Value;
}

// Two bytes hold no integer wider than 16 bits: the load fails, and what it yields is zero, not what
// happened to be on the stack.
TEST(Archive, AFailedIntegerLoadYieldsZero)
{
    // Should a reader raise a failed check, it is recorded and the load goes on to its result.
    const ReplayTest::FCheckCapture Checks;
    const FTempDir Temp;
    const std::string Path = Temp / "two-bytes.bin";
    ReplayTest::WriteFileBytes(Path, Bytes({0x7F, 0x7F}));
    uint8 Block[2] = {0x7F, 0x7F};
    struct FCase
    {
        const char* What;
        // Makes a new archive for each load, so neither the position nor the error flag carries
        // over from the integer before. The lambdas hold Block and Path by reference, so both must
        // outlive the cases.
        std::function<TUniquePtr<FArchive>()> MakeArchive;
    };
    const FCase Cases[] = {
        {"buffer reader", [&Block] { return TUniquePtr<FArchive>(new FBufferReader(Block, 2, false)); }},
        {"file reader", [&Path] { return OpenReader(Path); }},
    };
    for (const FCase& Case : Cases)
    {
        bool bError = false;
        EXPECT_EQ(LoadInteger<int32>(Case.MakeArchive, bError), 0) << Case.What;
        EXPECT_TRUE(bError) << Case.What;
        EXPECT_EQ(LoadInteger<uint32>(Case.MakeArchive, bError), 0u) << Case.What;
        EXPECT_TRUE(bError) << Case.What;
        EXPECT_EQ(LoadInteger<int64>(Case.MakeArchive, bError), 0) << Case.What;
        EXPECT_TRUE(bError) << Case.What;
        EXPECT_EQ(LoadInteger<uint64>(Case.MakeArchive, bError), 0u) << Case.What;
        EXPECT_TRUE(bError) << Case.What;
    }
}

// A raw read past the end of a file is not whole: every byte of it is zero, none of the file's.
TEST(Archive, AFileReadPastTheEndYieldsOnlyZeros)
{
    const FTempDir Temp;
    const std::string Path = Temp / "two-bytes.bin";
    ReplayTest::WriteFileBytes(Path, Bytes({0x7F, 0x7F}));
    const TUniquePtr<FArchive> Reader = OpenReader(Path);
    ASSERT_TRUE(Reader);
    // A partial read would show up as 7F 7F 03 04, because the starting bytes are neither zero nor
    // the file's.
    uint8 Read[4] = {1, 2, 3, 4};
    Reader->Serialize(Read, sizeof(Read));
    EXPECT_TRUE(Reader->IsError());
    EXPECT_EQ(Bytes({Read[0], Read[1], Read[2], Read[3]}), Bytes({0, 0, 0, 0}));
}

} // namespace
