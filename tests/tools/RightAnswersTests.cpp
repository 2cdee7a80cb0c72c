// Every command says what it means: damage is named, values that do not apply say so, and nothing
// from a replay's files reaches the terminal raw.
#include "tests/tools/ToolTestSupport.h"

#include <algorithm>
#include <chrono>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <thread>
#include <unistd.h>

namespace ReplayToolTest
{

namespace
{
// Each test starts from its own folder with one good recording named match already in it. Tests
// that need other names or states record further replays beside it, so counts over the whole
// folder, such as the number of list entries, include match.
class RightAnswers : public FReplayToolTest
{
protected:
    void SetUp() override
    {
        Recorded = RecordShortMatch("match");
        // A fatal failure in SetUp makes gtest pass over the test body, so no test runs against a
        // recording that was not made.
        ASSERT_TRUE(Recorded);
        // The bytes are taken before a test can alter the file, so they serve both as the expected
        // content and as the source for damaged copies.
        StreamBytes = ReplayTest::ReadFileBytes(ReplayFile("match", ".demo"));
    }

    // The stream position of checkpoint Index, from its record.
    int64 CheckpointOffset(int Index, const std::string& Name = "match") const
    {
        // Asks the program itself through info, so the position is the one it reports. Index goes
        // straight into the array without a range check: a short match has checkpoints 0 to 2.
        // Text that is no JSON object has already failed the test in ParseJsonObject, and -1 is
        // answered.
        const FProcessResult Info = Replay({"--json", "info", Name});
        const TSharedPtr<FJsonObject> Parsed = ParseJsonObject(Info.Out);
        return Parsed ? NumberMember(*Parsed->GetArrayField(FString(TEXT("checkpoints")))[Index]->AsObject(),
                                     "streamOffset")
                      : -1;
    }

    TSharedPtr<FJsonObject> Recorded;
    std::string StreamBytes;
};

bool Contains(const std::string& Text, const std::string& Fragment)
{
    return Text.find(Fragment) != std::string::npos;
}
} // namespace

TEST_F(RightAnswers, PlayChecksTheFramesOfAMatchItsHeaderNamesEvenWhenTheFirstFrameIsDamaged)
{
    std::string Damaged = StreamBytes;
    // Only the first byte changes and the size stays the same, so the first problem must be the
    // frame head at stream offset 0. The files that describe the match are untouched, which is how
    // play can still know that it should check frames.
    Damaged[0] = 'X';
    ReplayTest::WriteFileBytes(ReplayFile("match", ".demo"), Damaged);
    const FProcessResult Played = Replay({"--json", "play", "match"});
    EXPECT_EQ(Played.ExitCode, 1) << Played.Out << Played.Err;
    const TSharedPtr<FJsonObject> Report = ParseJsonObject(Played.Out);
    ASSERT_TRUE(Report);
    EXPECT_FALSE(BoolMember(*Report, "ok"));
    const std::vector<std::string> Problems = StringArrayMember(*Report, "problems");
    ASSERT_FALSE(Problems.empty());
    EXPECT_TRUE(Contains(Problems.front(), "stream offset 0: no frame head")) << Problems.front();
}

TEST_F(RightAnswers, VerifyTakesTheStatesAKilledRecorderLeavesAsNotes)
{
    // Each case records a replay under its own name, so the damage of one cannot show in the
    // other. Damage gets that name, and NoteFragment is the start of the note that verify must
    // give for it.
    const struct
    {
        const char* Name;
        std::function<void(const std::string&)> Damage;
        const char* NoteFragment;
    } Cases[] = {
        {"without_record",
         [this](const std::string& Name) { std::filesystem::remove(ReplayFolder(Name) + "/events/event2"); },
         "checkpoint 2: its record"},
        {"past_published",
         [this](const std::string& Name)
         {
             // Published up to checkpoint 1, a frame boundary; checkpoint 2 lies beyond.
             const int64 Published = CheckpointOffset(1, Name);
             // CheckpointOffset runs info on the replay, and as an argument it would come too late
             // if the file were already replaced; hence the local taken first. Checkpoints come
             // every 500 ms, so a length of 1000 ms agrees with publishing up to checkpoint 1, the
             // second one.
             ReplayTest::WriteFileBytes(ReplayFile(Name, ".replayinfo"), InfoFileText(1000, Published));
         },
         "checkpoint 2: its stream position"},
    };
    for (const auto& Case : Cases)
    {
        ASSERT_TRUE(RecordShortMatch(Case.Name));
        // Killed: the marker never came, and nobody holds the lock.
        std::filesystem::remove(ReplayFile(Case.Name, ".final"));
        // The damage follows the removal of the marker, so any info run inside it already sees the
        // replay as unfinished.
        Case.Damage(Case.Name);
        const FProcessResult Result = Replay({"--json", "verify", Case.Name});
        EXPECT_EQ(Result.ExitCode, 0) << Case.Name << "\n" << Result.Out << Result.Err;
        const TSharedPtr<FJsonObject> Report = ParseJsonObject(Result.Out);
        ASSERT_TRUE(Report) << Case.Name;
        // The same finding could be reported in either list. An empty problems list together with
        // exit code 0 shows that it was judged a note only.
        EXPECT_TRUE(StringArrayMember(*Report, "problems").empty()) << Case.Name << "\n" << Result.Out;
        const std::vector<std::string> Notes = StringArrayMember(*Report, "notes");
        EXPECT_TRUE(std::any_of(Notes.begin(), Notes.end(),
                                [&](const std::string& Note) { return Contains(Note, Case.NoteFragment); }))
            << Case.Name << "\n"
            << Result.Out;
    }
}

TEST_F(RightAnswers, EveryCommandNamesADamagedInfoFile)
{
    // The archive string around the text is well formed, with a correct count and NUL, and only
    // the JSON inside is cut short. The message must therefore be about the JSON object, not about
    // the string that holds it.
    ReplayTest::WriteFileBytes(ReplayFile("match", ".replayinfo"), ArchiveString("[1, 2"));
    const std::string Damage = "the info file is damaged: it does not hold a JSON object";

    const FProcessResult Played = Replay({"play", "match"});
    EXPECT_EQ(Played.ExitCode, 1) << Played.Out << Played.Err;
    EXPECT_TRUE(Contains(Played.Out, Damage)) << Played.Out;

    const FProcessResult Listed = Replay({"list"});
    // One damaged replay does not fail list, which still has the others to show; play, info and
    // verify are asked about this very replay and answer 1.
    EXPECT_EQ(Listed.ExitCode, 0) << Listed.Err;
    EXPECT_TRUE(Contains(Listed.Out, Damage)) << Listed.Out;
    // An unreadable length must not appear as zero, which would look like a real value.
    EXPECT_FALSE(Contains(Listed.Out, "0:00.000")) << Listed.Out;

    const FProcessResult Info = Replay({"info", "match"});
    EXPECT_EQ(Info.ExitCode, 1) << Info.Out << Info.Err;
    EXPECT_TRUE(Contains(Info.Out, Damage)) << Info.Out;
    // What the other files hold is still shown.
    EXPECT_TRUE(Contains(Info.Out, "Stream file       " + std::to_string(StreamBytes.size()) + " bytes"))
        << Info.Out;
    // The count does not depend on the info file: 2000 ms with a checkpoint every 500 ms gives 3,
    // as none is made at the very end.
    EXPECT_TRUE(Contains(Info.Out, "Checkpoints       3")) << Info.Out;

    const FProcessResult Verified = Replay({"verify", "match"});
    EXPECT_EQ(Verified.ExitCode, 1) << Verified.Out;
    EXPECT_TRUE(Contains(Verified.Out, "problem: " + Damage)) << Verified.Out;
    // The damage is the finding. A second message that the replay is no synthetic match would be a
    // false conclusion drawn from the unreadable file.
    EXPECT_FALSE(Contains(Verified.Out, "not a synthetic match")) << Verified.Out;
}

TEST_F(RightAnswers, KeepSaysWhatItDoesAndNamesTheReplay)
{
    // An empty name leaves the name out of the command line, so the recorder picks one itself,
    // demo1 in this folder.
    ASSERT_TRUE(RecordShortMatch(""));
    const FProcessResult Kept = Replay({"keep", "demo1"});
    EXPECT_EQ(Kept.ExitCode, 0) << Kept.Err;
    EXPECT_TRUE(Contains(Kept.Out, "demo1 is kept: prune passes it over")) << Kept.Out;
    EXPECT_TRUE(Contains(Kept.Out, "reuses the oldest of them, kept or not")) << Kept.Out;
    // The warning about reuse belongs to names the recorder picks itself. For match, a name given
    // by the user, it would be untrue and must be absent.
    EXPECT_FALSE(Contains(Replay({"keep", "match"}).Out, "reuses the oldest"));

    const FProcessResult Missing = Replay({"--json", "keep", "nosuch"});
    EXPECT_EQ(Missing.ExitCode, 1);
    const TSharedPtr<FJsonObject> Parsed = ParseJsonObject(Missing.Out);
    ASSERT_TRUE(Parsed);
    EXPECT_TRUE(Contains(StringMember(*Parsed, "error"), "no replay named nosuch")) << Missing.Out;
}

TEST_F(RightAnswers, SeeksSayWhatTheyReachedAndWhatDoesNotApply)
{
    // A short match has checkpoints 0 to 2, so 9 does not exist. The range goes to standard error
    // with an en dash, and the report must not show negative numbers in place of values it does
    // not have.
    const FProcessResult Missing = Replay({"goto", "match", "--checkpoint", "9"});
    EXPECT_EQ(Missing.ExitCode, 1);
    EXPECT_TRUE(Contains(Missing.Err, "no checkpoint 9 (0\u20132)")) << Missing.Err;
    EXPECT_FALSE(Contains(Missing.Out, "-2")) << Missing.Out;
    EXPECT_FALSE(Contains(Missing.Out, "-1")) << Missing.Out;

    // A seek by number asks for no time, so there is no distance past the checkpoint to report and
    // the row reads n/a.
    const FProcessResult ByNumber = Replay({"goto", "match", "--checkpoint", "0"});
    EXPECT_EQ(ByNumber.ExitCode, 0) << ByNumber.Err;
    EXPECT_TRUE(Contains(ByNumber.Out, "time past checkpoint  n/a\n")) << ByNumber.Out;
    // 100 ms lies before the first checkpoint at 500 ms, so playback begins at the start of the
    // stream and no checkpoint time applies.
    const FProcessResult Start = Replay({"goto", "match", "--time", "100"});
    EXPECT_TRUE(Contains(Start.Out, "checkpoint time       n/a\n")) << Start.Out;

    // A time past the end is still reached as far as possible: the command succeeds and only
    // warns, naming the real length of 2000 ms.
    const FProcessResult PastTheEnd = Replay({"goto", "match", "--time", "99999"});
    EXPECT_EQ(PastTheEnd.ExitCode, 0) << PastTheEnd.Err;
    EXPECT_TRUE(Contains(PastTheEnd.Err, "warning: 99999 ms lies past the end of match (2000 ms)"))
        << PastTheEnd.Err;

    const int64 Offset = CheckpointOffset(2);
    // Cutting the stream 10 bytes before checkpoint 2 leaves its record whole but pointing past
    // the end of the file. The size named further down must then be Offset - 10.
    std::filesystem::resize_file(ReplayFile("match", ".demo"), static_cast<uintmax_t>(Offset - 10));
    const FProcessResult Info = Replay({"info", "match"});
    EXPECT_TRUE(Contains(Info.Out, std::to_string(Offset) + "        36  past the end of the stream file\n"))
        << Info.Out;
    const FProcessResult Cut = Replay({"goto", "match", "--checkpoint", "2"});
    EXPECT_EQ(Cut.ExitCode, 1) << Cut.Out;
    EXPECT_TRUE(Contains(Cut.Out + Cut.Err,
                         "lies past the end of the stream file (" + std::to_string(Offset - 10) + " bytes)"))
        << Cut.Out << Cut.Err;
}

TEST_F(RightAnswers, TablesEscapeControlCharactersFromReplayFiles)
{
    // The name holds a newline, which would split a table row, an escape sequence that would
    // colour the terminal, and a bell. The tables must show them as the visible texts \n, \e and
    // \x07.
    ASSERT_TRUE(RecordShortMatch("evil", {"--friendly-name", "Two\nlines \x1b[31mred\x07"}));
    for (const std::vector<std::string>& Args :
         {std::vector<std::string>{"list"}, std::vector<std::string>{"info", "evil"}})
    {
        const FProcessResult Result = Replay(Args);
        EXPECT_EQ(Result.ExitCode, 0) << DescribeArgs(Args) << "\n" << Result.Err;
        EXPECT_TRUE(Contains(Result.Out, "Two\\nlines \\e[31mred\\x07")) << DescribeArgs(Args) << "\n"
                                                                         << Result.Out;
        // The visible form alone is not enough: the raw escape byte and the raw line break must be
        // gone from the output as well.
        EXPECT_FALSE(Contains(Result.Out, "\x1b")) << DescribeArgs(Args);
        EXPECT_FALSE(Contains(Result.Out, "Two\n")) << DescribeArgs(Args);
    }
    // JSON keeps the text itself, escaped by the JSON writer.
    const FProcessResult Json = Replay({"--json", "info", "evil"});
    const TSharedPtr<FJsonObject> Parsed = ParseJsonObject(Json.Out);
    ASSERT_TRUE(Parsed);
    EXPECT_EQ(StringMember(*Parsed, "friendlyName"), "Two\nlines \x1b[31mred\x07");
}

TEST_F(RightAnswers, OutputFilesBehaveAsForAnyProgram)
{
    // "-" is standard output; the report goes to standard error then.
    const FProcessResult ToStandardOutput = Replay({"play", "match", "--out", "-"});
    EXPECT_EQ(ToStandardOutput.ExitCode, 0) << ToStandardOutput.Err;
    // Equality over the whole output proves that no line of the report got mixed into the stream
    // bytes.
    EXPECT_EQ(ToStandardOutput.Out, StreamBytes);
    EXPECT_TRUE(Contains(ToStandardOutput.Err, "Played match")) << ToStandardOutput.Err;

    // A character device like /dev/null stays one (made here, so that no shared device is at stake).
    const std::string Null = Temp / "null";
    // Making a device node needs a privilege that a test run may lack; this part is then passed
    // over without a failure. On Linux, device 1, 3 is the null device.
    if (mknod(Null.c_str(), S_IFCHR | 0666, makedev(1, 3)) == 0)
    {
        const FProcessResult ToDevice = Replay({"play", "match", "--out", Null});
        EXPECT_EQ(ToDevice.ExitCode, 0) << ToDevice.Err;
        struct stat Stat;
        ASSERT_EQ(stat(Null.c_str(), &Stat), 0);
        // A program that wrote a new file and renamed it over the target would leave a regular
        // file here.
        EXPECT_TRUE(S_ISCHR(Stat.st_mode));
    }

    // A pipe: a reader of its own drains it while the program writes.
    const std::string Pipe = Temp / "pipe";
    ASSERT_EQ(mkfifo(Pipe.c_str(), 0644), 0);
    // Opening without blocking returns at once although no writer exists yet, and having a reader
    // first lets the program's own open go through. O_CLOEXEC keeps the read end out of the
    // started program, so this test holds the only one.
    const int Reader = open(Pipe.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(Reader, 0);
    // Replay would wait for the end before anything is read, and a stream larger than the pipe's
    // buffer would then block the program for good. Here it runs while the loop below reads.
    FReplayProcess Player(WithSavedDir({"play", "match", "--out", Pipe}), CaptureDir());
    std::string Piped;
    // The deadline only keeps a broken program from hanging the test.
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    bool bRunning = true;
    while (std::chrono::steady_clock::now() < Deadline)
    {
        char Buffer[65536];
        // Zero means that no writer has the pipe open, and -1 covers a writer that has nothing
        // ready. Neither proves the end, since the program may not have opened the pipe yet.
        const ssize_t Got = read(Reader, Buffer, sizeof(Buffer));
        if (Got > 0)
        {
            Piped.append(Buffer, static_cast<size_t>(Got));
            continue;
        }
        // The loop ends only when a read finds nothing after the program was seen to have ended.
        // Bytes written between the last empty read and the end are thus still collected on the
        // next pass.
        if (!bRunning)
        {
            break;
        }
        bRunning = Player.IsRunning();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Closing comes before Wait: if the deadline passed with the program blocked on a full pipe,
    // losing the last reader makes its write fail, so that the wait can end.
    close(Reader);
    const FProcessResult Played = Player.Wait();
    EXPECT_EQ(Played.ExitCode, 0) << Played.Err;
    EXPECT_EQ(Piped, StreamBytes);
    struct stat PipeStat;
    ASSERT_EQ(stat(Pipe.c_str(), &PipeStat), 0);
    EXPECT_TRUE(S_ISFIFO(PipeStat.st_mode));

    const std::string NoFolder = Temp / "no-such-folder/stream.bin";
    const FProcessResult Missing = Replay({"play", "match", "--out", NoFolder});
    EXPECT_EQ(Missing.ExitCode, 1);
    EXPECT_TRUE(Contains(Missing.Err, "No such file or directory")) << Missing.Err;
    // The failed command must not have created the folder on the way.
    EXPECT_FALSE(ReplayTest::PathExists(Temp / "no-such-folder"));

    const FProcessResult Folder = Replay({"play", "match", "--header-out", Temp.Path()});
    EXPECT_EQ(Folder.ExitCode, 1);
    EXPECT_TRUE(Contains(Folder.Err, "Is a directory")) << Folder.Err;

    // Files read by record name the system's reason too.
    const FProcessResult NoInput = Replay({"record", "in", "--input", Temp / "absent.bin"});
    EXPECT_EQ(NoInput.ExitCode, 1);
    EXPECT_TRUE(Contains(NoInput.Err, "absent.bin: No such file or directory")) << NoInput.Err;
    const FProcessResult FolderInput = Replay({"record", "in", "--header", Temp.Path()});
    EXPECT_EQ(FolderInput.ExitCode, 1);
    EXPECT_TRUE(Contains(FolderInput.Err, "Is a directory")) << FolderInput.Err;
}

TEST_F(RightAnswers, SmallerPoints)
{
    const FProcessResult DemoHelp = Replay({"demo", "--help"});
    // Searching backwards from position 0 can only match at the very start, so this checks that
    // the help begins with the usage line.
    EXPECT_EQ(DemoHelp.Out.rfind("usage: replay [GLOBAL OPTIONS] demo [--seed N] [--realtime]\n", 0), 0u)
        << DemoHelp.Out;
    const FProcessResult Help = Replay({"--help"});
    EXPECT_TRUE(Contains(Help.Out, "-h, --help")) << Help.Out;
    EXPECT_TRUE(Contains(Help.Out, "  -q ")) << Help.Out;

    const FProcessResult Quiet = Replay({"-q", "verify", "match"});
    EXPECT_EQ(Quiet.ExitCode, 0);
    EXPECT_TRUE(Quiet.Out.empty()) << Quiet.Out;

    ASSERT_TRUE(RecordShortMatch("versioned", {"--network-version", "77"}));
    EXPECT_TRUE(Contains(Replay({"list"}).Out, "NETWORK VERSION"));
    bool bParsed = false;
    const TArray<TSharedPtr<FJsonValue>> Entries = ParseJsonArray(Replay({"--json", "list"}).Out, bParsed);
    ASSERT_TRUE(bParsed);
    ASSERT_EQ(Entries.Num(), 2);
    // This relies on the order of the list, in which versioned comes after match.
    EXPECT_EQ(NumberMember(*Entries[1]->AsObject(), "networkVersion"), 77);

    const FProcessResult JsonError = Replay({"--json", "info", "nothing"});
    EXPECT_EQ(JsonError.ExitCode, 1);
    const TSharedPtr<FJsonObject> Error = ParseJsonObject(JsonError.Out);
    ASSERT_TRUE(Error);
    EXPECT_TRUE(Contains(StringMember(*Error, "error"), "no replay named nothing")) << JsonError.Out;
    // The code in the JSON error repeats the exit code: 1 for a command that failed, and 2,
    // checked below, for a command line that is wrong because info was given no name.
    EXPECT_EQ(NumberMember(*Error, "code"), 1);
    const TSharedPtr<FJsonObject> UsageError = ParseJsonObject(Replay({"--json", "info"}).Out);
    ASSERT_TRUE(UsageError);
    EXPECT_EQ(NumberMember(*UsageError, "code"), 2);

    // Linux file systems commonly allow 255 bytes in a file name, so 300 cannot become a folder.
    // The message must give the size instead of a general error word.
    const FProcessResult TooLong = Replay({"record", std::string(300, 'n')});
    EXPECT_EQ(TooLong.ExitCode, 1);
    EXPECT_TRUE(Contains(TooLong.Err, "is too long: 300 bytes")) << TooLong.Err;
    EXPECT_FALSE(Contains(TooLong.Err, "Unspecified")) << TooLong.Err;

    // The extra option follows the 500 of the short match, and the later value must win. With 1500
    // in a 2000 ms match there is one checkpoint, which checks the singular wording.
    ASSERT_TRUE(RecordShortMatch("single", {"--checkpoint-every", "1500"}));
    const FProcessResult One = Replay({"verify", "single"});
    EXPECT_TRUE(Contains(One.Out, ", 1 checkpoint checked\n")) << One.Out;
}

} // namespace ReplayToolTest
