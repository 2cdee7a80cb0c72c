/*
 * Tests the check macros, the checked integer narrowing and the replaceable failure handler. The
 * first two tests install a capture that records failures and returns, so execution continues past
 * them. The others swap handlers by hand and must put the earlier one back, because the handler is
 * shared by the whole program.
 */
#include "host/Core/Diagnostics/Assertion.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <limits>

namespace
{

int32 NarrowToInt32(int64 Value)
{
    return IntCastChecked<int32>(Value);
}

TEST(Assertion, AnInstalledHandlerRecordsAndReturns)
{
    const ReplayTest::FCheckCapture Capture;
    const int32 Zero = 0;
    bool bWentOn = false;
    // The first check must stay on the very next line, or the expected line number is wrong.
    const int32 FailingLine = __LINE__ + 1;
    check(Zero == 1);
    checkf(Zero > 5, TEXT("Zero is %d, not %s"), Zero, TEXT("five"));
    // This one holds, so only two failures are recorded.
    check(Zero == 0);
    bWentOn = true;

    EXPECT_TRUE(bWentOn);
    const std::vector<ReplayTest::FCapturedCheck> Failures = Capture.Failures();
    ASSERT_EQ(Failures.size(), 2u);
    EXPECT_EQ(Failures[0].Expression, "Zero == 1");
    EXPECT_EQ(Failures[0].File, "tests/host/AssertionTests.cpp");
    EXPECT_EQ(Failures[0].Line, FailingLine);
    EXPECT_TRUE(Failures[0].Message.IsEmpty());
    EXPECT_EQ(Failures[1].Expression, "Zero > 5");
    EXPECT_EQ(Failures[1].Message.ToUtf8(), "Zero is 0, not five");
}

TEST(Assertion, NarrowingReportsTheLossOfData)
{
    const ReplayTest::FCheckCapture Capture;
    // The largest int32 still fits and must not raise a failure.
    EXPECT_EQ(NarrowToInt32(2147483647), 2147483647);
    EXPECT_EQ(Capture.Failures().size(), 0u);
    NarrowToInt32(int64(1) << 40);
    NarrowToInt32(std::numeric_limits<int64>::min());
    const std::vector<ReplayTest::FCapturedCheck> Failures = Capture.Failures();
    ASSERT_EQ(Failures.size(), 2u);
    // This is the condition's text inside IntCastChecked, so rewording it there breaks this line.
    EXPECT_EQ(Failures[0].Expression, "IntFitsIn<OutType>(In)");
    EXPECT_EQ(Failures[0].Message.ToUtf8(), "Loss of data caused by narrowing conversion");
    // 4294967295 is 2^32 - 1, the largest uint32.
    EXPECT_TRUE(IntFitsIn<uint32>(int64(4294967295)));
    EXPECT_FALSE(IntFitsIn<uint32>(int64(-1)));
}

TEST(Assertion, SetCheckFailureHandlerAnswersThePreviousOne)
{
    int32 FirstCalls = 0;
    int32 SecondCalls = 0;
    FCheckFailureHandler Original =
        FDebug::SetCheckFailureHandler([&](const FCheckFailure&) { ++FirstCalls; });
    FCheckFailureHandler First = FDebug::SetCheckFailureHandler([&](const FCheckFailure&) { ++SecondCalls; });
    // 0 < 0 is false, so the check fails and calls the second handler, the one now installed.
    check(FirstCalls < 0);
    ASSERT_TRUE(First);
    // Calling the returned handler directly raises FirstCalls, which proves it is the first one.
    First(FCheckFailure{"x", "y", 1, FString()});
    // Puts the original back before the counters held by reference go out of scope.
    FCheckFailureHandler Second = FDebug::SetCheckFailureHandler(std::move(Original));
    EXPECT_TRUE(Second);
    EXPECT_EQ(FirstCalls, 1);
    EXPECT_EQ(SecondCalls, 1);
}

TEST(AssertionDeathTest, TheDefaultHandlerPrintsAndAborts)
{
    // In this style the death test's child process runs the test program afresh instead of
    // continuing from a bare fork.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    // An empty handler selects the default one, which prints and aborts.
    const FCheckFailureHandler Previous = FDebug::SetCheckFailureHandler(FCheckFailureHandler());
    const int32 Value = 1;
    // The check runs in a child process, so the abort does not end this test. The pattern accepts
    // any line number.
    EXPECT_DEATH(check(Value == 2),
                 "Assertion failed: Value == 2 \\[File:tests/host/AssertionTests.cpp\\] \\[Line: [0-9]+\\]");
    EXPECT_DEATH(checkf(Value == 3, TEXT("value %d"), Value),
                 "Assertion failed: Value == 3 \\[File:tests/host/AssertionTests.cpp\\] \\[Line: "
                 "[0-9]+\\]\nvalue 1\n");
    FDebug::SetCheckFailureHandler(Previous);
}

} // namespace
