// Inputs the fuzz targets found, kept as tests at the place they were fixed.

#include "tests/reliability/BadInputSupport.h"

#include "Runtime/Core/Public/Serialization/BufferReader.h"
#include "host/NetworkReplayStreaming/ReplayEvents.h"

namespace ReliabilityTest
{
namespace
{

struct FArchiveStringInput
{
    const char* Label;
    std::string Bytes;
};

void PrintTo(const FArchiveStringInput& Input, std::ostream* Stream)
{
    *Stream << Input.Label;
}

class FArchiveStringFromMemoryTest : public ::testing::TestWithParam<FArchiveStringInput>
{
protected:
    ReplayTest::FCheckCapture Checks;
};

// A memory reader checks every read against its end. Loading a string from fewer bytes than its count
// needs must fail through the error flag alone.
TEST_P(FArchiveStringFromMemoryTest, FailsWithTheErrorFlagWithoutReadingPastTheEnd)
{
    std::string Bytes = GetParam().Bytes;
    FBufferReader Reader(Bytes.data(), static_cast<int64>(Bytes.size()), false);
    FString Loaded(TEXT("stale"));
    Reader << Loaded;
    EXPECT_TRUE(Reader.IsError());
    EXPECT_TRUE(Loaded.IsEmpty());
    EXPECT_LE(Reader.Tell(), Reader.TotalSize());
    EXPECT_TRUE(Checks.Failures().empty()) << Checks.Failures().front().Expression;
}

INSTANTIATE_TEST_SUITE_P(
    ShortInputs, FArchiveStringFromMemoryTest,
    ::testing::Values(FArchiveStringInput{"Empty", ""}, FArchiveStringInput{"OneByte", "\n"},
                      FArchiveStringInput{"ThreeBytes", std::string("\x01\x00\x00", 3)},
                      FArchiveStringInput{"CountBeyondTheEnd", ArchiveStringBytes(9, "abc")}),
    [](const ::testing::TestParamInfo<FArchiveStringInput>& Info) { return std::string(Info.param.Label); });

// An event list whose "events" array holds elements that are not objects: each such element still adds
// an item, left at its defaults, instead of failing the check of a value used as an object.
TEST(FEventListFromJsonTest, ElementsThatAreNotObjectsGiveDefaultItems)
{
    ReplayTest::FCheckCapture Checks;
    FReplayEventList List;
    ASSERT_TRUE(
        List.FromJsonText(FString(TEXT(R"({"events":["Changtruet",7,null,[],{"id":"a","time1":3}]})"))));
    ASSERT_EQ(List.Events.Num(), 5);
    for (int32 Index = 0; Index < 4; ++Index)
    {
        EXPECT_TRUE(List.Events[Index].Id.IsEmpty()) << Index;
        EXPECT_EQ(List.Events[Index].Time1, 0u) << Index;
    }
    EXPECT_EQ(List.Events[4].Id, FString(TEXT("a")));
    EXPECT_EQ(List.Events[4].Time1, 3u);
    EXPECT_TRUE(Checks.Failures().empty()) << Checks.Failures().front().Expression;
}

} // namespace
} // namespace ReliabilityTest
