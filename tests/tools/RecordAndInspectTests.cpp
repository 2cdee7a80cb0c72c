// A recorded replay seen through every inspecting command, in JSON and in the human form.
#include "host/Core/Platform/DateTime.h"
#include "tests/tools/ToolTestSupport.h"

#include <cstdio>

namespace ReplayToolTest
{

namespace
{
// Checks that the commands which read a replay agree with what was recorded. Before each test,
// SetUp records the replay "match" and keeps the bytes of its .demo file in StreamBytes; the tests
// then run list, info, play, goto and verify and compare sizes, offsets and output with those
// bytes. RunJson serves the tests that need just the parsed JSON, while Replay is called directly
// where human text, error text or a bare exit code matters. The expected numbers follow from 60
// ticks at 30 Hz: 2000 ms, with checkpoints at 500, 1000 and 1500 ms.
class RecordAndInspect : public FReplayToolTest
{
protected:
    void SetUp() override
    {
        // The options given here come back as expected values below: the friendly name and
        // changelist in list and info, network version 7 in the filter cases, seed 42 in the text
        // of info. Changing one means changing those tests too.
        Recorded = RecordShortMatch("match", {"--friendly-name", "Evening match", "--network-version", "7",
                                              "--changelist", "1234", "--seed", "42"});
        // A fatal failure in SetUp makes GoogleTest skip the test body, so tests can dereference
        // Recorded without checking it again.
        ASSERT_TRUE(Recorded);
        // Read straight from disk rather than through play, so that the tool's output is compared
        // with something it did not report itself.
        StreamBytes = ReplayTest::ReadFileBytes(ReplayFile("match", ".demo"));
    }

    // Puts --json ahead of the command and parses standard output alone. A wrong exit code is
    // noted with EXPECT, because the ASSERT macros cannot be used in a function that returns a
    // value. The call therefore goes on after a failure, and callers check the pointer before they
    // dereference it.
    TSharedPtr<FJsonObject> RunJson(const std::vector<std::string>& Args, int ExpectedExit = 0) const
    {
        std::vector<std::string> Full{"--json"};
        Full.insert(Full.end(), Args.begin(), Args.end());
        const FProcessResult Result = Replay(Full);
        EXPECT_EQ(Result.ExitCode, ExpectedExit) << DescribeArgs(Full) << "\n" << Result.Err;
        return ParseJsonObject(Result.Out);
    }

    TSharedPtr<FJsonObject> Recorded;
    std::string StreamBytes;
};
} // namespace

TEST_F(RecordAndInspect, RecordReportsWhatItWrote)
{
    EXPECT_EQ(StringMember(*Recorded, "name"), "match");
    EXPECT_EQ(NumberMember(*Recorded, "ticks"), 60);
    EXPECT_EQ(NumberMember(*Recorded, "checkpoints"), 3);
    EXPECT_EQ(NumberMember(*Recorded, "bytes"), static_cast<int64>(StreamBytes.size()));
    // A floor of 1200 bytes, an average of more than 20 for each of the 60 ticks, so a nearly
    // empty stream cannot pass just because its reported size matches.
    EXPECT_GT(StreamBytes.size(), 60u * 20u);
    EXPECT_TRUE(ReplayTest::PathExists(ReplayFile("match", ".final")));
}

TEST_F(RecordAndInspect, ListShowsTheReplayInJsonAndAsATable)
{
    const FProcessResult Json = Replay({"--json", "list"});
    ASSERT_EQ(Json.ExitCode, 0) << Json.Err;
    bool bParsed = false;
    const TArray<TSharedPtr<FJsonValue>> Entries = ParseJsonArray(Json.Out, bParsed);
    // Parsing is checked apart from the count, so broken output is not mistaken for a short list.
    // The count check after it guards the access to Entries[0].
    ASSERT_TRUE(bParsed) << Json.Out;
    ASSERT_EQ(Entries.Num(), 1);
    const FJsonObject& Entry = *Entries[0]->AsObject();
    EXPECT_EQ(StringMember(Entry, "name"), "match");
    EXPECT_EQ(StringMember(Entry, "friendlyName"), "Evening match");
    EXPECT_EQ(NumberMember(Entry, "lengthMs"), 2000);
    EXPECT_EQ(NumberMember(Entry, "sizeBytes"), static_cast<int64>(StreamBytes.size()));
    EXPECT_FALSE(BoolMember(Entry, "live"));
    EXPECT_EQ(NumberMember(Entry, "changelist"), 1234);
    FDateTime TimeStamp;
    // The time of recording differs from run to run, so only its ISO 8601 form is checked.
    EXPECT_TRUE(FDateTime::ParseIso8601(*FString::FromUtf8(StringMember(Entry, "timestamp")), TimeStamp));

    const FProcessResult Table = Replay({"list"});
    ASSERT_EQ(Table.ExitCode, 0) << Table.Err;
    EXPECT_NE(Table.Out.find("NAME"), std::string::npos) << Table.Out;
    // The row is matched with its two-space column gaps, and the length of 2000 ms appears as
    // 0:02.000.
    EXPECT_NE(
        Table.Out.find("match  Evening match  0:02.000  " + std::to_string(StreamBytes.size()) + "  no"),
        std::string::npos)
        << Table.Out;
}

TEST_F(RecordAndInspect, ListFiltersByNetworkVersionAndChangelist)
{
    // Shares changelist 1234 with "match" but has another network version, so the two filters
    // select different sets. If this recording failed, the case without a filter would count 1
    // instead of 2.
    RecordShortMatch("other", {"--network-version", "8", "--changelist", "1234"});
    // Filters given together must all hold: version 8 alone would find "other", but neither replay
    // has changelist 99, so the last case expects 0.
    const struct
    {
        std::vector<std::string> Filter;
        size_t ExpectedCount;
    } Cases[] = {
        {{}, 2},
        {{"--network-version", "7"}, 1},
        {{"--changelist", "1234"}, 2},
        {{"--network-version", "8", "--changelist", "99"}, 0},
    };
    for (const auto& Case : Cases)
    {
        std::vector<std::string> Args{"--json", "list"};
        Args.insert(Args.end(), Case.Filter.begin(), Case.Filter.end());
        const FProcessResult Result = Replay(Args);
        bool bParsed = false;
        const TArray<TSharedPtr<FJsonValue>> Entries = ParseJsonArray(Result.Out, bParsed);
        // A filter that matches nothing must still print a valid JSON array, not empty output.
        EXPECT_TRUE(bParsed) << DescribeArgs(Args);
        EXPECT_EQ(static_cast<size_t>(Entries.Num()), Case.ExpectedCount) << DescribeArgs(Args);
    }
}

TEST_F(RecordAndInspect, InfoShowsTheRecordFilesAndCheckpoints)
{
    const TSharedPtr<FJsonObject> Info = RunJson({"info", "match"});
    ASSERT_TRUE(Info);
    EXPECT_EQ(StringMember(*Info, "name"), "match");
    EXPECT_EQ(NumberMember(*Info, "lengthMs"), 2000);
    EXPECT_EQ(NumberMember(*Info, "networkVersion"), 7);
    EXPECT_EQ(NumberMember(*Info, "changelist"), 1234);
    EXPECT_EQ(StringMember(*Info, "friendlyName"), "Evening match");
    EXPECT_EQ(NumberMember(*Info, "demoFileLastOffset"), static_cast<int64>(StreamBytes.size()));
    EXPECT_FALSE(BoolMember(*Info, "live"));
    EXPECT_EQ(NumberMember(*Info, "headerBytes"), 48);
    EXPECT_EQ(NumberMember(*Info, "streamBytes"), static_cast<int64>(StreamBytes.size()));
    const TArray<TSharedPtr<FJsonValue>>& Checkpoints = Info->GetArrayField(FString(TEXT("checkpoints")));
    ASSERT_EQ(Checkpoints.Num(), 3);
    // Starting at 0 with a strict comparison demands that the first checkpoint lies past the start
    // of the stream and that each later one lies further on.
    int64 PreviousOffset = 0;
    for (int32 Index = 0; Index < Checkpoints.Num(); ++Index)
    {
        const FJsonObject& Checkpoint = *Checkpoints[Index]->AsObject();
        EXPECT_EQ(NumberMember(Checkpoint, "index"), Index);
        // Gives 500, 1000 and 1500 ms. The end of the match at 2000 ms has no checkpoint of its
        // own.
        EXPECT_EQ(NumberMember(Checkpoint, "timeMs"), 500 * (Index + 1));
        EXPECT_GT(NumberMember(Checkpoint, "streamOffset"), PreviousOffset);
        EXPECT_EQ(NumberMember(Checkpoint, "snapshotBytes"), 36);
        PreviousOffset = NumberMember(Checkpoint, "streamOffset");
    }

    const FProcessResult Human = Replay({"info", "match"});
    ASSERT_EQ(Human.ExitCode, 0) << Human.Err;
    // The padding between label and value is part of each expected text, so a change in the column
    // width of info fails here.
    for (const char* Expected :
         {"Friendly name     Evening match", "State             finished", "Network version   7",
          "Checkpoints       3", "synthetic match, seed 42, 30 Hz", "0:00.000 |"})
    {
        EXPECT_NE(Human.Out.find(Expected), std::string::npos) << Expected << "\n" << Human.Out;
    }
}

TEST_F(RecordAndInspect, PlayWritesExactlyTheStoredBytes)
{
    const std::string Out = Temp / "stream.bin";
    const std::string HeaderOut = Temp / "header.bin";
    const TSharedPtr<FJsonObject> Played =
        RunJson({"play", "match", "--out", Out, "--header-out", HeaderOut});
    ASSERT_TRUE(Played);
    EXPECT_EQ(NumberMember(*Played, "bytes"), static_cast<int64>(StreamBytes.size()));
    EXPECT_EQ(NumberMember(*Played, "framesChecked"), 60);
    EXPECT_TRUE(BoolMember(*Played, "ok"));
    // The byte count reported above could be right while the content is wrong, so the written file
    // itself is compared with the stored stream.
    EXPECT_EQ(ReplayTest::ReadFileBytes(Out), StreamBytes);
    EXPECT_EQ(ReplayTest::ReadFileBytes(HeaderOut),
              ReplayTest::ReadFileBytes(ReplayFile("match", ".header")));

    const FProcessResult Human = Replay({"play", "match"});
    ASSERT_EQ(Human.ExitCode, 0) << Human.Err;
    EXPECT_NE(Human.Out.find("Played match: " + std::to_string(StreamBytes.size()) + " stream bytes"),
              std::string::npos)
        << Human.Out;
}

TEST_F(RecordAndInspect, PlayFromACheckpointResumesAtItsStreamPosition)
{
    const TSharedPtr<FJsonObject> Info = RunJson({"info", "match"});
    ASSERT_TRUE(Info);
    // Checkpoints count from 0, so element 1 is the one that --from-checkpoint 1 names below, at
    // 1000 ms.
    const FJsonObject& Second = *Info->GetArrayField(FString(TEXT("checkpoints")))[1]->AsObject();
    const int64 Offset = NumberMember(Second, "streamOffset");

    const std::string Out = Temp / "from-checkpoint.bin";
    const TSharedPtr<FJsonObject> Played = RunJson({"play", "match", "--from-checkpoint", "1", "--out", Out});
    ASSERT_TRUE(Played);
    EXPECT_EQ(NumberMember(*Played, "startPosition"), Offset);
    // The output holds only the tail of the stream: everything from the checkpoint's offset to the
    // end, with nothing before it.
    EXPECT_EQ(ReplayTest::ReadFileBytes(Out), StreamBytes.substr(static_cast<size_t>(Offset)));
    const FJsonObject& Goto = *Played->GetObjectField(FString(TEXT("goto")));
    EXPECT_EQ(StringMember(Goto, "result"), "Success");
    EXPECT_EQ(NumberMember(Goto, "checkpointIndex"), 1);
}

TEST_F(RecordAndInspect, GotoReportsTheCheckpointReachedForEachKindOfTarget)
{
    const TSharedPtr<FJsonObject> Info = RunJson({"info", "match"});
    ASSERT_TRUE(Info);
    const TArray<TSharedPtr<FJsonValue>>& Checkpoints = Info->GetArrayField(FString(TEXT("checkpoints")));
    // Expected positions are taken from info instead of being written as numbers, so the test
    // holds info and goto to the same offsets.
    const auto OffsetOf = [&](int32 Index)
    { return NumberMember(*Checkpoints[Index]->AsObject(), "streamOffset"); };
    // A time leads to the last checkpoint at or before it: 1700 ms reaches index 2 at 1500 ms with
    // 200 ms left over, and 1000 ms reaches index 1 exactly, with 0 left over. 499 ms comes before
    // the first checkpoint, so index and checkpoint time are -1, the position is 0 and all 499 ms
    // are left over. A target given by index has no time to measure from, hence -1 there; index -1
    // stands for the start of the stream.
    const struct
    {
        std::vector<std::string> Target;
        int64 Index;
        int64 TimeMs;
        int64 TimePastMs;
        int64 Position;
    } Cases[] = {
        {{"--time", "1700"}, 2, 1500, 200, OffsetOf(2)},
        {{"--time", "1000"}, 1, 1000, 0, OffsetOf(1)},
        {{"--time", "499"}, -1, -1, 499, 0},
        {{"--checkpoint", "0"}, 0, 500, -1, OffsetOf(0)},
        {{"--checkpoint", "-1"}, -1, -1, -1, 0},
    };
    for (const auto& Case : Cases)
    {
        std::vector<std::string> Args{"goto", "match"};
        Args.insert(Args.end(), Case.Target.begin(), Case.Target.end());
        const TSharedPtr<FJsonObject> Result = RunJson(Args);
        ASSERT_TRUE(Result) << DescribeArgs(Args);
        EXPECT_EQ(StringMember(*Result, "result"), "Success") << DescribeArgs(Args);
        EXPECT_EQ(NumberMember(*Result, "checkpointIndex"), Case.Index) << DescribeArgs(Args);
        EXPECT_EQ(NumberMember(*Result, "checkpointTimeMs"), Case.TimeMs) << DescribeArgs(Args);
        EXPECT_EQ(NumberMember(*Result, "timePastCheckpointMs"), Case.TimePastMs) << DescribeArgs(Args);
        EXPECT_EQ(NumberMember(*Result, "streamPosition"), Case.Position) << DescribeArgs(Args);
    }

    const FProcessResult Human = Replay({"goto", "match", "--time", "1700"});
    ASSERT_EQ(Human.ExitCode, 0) << Human.Err;
    EXPECT_NE(Human.Out.find("checkpoint reached    checkpoint 2"), std::string::npos) << Human.Out;
    EXPECT_NE(Human.Out.find("time past checkpoint  200 ms"), std::string::npos) << Human.Out;
}

TEST_F(RecordAndInspect, GotoAMissingCheckpointFails)
{
    // Only indexes 0 to 2 exist. Replay is used instead of RunJson because the error text is
    // checked as well.
    const FProcessResult Result = Replay({"--json", "goto", "match", "--checkpoint", "9"});
    EXPECT_EQ(Result.ExitCode, 1) << Result.Err;
    // A failed seek still prints its JSON result on standard output, while the message for people
    // goes to standard error.
    const TSharedPtr<FJsonObject> Parsed = ParseJsonObject(Result.Out);
    ASSERT_TRUE(Parsed);
    EXPECT_EQ(StringMember(*Parsed, "result"), "Unspecified");
    EXPECT_NE(Result.Err.find("seek in match failed"), std::string::npos) << Result.Err;
}

TEST_F(RecordAndInspect, VerifyPassesAnUndamagedReplay)
{
    const TSharedPtr<FJsonObject> Verified = RunJson({"verify", "match"});
    ASSERT_TRUE(Verified);
    EXPECT_TRUE(BoolMember(*Verified, "ok"));
    EXPECT_TRUE(StringArrayMember(*Verified, "problems").empty());
    EXPECT_EQ(NumberMember(*Verified, "framesChecked"), 60);
    EXPECT_EQ(NumberMember(*Verified, "checkpointsChecked"), 3);

    const FProcessResult Human = Replay({"verify", "match"});
    EXPECT_EQ(Human.ExitCode, 0) << Human.Err;
    // Searching backwards from position 0 can match only at the very start, so this checks that
    // the output begins with the line.
    EXPECT_EQ(Human.Out.rfind("match (finished): OK\n", 0), 0u) << Human.Out;
}

TEST_F(RecordAndInspect, ARecordedFileIsPlayedBackUnchanged)
{
    std::string Input;
    for (int Index = 0; Index < 5000; ++Index)
    {
        // Index * 7 alone would repeat every 256 bytes; the added Index / 13 shifts the pattern,
        // so byte 256 is 19 where byte 0 is 0. A block of 256 bytes that is lost or doubled
        // therefore shows up in the comparison.
        Input += static_cast<char>(Index * 7 + Index / 13);
    }
    ReplayTest::WriteFileBytes(Temp / "input.bin", Input);
    RecordShortMatch("fromfile", {"--input", Temp / "input.bin"});
    // The input is stored as it is, with nothing added around it, so the .demo file equals it byte
    // for byte.
    EXPECT_EQ(ReplayTest::ReadFileBytes(ReplayFile("fromfile", ".demo")), Input);

    const std::string Out = Temp / "out.bin";
    EXPECT_TRUE(RunJson({"play", "fromfile", "--out", Out}));
    EXPECT_EQ(ReplayTest::ReadFileBytes(Out), Input);
    const TSharedPtr<FJsonObject> Verified = RunJson({"verify", "fromfile"});
    ASSERT_TRUE(Verified);
    EXPECT_TRUE(BoolMember(*Verified, "ok"));
}

TEST_F(RecordAndInspect, RecordingWithoutANameTakesTheAutomaticNames)
{
    const TSharedPtr<FJsonObject> First = RecordShortMatch("");
    const TSharedPtr<FJsonObject> Second = RecordShortMatch("");
    ASSERT_TRUE(First && Second);
    // Numbering starts at 1 although "match" is already there: a replay with a chosen name does
    // not use up a number.
    EXPECT_EQ(StringMember(*First, "name"), "demo1");
    EXPECT_EQ(StringMember(*Second, "name"), "demo2");
}

TEST_F(RecordAndInspect, ANameIsStoredInItsExpandedForm)
{
    // Spaces and the dot each become an underscore. This local hides the fixture's Recorded, which
    // describes "match".
    const TSharedPtr<FJsonObject> Recorded = RecordShortMatch("Cup final 2.0");
    ASSERT_TRUE(Recorded);
    EXPECT_EQ(StringMember(*Recorded, "name"), "Cup_final_2_0");
    EXPECT_TRUE(ReplayTest::PathExists(ReplayFile("Cup_final_2_0", ".demo")));
    // The name as typed also finds the replay, so lookup expands it in the same way as recording
    // does.
    EXPECT_EQ(Replay({"info", "Cup final 2.0"}).ExitCode, 0);
}

} // namespace ReplayToolTest

namespace ReplayToolTest
{

TEST_F(RecordAndInspect, AReplayWithoutItsFinishedMarkerIsShownAsLive)
{
    // Must succeed before anything else is checked, or the rest would be looking at a finished
    // replay.
    ASSERT_EQ(std::remove(ReplayFile("match", ".final").c_str()), 0);
    const TSharedPtr<FJsonObject> Info = RunJson({"info", "match"});
    ASSERT_TRUE(Info);
    EXPECT_TRUE(BoolMember(*Info, "live"));
    // Nobody holds its lock, so its recorder is known to be gone.
    const FProcessResult Listed = Replay({"list"});
    EXPECT_NE(Listed.Out.find("  dead  "), std::string::npos) << Listed.Out;
    const TSharedPtr<FJsonObject> Verified = RunJson({"verify", "match"});
    ASSERT_TRUE(Verified);
    // Being unfinished is not damage: verify reports the replay as live and still as ok.
    EXPECT_TRUE(BoolMember(*Verified, "live"));
    EXPECT_TRUE(BoolMember(*Verified, "ok"));

    // Watching a live replay must not mark it finished.
    EXPECT_EQ(Replay({"play", "match"}).ExitCode, 0);
    EXPECT_FALSE(ReplayTest::PathExists(ReplayFile("match", ".final")));
}

} // namespace ReplayToolTest
