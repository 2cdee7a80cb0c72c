// Every report is true: one that cannot be written fails the command, a seek has one verdict, a
// checkpoint past the published offset is named alike everywhere, and lengths read as they were stored.
#include "tests/tools/ToolTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <functional>

namespace ReplayToolTest
{

namespace
{
// There is no recording made in advance here: each test records the replays it needs, mostly one
// per case under the case's name, so the damage done for one case stays out of the next.
class TruthfulReports : public FReplayToolTest
{
protected:
    // The stream position of checkpoint Index of the replay, from its record.
    int64 CheckpointOffset(const std::string& Name, int Index) const
    {
        const TSharedPtr<FJsonObject> Parsed = ParseJsonObject(Replay({"--json", "info", Name}).Out);
        // ParseJsonObject has already failed the test when there is no object, and -1 then stands
        // in for the position.
        return Parsed ? NumberMember(*CheckpointOf(*Parsed, Index), "streamOffset") : -1;
    }

    // Publishes the replay's stream only up to checkpoint 1, so that checkpoint 2 lies past the published
    // offset; without its marker the replay is live. Answers the published offset.
    int64 PublishUpToCheckpointOne(const std::string& Name, bool bLive) const
    {
        // The position is asked from the program while the info file is still whole, as the next
        // line replaces that file. Length 2000 matches the recording, so only the published offset
        // differs from what was stored.
        const int64 Published = CheckpointOffset(Name, 1);
        ReplayTest::WriteFileBytes(ReplayFile(Name, ".replayinfo"), InfoFileText(2000, Published));
        if (bLive)
        {
            std::filesystem::remove(ReplayFile(Name, ".final"));
        }
        return Published;
    }

    static TSharedPtr<FJsonObject> CheckpointOf(const FJsonObject& Info, int Index)
    {
        // Index is not checked, and the array must hold that many records; a short match has
        // checkpoints 0 to 2.
        return Info.GetArrayField(FString(TEXT("checkpoints")))[Index]->AsObject();
    }
};

bool Contains(const std::string& Text, const std::string& Fragment)
{
    return Text.find(Fragment) != std::string::npos;
}

bool AnyContains(const std::vector<std::string>& Texts, const std::string& Fragment)
{
    // An empty list gives false, which the callers use to show that a finding is absent from a
    // list.
    return std::any_of(Texts.begin(), Texts.end(),
                       [&Fragment](const std::string& Text) { return Contains(Text, Fragment); });
}
} // namespace

TEST_F(TruthfulReports, AReportThatCannotReachStandardOutputFailsTheCommand)
{
    ASSERT_TRUE(RecordShortMatch("match"));
    // ExitCode is what the command must return when its standard output takes no bytes, and
    // bWriteFails whether it must also complain about that. The prune cases are dry runs, so match
    // is still there for the cases after them. A wrong option prints its error on standard error
    // alone and loses nothing, whereas with --json an error object was due on standard output, so
    // the write failure is named too while the code stays 2.
    const struct
    {
        std::vector<std::string> Args;
        int ExitCode;
        bool bWriteFails;
    } Cases[] = {
        {{"list"}, 1, true},
        {{"--json", "list"}, 1, true},
        {{"info", "match"}, 1, true},
        {{"--json", "info", "match"}, 1, true},
        {{"verify", "match"}, 1, true},
        {{"--json", "verify", "match"}, 1, true},
        {{"goto", "match", "--time", "600"}, 1, true},
        {{"--json", "goto", "match", "--checkpoint", "1"}, 1, true},
        {{"prune", "--keep-last", "0", "--dry-run"}, 1, true},
        {{"--json", "prune", "--keep-last", "0", "--dry-run"}, 1, true},
        {{"--help"}, 1, true},
        {{"--version"}, 1, true},
        // A failure keeps its own code, whether its JSON error object got out or not.
        {{"--json", "info", "nosuch"}, 1, true},
        {{"list", "--bogus"}, 2, false},
        {{"--json", "list", "--bogus"}, 2, true},
        // Nothing written, nothing lost.
        {{"-q", "list"}, 0, false},
    };
    for (const auto& Case : Cases)
    {
        // The shell takes the second sh as its own name, so "$@" is the program with its
        // arguments, unchanged even if they hold spaces. The redirection replaces the capture file
        // as standard output, and each write to /dev/full fails for lack of space. With exec the
        // shell becomes the program, so the exit code is the program's own.
        std::vector<std::string> Script{"-c", "exec \"$@\" > /dev/full", "sh", GetReplayExecutable()};
        const std::vector<std::string> Args = WithSavedDir(Case.Args);
        Script.insert(Script.end(), Args.begin(), Args.end());
        FReplayProcess Process("sh", Script, CaptureDir());
        const FProcessResult Result = Process.Wait();
        EXPECT_EQ(Result.ExitCode, Case.ExitCode) << DescribeArgs(Case.Args) << "\n" << Result.Err;
        // Comparing for equality checks both directions: the message must be there when a write
        // was lost, and must be absent when nothing was to be written.
        EXPECT_EQ(Contains(Result.Err, "cannot write to standard output: No space left on device"),
                  Case.bWriteFails)
            << DescribeArgs(Case.Args) << "\n"
            << Result.Err;
    }
}

TEST_F(TruthfulReports, ASeekHasOneVerdictAndNoInternalValues)
{
    // Each case is a seek in a freshly recorded replay. A null Damage leaves the recording as it
    // is, and Seek holds the arguments after the name. ErrorFragment is empty for the one seek
    // that must succeed; the others fail for a number that does not exist, an unpublished
    // position, a removed record and a removed snapshot.
    const struct
    {
        const char* Name;
        std::function<void(const std::string&)> Damage;
        std::vector<std::string> Seek;
        bool bOk;
        const char* ErrorFragment;
    } Cases[] = {
        {"sound", nullptr, {"--checkpoint", "1"}, true, ""},
        {"missing", nullptr, {"--checkpoint", "9"}, false, "failed: Unspecified: no checkpoint 9 (0\u20132)"},
        {"unpublished",
         [this](const std::string& Name) { PublishUpToCheckpointOne(Name, false); },
         {"--checkpoint", "2"},
         false,
         "failed: checkpoint 2 lies past the published offset"},
        {"without_record",
         [this](const std::string& Name) { std::filesystem::remove(ReplayFolder(Name) + "/events/event1"); },
         {"--checkpoint", "1"},
         false,
         "failed: checkpoint 1 has no record"},
        {"without_snapshot",
         [this](const std::string& Name)
         { std::filesystem::remove(ReplayFolder(Name) + "/checkpoints/checkpoint1"); },
         {"--checkpoint", "1"},
         false,
         "failed: Unspecified: checkpoint 1 has no snapshot"},
    };
    for (const auto& Case : Cases)
    {
        ASSERT_TRUE(RecordShortMatch(Case.Name));
        // Calling an empty std::function throws, so the undamaged cases must pass this by.
        if (Case.Damage)
        {
            Case.Damage(Case.Name);
        }
        std::vector<std::string> Args{"--json", "goto", Case.Name};
        Args.insert(Args.end(), Case.Seek.begin(), Case.Seek.end());
        const FProcessResult Json = Replay(Args);
        EXPECT_EQ(Json.ExitCode, Case.bOk ? 0 : 1) << Case.Name << "\n" << Json.Out << Json.Err;
        const TSharedPtr<FJsonObject> Parsed = ParseJsonObject(Json.Out);
        ASSERT_TRUE(Parsed) << Case.Name << "\n" << Json.Out;
        EXPECT_EQ(BoolMember(*Parsed, "ok"), Case.bOk) << Case.Name;
        // ok and reached must agree with each other and with the exit code, so that a script may
        // go by any of the three.
        EXPECT_EQ(BoolMember(*Parsed, "reached"), Case.bOk) << Case.Name;
        const std::string Error = StringMember(*Parsed, "error");
        // The error member must be there on success as well, holding an empty string, since
        // StringMember fails the test when it is absent.
        EXPECT_TRUE(Case.bOk ? Error.empty() : Contains(Error, Case.ErrorFragment)) << Case.Name << "\n"
                                                                                    << Error;
        // The error object is the error line itself.
        EXPECT_TRUE(Case.bOk || Contains(Json.Err, Error)) << Case.Name << "\n" << Json.Err;
        // On failure the member is left out altogether, so no placeholder number can be taken for
        // a checkpoint.
        EXPECT_EQ(Parsed->HasField(FString(TEXT("checkpointIndex"))), Case.bOk) << Case.Name << "\n"
                                                                                << Json.Out;
        EXPECT_FALSE(Contains(Json.Out, "-2")) << Case.Name << "\n" << Json.Out;

        // Removing the leading --json repeats the very same seek with the report for people, so
        // both forms are held to one verdict. This needs --json to stay the first argument.
        Args.erase(Args.begin());
        const FProcessResult Human = Replay(Args);
        EXPECT_EQ(Human.ExitCode, Case.bOk ? 0 : 1) << Case.Name;
        EXPECT_EQ(Contains(Human.Out, "result                Success\n"), Case.bOk) << Case.Name << "\n"
                                                                                    << Human.Out;
        EXPECT_FALSE(Contains(Human.Out, "-2")) << Case.Name << "\n" << Human.Out;
        // An empty fragment is found in any text, so the successful seek passes here whatever
        // standard error holds.
        EXPECT_TRUE(Contains(Human.Err, Case.ErrorFragment)) << Case.Name << "\n" << Human.Err;
    }
}

TEST_F(TruthfulReports, InfoAndVerifyJudgeACheckpointPastThePublishedOffsetAlike)
{
    // Both replays publish only up to checkpoint 1. Without its marker a replay is live and may
    // still publish more, so checkpoint 2 is not usable yet; a finished one will not, so its
    // checkpoint 2 stays unusable.
    const struct
    {
        const char* Name;
        bool bLive;
        const char* Judgement;
    } Cases[] = {
        {"finished", false, "not usable, the replay is finished"},
        {"live", true, "not usable yet"},
    };
    for (const auto& Case : Cases)
    {
        ASSERT_TRUE(RecordShortMatch(Case.Name));
        // Stored is the position of checkpoint 2 and Published that of checkpoint 1, so Stored is
        // the larger. Both are kept because the finding of verify must name the two numbers.
        const int64 Stored = CheckpointOffset(Case.Name, 2);
        const int64 Published = PublishUpToCheckpointOne(Case.Name, Case.bLive);
        // One text is expected word for word from the table and from the JSON note, so the two
        // outputs of info cannot drift apart.
        const std::string Note = std::string("past the published offset: ") + Case.Judgement;

        const FProcessResult Info = Replay({"info", Case.Name});
        EXPECT_TRUE(Contains(Info.Out, std::to_string(Stored) + "        36  " + Note + "\n"))
            << Case.Name << "\n"
            << Info.Out;
        const TSharedPtr<FJsonObject> InfoJson = ParseJsonObject(Replay({"--json", "info", Case.Name}).Out);
        ASSERT_TRUE(InfoJson) << Case.Name;
        // Checkpoint 1 lies exactly at the published offset and counts as usable: only a position
        // beyond the offset is refused.
        EXPECT_TRUE(BoolMember(*CheckpointOf(*InfoJson, 1), "usable")) << Case.Name;
        EXPECT_EQ(StringMember(*CheckpointOf(*InfoJson, 1), "note"), "") << Case.Name;
        EXPECT_FALSE(BoolMember(*CheckpointOf(*InfoJson, 2), "usable")) << Case.Name;
        EXPECT_EQ(StringMember(*CheckpointOf(*InfoJson, 2), "note"), Note) << Case.Name;

        const FProcessResult Verified = Replay({"--json", "verify", Case.Name});
        // For a live replay the finding is a passing state and the command succeeds; for a
        // finished one it is damage and the command returns 1.
        EXPECT_EQ(Verified.ExitCode, Case.bLive ? 0 : 1) << Case.Name << "\n" << Verified.Out;
        const TSharedPtr<FJsonObject> Report = ParseJsonObject(Verified.Out);
        ASSERT_TRUE(Report) << Case.Name;
        const std::string Finding = "checkpoint 2: its stream position " + std::to_string(Stored) +
                                    " lies past the published offset " + std::to_string(Published) + ": " +
                                    Case.Judgement;
        // Together with the next check this puts the finding in exactly one list: in notes when
        // live, in problems when finished.
        EXPECT_EQ(AnyContains(StringArrayMember(*Report, "notes"), Finding), Case.bLive) << Case.Name << "\n"
                                                                                         << Verified.Out;
        EXPECT_EQ(AnyContains(StringArrayMember(*Report, "problems"), Finding), !Case.bLive)
            << Case.Name << "\n"
            << Verified.Out;
    }
}

TEST_F(TruthfulReports, ALengthStoredNegativeIsTheUnsignedLengthTheRecorderWasGiven)
{
    ASSERT_TRUE(RecordShortMatch("match"));
    // The real size goes into each rewritten info file as the published offset, so the whole
    // stream stays published and only the length is unusual.
    const int64 StreamBytes =
        static_cast<int64>(ReplayTest::ReadFileBytes(ReplayFile("match", ".demo")).size());
    // A negative stored value is read as the unsigned 32-bit number with the same bits: -5 becomes
    // 4294967296 - 5 = 4294967291 ms, which is 71582 minutes and 47291 ms, shown as 71582:47.291.
    // The other two stand on either side of the sign change: the smallest int becomes 2147483648,
    // and the largest stays as it is, 1 ms less.
    const struct
    {
        int64 Stored;
        int64 LengthMs;
        const char* Shown;
    } Cases[] = {
        {-5, 4294967291, "71582:47.291"},
        {-2147483647 - 1, 2147483648, "35791:23.648"},
        {2147483647, 2147483647, "35791:23.647"},
    };
    for (const auto& Case : Cases)
    {
        // Each round replaces the whole info file, so one recording serves all three lengths.
        ReplayTest::WriteFileBytes(ReplayFile("match", ".replayinfo"),
                                   InfoFileText(Case.Stored, StreamBytes));
        const std::string Where = "stored " + std::to_string(Case.Stored);

        const FProcessResult Info = Replay({"info", "match"});
        EXPECT_TRUE(Contains(Info.Out, std::string("Length            ") + Case.Shown + " (" +
                                           std::to_string(Case.LengthMs) + " ms)\n"))
            << Where << "\n"
            << Info.Out;
        const FProcessResult Listed = Replay({"list"});
        EXPECT_TRUE(Contains(Listed.Out, Case.Shown)) << Where << "\n" << Listed.Out;
        // A minus sign before the minutes or right after the bracket would mean that the length
        // was still treated as signed somewhere.
        EXPECT_FALSE(Contains(Info.Out + Listed.Out, "-0:") || Contains(Info.Out, "(-"))
            << Where << "\n"
            << Info.Out << Listed.Out;

        const TSharedPtr<FJsonObject> InfoJson = ParseJsonObject(Replay({"--json", "info", "match"}).Out);
        ASSERT_TRUE(InfoJson) << Where;
        EXPECT_EQ(NumberMember(*InfoJson, "lengthMs"), Case.LengthMs) << Where;
        bool bParsed = false;
        const TArray<TSharedPtr<FJsonValue>> ListJson =
            ParseJsonArray(Replay({"--json", "list"}).Out, bParsed);
        // The folder holds match alone, so the list must have one entry, and the size is checked
        // before that entry is read.
        ASSERT_TRUE(bParsed && ListJson.Num() == 1) << Where;
        EXPECT_EQ(NumberMember(*ListJson[0]->AsObject(), "lengthMs"), Case.LengthMs) << Where;
    }
}

} // namespace ReplayToolTest
