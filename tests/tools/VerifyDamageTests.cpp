// verify finds each kind of damage a stored replay can suffer.
#include "tests/tools/ToolTestSupport.h"

#include <cstdint>
#include <filesystem>
#include <functional>

namespace ReplayToolTest
{

namespace
{
// Records a short match, damages its files on disk and checks what verify and info say about it.
// Each row of the table becomes a test of its own: the fixture records the match, the row's
// function changes the folder, and verify then runs with JSON output. The order matters, since the
// damage needs a complete recording to work on. Two further tests use the same recording without a
// row, for the text output and for stream bytes past the published offset.
struct FDamageCase
{
    // Also the test's name.
    const char* Name;
    // Receives the replay's folder without a trailing slash and changes the files in place. The
    // std::filesystem calls used by the rows throw on errors, which makes the test fail.
    std::function<void(const std::string& Folder)> Damage;
    // Every fragment must appear in one of the problems.
    std::vector<std::string> ExpectedFragments;
};

// Names the case in failure messages instead of dumping its bytes.
void PrintTo(const FDamageCase& Case, std::ostream* Stream)
{
    *Stream << Case.Name;
}

class VerifyDamage : public FReplayToolTest
{
protected:
    // Records anew for each test, so no damage carries over to the next. A fatal failure here
    // keeps the test body from running, so nothing is damaged when there is no recording.
    void SetUp() override { ASSERT_TRUE(RecordShortMatch("match")); }
};

// The parameter is added here and not in the base, so that the tests without a row can still use
// the base with TEST_F.
class VerifyFindsDamage : public VerifyDamage, public ::testing::WithParamInterface<FDamageCase>
{
protected:
    // Other problems in the report are accepted, because one kind of damage may cause several. The
    // fragments may not be spread, though: "checkpoint 1" in one problem and "damaged" in another
    // doesn't count as found.
    void ExpectProblem(const FDamageCase& Case)
    {
        Case.Damage(ReplayFolder("match"));
        const FProcessResult Result = Replay({"--json", "verify", "match"});
        EXPECT_EQ(Result.ExitCode, 1) << Result.Out << Result.Err;
        // The summary goes to standard error, which leaves standard output as pure JSON for the
        // parser below, even when the exit code is 1.
        EXPECT_NE(Result.Err.find("match has"), std::string::npos) << Result.Err;
        const TSharedPtr<FJsonObject> Report = ParseJsonObject(Result.Out);
        // Has to be fatal, because the report is dereferenced next.
        ASSERT_TRUE(Report);
        EXPECT_FALSE(BoolMember(*Report, "ok"));
        const std::vector<std::string> Problems = StringArrayMember(*Report, "problems");
        // With no problems any_of gives false, so an empty report fails. A row without fragments
        // would match any problem, so each row needs at least one.
        const bool bFound =
            std::any_of(Problems.begin(), Problems.end(),
                        [&](const std::string& Problem)
                        {
                            return std::all_of(Case.ExpectedFragments.begin(), Case.ExpectedFragments.end(),
                                               [&](const std::string& Fragment)
                                               { return Problem.find(Fragment) != std::string::npos; });
                        });
        std::string Listed;
        for (const std::string& Problem : Problems)
        {
            Listed += "\n  " + Problem;
        }
        EXPECT_TRUE(bFound) << "no problem mentions all expected fragments; problems:" << Listed;
    }
};

// The rows touch checkpoints 0 to 2, so the recorded match must have at least three. The number in
// a file name, as in event1 or checkpoint1, is the checkpoint number expected in the problem.
const FDamageCase DamageCases[] = {
    {"TruncatedStream",
     [](const std::string& Folder)
     {
         const std::string Stream = Folder + "/match.demo";
         std::filesystem::resize_file(Stream, std::filesystem::file_size(Stream) / 2);
     },
     {"truncated"}},
    {"DamagedCheckpointRecord",
     [](const std::string& Folder)
     { ReplayTest::WriteFileBytes(Folder + "/events/event1", ArchiveString("{\"group\": ")); },
     {"checkpoint 1", "record", "damaged"}},
    {"RecordThatIsNotAnArchiveString",
     [](const std::string& Folder) { ReplayTest::WriteFileBytes(Folder + "/events/event0", "xx"); },
     {"checkpoint 0", "record"}},
    {"RecordPositionPastThePublishedData",
     [](const std::string& Folder)
     {
         // The record is valid JSON in a valid archive string, so only its position is wrong:
         // 99999999 lies far beyond the stream of a short match.
         ReplayTest::WriteFileBytes(
             Folder + "/events/event2",
             ArchiveString("{\"group\": \"checkpoint\", \"meta\": \"99999999\", \"time1\": 1500, "
                           "\"time2\": 1500}"));
     },
     {"checkpoint 2", "past the published offset"}},
    {"MissingSnapshot",
     [](const std::string& Folder) { std::filesystem::remove(Folder + "/checkpoints/checkpoint2"); },
     {"checkpoint 2", "snapshot", "missing"}},
    {"SnapshotOfAnotherCheckpoint",
     [](const std::string& Folder)
     {
         // Without overwrite_existing the copy would throw, because the target exists. The copied
         // snapshot is undamaged in itself, so verify can find the mistake only by comparing the
         // checkpoint it describes with the one it is stored for.
         std::filesystem::copy_file(Folder + "/checkpoints/checkpoint0", Folder + "/checkpoints/checkpoint1",
                                    std::filesystem::copy_options::overwrite_existing);
     },
     {"checkpoint 1", "snapshot describes checkpoint 0"}},
    {"FlippedByteInAFrame",
     [](const std::string& Folder)
     {
         std::string Stream = ReplayTest::ReadFileBytes(Folder + "/match.demo");
         // XOR with a value other than zero changes the byte whatever it was: 0x00 becomes 0x5A,
         // and 0x5A becomes 0x00. The file keeps its size, so a check of lengths alone can't
         // notice it.
         Stream[Stream.size() / 3] = static_cast<char>(Stream[Stream.size() / 3] ^ 0x5A);
         ReplayTest::WriteFileBytes(Folder + "/match.demo", Stream);
     },
     {"frame"}},
    {"MissingInfoFile",
     [](const std::string& Folder) { std::filesystem::remove(Folder + "/match.replayinfo"); },
     {"info file", "missing"}},
    {"InfoFileThatIsNotJson",
     [](const std::string& Folder)
     { ReplayTest::WriteFileBytes(Folder + "/match.replayinfo", ArchiveString("[1, 2")); },
     {"info file", "JSON"}},
    {"MissingHeader",
     [](const std::string& Folder) { std::filesystem::remove(Folder + "/match.header"); },
     {"header file", "missing"}},
    // A finished replay whose stream grew past its published offset (past the largest offset, or after its
    // last publication): players never see those bytes.
    {"StreamBytesNeverPublished",
     [](const std::string& Folder)
     {
         const std::string Stream = Folder + "/match.demo";
         // Growing a file with resize_file appends zero bytes. The 55 here must agree with the
         // number in the expected fragment.
         std::filesystem::resize_file(Stream, std::filesystem::file_size(Stream) + 55);
     },
     {"55 bytes past the published offset", "never published"}},
};
} // namespace

TEST_P(VerifyFindsDamage, AndExitsWithOne)
{
    ExpectProblem(GetParam());
}

// The row's name becomes the end of the test's name, so names must be unique and made of letters,
// digits or underscores.
INSTANTIATE_TEST_SUITE_P(EachKind, VerifyFindsDamage, ::testing::ValuesIn(DamageCases),
                         [](const ::testing::TestParamInfo<FDamageCase>& Info)
                         { return std::string(Info.param.Name); });

TEST_F(VerifyDamage, HumanFormListsEveryProblem)
{
    // Two separate snapshots are removed to show that verify goes on after the first problem and
    // counts both.
    std::filesystem::remove(ReplayFolder("match") + "/checkpoints/checkpoint0");
    std::filesystem::remove(ReplayFolder("match") + "/checkpoints/checkpoint1");
    const FProcessResult Result = Replay({"verify", "match"});
    EXPECT_EQ(Result.ExitCode, 1);
    EXPECT_NE(Result.Out.find("match (finished): 2 problem(s)"), std::string::npos) << Result.Out;
    EXPECT_NE(Result.Out.find("checkpoint 0: its snapshot"), std::string::npos) << Result.Out;
    EXPECT_NE(Result.Out.find("checkpoint 1: its snapshot"), std::string::npos) << Result.Out;
}

TEST_F(VerifyDamage, InfoNamesStreamBytesAFinishedReplayNeverPublished)
{
    const std::string Stream = ReplayFile("match", ".demo");
    // The size is taken before the file grows and stands for the published offset. A stream of
    // 1000 bytes would be reported as 1055 bytes, 55 of them past the offset.
    const int64 Published = static_cast<int64>(std::filesystem::file_size(Stream));
    std::filesystem::resize_file(Stream, static_cast<uintmax_t>(Published + 55));
    const FProcessResult Human = Replay({"info", "match"});
    // Unlike verify, info only describes the replay, so the extra bytes don't change its exit
    // code.
    EXPECT_EQ(Human.ExitCode, 0) << Human.Err;
    EXPECT_NE(
        Human.Out.find(std::to_string(Published + 55) +
                       " bytes (55 past the published offset, never published: players stop at the offset)"),
        std::string::npos)
        << Human.Out;
    const TSharedPtr<FJsonObject> Json = ParseJsonObject(Replay({"--json", "info", "match"}).Out);
    ASSERT_TRUE(Json);
    EXPECT_EQ(NumberMember(*Json, "unpublishedBytes"), 55);

    // While the replay is live the same bytes are only not published yet, and verify has nothing to say.
    std::filesystem::remove(ReplayFile("match", ".final"));
    EXPECT_NE(Replay({"info", "match"}).Out.find("(55 past the published offset, not published yet)"),
              std::string::npos);
    // With the .final file in place, the same 55 bytes make verify exit with 1, as the
    // StreamBytesNeverPublished row shows.
    EXPECT_EQ(Replay({"verify", "match"}).ExitCode, 0);
}

} // namespace ReplayToolTest
