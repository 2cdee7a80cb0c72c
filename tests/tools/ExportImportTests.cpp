// replay export and import: a replay written as one tar file and put back, from a folder and from a URL,
// and a table of hostile files that import must refuse without leaving anything behind.
#include "tests/common/NginxServer.h"
#include "tests/tools/ToolTestSupport.h"

#if REPLAY_TEST_HAS_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ReplayToolTest
{

#if REPLAY_TEST_HAS_LIBARCHIVE
namespace
{
namespace fs = std::filesystem;

// One entry of a hand-made archive.
struct FEntry
{
    // WriteArchive passes the path on as given, so a case can put in a leading slash or "..".
    std::string Path;
    // Written for regular files only, and not for a hard link.
    std::string Data;
    // One of libarchive's AE_IF constants. The cases fill this struct by position, so the order of
    // the fields matters.
    mode_t Type = AE_IFREG;
    // A link's target (symbolic) or the entry it is a hard link to.
    std::string SymbolicTarget = {};
    // A hard link keeps the type AE_IFREG; a target here is what makes the entry a link.
    std::string HardTarget = {};
};

// Writes Entries as a pax tar with libarchive's writer.
void WriteArchive(const std::string& File, const std::vector<FEntry>& Entries)
{
    // Fatal assertions can only be used in a function that returns void, hence no result here.
    archive* Writer = archive_write_new();
    ASSERT_EQ(archive_write_set_format_pax_restricted(Writer), ARCHIVE_OK);
    ASSERT_EQ(archive_write_open_filename(Writer, File.c_str()), ARCHIVE_OK);
    for (const FEntry& Item : Entries)
    {
        archive_entry* Entry = archive_entry_new();
        archive_entry_set_pathname(Entry, Item.Path.c_str());
        archive_entry_set_filetype(Entry, Item.Type);
        archive_entry_set_perm(Entry, 0644);
        // A tar header states the size ahead of the data, so it must be known before the header is
        // written. Types other than regular files carry no data.
        archive_entry_set_size(Entry, Item.Type == AE_IFREG ? static_cast<la_int64_t>(Item.Data.size()) : 0);
        if (!Item.SymbolicTarget.empty())
        {
            archive_entry_set_symlink(Entry, Item.SymbolicTarget.c_str());
        }
        if (!Item.HardTarget.empty())
        {
            archive_entry_set_hardlink(Entry, Item.HardTarget.c_str());
            // Overrides the size set above: a hard link has the type of a regular file but no
            // bytes of its own.
            archive_entry_set_size(Entry, 0);
        }
        ASSERT_EQ(archive_write_header(Writer, Entry), ARCHIVE_OK) << archive_error_string(Writer);
        if (Item.Type == AE_IFREG && Item.HardTarget.empty() && !Item.Data.empty())
        {
            archive_write_data(Writer, Item.Data.data(), Item.Data.size());
        }
        archive_entry_free(Entry);
    }
    // Closing writes the end of the archive and flushes the file, so its result counts as much as
    // that of the writes.
    ASSERT_EQ(archive_write_close(Writer), ARCHIVE_OK);
    archive_write_free(Writer);
}

// One ustar header block for a regular file whose header states Size, written by hand: libarchive's
// writer would fill in the data a lying header promises.
std::string RawTarHeader(const std::string& Name, int64_t Size)
{
    // The zero fill ends each text that is shorter than its field and leaves the fields not set
    // below empty.
    std::string Block(512, '\0');
    // Overwrites exactly as many bytes as Text has, so the block stays 512 bytes long as long as
    // the text ends inside it.
    auto Put = [&Block](size_t Offset, const std::string& Text) { Block.replace(Offset, Text.size(), Text); };
    char Octal[16];
    // The name field is 100 bytes long; a longer name would run into the mode written next.
    Put(0, Name);
    Put(100, "0000644");
    Put(108, "0000000");
    Put(116, "0000000");
    // Eleven octal digits reach 8 GiB less one byte. The 5 GiB used below is 5 times 8 to the
    // power of 10, so it is written as 50000000000.
    std::snprintf(Octal, sizeof(Octal), "%011llo", static_cast<unsigned long long>(Size));
    Put(124, Octal);
    Put(136, "00000000000");
    // The checksum is defined over the header with its own field read as eight spaces, so these
    // must be in place before the sum is taken.
    Put(148, "        ");
    Put(156, "0");
    // The explicit length keeps the zero byte inside the text, which would otherwise end it. The
    // literal is split because "\0" followed directly by "00" would be read as a single octal
    // escape.
    Put(257, std::string("ustar\0"
                         "00",
                         8));
    unsigned Sum = 0;
    for (const char C : Block)
    {
        // Bytes of 0x80 and above must count as 128 to 255, not as negative numbers where char is
        // signed.
        Sum += static_cast<unsigned char>(C);
    }
    std::snprintf(Octal, sizeof(Octal), "%06o", Sum);
    // Six digits and a zero byte cover offsets 148 to 154; the last of the eight spaces stays at
    // 155, which gives the usual ending of the field.
    Put(148, std::string(Octal) + std::string(1, '\0'));
    return Block;
}

// Two zero blocks of 512 bytes mark the end of a tar file.
std::string EndOfTar()
{
    return std::string(1024, '\0');
}

// A file's size and a digest of its bytes, short enough for a failure message.
std::string DescribeContent(const std::string& Bytes)
{
    // std::hash is only sure to give equal results within one run of a program, so these texts
    // serve to compare trees inside a test, not to be stored.
    return std::to_string(Bytes.size()) + " bytes, digest " + std::to_string(std::hash<std::string>{}(Bytes));
}

// Every path below Folder with its kind and content, to tell that nothing was added, changed or removed.
std::map<std::string, std::string> DescribeTree(const std::string& Folder)
{
    std::map<std::string, std::string> Tree;
    for (const fs::directory_entry& Entry : fs::recursive_directory_iterator(Folder))
    {
        const std::string Relative = fs::relative(Entry.path(), Folder).string();
        // The link test comes first because the tests for folder and regular file follow a link
        // and would describe its target instead.
        Tree[Relative] = Entry.is_symlink()     ? "link"
                         : Entry.is_directory() ? "folder"
                         : Entry.is_regular_file()
                             ? DescribeContent(ReplayTest::ReadFileBytes(Entry.path().string()))
                             : "other";
    }
    return Tree;
}

// Records a short finished replay named cup for each test. The helpers read its files, build
// archives from them under another name and compare an imported copy with it.
class ExportImport : public FReplayToolTest
{
protected:
    void SetUp() override { ASSERT_TRUE(RecordShortMatch("cup", {"--friendly-name", "Cup final"})); }

    // The file of the recorded replay "cup" with the given path below its folder.
    std::string CupFile(const std::string& Relative) const
    {
        // Reads the disk at each call, so after a test has changed or replaced the replay this
        // gives the new bytes.
        return ReplayTest::ReadFileBytes(ReplayFolder("cup") + "/" + Relative);
    }

    // The entries of the recorded replay "cup" as export writes them, under the top folder Top.
    std::vector<FEntry> GoodEntries(const std::string& Top) const
    {
        // The order is relied on by the hostile cases: the info file stands at index 1, right
        // behind the folder, where one case erases it and another puts a link in after the folder.
        std::vector<FEntry> Entries{{Top + "/", "", AE_IFDIR},
                                    {Top + "/" + Top + ".replayinfo", CupFile("cup.replayinfo")},
                                    {Top + "/" + Top + ".header", CupFile("cup.header")},
                                    {Top + "/" + Top + ".demo", CupFile("cup.demo")}};
        // The archive takes checkpoints 0 to 2, each with its data file and its event record.
        for (const std::string Number : {"0", "1", "2"})
        {
            Entries.push_back(
                {Top + "/checkpoints/checkpoint" + Number, CupFile("checkpoints/checkpoint" + Number)});
            Entries.push_back({Top + "/events/event" + Number, CupFile("events/event" + Number)});
        }
        Entries.push_back({Top + "/" + Top + ".final", ""});
        return Entries;
    }

    // Expects every file below the two replay folders to hold the same bytes.
    void ExpectSameReplay(const std::string& Original, const std::string& Copy, bool bFinished = true) const
    {
        // The files at the top carry the replay's name, so they are matched by extension; the
        // checkpoint and event files below have the same names in every replay.
        for (const std::string Extension : {".replayinfo", ".header", ".demo"})
        {
            EXPECT_EQ(ReplayTest::ReadFileBytes(ReplayFile(Original, Extension)),
                      ReplayTest::ReadFileBytes(ReplayFile(Copy, Extension)))
                << Extension;
        }
        for (const std::string Number : {"0", "1", "2"})
        {
            EXPECT_EQ(CupFile("events/event" + Number),
                      ReplayTest::ReadFileBytes(ReplayFolder(Copy) + "/events/event" + Number));
            EXPECT_EQ(CupFile("checkpoints/checkpoint" + Number),
                      ReplayTest::ReadFileBytes(ReplayFolder(Copy) + "/checkpoints/checkpoint" + Number));
        }
        EXPECT_EQ(fs::exists(ReplayFile(Copy, ".final")), bFinished);
        // A lock belongs to a running recorder and must not travel with the copy.
        EXPECT_FALSE(fs::exists(ReplayFile(Copy, ".lock")));
    }

    std::string ArchivePath(const std::string& Name) const { return Temp / Name; }
};
} // namespace

TEST_F(ExportImport, RoundTripGivesTheSameFilesAndAReplayThatVerifies)
{
    const FProcessResult Exported = Replay({"export", "cup", ArchivePath("cup.tar")});
    ASSERT_EQ(Exported.ExitCode, 0) << Exported.Err;
    const FProcessResult Imported = Replay({"import", ArchivePath("cup.tar"), "--as", "copy"});
    ASSERT_EQ(Imported.ExitCode, 0) << Imported.Err;
    EXPECT_NE(Imported.Out.find("Imported copy"), std::string::npos) << Imported.Out;
    ExpectSameReplay("cup", "copy");
    // Equal bytes do not show that the copy works under its new name; verify reads it as a replay.
    const FProcessResult Verified = Replay({"verify", "copy"});
    EXPECT_EQ(Verified.ExitCode, 0) << Verified.Out << Verified.Err;
}

TEST_F(ExportImport, AnImportRemovesWhatKilledImportsLeftAndNothingOfALiveOne)
{
    // 999999999 is above any process id the kernel hands out; process 1 always runs.
    const fs::path Demos = fs::path(SavedDir()) / "Demos";
    const fs::path Dead = Demos / ".import-999999999";
    const fs::path Alive = Demos / ".import-1";
    for (const fs::path& Staging : {Dead, Alive})
    {
        fs::create_directories(Staging / "cup");
        ReplayTest::WriteFileBytes((Staging / "cup" / "cup.demo").string(), "half an import");
    }
    const FProcessResult Exported = Replay({"export", "cup", ArchivePath("cup.tar")});
    ASSERT_EQ(Exported.ExitCode, 0) << Exported.Err;
    const FProcessResult Imported = Replay({"import", ArchivePath("cup.tar"), "--as", "copy"});
    ASSERT_EQ(Imported.ExitCode, 0) << Imported.Err;
    // Both folders look alike except for the process id in the name, so that alone decides. The
    // file inside the second one shows that it was not emptied either.
    EXPECT_FALSE(fs::exists(Dead));
    EXPECT_TRUE(fs::exists(Alive / "cup" / "cup.demo"));
}

TEST_F(ExportImport, ZstdToStandardOutputImportsBack)
{
    // With "-" the archive goes to standard output, so Out holds binary data here.
    const FProcessResult Exported = Replay({"export", "cup", "-", "--compress", "zstd"});
    ASSERT_EQ(Exported.ExitCode, 0) << Exported.Err;
    ASSERT_GE(Exported.Out.size(), 4u);
    // The magic number of a zstd frame, 0xFD2FB528, as it lies in the file with its low byte
    // first.
    EXPECT_EQ(Exported.Out.substr(0, 4), std::string("\x28\xb5\x2f\xfd", 4)) << "not a zstd frame";
    ReplayTest::WriteFileBytes(ArchivePath("cup.tar.zst"), Exported.Out);
    // No option tells import about the compression; it has to find out by itself.
    const FProcessResult Imported = Replay({"import", ArchivePath("cup.tar.zst"), "--as", "zipped"});
    ASSERT_EQ(Imported.ExitCode, 0) << Imported.Err;
    ExpectSameReplay("cup", "zipped");
}

TEST_F(ExportImport, AnExistingFinishedReplayIsReplacedOnlyWithForce)
{
    ASSERT_EQ(Replay({"export", "cup", ArchivePath("cup.tar"), "--zstd"}).ExitCode, 0);
    // Makes the installed replay differ from the archive; otherwise a replacement could not be
    // told from an import that did nothing.
    ReplayTest::WriteFileBytes(ReplayFile("cup", ".header"), "changed");
    const auto Before = DescribeTree(SavedDir());
    const FProcessResult Refused = Replay({"import", ArchivePath("cup.tar")});
    EXPECT_EQ(Refused.ExitCode, 1);
    EXPECT_NE(Refused.Err.find("already exists; give --force"), std::string::npos) << Refused.Err;
    // The changed header must still be there too: a refusal does not repair or touch the old
    // replay.
    EXPECT_EQ(DescribeTree(SavedDir()), Before);

    const FProcessResult Forced = Replay({"import", ArchivePath("cup.tar"), "--force"});
    ASSERT_EQ(Forced.ExitCode, 0) << Forced.Err;
    EXPECT_NE(CupFile("cup.header"), "changed");
    EXPECT_EQ(Replay({"verify", "cup"}).ExitCode, 0);
    // Guards the loop below, which would pass without checking anything if the folder were empty.
    EXPECT_EQ(fs::directory_iterator(SavedDir() + "/Demos") != fs::directory_iterator(), true);
    for (const fs::directory_entry& Entry : fs::directory_iterator(SavedDir() + "/Demos"))
    {
        // After a replacement neither the import's hidden folder nor a set-aside old replay may
        // remain next to cup.
        EXPECT_EQ(Entry.path().filename().string(), "cup") << "left behind";
    }
}

TEST_F(ExportImport, AReplayBeingRecordedIsNeverReplaced)
{
    ASSERT_EQ(Replay({"export", "cup", ArchivePath("cup.tar")}).ExitCode, 0);
    fs::remove(ReplayFile("cup", ".final"));
    // The lock is held until the test ends, so together with the missing marker cup looks like a
    // recording in progress.
    const FHeldLock Lock(ReplayFile("cup", ".lock"));
    ASSERT_TRUE(Lock.IsHeld());
    const auto Before = DescribeTree(SavedDir());
    // Given --force on purpose: it replaces a finished replay, but not one whose lock is held.
    const FProcessResult Refused = Replay({"import", ArchivePath("cup.tar"), "--force"});
    EXPECT_EQ(Refused.ExitCode, 1);
    EXPECT_NE(Refused.Err.find("being recorded"), std::string::npos) << Refused.Err;
    EXPECT_EQ(DescribeTree(SavedDir()), Before);
}

TEST_F(ExportImport, ALiveReplayGivesItsPublishedPrefixOnly)
{
    const int64 StreamBytes = static_cast<int64>(CupFile("cup.demo").size());
    // The info file written below publishes half of the stream, while the stream file keeps its
    // full length. Export therefore has to cut at the published offset and not at the end of the
    // file.
    const int64 Published = StreamBytes / 2;
    fs::remove(ReplayFile("cup", ".final"));
    ReplayTest::WriteFileBytes(ReplayFile("cup", ".replayinfo"), InfoFileText(1000, Published, "Cup final"));
    const FProcessResult Exported = Replay({"export", "cup", ArchivePath("live.tar")});
    ASSERT_EQ(Exported.ExitCode, 0) << Exported.Err;
    // The export succeeds, and the note that it is partial goes to standard error.
    EXPECT_NE(Exported.Err.find("cup is live: exported its first " + std::to_string(Published) +
                                " published bytes"),
              std::string::npos)
        << Exported.Err;

    ASSERT_EQ(Replay({"import", ArchivePath("live.tar"), "--as", "part"}).ExitCode, 0);
    EXPECT_EQ(ReplayTest::ReadFileBytes(ReplayFile("part", ".demo")),
              CupFile("cup.demo").substr(0, Published));
    EXPECT_FALSE(fs::exists(ReplayFile("part", ".final")));
    // The last checkpoint of the recording lies past the middle of its stream.
    EXPECT_FALSE(fs::exists(ReplayFolder("part") + "/events/event2"));
    // Checkpoint 0 lies inside the published half, so records are chosen by their offset and not
    // all dropped.
    EXPECT_TRUE(fs::exists(ReplayFolder("part") + "/events/event0"));
}

TEST_F(ExportImport, ExportReadsFromAUrlAndImportRefusesOne)
{
    const std::string Missing = ReplayTest::MissingHttpPrerequisite();
    if (!Missing.empty())
    {
        GTEST_SKIP() << Missing;
    }
    ReplayTest::FNginxServer Server(SavedDir());
    ASSERT_TRUE(Server.IsRunning()) << Server.Error();
    // RunReplay is called directly because the saved folder is the server's URL here, not the
    // local one.
    const FProcessResult Exported = RunReplay(
        {"--saved-dir", Server.FolderUrl(), "export", "cup", ArchivePath("remote.tar")}, CaptureDir());
    ASSERT_EQ(Exported.ExitCode, 0) << Exported.Err;
    ASSERT_EQ(Replay({"import", ArchivePath("remote.tar"), "--as", "fetched"}).ExitCode, 0);
    ExpectSameReplay("cup", "fetched");

    const FProcessResult Refused = RunReplay(
        {"--saved-dir", Server.FolderUrl(), "import", ArchivePath("remote.tar"), "--as", "x"}, CaptureDir());
    // Exit code 2, as for a wrong option value below: the call itself cannot work. Failures found
    // while doing the work give 1.
    EXPECT_EQ(Refused.ExitCode, 2);
    EXPECT_NE(Refused.Err.find("read-only"), std::string::npos) << Refused.Err;
    EXPECT_FALSE(fs::exists(ReplayFolder("x")));
}

TEST_F(ExportImport, WrongCallsAndAMissingReplayWriteNothing)
{
    const FProcessResult Missing = Replay({"export", "nosuch", ArchivePath("nosuch.tar")});
    EXPECT_EQ(Missing.ExitCode, 1);
    EXPECT_NE(Missing.Err.find("no replay named nosuch"), std::string::npos) << Missing.Err;
    // A failed export must not leave an empty or partial archive under the name asked for.
    EXPECT_FALSE(fs::exists(ArchivePath("nosuch.tar")));
    const FProcessResult Kind = Replay({"export", "cup", ArchivePath("cup.tar"), "--compress", "gzip"});
    EXPECT_EQ(Kind.ExitCode, 2);
    EXPECT_NE(Kind.Err.find("--compress takes zstd or none"), std::string::npos) << Kind.Err;
    EXPECT_FALSE(fs::exists(ArchivePath("cup.tar")));

    ASSERT_EQ(Replay({"export", "cup", ArchivePath("cup.tar")}).ExitCode, 0);
    const auto Before = DescribeTree(SavedDir());
    const FProcessResult BadName = Replay({"import", ArchivePath("cup.tar"), "--as", ""});
    EXPECT_EQ(BadName.ExitCode, 1);
    EXPECT_NE(BadName.Err.find("is not a replay name"), std::string::npos) << BadName.Err;
    const FProcessResult NoFile = Replay({"import", ArchivePath("absent.tar")});
    EXPECT_EQ(NoFile.ExitCode, 1);
    EXPECT_NE(NoFile.Err.find("cannot read"), std::string::npos) << NoFile.Err;
    // One comparison covers both failed imports above, since neither may change the replay folder.
    EXPECT_EQ(DescribeTree(SavedDir()), Before);
}

// Waits until an import has made its hidden folder under the replay root.
bool WaitForStagingFolder(const std::string& Root)
{
    // Waits at most 3000 times 10 ms, about 30 seconds. The folder is listed anew each time
    // because its content changes meanwhile.
    for (int Attempt = 0; Attempt < 3000; ++Attempt)
    {
        for (const fs::directory_entry& Entry : fs::directory_iterator(Root))
        {
            // rfind with position 0 looks at the start of the name only, so this is a prefix test.
            if (Entry.path().filename().string().rfind(".import-", 0) == 0)
            {
                return true;
            }
        }
        ::usleep(10 * 1000);
    }
    return false;
}

TEST_F(ExportImport, AnInterruptedImportLeavesNothingBehind)
{
    ASSERT_EQ(Replay({"export", "cup", ArchivePath("cup.tar")}).ExitCode, 0);
    const std::string Whole = ReplayTest::ReadFileBytes(ArchivePath("cup.tar"));
    const std::string Pipe = ArchivePath("pipe");
    // A named pipe lets the test stop feeding the import at a chosen byte, which a plain file
    // could not do.
    ASSERT_EQ(::mkfifo(Pipe.c_str(), 0600), 0);
    const auto Before = DescribeTree(SavedDir());
    FReplayProcess Importer(WithSavedDir({"import", Pipe, "--as", "halfway"}), CaptureDir());
    // Opening for writing blocks until the importer has opened the pipe for reading, so the
    // process must be started first.
    const int Writer = ::open(Pipe.c_str(), O_WRONLY);
    ASSERT_GE(Writer, 0);
    // Enough for the first entries; the import then waits inside the stream's data.
    ASSERT_EQ(::write(Writer, Whole.data(), 4096), 4096);
    // Signalled any earlier, the import would have nothing to clean up and the test would prove
    // nothing.
    ASSERT_TRUE(WaitForStagingFolder(SavedDir() + "/Demos"));
    ASSERT_TRUE(Importer.Signal(SIGINT));
    // The pipe stays open until the importer has ended. Closing it sooner would show the import an
    // end of file, and it could fail for that reason instead of by the signal.
    const FProcessResult Stopped = Importer.Wait();
    ::close(Writer);
    // 128 plus 2, the number of SIGINT, as shells report it.
    EXPECT_EQ(Stopped.ExitCode, 130) << Stopped.Err;
    EXPECT_NE(Stopped.Err.find("stopped by SIGINT"), std::string::npos) << Stopped.Err;
    EXPECT_EQ(DescribeTree(SavedDir()), Before);
}

namespace
{
// A hostile file: how it is made from the good entries of a replay "fresh", and what the refusal says.
struct FHostileCase
{
    const char* Label;
    // Edits the good entries in place. It is null for the cases that set RawBytes, and must not be
    // called for those.
    std::function<void(std::vector<FEntry>&)> Change;
    // A part of the message on standard error, not the whole of it.
    const char* Expected;
    // Raw tar bytes used instead of the entries.
    std::optional<std::string> RawBytes = std::nullopt;
};

// The new entry comes behind all the good ones, so the import has a complete replay in hand when
// it meets the bad one and must still drop everything.
void Append(std::vector<FEntry>& Entries, FEntry Entry)
{
    Entries.push_back(std::move(Entry));
}

// Needs the exact path; if no entry has it, nothing changes and the archive stays a good one.
void Replace(std::vector<FEntry>& Entries, const std::string& Path, const std::string& Data)
{
    for (FEntry& Entry : Entries)
    {
        if (Entry.Path == Path)
        {
            Entry.Data = Data;
        }
    }
}

// Each case breaks one thing, so its message can be tied to it. Two raw cases rest on the block
// size: a stated 5 GiB is 5368709120 bytes, over the limit of 4294967296, with no data behind it,
// so the stated size alone must bring the refusal. A header stating 10 bytes covers one block of
// 512, so of the 2048 bytes that follow, three blocks stand where the next header should be.
std::vector<FHostileCase> HostileCases()
{
    // One byte over the limit of 1048576. The lambdas copy it, because they are called after this
    // function has returned.
    const std::string Big(1024 * 1024 + 1, 'x');
    return {
        {"absolute path",
         [](auto& E) {
             Append(E, {"/fresh/fresh.header", "x"});
         },
         "has an absolute path"},
        {"dot-dot",
         [](auto& E) {
             // Starts with the right top folder, so a check of the beginning alone would let it
             // through.
             Append(E, {"fresh/../escaped", "x"});
         },
         "'..'"},
        {"symbolic link",
         [](auto& E) {
             // Put ahead of the real header file, so that the link is met first and a later write
             // to the same path could have gone through it.
             E.insert(E.begin() + 1, {"fresh/fresh.header", "", AE_IFLNK, "/etc/passwd"});
         },
         "is a symbolic link"},
        {"hard link",
         [](auto& E) {
             Append(E, {"fresh/checkpoints/checkpoint7", "", AE_IFREG, "", "fresh/fresh.demo"});
         },
         "is a hard link"},
        {"character device",
         [](auto& E) {
             // checkpoint7 is a well-formed name that the good entries do not use, so the type of
             // the entry is what gets refused here.
             Append(E, {"fresh/checkpoints/checkpoint7", "", AE_IFCHR});
         },
         "is a device"},
        {"block device",
         [](auto& E) {
             Append(E, {"fresh/checkpoints/checkpoint7", "", AE_IFBLK});
         },
         "is a device"},
        {"FIFO",
         [](auto& E) {
             Append(E, {"fresh/checkpoints/checkpoint7", "", AE_IFIFO});
         },
         "is a FIFO"},
        {"unknown file",
         [](auto& E) {
             Append(E, {"fresh/run.sh", "#!/bin/sh"});
         },
         "is not a file of the replay fresh"},
        {"lock file",
         [](auto& E) {
             Append(E, {"fresh/fresh.lock", ""});
         },
         "is not a file of the replay fresh"},
        {"temporary file",
         [](auto& E) {
             Append(E, {"fresh/fresh.replayinfo.tmp", ""});
         },
         "is not a file of the replay"},
        {"leading zero",
         [](auto& E) {
             // Numbers have one spelling only; otherwise event1 and event01 could both claim to be
             // record 1.
             Append(E, {"fresh/events/event01", ""});
         },
         "is not a file of the replay"},
        {"second replay",
         [](auto& E) {
             Append(E, {"other/other.demo", "x"});
         },
         "is not a file of the replay fresh"},
        {"file as folder",
         [](auto& E) {
             // The name would do for a file, but the replay has no folder there.
             Append(E, {"fresh/events/event9/", "", AE_IFDIR});
         },
         "is not a file of the replay"},
        {"not a replay name",
         [](auto& E) {
             // Replaces all entries, since the replay's name is taken from the archive's own
             // paths.
             E = {{"a.b/a.b.demo", "x"}};
         },
         "that is not a replay name"},
        {"duplicate entry",
         [](auto& E) {
             Append(E, {"fresh/fresh.demo", "again"});
         },
         "comes twice"},
        {"info over 1 MiB", [Big](auto& E) { Replace(E, "fresh/fresh.replayinfo", Big); },
         "more than the 1048576"},
        {"record over 1 MiB", [Big](auto& E) { Replace(E, "fresh/events/event1", Big); },
         "more than the 1048576"},
        {"marker with data", [](auto& E) { Replace(E, "fresh/fresh.final", "x"); }, "more than the 0"},
        {"damaged info file", [](auto& E) { Replace(E, "fresh/fresh.replayinfo", "garbage"); },
         "info file is damaged"},
        {"missing info file", [](auto& E) { E.erase(E.begin() + 1); }, "info file is missing"},
        {"short stream", [](auto& E) { Replace(E, "fresh/fresh.demo", "short"); },
         "fewer than its published offset"},
        {"damaged record", [](auto& E) { Replace(E, "fresh/events/event0", "garbage"); },
         "record of checkpoint 0 is missing or damaged"},
        {"no entries", [](auto& E) { E.clear(); }, "holds no entries"},
        {"stated 5 GiB", nullptr, "more than the 4294967296",
         RawTarHeader("fresh/fresh.demo", int64_t(5) * 1024 * 1024 * 1024) + EndOfTar()},
        {"data beyond its header", nullptr, "no readable replay file",
         RawTarHeader("fresh/fresh.header", 10) + std::string(2048, 'A') + EndOfTar()},
        {"not an archive", nullptr, "", std::string(4096, 'Z')},
    };
}
} // namespace

TEST_F(ExportImport, HostileFilesAreRefusedAndLeaveNothingBehind)
{
    for (const FHostileCase& Case : HostileCases())
    {
        SCOPED_TRACE(Case.Label);
        const std::string File = ArchivePath("hostile.tar");
        if (Case.RawBytes)
        {
            ReplayTest::WriteFileBytes(File, *Case.RawBytes);
        }
        else
        {
            // Built anew for each case, so the changes do not add up.
            std::vector<FEntry> Entries = GoodEntries("fresh");
            Case.Change(Entries);
            WriteArchive(File, Entries);
        }
        // Taken anew for each case, so a leftover is blamed on the case that made it.
        const auto Before = DescribeTree(SavedDir());
        const FProcessResult Refused = Replay({"import", File});
        EXPECT_EQ(Refused.ExitCode, 1) << Refused.Err;
        // The tool's own prefix shows that it refused the file in an orderly way.
        EXPECT_NE(Refused.Err.find("replay import: "), std::string::npos) << Refused.Err;
        EXPECT_NE(Refused.Err.find(Case.Expected), std::string::npos) << Refused.Err;
        EXPECT_EQ(DescribeTree(SavedDir()), Before);
        // The tree comparison sees the saved folder only; this looks for a file that got out of
        // it.
        EXPECT_FALSE(fs::exists("/tmp/escaped"));
    }
    // The good entries themselves are taken, so each refusal above is the change's.
    WriteArchive(ArchivePath("good.tar"), GoodEntries("fresh"));
    // Without --as the replay takes the name in the archive, fresh, which is still free because
    // every import above was refused.
    const FProcessResult Taken = Replay({"import", ArchivePath("good.tar")});
    EXPECT_EQ(Taken.ExitCode, 0) << Taken.Err;
}

#else
// A plain TEST, since the fixture is not compiled in this branch. The suite keeps its name and
// shows up as skipped instead of vanishing.
TEST(ExportImport, NeedsLibarchive)
{
    GTEST_SKIP() << "this build has no libarchive: replay export and import are left out";
}
#endif

} // namespace ReplayToolTest
