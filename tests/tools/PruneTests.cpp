// prune deletes the oldest finished replays beyond a count, an age or a size, and never a live or kept
// one; on a terminal it asks first.
#include "tests/tools/ToolTestSupport.h"

#include <chrono>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace ReplayToolTest
{

namespace
{
namespace fs = std::filesystem;

// Age is counted back from the moment the stream time is set, so a larger value means an older
// replay.
struct FAgedReplay
{
    std::string Name;
    std::chrono::seconds Age;
};

// Tests build their libraries from copies of a single recording and then set the stream times, so
// a replay of any age costs a file copy and not a match.
class Prune : public FReplayToolTest
{
protected:
    // One recorded replay, moved out of the replay root, from which the library of a test is copied.
    void SetUp() override
    {
        ASSERT_TRUE(RecordShortMatch("template"));
        // Moving the template out of the replay root leaves that root without replays, so prune
        // neither counts nor removes it.
        fs::rename(ReplayFolder("template"), Template());
    }

    std::string Template() const { return Temp / "template"; }

    // A finished replay named Name, a copy of the template whose files carry the new name.
    void AddReplay(const std::string& Name) const
    {
        const fs::path Folder = ReplayFolder(Name);
        fs::copy(Template(), Folder, fs::copy_options::recursive);
        for (const fs::directory_entry& Entry : fs::directory_iterator(Folder))
        {
            // Only files directly in the folder with the stem "template" are renamed: for a replay
            // "a", template.demo becomes a.demo. Other entries keep their names.
            if (Entry.is_regular_file() && Entry.path().stem() == "template")
            {
                fs::rename(Entry.path(), Folder / (Name + Entry.path().extension().string()));
            }
        }
    }

    // Sets the time of the replay's stream file, which orders and ages the replays.
    void SetStreamAge(const std::string& Name, std::chrono::seconds Age) const
    {
        // This must follow the last write to the stream file, since a later write or resize would
        // set the time to now again.
        fs::last_write_time(ReplayFile(Name, ".demo"), fs::file_time_type::clock::now() - Age);
    }

    // The order of the list does not matter to prune's result; tests pass it shuffled to show that
    // the age decides, not the order of creation or the name.
    void AddReplays(const std::vector<FAgedReplay>& Replays) const
    {
        for (const FAgedReplay& Replay : Replays)
        {
            AddReplay(Replay.Name);
            SetStreamAge(Replay.Name, Replay.Age);
        }
    }

    bool Exists(const std::string& Name) const { return ReplayTest::PathExists(ReplayFolder(Name)); }

    // Runs prune with --json and answers the parsed document; the run must succeed.
    TSharedPtr<FJsonObject> PruneJson(const std::vector<std::string>& Options) const
    {
        // --json is a global option and therefore stands before the command name.
        std::vector<std::string> Args{"--json", "prune"};
        Args.insert(Args.end(), Options.begin(), Options.end());
        const FProcessResult Result = Replay(Args);
        // A non-fatal check, because a method that returns a value cannot use ASSERT. The caller
        // tests the returned pointer before it goes on.
        EXPECT_EQ(Result.ExitCode, 0) << DescribeArgs(Args) << "\n" << Result.Err;
        return ParseJsonObject(Result.Out);
    }
};

// The elements of the document's "removed" list, in its order.
std::vector<TSharedPtr<FJsonObject>> RemovedEntries(const FJsonObject& Document)
{
    std::vector<TSharedPtr<FJsonObject>> Entries;
    const FString Key(TEXT("removed"));
    // Without this failure a document that lacks the list would look like one that removed
    // nothing, and the cases expecting an empty list would pass.
    if (!Document.HasTypedField<EJson::Array>(Key))
    {
        ADD_FAILURE() << "no array member removed";
        return Entries;
    }
    for (const TSharedPtr<FJsonValue>& Element : Document.GetArrayField(Key))
    {
        const TSharedPtr<FJsonObject>* Object = nullptr;
        // Both pointers are checked: TryGetObject hands back the address of a shared pointer,
        // which may itself be null.
        if (Element && Element->TryGetObject(Object) && *Object)
        {
            Entries.push_back(*Object);
        }
        else
        {
            ADD_FAILURE() << "an element of removed is not an object";
        }
    }
    return Entries;
}

// Keeps the order of the document, so a comparison with a list of names also checks that the
// oldest replay comes first.
std::vector<std::string> RemovedNames(const FJsonObject& Document)
{
    std::vector<std::string> Names;
    for (const TSharedPtr<FJsonObject>& Entry : RemovedEntries(Document))
    {
        Names.push_back(StringMember(*Entry, "name"));
    }
    return Names;
}

using FNames = std::vector<std::string>;

} // namespace

TEST_F(Prune, KeepLastRemovesTheOldestFinishedReplaysAndListsThem)
{
    using namespace std::chrono_literals;
    // By age the order is a, b, c, d, which differs from the order of creation; keeping the last
    // two must leave c and d.
    AddReplays({{"b", 300s}, {"d", 100s}, {"a", 400s}, {"c", 200s}});

    const TSharedPtr<FJsonObject> Pruned = PruneJson({"--keep-last", "2"});
    ASSERT_TRUE(Pruned);
    EXPECT_FALSE(BoolMember(*Pruned, "dryRun"));
    EXPECT_EQ(RemovedNames(*Pruned), (FNames{"a", "b"}));
    EXPECT_EQ(NumberMember(*Pruned, "kept"), 2);
    // The streams of a and b are gone by now, but all four are copies of one template, so the size
    // of c stands for each of them.
    const int64 StreamBytes = static_cast<int64>(fs::file_size(ReplayFile("c", ".demo")));
    EXPECT_EQ(NumberMember(*Pruned, "removedBytes"), 2 * StreamBytes);
    EXPECT_FALSE(Exists("a"));
    EXPECT_FALSE(Exists("b"));
    EXPECT_TRUE(Exists("c"));
    EXPECT_TRUE(Exists("d"));

    // The same limit a second time finds exactly two replays, removes nothing and still counts as
    // success.
    const FProcessResult Again = Replay({"prune", "--keep-last", "2"});
    EXPECT_EQ(Again.ExitCode, 0) << Again.Err;
    EXPECT_NE(Again.Out.find("Nothing to prune"), std::string::npos) << Again.Out;
    EXPECT_TRUE(Exists("c"));
    EXPECT_TRUE(Exists("d"));
}

TEST_F(Prune, DryRunListsWhatWouldGoAndRemovesNothing)
{
    using namespace std::chrono_literals;
    // One hour is 3600 s, so the replays of 7200 s and 9000 s are beyond the limit and the one of
    // 10 s is not.
    AddReplays({{"old", 7200s}, {"older", 9000s}, {"new", 10s}});

    const FProcessResult Table = Replay({"prune", "--older-than", "1h", "--dry-run"});
    EXPECT_EQ(Table.ExitCode, 0) << Table.Err;
    EXPECT_NE(Table.Out.find("Would remove 2 replays"), std::string::npos) << Table.Out;
    // The line break before and the space after the name tie the match to a whole first column;
    // without the space, "old" would also match the row of "older".
    const size_t Older = Table.Out.find("\nolder ");
    ASSERT_NE(Older, std::string::npos) << Table.Out;
    EXPECT_LT(Older, Table.Out.find("\nold ")) << "oldest first:\n" << Table.Out;
    EXPECT_EQ(Table.Out.find("\nnew "), std::string::npos) << Table.Out;

    const TSharedPtr<FJsonObject> Json = PruneJson({"--older-than", "1h", "--dry-run"});
    ASSERT_TRUE(Json);
    EXPECT_TRUE(BoolMember(*Json, "dryRun"));
    EXPECT_EQ(RemovedNames(*Json), (FNames{"older", "old"}));
    // Checked after both dry runs, the table and the JSON one, so neither may have removed a
    // folder.
    for (const char* Name : {"old", "older", "new"})
    {
        EXPECT_TRUE(Exists(Name)) << Name;
    }
}

TEST_F(Prune, OlderThanTakesSecondsMinutesHoursAndDays)
{
    using namespace std::chrono_literals;
    // The ages are 259200 s, 7200 s and 60 s. Between them lie the limits of the cases: 90m is
    // 5400 s and takes the first two, 3h is 10800 s and takes only day3, and 2d is 172800 s.
    AddReplays({{"day3", 3 * 86400s}, {"hour2", 7200s}, {"sec60", 60s}});
    const struct
    {
        const char* Duration;
        FNames Removed;
    } Cases[] = {
        {"7d", {}},
        {"2d", {"day3"}},
        {"90m", {"day3", "hour2"}},
        {"1h", {"day3", "hour2"}},
        {"3h", {"day3"}},
        {"30s", {"day3", "hour2", "sec60"}},
        {"1000000s", {}},
        {"0s", {"day3", "hour2", "sec60"}},
    };
    for (const auto& Case : Cases)
    {
        // The dry run leaves the library as it is, so each case starts from the same three
        // replays.
        const TSharedPtr<FJsonObject> Pruned = PruneJson({"--dry-run", "--older-than", Case.Duration});
        ASSERT_TRUE(Pruned) << Case.Duration;
        EXPECT_EQ(RemovedNames(*Pruned), Case.Removed) << "--older-than " << Case.Duration;
    }
}

TEST_F(Prune, MaxSizeCountsBytesInBinaryUnits)
{
    using namespace std::chrono_literals;
    const std::vector<FAgedReplay> Library = {{"a", 300s}, {"b", 200s}, {"c", 100s}};
    for (const FAgedReplay& Replay : Library)
    {
        AddReplay(Replay.Name);
        // The resize comes before SetStreamAge because it changes the file's write time, which
        // would undo the age.
        fs::resize_file(ReplayFile(Replay.Name, ".demo"), 1024);
        SetStreamAge(Replay.Name, Replay.Age);
    }
    // The three streams hold 3072 bytes together. A limit of 3K equals that and removes nothing;
    // 3071 is one byte short, so a goes and 2048 remain. 2000 is below 2048 and takes b as well,
    // and 1023 is below a single stream, so all go.
    const struct
    {
        const char* Size;
        FNames Removed;
    } Cases[] = {
        {"3K", {}},
        {"3072", {}},
        {"3071", {"a"}},
        {"2K", {"a"}},
        {"2k", {"a"}},
        {"2000", {"a", "b"}},
        {"1023", {"a", "b", "c"}},
        {"0", {"a", "b", "c"}},
        {"1M", {}},
        {"1G", {}},
        {"1T", {}},
    };
    for (const auto& Case : Cases)
    {
        const TSharedPtr<FJsonObject> Pruned = PruneJson({"--dry-run", "--max-size", Case.Size});
        ASSERT_TRUE(Pruned) << Case.Size;
        EXPECT_EQ(RemovedNames(*Pruned), Case.Removed) << "--max-size " << Case.Size;
    }
}

TEST_F(Prune, AReplayGoesWhenItIsBeyondAnyLimitAndSaysWhich)
{
    using namespace std::chrono_literals;
    // Keeping the last three puts only a beyond the count. 36h is 129600 s, which both a (259200
    // s) and b (172800 s) exceed, so b goes for its age alone.
    AddReplays({{"a", 3 * 86400s}, {"b", 2 * 86400s}, {"c", 60s}, {"d", 30s}});

    const TSharedPtr<FJsonObject> Pruned = PruneJson({"--keep-last", "3", "--older-than", "36h"});
    ASSERT_TRUE(Pruned);
    EXPECT_EQ(RemovedNames(*Pruned), (FNames{"a", "b"}));
    const std::vector<TSharedPtr<FJsonObject>> Removed = RemovedEntries(*Pruned);
    // A fatal check, since the two lines after it index the list.
    ASSERT_EQ(Removed.size(), 2u);
    // A replay beyond several limits is listed once and names each limit it broke.
    EXPECT_EQ(StringArrayMember(*Removed[0], "limits"), (FNames{"keep-last", "older-than"}));
    EXPECT_EQ(StringArrayMember(*Removed[1], "limits"), (FNames{"older-than"}));
    EXPECT_TRUE(Exists("c"));
    EXPECT_TRUE(Exists("d"));
}

TEST_F(Prune, NeverRemovesALiveReplayOrOneWhoseLockIsHeld)
{
    using namespace std::chrono_literals;
    // Only "finished" has a marker and a free lock; the others each lack one of the two and must
    // survive even --keep-last 0.
    AddReplays({{"finished", 500s}, {"locked", 400s}, {"dead", 300s}, {"unlocked-dead", 200s}});
    // A recorder that died: no marker, and nobody holds its lock.
    fs::remove(ReplayFile("dead", ".final"));
    // A recorder that took no lock and died: no marker, no lock file.
    fs::remove(ReplayFile("unlocked-dead", ".final"));
    fs::remove(ReplayFile("unlocked-dead", ".lock"));
    // A recorder holds the lock of a replay that still shows the marker of its last recording.
    const FHeldLock Lock(ReplayFile("locked", ".lock"));
    // The lock lives until the end of the test, so it is held throughout the prune run; without it
    // "locked" would be an ordinary finished replay.
    ASSERT_TRUE(Lock.IsHeld());

    FReplayProcess Recorder(WithSavedDir({"record", "live", "--realtime", "--duration", "3000"}),
                            CaptureDir());
    // Waits until the recorder has written its info file. The loop also ends when the recorder
    // exits or after 30 s, so a failed start cannot hang the test.
    const auto Deadline = std::chrono::steady_clock::now() + 30s;
    while (!ReplayTest::PathExists(ReplayFile("live", ".replayinfo")) && Recorder.IsRunning() &&
           std::chrono::steady_clock::now() < Deadline)
    {
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_TRUE(ReplayTest::PathExists(ReplayFile("live", ".replayinfo")));
    // If the recording had already finished, prune would be right to remove it and the test would
    // prove nothing about live replays.
    ASSERT_FALSE(ReplayTest::PathExists(ReplayFile("live", ".final")));

    const TSharedPtr<FJsonObject> Pruned = PruneJson({"--keep-last", "0"});
    ASSERT_TRUE(Pruned);
    EXPECT_EQ(RemovedNames(*Pruned), (FNames{"finished"}));
    // "kept" counts finished replays that the limits spare, here none. The four unfinished or
    // locked ones appear under "liveKept" instead.
    EXPECT_EQ(NumberMember(*Pruned, "kept"), 0);
    EXPECT_EQ(NumberMember(*Pruned, "liveKept"), 4);
    EXPECT_FALSE(Exists("finished"));
    for (const char* Name : {"locked", "dead", "unlocked-dead", "live"})
    {
        EXPECT_TRUE(Exists(Name)) << Name;
    }
    // The recorder must end normally and write its marker, which shows that the prune beside it
    // left its files alone.
    EXPECT_EQ(Recorder.Wait().ExitCode, 0);
    EXPECT_TRUE(ReplayTest::PathExists(ReplayFile("live", ".final")));
}

TEST_F(Prune, MalformedLimitsAreUsageErrors)
{
    // An ordinary finished replay that merely has this name; it is there so that a limit wrongly
    // accepted would have something to remove.
    AddReplay("kept");
    // Expected is a part of the error message: mostly the name of the option at fault, so the user
    // learns which value was refused.
    const struct
    {
        std::vector<std::string> Args;
        const char* Expected;
    } Cases[] = {
        {{}, "prune needs at least one of --keep-last, --older-than, --max-size"},
        {{"--dry-run"}, "prune needs at least one of --keep-last, --older-than, --max-size"},
        {{"--older-than", "7"}, "--older-than"},
        {{"--older-than", "7w"}, "--older-than"},
        {{"--older-than", "d"}, "--older-than"},
        {{"--older-than=-1d"}, "--older-than"},
        {{"--older-than", "1.5h"}, "--older-than"},
        {{"--older-than", "7dd"}, "--older-than"},
        {{"--older-than", "99999999999999d"}, "--older-than"},
        {{"--max-size", "10X"}, "--max-size"},
        {{"--max-size", "K"}, "--max-size"},
        {{"--max-size", "1.5M"}, "--max-size"},
        {{"--max-size=-5"}, "--max-size"},
        {{"--max-size", "10MB"}, "--max-size"},
        {{"--max-size", "99999999999G"}, "--max-size"},
        {{"--keep-last", "-1"}, "--keep-last"},
        {{"--keep-last", "two"}, "--keep-last"},
        {{"--keep-last", "1", "extra"}, "unexpected argument"},
    };
    for (const auto& Case : Cases)
    {
        std::vector<std::string> Args{"prune"};
        Args.insert(Args.end(), Case.Args.begin(), Case.Args.end());
        const FProcessResult Result = Replay(Args);
        EXPECT_EQ(Result.ExitCode, 2) << DescribeArgs(Args);
        // rfind with position 0 can match only at the start, so this asks whether the message
        // begins with the command's prefix.
        EXPECT_EQ(Result.Err.rfind("replay prune: ", 0), 0u) << Result.Err;
        // The first line break must be the last character, which holds only for a message of
        // exactly one line that is ended properly.
        EXPECT_EQ(Result.Err.find('\n'), Result.Err.size() - 1) << "one line: " << Result.Err;
        EXPECT_NE(Result.Err.find(Case.Expected), std::string::npos) << DescribeArgs(Args) << "\n"
                                                                     << Result.Err;
        // Errors belong on the error stream alone, so a script that reads the output gets nothing
        // from a refused command.
        EXPECT_TRUE(Result.Out.empty()) << Result.Out;
    }
    EXPECT_TRUE(Exists("kept"));
}

TEST_F(Prune, HelpDescribesTheCommandAndItsLimits)
{
    const FProcessResult Program = Replay({"--help"});
    EXPECT_EQ(Program.ExitCode, 0);
    // The spaces around the name match its row in the command list, not a mention of the word
    // inside a sentence.
    EXPECT_NE(Program.Out.find("  prune "), std::string::npos) << Program.Out;

    const FProcessResult Command = Replay({"prune", "--help"});
    EXPECT_EQ(Command.ExitCode, 0);
    for (const char* Text : {"usage: replay [GLOBAL OPTIONS] prune [--keep-last N] [--older-than DURATION] "
                             "[--max-size SIZE] [--dry-run]",
                             "--keep-last N", "--older-than DURATION", "--max-size SIZE", "--dry-run"})
    {
        EXPECT_NE(Command.Out.find(Text), std::string::npos) << Text << "\n" << Command.Out;
    }
}

TEST_F(Prune, ALibraryOfTenThousandReplaysIsPrunedInOnePass)
{
    // Bare finished replays (info file, stream, marker), the stream times one second apart.
    const std::string Info = ReplayTest::ReadFileBytes(Template() + "/template.replayinfo");
    const auto Now = fs::file_time_type::clock::now();
    constexpr int Count = 10000;
    for (int Index = 0; Index < Count; ++Index)
    {
        const std::string Name = "r" + std::to_string(Index);
        fs::create_directories(ReplayFolder(Name));
        ReplayTest::WriteFileBytes(ReplayFile(Name, ".replayinfo"), Info);
        ReplayTest::WriteFileBytes(ReplayFile(Name, ".demo"), std::string(16, 'x'));
        ReplayTest::WriteFileBytes(ReplayFile(Name, ".final"), "");
        // One clock value taken before the loop keeps the ages exact however long the writing
        // takes: r0 is 10000 s old and r9999 is 1 s old.
        fs::last_write_time(ReplayFile(Name, ".demo"), Now - std::chrono::seconds(Count - Index));
    }

    const TSharedPtr<FJsonObject> Pruned = PruneJson({"--keep-last", "100"});
    ASSERT_TRUE(Pruned);
    const FNames Removed = RemovedNames(*Pruned);
    // Of 10000 replays the newest 100 stay, so 9900 go, from r0 to r9899. At 16 stream bytes each
    // that makes 158400 removed bytes.
    ASSERT_EQ(Removed.size(), static_cast<size_t>(Count - 100));
    EXPECT_EQ(Removed.front(), "r0");
    EXPECT_EQ(Removed.back(), "r" + std::to_string(Count - 101));
    EXPECT_EQ(NumberMember(*Pruned, "removedBytes"), 16 * (Count - 100));
    size_t Left = 0;
    for (const fs::directory_entry& Entry : fs::directory_iterator(SavedDir() + "/Demos"))
    {
        // Dropping the leading "r" leaves the index, and each survivor must be one of the newest
        // hundred, r9900 to r9999.
        EXPECT_GE(std::stoi(Entry.path().filename().string().substr(1)), Count - 100) << Entry.path();
        ++Left;
    }
    EXPECT_EQ(Left, 100u);
}

TEST_F(Prune, KeptReplaysAreNeverRemovedAndCountTowardNoLimit)
{
    using namespace std::chrono_literals;
    AddReplays({{"a", 400s}, {"b", 300s}, {"c", 200s}, {"d", 100s}});
    ASSERT_EQ(Replay({"keep", "b"}).ExitCode, 0);

    const TSharedPtr<FJsonObject> Pruned = PruneJson({"--keep-last", "1"});
    ASSERT_TRUE(Pruned);
    // The marked b is left out of the count: of a, c and d the newest one, d, fills the single
    // place, so a and c go although b is older than c.
    EXPECT_EQ(RemovedNames(*Pruned), (FNames{"a", "c"}));
    EXPECT_EQ(NumberMember(*Pruned, "markedKept"), 1);
    EXPECT_EQ(NumberMember(*Pruned, "kept"), 1);
    EXPECT_TRUE(Exists("b"));
    EXPECT_TRUE(Exists("d"));

    // Without its mark b competes with d for the one place and loses, being older. This shows that
    // the mark alone had protected it.
    ASSERT_EQ(Replay({"keep", "--undo", "b"}).ExitCode, 0);
    const TSharedPtr<FJsonObject> Lifted = PruneJson({"--keep-last", "1"});
    ASSERT_TRUE(Lifted);
    EXPECT_EQ(RemovedNames(*Lifted), (FNames{"b"}));
    EXPECT_TRUE(Exists("d"));
}

TEST_F(Prune, OnATerminalItListsWhatWouldGoAndRemovesOnlyOnYes)
{
    using namespace std::chrono_literals;
    struct FCase
    {
        std::vector<std::string> Options;
        // What is typed at the terminal. The byte \x04 is Ctrl-D, which at the start of a line
        // means end of input, so the question gets no answer.
        std::string Typed;
        bool bRemoved;
        // False where --yes or --dry-run makes the question needless; these cases must run through
        // without showing the prompt.
        bool bAsked;
    };
    const FCase Cases[] = {
        {{}, "y\n", true, true},
        {{}, "YES\n", true, true},
        {{}, "n\n", false, true},
        {{}, "\n", false, true},
        {{}, "\x04", false, true},
        {{"--yes"}, "\x04", true, false},
        {{"--dry-run"}, "\x04", false, false},
    };
    // "new" fills the one place of --keep-last 1 in all the cases, so "old" is always the single
    // candidate.
    AddReplays({{"new", 100s}});
    for (const FCase& Case : Cases)
    {
        // A case that removes "old" leaves it missing for the next one; a declined or dry run
        // leaves it in place, and adding it again would fail on the existing files.
        if (!Exists("old"))
        {
            AddReplays({{"old", 200s}});
        }
        std::vector<std::string> Args{"prune", "--keep-last", "1"};
        Args.insert(Args.end(), Case.Options.begin(), Case.Options.end());
        // Case is a reference into the array, so the pointer difference is its index, which tells
        // apart cases with the same options.
        SCOPED_TRACE(DescribeArgs(Args) + ", case " + std::to_string(&Case - Cases));
        const FProcessResult Result = RunReplayOnTerminal(WithSavedDir(Args), Case.Typed, CaptureDir());
        // Reads as (removed or not asked) ? 0 : 1. Only a declined question ends with 1; a dry run
        // removes nothing either but succeeds.
        EXPECT_EQ(Result.ExitCode, Case.bRemoved || !Case.bAsked ? 0 : 1) << Result.Out << Result.Err;
        // The prompt and the list before it are expected on the error stream, apart from the
        // regular output.
        const bool bAsked = Result.Err.find("Remove 1 replay? [y/N] ") != std::string::npos;
        EXPECT_EQ(bAsked, Case.bAsked) << Result.Err;
        if (Case.bAsked)
        {
            EXPECT_NE(Result.Err.find("old"), std::string::npos) << Result.Err;
            EXPECT_NE(Result.Err.find("Would remove 1 replay"), std::string::npos) << Result.Err;
        }
        if (Case.bAsked && !Case.bRemoved)
        {
            EXPECT_NE(Result.Err.find("nothing removed: not confirmed"), std::string::npos) << Result.Err;
        }
        // Also covers the dry run, where "old" must stay although no question was asked.
        EXPECT_EQ(Exists("old"), !Case.bRemoved);
        EXPECT_TRUE(Exists("new"));
    }
}

} // namespace ReplayToolTest
