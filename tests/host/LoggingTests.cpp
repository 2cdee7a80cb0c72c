/*
 * Exercises logging from the UE_LOG macro through category verbosity to the sinks and standard
 * error. The fixture attaches a capturing sink for each test, and most checks compare what it
 * recorded with what was logged. Categories, the category registry and the standard error switch
 * are shared by the whole process, so changes to them have to be undone before the next test. The
 * fatal case runs in a child process because it ends the program.
 */
#include "host/Core/Diagnostics/Logging.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

// The second argument is the verbosity the category starts with and the third is its compile-time
// ceiling. With VeryVerbose as the ceiling, tests can raise this category to any level.
DECLARE_LOG_CATEGORY_EXTERN(LogHostTest, Log, VeryVerbose)
DEFINE_LOG_CATEGORY(LogHostTest)
// Compiled only up to Display: Log and more verbose messages do not exist in the program.
DECLARE_LOG_CATEGORY_EXTERN(LogHostTestQuiet, Warning, Display)
DEFINE_LOG_CATEGORY(LogHostTestQuiet)

namespace
{

// Keeps each test's verbosity changes to itself.
class LoggingTest : public ::testing::Test
{
protected:
    // Puts back the verbosities given in the declarations above. The categories are globals, so
    // without this a test that ends at Error would silence the Log messages of later tests.
    ~LoggingTest() override
    {
        LogHostTest.SetVerbosity(ELogVerbosity::Log);
        LogHostTestQuiet.SetVerbosity(ELogVerbosity::Warning);
    }
    // GoogleTest builds a new fixture for each test, so the captured lines start empty and tests
    // can check exact counts.
    ReplayTest::FLogCapture Capture;
};

TEST_F(LoggingTest, TheSinkSeesTheFormattedText)
{
    UE_LOG(LogHostTest, Log, TEXT("FNullNetworkReplayStreamer::FlushCheckpoint. TimeInMS: %u"), 1500u);
    // The wide character U+00E9 must survive formatting through %s; as UTF-8 it is the two bytes
    // C3 A9 expected below.
    UE_LOG(LogHostTest, Warning, TEXT("%s and %d"), TEXT("caf\u00E9"), -3);
    UE_LOG(LogHostTest, Error, TEXT("no arguments"));
    const std::vector<ReplayTest::FCapturedLog> Lines = Capture.Lines();
    // Stops the test on a wrong count, since the checks below index three lines.
    ASSERT_EQ(Lines.size(), 3u);
    EXPECT_EQ(Lines[0].Message.ToUtf8(), "FNullNetworkReplayStreamer::FlushCheckpoint. TimeInMS: 1500");
    EXPECT_EQ(Lines[0].Category.ToUtf8(), "LogHostTest");
    EXPECT_EQ(Lines[0].Verbosity, ELogVerbosity::Log);
    EXPECT_EQ(Lines[1].Message.ToUtf8(), "caf\xC3\xA9 and -3");
    EXPECT_EQ(Lines[1].Verbosity, ELogVerbosity::Warning);
    EXPECT_EQ(Lines[2].Message.ToUtf8(), "no arguments");
}

// A message passes when it is no more verbose than the category's current level. At the starting
// level Log, Verbose is dropped; at Warning, Log is dropped but Warning itself passes; at
// VeryVerbose everything passes. Two of the four messages remain.
TEST_F(LoggingTest, MessagesAboveTheVerbosityAreNotWritten)
{
    UE_LOG(LogHostTest, Verbose, TEXT("too verbose"));
    LogHostTest.SetVerbosity(ELogVerbosity::Warning);
    UE_LOG(LogHostTest, Log, TEXT("now too verbose"));
    UE_LOG(LogHostTest, Warning, TEXT("still written"));
    LogHostTest.SetVerbosity(ELogVerbosity::VeryVerbose);
    UE_LOG(LogHostTest, VeryVerbose, TEXT("written at last"));
    const std::vector<ReplayTest::FCapturedLog> Lines = Capture.Lines();
    ASSERT_EQ(Lines.size(), 2u);
    EXPECT_EQ(Lines[0].Message.ToUtf8(), "still written");
    EXPECT_EQ(Lines[1].Message.ToUtf8(), "written at last");
}

TEST_F(LoggingTest, VerbosityIsClampedToTheCompileTimeVerbosity)
{
    EXPECT_EQ(LogHostTestQuiet.GetVerbosity(), ELogVerbosity::Warning);
    EXPECT_EQ(LogHostTestQuiet.GetCompileTimeVerbosity(), ELogVerbosity::Display);
    // Asking for more than the ceiling is not an error: the level becomes Display, the most
    // verbose one compiled in.
    LogHostTestQuiet.SetVerbosity(ELogVerbosity::VeryVerbose);
    EXPECT_EQ(LogHostTestQuiet.GetVerbosity(), ELogVerbosity::Display);
    UE_LOG(LogHostTestQuiet, Log, TEXT("compiled out"));
    UE_LOG(LogHostTestQuiet, Display, TEXT("shown"));
    EXPECT_EQ(Capture.Lines().size(), 1u);
    EXPECT_EQ(Capture.CountExact(FString(u"shown"), FString(u"LogHostTestQuiet")), 1);
}

// Comparing addresses shows that the registry hands out the category objects themselves, so a
// level set by name takes effect on the global. Unknown names give nullptr from Find and false
// from SetVerbosity.
TEST_F(LoggingTest, RegistryFindsCategoriesByNameInAnyCase)
{
    EXPECT_EQ(FLogCategoryRegistry::Find(FString(u"loghosttest")), &LogHostTest);
    EXPECT_EQ(FLogCategoryRegistry::Find(FString(u"LogJson")), &LogJson);
    EXPECT_EQ(FLogCategoryRegistry::Find(FString(u"LogSerialization")), &LogSerialization);
    EXPECT_EQ(FLogCategoryRegistry::Find(FString(u"LogHost")), &LogHost);
    EXPECT_EQ(FLogCategoryRegistry::Find(FString(u"LogMissing")), nullptr);
    EXPECT_TRUE(FLogCategoryRegistry::SetVerbosity(FString(u"LOGHOSTTEST"), ELogVerbosity::Error));
    EXPECT_EQ(LogHostTest.GetVerbosity(), ELogVerbosity::Error);
    EXPECT_FALSE(FLogCategoryRegistry::SetVerbosity(FString(u"LogMissing"), ELogVerbosity::Error));
}

TEST_F(LoggingTest, ACategoryUnregistersWhenDestroyed)
{
    {
        // The inner block ends this object's life before the second lookup. A registry that kept
        // its entry would return a pointer to a destroyed object.
        const TLogCategory<ELogVerbosity::Log, ELogVerbosity::Log> Temporary(TEXT("LogShortLived"));
        EXPECT_EQ(FLogCategoryRegistry::Find(FString(u"LogShortLived")), &Temporary);
    }
    EXPECT_EQ(FLogCategoryRegistry::Find(FString(u"LogShortLived")), nullptr);
}

TEST_F(LoggingTest, StandardErrorGetsOneLinePerMessage)
{
    ::testing::internal::CaptureStderr();
    UE_LOG(LogHostTest, Warning, TEXT("Failed to parse Json from a string: %s"), TEXT("{"));
    // Turns off standard error alone; the captured sink must still count both messages.
    FLogSinks::SetStandardErrorEnabled(false);
    UE_LOG(LogHostTest, Warning, TEXT("not on standard error"));
    // Switched back on before the checks, so a failed check cannot leave it off for later tests.
    FLogSinks::SetStandardErrorEnabled(true);
    const std::string Written = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(Written, "LogHostTest: Warning: Failed to parse Json from a string: {\n");
    EXPECT_EQ(Capture.Lines().size(), 2u) << "other sinks still receive every message";
}

TEST_F(LoggingTest, RemovedSinksReceiveNothing)
{
    // Constructing the capture is enough to make it receive messages. Remove finds it by address
    // and leaves the fixture's own capture attached, hence two lines against one.
    ReplayTest::FLogCapture Second;
    UE_LOG(LogHostTest, Log, TEXT("both"));
    FLogSinks::Remove(&Second);
    UE_LOG(LogHostTest, Log, TEXT("first only"));
    EXPECT_EQ(Capture.Lines().size(), 2u);
    EXPECT_EQ(Second.Lines().size(), 1u);
}

TEST(LoggingNames, VerbosityNames)
{
    EXPECT_EQ(FString(ToString(ELogVerbosity::Fatal)).ToUtf8(), "Fatal");
    EXPECT_EQ(FString(ToString(ELogVerbosity::Error)).ToUtf8(), "Error");
    EXPECT_EQ(FString(ToString(ELogVerbosity::Warning)).ToUtf8(), "Warning");
    EXPECT_EQ(FString(ToString(ELogVerbosity::Display)).ToUtf8(), "Display");
    EXPECT_EQ(FString(ToString(ELogVerbosity::Log)).ToUtf8(), "Log");
    EXPECT_EQ(FString(ToString(ELogVerbosity::Verbose)).ToUtf8(), "Verbose");
    EXPECT_EQ(FString(ToString(ELogVerbosity::VeryVerbose)).ToUtf8(), "VeryVerbose");
}

// Called inside EXPECT_DEATH, so the abort ends the child process and not the test run.
void LogFatalMessage()
{
    UE_LOG(LogHostTest, Fatal, TEXT("cannot go on: %d"), 7);
}

TEST(LoggingDeathTest, AFatalMessageIsWrittenThenAborts)
{
    // In this style the child starts the test program afresh and runs this test up to the death
    // statement, so the child also executes the line that turns standard error off.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    FLogSinks::SetStandardErrorEnabled(false);
    // The pattern is matched against the child's standard error, so the fatal text has to appear
    // there even though the ordinary output was switched off. The child must also die rather than
    // return.
    EXPECT_DEATH(LogFatalMessage(), "LogHostTest: Fatal: cannot go on: 7");
    // Needed in the parent, which switched its own output off too.
    FLogSinks::SetStandardErrorEnabled(true);
}

} // namespace
