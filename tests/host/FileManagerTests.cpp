/*
 * Exercises the host file layer on a real file system: each test builds its entries in a temporary
 * folder, mostly with plain POSIX calls, acts through IFileManager, an IFileFolder or an archive,
 * and then reads the result back outside that layer. The small helpers at the top convert paths
 * and take ownership of the raw archive pointers, so a writer's scope decides when its bytes are
 * complete on disk. Table-driven tests repeat the same cases over open flags, over kinds of
 * entries in the way, and over several managers that must agree. Some tests change state of the
 * whole process, namely the installed manager, the alarm timer and the file-size limit, and put it
 * back before they end.
 */
#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Files/FileManager.h"
#include "host/Core/Files/FileManagerWrapper.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include <dirent.h>
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace
{

using ReplayTest::FTempDir;
using ReplayTest::PathExists;
using ReplayTest::ReadFileBytes;
using ReplayTest::WriteFileBytes;

// Asks for the current manager on every call instead of keeping a reference, so OpenReader and
// OpenWriter follow whatever manager a test has installed.
IFileManager& Files()
{
    return IFileManager::Get();
}

// The result is a temporary in nearly all uses: the pointer from *Wide(Path) lives until the end
// of the full expression, so pass it straight into a call and do not store it.
FString Wide(const std::string& Path)
{
    return FString::FromUtf8(Path);
}

// Takes ownership of the raw pointer the manager returns. A refused open is an empty pointer here,
// which is what the tests check with EXPECT_FALSE.
TUniquePtr<FArchive> OpenReader(const std::string& Path)
{
    return TUniquePtr<FArchive>(Files().CreateFileReader(*Wide(Path)));
}

// Tests mostly keep the result in an inner block, so that the writer is destroyed, and its
// buffered bytes written, before the file is read back.
TUniquePtr<FArchive> OpenWriter(const std::string& Path, uint32 Flags = FILEWRITE_None)
{
    return TUniquePtr<FArchive>(Files().CreateFileWriter(*Wide(Path), Flags));
}

// Serialize takes one mutable pointer for both directions, hence the cast. Ar must be a saving
// archive: a loading one would write into the caller's constant string.
void WriteText(FArchive& Ar, const std::string& Text)
{
    Ar.Serialize(const_cast<char*>(Text.data()), static_cast<int64>(Text.size()));
}

// The result is Count bytes long even if the read fails, so its length says nothing about success;
// check IsError for that. Count must not be negative.
std::string ReadText(FArchive& Ar, int64 Count)
{
    std::string Text(static_cast<SIZE_T>(Count), '\0');
    Ar.Serialize(Text.data(), Count);
    return Text;
}

// A byte pattern that shows any misplaced or repeated block.
std::string Pattern(SIZE_T Size)
{
    // The multiplication alone repeats every 256 bytes; the slow term Index / 251 adds one each
    // 251 bytes and breaks that. Index 0 gives 0, index 256 gives 1, and index 65536 gives 261 &
    // 0xFF = 5, so a block moved by a whole 64 KiB window still shows.
    std::string Text(Size, '\0');
    for (SIZE_T Index = 0; Index < Size; ++Index)
    {
        Text[Index] = static_cast<char>((Index * 131 + Index / 251) & 0xFF);
    }
    return Text;
}

// Keeps the order and the duplicates of Found, as one test compares the order itself. Tests that
// care about content alone sort afterwards.
std::vector<std::string> Names(const TArray<FString>& Found)
{
    std::vector<std::string> Result;
    for (const FString& Name : Found)
    {
        Result.push_back(Name.ToUtf8());
    }
    return Result;
}

// The entries of Folder in the order readdir gives them, "." and ".." left out.
std::vector<std::string> ListInReaddirOrder(const std::string& Folder)
{
    std::vector<std::string> Result;
    DIR* Dir = opendir(Folder.c_str());
    while (const dirent* Entry = readdir(Dir))
    {
        // Copied into a string at once, because the next readdir call may reuse the storage behind
        // Entry.
        const std::string Name = Entry->d_name;
        if (Name != "." && Name != "..")
        {
            Result.push_back(Name);
        }
    }
    closedir(Dir);
    return Result;
}

// The old content is longer than the new on purpose. A writer that overwrote without truncating
// would leave the tail of the old text behind "new".
TEST(FileWriter, ReplacesAnExistingFile)
{
    const FTempDir Temp;
    const std::string Path = Temp / "file.bin";
    WriteFileBytes(Path, "a much longer old content");
    {
        const TUniquePtr<FArchive> Writer = OpenWriter(Path);
        ASSERT_TRUE(Writer);
        EXPECT_TRUE(Writer->IsSaving());
        WriteText(*Writer, "new");
        EXPECT_EQ(Writer->Tell(), 3);
    }
    EXPECT_EQ(ReadFileBytes(Path), "new");
}

// An appending writer starts at the end of the existing bytes, so Tell is 3 before anything is
// written. TotalSize then counts the old and the new bytes together, 3 + 3 = 6, while the writer
// is still open.
TEST(FileWriter, AppendsWhenAsked)
{
    const FTempDir Temp;
    const std::string Path = Temp / "file.bin";
    WriteFileBytes(Path, "abc");
    {
        const TUniquePtr<FArchive> Writer = OpenWriter(Path, FILEWRITE_Append);
        ASSERT_TRUE(Writer);
        EXPECT_EQ(Writer->Tell(), 3);
        WriteText(*Writer, "def");
        EXPECT_EQ(Writer->TotalSize(), 6);
    }
    EXPECT_EQ(ReadFileBytes(Path), "abcdef");
}

// Two folder levels are absent here, so creating just the direct parent would not be enough.
TEST(FileWriter, CreatesMissingParentFolders)
{
    const FTempDir Temp;
    const std::string Path = Temp / "replay/checkpoints/checkpoint0";
    {
        const TUniquePtr<FArchive> Writer = OpenWriter(Path);
        ASSERT_TRUE(Writer);
        WriteText(*Writer, "x");
    }
    EXPECT_EQ(ReadFileBytes(Path), "x");
}

// Three different refusals: a regular file stands where a parent folder is needed, the path is
// itself a folder, and the file exists while replacing is forbidden.
TEST(FileWriter, IsNullWhenTheFileCannotBeCreated)
{
    const FTempDir Temp;
    WriteFileBytes(Temp / "plain", "x");
    EXPECT_FALSE(OpenWriter(Temp / "plain/below"));
    EXPECT_FALSE(OpenWriter(Temp.Path()));
    EXPECT_FALSE(OpenWriter(Temp / "plain", FILEWRITE_NoReplaceExisting));
}

// What a test puts at a writer's path beforehand. Outside stands for a folder beyond the one written.
struct FEntryInTheWay
{
    // Serves as the label in failure messages and also as part of the planted file's name, so it
    // must hold no slash and differ from the other rows.
    const char* Name;
    // Puts the entry at Path, which must be free while its parent folder exists. Outside must have
    // been filled by MakeOutside first, since the links and the second name refer to files it
    // creates.
    void (*Plant)(const std::string& Path, const std::string& Outside);
};

// Writing through this link would change the bytes that ExpectOutsideUnchanged compares. Like the
// other planters it returns void because ASSERT macros need that; a failed one leaves the planter,
// not the calling test.
void PlantLinkToOutsideFile(const std::string& Path, const std::string& Outside)
{
    ASSERT_EQ(symlink((Outside + "/file").c_str(), Path.c_str()), 0);
}

// The target does not exist, so an open that follows the link and may create files would make it.
// ExpectOutsideUnchanged therefore checks that "not-yet" is still absent.
void PlantDanglingLink(const std::string& Path, const std::string& Outside)
{
    ASSERT_EQ(symlink((Outside + "/not-yet").c_str(), Path.c_str()), 0);
}

// Unlike a real folder, a link to one can be replaced: the entry at the name is the link, and the
// folder behind it stays with its content.
void PlantLinkToFolder(const std::string& Path, const std::string& Outside)
{
    ASSERT_EQ(symlink((Outside + "/folder").c_str(), Path.c_str()), 0);
}

// The device swallows writes without an error, so a writer that went through the link would seem
// to succeed. What shows the difference is the look at the entry afterwards, with IsPlainFile and
// the bytes read back.
void PlantLinkToDevice(const std::string& Path, const std::string&)
{
    ASSERT_EQ(symlink("/dev/null", Path.c_str()), 0);
}

// Resolving one link still ends at another link, so this catches a check that looks one step ahead
// and then opens the result.
void PlantLinkToLink(const std::string& Path, const std::string& Outside)
{
    ASSERT_EQ(symlink((Outside + "/link-to-file").c_str(), Path.c_str()), 0);
}

void PlantSocket(const std::string& Path, const std::string&)
{
    // It is bind that creates the entry in the file system. Closing the descriptor does not remove
    // it, so the socket file stays for the test to meet.
    const int Fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un Address{};
    Address.sun_family = AF_UNIX;
    // The strict comparison leaves room for the terminating zero, which is already there because
    // Address is zeroed. On Linux sun_path holds 108 bytes, so a path of 107 characters passes and
    // one of 108 fails.
    ASSERT_LT(Path.size(), sizeof(Address.sun_path));
    std::copy(Path.begin(), Path.end(), Address.sun_path);
    ASSERT_EQ(bind(Fd, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)), 0);
    close(Fd);
}

// Both names share one inode, so lstat reports an ordinary regular file and only the link count,
// now 2, gives it away. A hard link needs one file system, which holds as both paths lie in the
// same temporary folder.
void PlantHardLinkToOutsideFile(const std::string& Path, const std::string& Outside)
{
    ASSERT_EQ(link((Outside + "/file").c_str(), Path.c_str()), 0);
}

// Three loops run over this table: the writer test, its no-replace helper and the folder writer
// test. A new row is thereby tested in all of them, and must hold for each open flag they use.
const FEntryInTheWay EntriesInTheWay[] = {
    {"link to a file outside", PlantLinkToOutsideFile},
    {"dangling link to a name outside", PlantDanglingLink},
    {"link to a folder outside", PlantLinkToFolder},
    {"link to a device", PlantLinkToDevice},
    {"link to a link outside", PlantLinkToLink},
    {"socket", PlantSocket},
    {"second name of a file outside", PlantHardLinkToOutsideFile},
};

// Files outside the written folder, as links may point at them.
void MakeOutside(const std::string& Outside)
{
    // Outside must not exist yet. The link made last uses the absolute path of the file, so it
    // resolves the same from wherever it is reached.
    ASSERT_EQ(mkdir(Outside.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((Outside + "/folder").c_str(), 0777), 0);
    WriteFileBytes(Outside + "/file", "outside bytes");
    WriteFileBytes(Outside + "/folder/inside", "inside bytes");
    ASSERT_EQ(symlink((Outside + "/file").c_str(), (Outside + "/link-to-file").c_str()), 0);
}

// Case is added to the failure message, because callers run this in loops and a bare mismatch
// would not tell which round caused it.
void ExpectOutsideUnchanged(const std::string& Outside, const std::string& Case)
{
    EXPECT_EQ(ReadFileBytes(Outside + "/file"), "outside bytes") << Case;
    EXPECT_EQ(ReadFileBytes(Outside + "/folder/inside"), "inside bytes") << Case;
    EXPECT_FALSE(PathExists(Outside + "/not-yet")) << Case;
}

// Whether Path is a regular file of one name itself, not a link to one.
bool IsPlainFile(const std::string& Path)
{
    // lstat looks at the entry itself, where stat would follow a link and report its target. The
    // order of the conditions matters: Info is filled only if lstat succeeded, so a missing path
    // gives false without reading it. A file with a second name fails on the link count.
    struct stat Info;
    return lstat(Path.c_str(), &Info) == 0 && S_ISREG(Info.st_mode) && Info.st_nlink == 1;
}

// A name that must not be replaced, or a folder, stays what it is, and what it leads to too.
void ExpectNullWhereTheEntryMustStay()
{
    const FTempDir Temp;
    MakeOutside(Temp / "outside");
    ASSERT_EQ(mkdir((Temp / "replay").c_str(), 0777), 0);
    ASSERT_EQ(mkdir((Temp / "replay/folder").c_str(), 0777), 0);
    WriteFileBytes(Temp / "replay/folder/inside", "kept");
    // Neither truncating nor appending may turn a folder into a file. The folder holds a file so
    // that the check also shows its content was not cleared.
    for (const uint32 Flags : {uint32(FILEWRITE_None), uint32(FILEWRITE_Append)})
    {
        EXPECT_FALSE(OpenWriter(Temp / "replay/folder", Flags)) << Flags;
        EXPECT_EQ(ReadFileBytes(Temp / "replay/folder/inside"), "kept") << Flags;
    }
    for (const FEntryInTheWay& Entry : EntriesInTheWay)
    {
        // Every row gets its own name in the one folder, so all the planted entries stand side by
        // side and share a single outside folder.
        const std::string Path = Temp / ("replay/" + std::string(Entry.Name));
        Entry.Plant(Path, Temp / "outside");
        struct stat Before;
        ASSERT_EQ(lstat(Path.c_str(), &Before), 0);
        EXPECT_FALSE(OpenWriter(Path, FILEWRITE_NoReplaceExisting)) << Entry.Name;
        // The entry must still be the same one, which the inode number tells. lstat is needed on
        // both sides: stat would fail on the dangling link and would compare the targets of the
        // others.
        struct stat After;
        ASSERT_EQ(lstat(Path.c_str(), &After), 0) << Entry.Name;
        EXPECT_EQ(After.st_ino, Before.st_ino) << Entry.Name;
    }
    ExpectOutsideUnchanged(Temp / "outside", "no replacing");
}

// Whatever stands at the name, a writer never writes through it: a link, device, socket or second name
// of another file is replaced by a new file of the writer's own, and what it led to stays as it was. A
// folder, or any entry when replacing is not allowed, gives no writer and stays.
TEST(FileWriter, AnExistingNameMustLeadToARegularFile)
{
    for (const FEntryInTheWay& Entry : EntriesInTheWay)
    {
        // Seven entries with four flags give 28 cases. FILEWRITE_NoReplaceExisting is left out
        // because its expected result is the opposite, and the helper called at the end covers it.
        for (const uint32 Flags : {uint32(FILEWRITE_None), uint32(FILEWRITE_AllowRead),
                                   uint32(FILEWRITE_EvenIfReadOnly), uint32(FILEWRITE_Append)})
        {
            const std::string Case = std::string(Entry.Name) + ", flags " + std::to_string(Flags);
            // The one combination of the 28 that must give no writer. Appending keeps the existing
            // bytes and therefore the existing inode, and here that inode is also the file
            // outside. Without append, the name simply gets a new file.
            const bool bAppendToSecondName =
                (Flags & FILEWRITE_Append) && Entry.Plant == PlantHardLinkToOutsideFile;
            // Made afresh for each case, because a successful writer has replaced the planted
            // entry and the next case needs it in place again.
            const FTempDir Temp;
            MakeOutside(Temp / "outside");
            ASSERT_EQ(mkdir((Temp / "replay").c_str(), 0777), 0);
            const std::string Path = Temp / "replay/name";
            Entry.Plant(Path, Temp / "outside");
            {
                const TUniquePtr<FArchive> Writer = OpenWriter(Path, Flags);
                // Appending to a file that has another name would write into that other file too.
                ASSERT_EQ(static_cast<bool>(Writer), !bAppendToSecondName) << Case;
                if (Writer)
                {
                    // Holds for append too: the entry is replaced by an empty file instead of
                    // being continued. Following the link to "outside bytes" and appending would
                    // start at 13.
                    EXPECT_EQ(Writer->Tell(), 0) << Case;
                    WriteText(*Writer, "written");
                    // Closed explicitly so that a late write failure is reported here; the
                    // destructor has no way to return it.
                    EXPECT_TRUE(Writer->Close()) << Case;
                }
            }
            if (!bAppendToSecondName)
            {
                EXPECT_TRUE(IsPlainFile(Path)) << Case;
                EXPECT_EQ(ReadFileBytes(Path), "written") << Case;
            }
            // Runs for the refused case as well, where the planted name shares its bytes with the
            // outside file, so this one check covers both names.
            ExpectOutsideUnchanged(Temp / "outside", Case);
        }
    }
    ExpectNullWhereTheEntryMustStay();
}

// A writer allowed to write a read-only file makes it writable, but only a file of the name itself: the
// mode and bytes of a read-only file that a link leads to stay. Root writes any file anyway, so the test
// needs another user.
TEST(FileWriter, EvenIfReadOnlyNeverChangesWhatALinkLeadsTo)
{
    if (geteuid() == 0)
    {
        GTEST_SKIP() << "root is never refused a write";
    }
    const FTempDir Temp;
    WriteFileBytes(Temp / "outside", "outside bytes");
    WriteFileBytes(Temp / "read-only", "old");
    ASSERT_EQ(chmod((Temp / "outside").c_str(), 0444), 0);
    ASSERT_EQ(chmod((Temp / "read-only").c_str(), 0444), 0);
    ASSERT_EQ(symlink((Temp / "outside").c_str(), (Temp / "linked").c_str()), 0);
    // Without the flag the read-only file is refused. This comes before the loop, because the loop
    // replaces its content and may leave it writable.
    EXPECT_FALSE(OpenWriter(Temp / "read-only"));
    // The first path is a read-only file under its own name, the second a link to another
    // read-only file. Both must end as plain files holding "new", and the difference is checked
    // below on the link's former target.
    for (const std::string& Path : {Temp / "read-only", Temp / "linked"})
    {
        {
            const TUniquePtr<FArchive> Writer = OpenWriter(Path, FILEWRITE_EvenIfReadOnly);
            ASSERT_TRUE(Writer) << Path;
            WriteText(*Writer, "new");
        }
        EXPECT_TRUE(IsPlainFile(Path)) << Path;
        EXPECT_EQ(ReadFileBytes(Path), "new") << Path;
    }
    struct stat Info;
    // stat is enough here, as "outside" is a regular file. The mask drops the file type bits,
    // leaving the permissions to compare with 0444.
    ASSERT_EQ(stat((Temp / "outside").c_str(), &Info), 0);
    EXPECT_EQ(Info.st_mode & 0777, 0444u);
    EXPECT_EQ(ReadFileBytes(Temp / "outside"), "outside bytes");
}

// Opening a FIFO for writing waits for a reader, which need never come. A FIFO in a file's place, with or
// without a reader, and as the target of a link, gives way to a regular file at once.
TEST(FileWriter, ReplacesAFifoAtOnce)
{
    const FTempDir Temp;
    ASSERT_EQ(mkfifo((Temp / "outside-fifo").c_str(), 0600), 0);
    // A regression would block here; the alarm ends the test program instead of leaving it hanging.
    alarm(20);
    for (const uint32 Flags : {uint32(FILEWRITE_None), uint32(FILEWRITE_AllowRead), uint32(FILEWRITE_Append)})
    {
        // The flag value is part of the names, so each round meets untouched FIFOs and a link that
        // no earlier round has replaced.
        const std::string Alone = Temp / ("fifo" + std::to_string(Flags));
        const std::string Read = Temp / ("read-fifo" + std::to_string(Flags));
        const std::string Linked = Temp / ("link" + std::to_string(Flags));
        ASSERT_EQ(mkfifo(Alone.c_str(), 0600), 0);
        ASSERT_EQ(mkfifo(Read.c_str(), 0600), 0);
        // O_NONBLOCK lets a FIFO be opened for reading while no writer exists. With this reader
        // present an open for writing would not wait at all, so the mistake here would be bytes
        // going into the FIFO and not a hang.
        const int Reader = open(Read.c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(Reader, 0);
        ASSERT_EQ(symlink((Temp / "outside-fifo").c_str(), Linked.c_str()), 0);
        for (const std::string& Path : {Alone, Read, Linked})
        {
            {
                const TUniquePtr<FArchive> Writer = OpenWriter(Path, Flags);
                ASSERT_TRUE(Writer) << Path;
                WriteText(*Writer, "after the fifo");
            }
            EXPECT_TRUE(IsPlainFile(Path)) << Path;
            EXPECT_EQ(ReadFileBytes(Path), "after the fifo") << Path;
        }
        char Byte;
        // read gives 0 when no writer has the FIFO open and -1 when one has but sent nothing. Both
        // are fine; a result of 1 would mean that a byte of the text went into the FIFO.
        EXPECT_LE(read(Reader, &Byte, 1), 0) << "nothing reached the FIFO's reader";
        close(Reader);
    }
    // Cancels the timer, which belongs to the process and would otherwise end some later test.
    alarm(0);
    struct stat Info;
    ASSERT_EQ(lstat((Temp / "outside-fifo").c_str(), &Info), 0);
    EXPECT_TRUE(S_ISFIFO(Info.st_mode));
}

TEST(FileWriter, MixedSmallAndLargeWritesKeepTheirOrder)
{
    const FTempDir Temp;
    const std::string Path = Temp / "stream.demo";
    const std::string Data = Pattern(300000);
    // The pieces add up to the 300000 bytes of Data, which the ASSERT after the loop confirms.
    // They mix tiny writes with ones just below, at and above 65536 bytes, so small text waiting
    // in a buffer has to go out before a large piece that follows it.
    const SIZE_T Pieces[] = {1, 7, 65535, 2, 70000, 65536, 100, 98819};
    {
        const TUniquePtr<FArchive> Writer = OpenWriter(Path);
        SIZE_T Offset = 0;
        for (const SIZE_T Piece : Pieces)
        {
            WriteText(*Writer, Data.substr(Offset, Piece));
            Offset += Piece;
            // The position counts bytes accepted so far, whether or not they have left the
            // writer's buffer.
            EXPECT_EQ(Writer->Tell(), static_cast<int64>(Offset));
        }
        ASSERT_EQ(Offset, Data.size());
        EXPECT_TRUE(Writer->Close());
        // Closing twice is allowed, and the second call repeats the success of the first.
        EXPECT_TRUE(Writer->Close());
    }
    EXPECT_EQ(ReadFileBytes(Path), Data);
}

TEST(FileWriter, FlushMakesBytesVisibleToReaders)
{
    const FTempDir Temp;
    const std::string Path = Temp / "stream.demo";
    const TUniquePtr<FArchive> Writer = OpenWriter(Path, FILEWRITE_AllowRead);
    WriteText(*Writer, "hello");
    // The file already exists but is empty: five bytes stay in the writer's buffer until Flush
    // hands them to the system. A change that writes small pieces straight through would fail
    // here.
    EXPECT_EQ(ReadFileBytes(Path), "");
    Writer->Flush();
    EXPECT_EQ(ReadFileBytes(Path), "hello");
    EXPECT_TRUE(Writer->FlushToDisk());
}

// After the seek TotalSize stays 6 although the position is 2. The two new bytes cover "cd" alone,
// and closing at position 4 must not cut off the "ef" behind it.
TEST(FileWriter, SeekRewritesInPlace)
{
    const FTempDir Temp;
    const std::string Path = Temp / "file.bin";
    {
        const TUniquePtr<FArchive> Writer = OpenWriter(Path);
        WriteText(*Writer, "abcdef");
        Writer->Seek(2);
        EXPECT_EQ(Writer->Tell(), 2);
        EXPECT_EQ(Writer->TotalSize(), 6);
        WriteText(*Writer, "XY");
    }
    EXPECT_EQ(ReadFileBytes(Path), "abXYef");
}

// The file-size limit makes the kernel refuse writes beyond it, a real "disk full" for one file.
class FFileSizeLimitScope
{
public:
    // By default SIGXFSZ ends the process, so it is ignored before the limit drops; a write past
    // the limit then fails with EFBIG. Only the soft limit is lowered, because a process may raise
    // that again up to its hard limit. The limit counts for each file the process writes while the
    // scope lives, so keep the scope short.
    explicit FFileSizeLimitScope(rlim_t Limit)
    {
        PreviousHandler = std::signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &Previous);
        rlimit Lowered = Previous;
        Lowered.rlim_cur = Limit;
        setrlimit(RLIMIT_FSIZE, &Lowered);
    }
    // Undoes the steps in reverse: the limit goes up first and the signal handler returns after
    // it, so there is no moment with a low limit and a deadly signal.
    ~FFileSizeLimitScope()
    {
        setrlimit(RLIMIT_FSIZE, &Previous);
        std::signal(SIGXFSZ, PreviousHandler);
    }

private:
    rlimit Previous{};
    void (*PreviousHandler)(int) = nullptr;
};

TEST(FileWriter, AFailedWriteSetsTheErrorFlagAndLeavesNoGap)
{
    const FTempDir Temp;
    const std::string Path = Temp / "full.bin";
    const std::string Data = Pattern(300000);
    // Starts as true so that the check below passes only if Close really returned false.
    bool bClosed = true;
    {
        // Declared before Writer and therefore destroyed after it, which keeps the limit in force
        // for anything the writer does while closing.
        const FFileSizeLimitScope Limit(100000);
        const TUniquePtr<FArchive> Writer = OpenWriter(Path);
        ASSERT_TRUE(Writer);
        WriteText(*Writer, Data.substr(0, 1000));
        // Together with the first 1000 bytes this asks for 201000, while the limit allows 100000.
        // The system takes the part that fits, so the file is cut inside this piece and Tell must
        // say 100000 rather than 201000.
        WriteText(*Writer, Data.substr(1000, 200000));
        EXPECT_TRUE(Writer->IsError());
        EXPECT_EQ(Writer->Tell(), 100000) << "the position counts only what reached the file";
        // Written after the failure: these bytes do not follow the ones that reached the file, so
        // they must not appear in it. Close must still report the earlier error.
        WriteText(*Writer, Data.substr(201000, 10));
        bClosed = Writer->Close();
    }
    EXPECT_FALSE(bClosed);
    EXPECT_EQ(ReadFileBytes(Path), Data.substr(0, 100000));
}

TEST(FileReader, IsNullForMissingFilesAndFolders)
{
    const FTempDir Temp;
    EXPECT_FALSE(OpenReader(Temp / "missing"));
    // On POSIX a folder can be opened read-only without an error, so the refusal needs a look at
    // the file type and does not come from open alone.
    EXPECT_FALSE(OpenReader(Temp.Path()));
}

TEST(FileReader, ReadsSeeksAndStopsAtTheEnd)
{
    const FTempDir Temp;
    const std::string Path = Temp / "file.bin";
    const std::string Data = Pattern(200000);
    WriteFileBytes(Path, Data);
    const TUniquePtr<FArchive> Reader = OpenReader(Path);
    ASSERT_TRUE(Reader);
    EXPECT_TRUE(Reader->IsLoading());
    EXPECT_EQ(Reader->Tell(), 0);
    EXPECT_EQ(Reader->TotalSize(), 200000);
    EXPECT_EQ(ReadText(*Reader, 10), Data.substr(0, 10));
    // Reads on from position 10 over more than one 64 KiB window, so the call has to join bytes
    // from several fills.
    EXPECT_EQ(ReadText(*Reader, 100000), Data.substr(10, 100000));
    Reader->Seek(5);
    EXPECT_EQ(ReadText(*Reader, 3), Data.substr(5, 3));
    // Leaves exactly ten bytes. Reading up to the end sets AtEnd but no error; an error needs a
    // request beyond it.
    Reader->Seek(199990);
    EXPECT_EQ(ReadText(*Reader, 10), Data.substr(199990));
    EXPECT_TRUE(Reader->AtEnd());
    EXPECT_FALSE(Reader->IsError());

    // A read that cannot be whole yields zeros only, never part of a value.
    Reader->Seek(199998);
    // Two bytes are left and four are asked for. In the pattern those two are 214 and 89, so
    // delivering them would show up against the four zeros expected.
    EXPECT_EQ(ReadText(*Reader, 4), std::string(4, '\0'));
    EXPECT_TRUE(Reader->IsError());
}

// The reader's first window ends at 512 bytes and later ones are 64 KiB; each size around those edges
// reads back whole in pieces of several lengths, and from a position after a seek.
TEST(FileReader, ReadsFilesOfEverySizeAroundItsWindows)
{
    const FTempDir Temp;
    // For size 0 the read loop does not run, and the reader must be at its end at once without an
    // error.
    for (const int Size : {0, 1, 511, 512, 513, 4096, 65535, 65536, 65537, 200000})
    {
        const std::string Path = Temp / ("file" + std::to_string(Size));
        const std::string Data = Pattern(Size);
        WriteFileBytes(Path, Data);
        for (const int Piece : {1, 100, 7000, 70000})
        {
            // A new reader for each piece length, so that the reads start from the small first
            // window again rather than from a state the previous length left.
            const TUniquePtr<FArchive> Reader = OpenReader(Path);
            ASSERT_TRUE(Reader) << Size;
            EXPECT_EQ(Reader->TotalSize(), Size);
            std::string Read;
            while (static_cast<int>(Read.size()) < Size)
            {
                // The last piece is cut to what remains, since asking for more would set the error
                // flag. With 65537 bytes in pieces of 7000 there are nine full reads, 63000 bytes,
                // and a last one of 2537.
                Read += ReadText(*Reader, std::min(Piece, Size - static_cast<int>(Read.size())));
            }
            EXPECT_EQ(Read, Data) << Size << " in pieces of " << Piece;
            EXPECT_TRUE(Reader->AtEnd()) << Size;
            EXPECT_FALSE(Reader->IsError()) << Size;
            // Goes back into a file already read to its end, so the wanted bytes may no longer be
            // in the current window. For 200000 the position is 66666 and 133334 bytes follow; for
            // 0 and 1 it is the start.
            Reader->Seek(Size / 3);
            EXPECT_EQ(ReadText(*Reader, Size - Size / 3), Data.substr(Size / 3)) << Size;
        }
    }
}

// A FIFO in a file's place would hold an open for reading until some writer came; it is no file to read.
TEST(FileReader, IsNullAtOnceForAFifo)
{
    const FTempDir Temp;
    const std::string Path = Temp / "record";
    ASSERT_EQ(::mkfifo(Path.c_str(), 0600), 0);
    // A regression would block here; the alarm ends the test program instead of leaving it hanging.
    ::alarm(20);
    EXPECT_FALSE(OpenReader(Path));
    ::alarm(0);
}

// The size is taken at the open: the reader keeps 5 although the file grows to 8, and a later open
// sees 8. Each write is flushed because buffered bytes would not count in the file's size yet.
TEST(FileReader, KeepsTheSizeItOpenedWith)
{
    const FTempDir Temp;
    const std::string Path = Temp / "stream.demo";
    const TUniquePtr<FArchive> Writer = OpenWriter(Path, FILEWRITE_AllowRead);
    WriteText(*Writer, "12345");
    Writer->Flush();
    const TUniquePtr<FArchive> Reader = OpenReader(Path);
    WriteText(*Writer, "678");
    Writer->Flush();
    EXPECT_EQ(Reader->TotalSize(), 5);
    EXPECT_EQ(OpenReader(Path)->TotalSize(), 8);
}

// A folder is not a file for FileExists, nor a file a folder for DirectoryExists. A missing file
// has size -1, which keeps it apart from an empty one.
TEST(FileManager, ExistenceAndSize)
{
    const FTempDir Temp;
    WriteFileBytes(Temp / "file", "12345");
    EXPECT_TRUE(Files().FileExists(*Wide(Temp / "file")));
    EXPECT_FALSE(Files().FileExists(*Wide(Temp.Path())));
    EXPECT_FALSE(Files().FileExists(*Wide(Temp / "missing")));
    EXPECT_TRUE(Files().DirectoryExists(*Wide(Temp.Path())));
    EXPECT_FALSE(Files().DirectoryExists(*Wide(Temp / "file")));
    EXPECT_EQ(Files().FileSize(*Wide(Temp / "file")), 5);
    EXPECT_EQ(Files().FileSize(*Wide(Temp / "missing")), -1);
}

TEST(FileManager, MakeDirectoryWithAndWithoutTree)
{
    const FTempDir Temp;
    // Without the tree argument only the last level may be missing, so this fails while "a/b" is
    // absent, and "a/d" at the end succeeds because "a" then exists. Asking for a tree that is
    // already there counts as success.
    EXPECT_FALSE(Files().MakeDirectory(*Wide(Temp / "a/b/c")));
    EXPECT_TRUE(Files().MakeDirectory(*Wide(Temp / "a/b/c"), true));
    EXPECT_TRUE(Files().DirectoryExists(*Wide(Temp / "a/b/c")));
    EXPECT_TRUE(Files().MakeDirectory(*Wide(Temp / "a/b/c"), true));
    EXPECT_TRUE(Files().MakeDirectory(*Wide(Temp / "a/d")));
}

// Deleting a name that is already gone succeeds, as the wanted state is reached. A folder is
// refused; DeleteDirectory is the call for those.
TEST(FileManager, DeleteRemovesFilesOnly)
{
    const FTempDir Temp;
    WriteFileBytes(Temp / "file", "x");
    EXPECT_TRUE(Files().Delete(*Wide(Temp / "file")));
    EXPECT_FALSE(PathExists(Temp / "file"));
    EXPECT_TRUE(Files().Delete(*Wide(Temp / "file")));
    EXPECT_FALSE(Files().Delete(*Wide(Temp.Path())));
}

TEST(FileManager, DeleteDirectory)
{
    const FTempDir Temp;
    // The second argument asks that the folder exist, and the third allows its content to go too.
    // Without the second, a missing folder counts as deleted.
    EXPECT_TRUE(Files().DeleteDirectory(*Wide(Temp / "missing")));
    EXPECT_FALSE(Files().DeleteDirectory(*Wide(Temp / "missing"), true));

    Files().MakeDirectory(*Wide(Temp / "full/sub"), true);
    WriteFileBytes(Temp / "full/sub/file", "x");
    // A name with a leading dot must be removed as well, or the folder would not be empty when its
    // own turn comes.
    WriteFileBytes(Temp / "full/.hidden", "x");
    // Without the tree argument a folder with content is refused, and nothing below it may be lost
    // on the way to that refusal.
    EXPECT_FALSE(Files().DeleteDirectory(*Wide(Temp / "full")));
    EXPECT_TRUE(PathExists(Temp / "full/sub/file"));
    EXPECT_TRUE(Files().DeleteDirectory(*Wide(Temp / "full/"), true, true));
    EXPECT_FALSE(PathExists(Temp / "full"));
}

// Three links are planted: to a folder, to a file one level further down, and to nothing. The
// first would lead the deletion into "outside" if it were taken for a folder; the last would fail
// any step that looks at the target instead of the link.
TEST(FileManager, TreeDeleteNeverFollowsALinkInside)
{
    const FTempDir Temp;
    Files().MakeDirectory(*Wide(Temp / "outside/deep"), true);
    WriteFileBytes(Temp / "outside/keep.txt", "keep");
    WriteFileBytes(Temp / "outside/deep/keep2.txt", "keep");
    Files().MakeDirectory(*Wide(Temp / "replay/sub"), true);
    ASSERT_EQ(symlink((Temp / "outside").c_str(), (Temp / "replay/link-to-folder").c_str()), 0);
    ASSERT_EQ(symlink((Temp / "outside/keep.txt").c_str(), (Temp / "replay/sub/link-to-file").c_str()), 0);
    ASSERT_EQ(symlink((Temp / "nowhere").c_str(), (Temp / "replay/dangling").c_str()), 0);

    EXPECT_TRUE(Files().DeleteDirectory(*Wide(Temp / "replay"), true, true));
    EXPECT_FALSE(PathExists(Temp / "replay"));
    EXPECT_EQ(ReadFileBytes(Temp / "outside/keep.txt"), "keep");
    EXPECT_EQ(ReadFileBytes(Temp / "outside/deep/keep2.txt"), "keep");
}

TEST(FileManager, TreeDeleteOfALinkRemovesOnlyTheLink)
{
    const FTempDir Temp;
    Files().MakeDirectory(*Wide(Temp / "target"), true);
    WriteFileBytes(Temp / "target/keep.txt", "keep");
    ASSERT_EQ(symlink((Temp / "target").c_str(), (Temp / "link").c_str()), 0);

    // The trailing slash matters: the system resolves "link/" to the folder behind the link. It
    // has to be dropped before the entry is examined, or the target's content would be at stake.
    EXPECT_TRUE(Files().DeleteDirectory(*Wide(Temp / "link/"), true, true));
    EXPECT_FALSE(PathExists(Temp / "link"));
    EXPECT_EQ(ReadFileBytes(Temp / "target/keep.txt"), "keep");
}

TEST(FileManager, FindFilesFiltersAndMatches)
{
    const FTempDir Temp;
    Files().MakeDirectory(*Wide(Temp / "d1"));
    // A folder with a file-like name, to show that the filter goes by the type of the entry and
    // not by its extension.
    Files().MakeDirectory(*Wide(Temp / "d2.txt"));
    WriteFileBytes(Temp / "a.txt", "x");
    WriteFileBytes(Temp / "b.log", "x");
    WriteFileBytes(Temp / "c.txt", "x");
    ASSERT_EQ(symlink((Temp / "d1").c_str(), (Temp / "link-to-dir").c_str()), 0);

    // Sorts the result, because the order of a listing depends on the file system. The test of
    // that order is separate.
    auto Find = [&](const std::string& Wildcard, bool bFiles, bool bDirectories)
    {
        TArray<FString> Found;
        Files().FindFiles(Found, *Wide(Temp / Wildcard), bFiles, bDirectories);
        std::vector<std::string> Sorted = Names(Found);
        std::sort(Sorted.begin(), Sorted.end());
        return Sorted;
    };
    using FList = std::vector<std::string>;
    EXPECT_EQ(Find("*", false, true), (FList{"d1", "d2.txt"}));
    // A link to a folder is listed among the files and not among the folders: the entry's own type
    // decides, not its target's.
    EXPECT_EQ(Find("*", true, false), (FList{"a.txt", "b.log", "c.txt", "link-to-dir"}));
    EXPECT_EQ(Find("*.txt", true, false), (FList{"a.txt", "c.txt"}));
    EXPECT_EQ(Find("*.txt", true, true), (FList{"a.txt", "c.txt", "d2.txt"}));
    EXPECT_EQ(Find("?.log", true, true), (FList{"b.log"}));
    // "*.*" stands for all names, even those without a dot such as "d1". For a matcher that took
    // the dot literally, "d1" and "link-to-dir" would be missing.
    EXPECT_EQ(Find("*.*", true, true), (FList{"a.txt", "b.log", "c.txt", "d1", "d2.txt", "link-to-dir"}));
    EXPECT_EQ(Find("a.txt", true, true), (FList{"a.txt"}));
    EXPECT_EQ(Find("missing/*", true, true), FList{});
}

// Only * and ? are wildcards: brackets and backslashes stand for themselves, and ? takes one whole
// character. Patterns with many stars against a long name answer as well as short ones.
TEST(FileManager, FindFilesTakesOnlyStarAndQuestionMarkAsWildcards)
{
    const FTempDir Temp;
    // Two hundred characters stay below the usual limit of 255 bytes for one name, yet are long
    // enough to make a matcher that retries every split of many stars take far too long.
    const std::string Long(200, 'a');
    for (const std::string& Name :
         std::vector<std::string>{"x[1]", "x1", "x]", "a\\b", "ab", "a", "b", "[ab]", "e.txt", "\xc3\xa9.txt",
                                  "\xe2\x82\xac!", Long})
    {
        WriteFileBytes(Temp / Name, "x");
    }
    // Cannot match, as Long has no "b". A matcher that backs up to every earlier star would try an
    // enormous number of splits before giving up.
    const std::string ManyStarsThenB = "a*a*a*a*a*a*a*a*a*a*a*a*b";
    using FList = std::vector<std::string>;
    const std::pair<std::string, FList> Cases[] = {
        {"x[1]", {"x[1]"}},
        {"x[!1]", {}},
        {"x[]]", {}},
        {"a\\b", {"a\\b"}},
        {"[ab]", {"[ab]"}},
        {"[a-z]", {}},
        {"*]", {"[ab]", "x[1]", "x]"}},
        {"?\\?", {"a\\b"}},
        {"*\\*", {"a\\b"}},
        {"?.txt", {"e.txt", "\xc3\xa9.txt"}},
        {"?!", {"\xe2\x82\xac!"}},
        {"?"
         "?!",
         {}},
        {"x?", {"x1", "x]"}},
        {"*?*?*?*", {"[ab]", "\xc3\xa9.txt", "a\\b", Long, "e.txt", "x[1]"}},
        {ManyStarsThenB, {}},
        {"a*a*a*a*a*a*a*a*a*a*a*a*a", {Long}},
        {"*a*", {"[ab]", "a", "a\\b", "ab", Long}},
        {Long.substr(0, 199) + "?", {Long}},
    };
    for (const auto& [Pattern, Expected] : Cases)
    {
        TArray<FString> Found;
        Files().FindFiles(Found, *Wide(Temp / Pattern), true, false);
        std::vector<std::string> Sorted = Names(Found);
        std::sort(Sorted.begin(), Sorted.end());
        FList SortedExpected = Expected;
        // Both sides are sorted, so the rows of the table may name their files in any order.
        std::sort(SortedExpected.begin(), SortedExpected.end());
        EXPECT_EQ(Sorted, SortedExpected) << Pattern;
    }
}

TEST(FileManager, FindFilesAppendsInTheOrderTheSystemLists)
{
    const FTempDir Temp;
    // The names are created out of alphabetical order, so that a sorted result is unlikely to
    // agree with the system's order by chance.
    for (const char* Name : {"zeta", "alpha", "mid", "beta", "omega"})
    {
        Files().MakeDirectory(*Wide(Temp / Name));
    }
    TArray<FString> Found;
    // The array is not emptied first: the entry already in it must stay in front of the ones
    // found.
    Found.Add(FString(u"already there"));
    Files().FindFiles(Found, *Wide(Temp / "*"), false, true);
    std::vector<std::string> Expected = ListInReaddirOrder(Temp.Path());
    Expected.insert(Expected.begin(), "already there");
    EXPECT_EQ(Names(Found), Expected);
}

// A listing tells a folder that is empty from one that is missing and from one that cannot be read, by
// path and in an open folder, and appends nothing unless the folder was read.
TEST(FileManager, TryFindFilesTellsEmptyFromMissingFromUnreadable)
{
    const FTempDir Temp;
    Files().MakeDirectory(*Wide(Temp / "empty"));
    Files().MakeDirectory(*Wide(Temp / "full/sub"), true);
    WriteFileBytes(Temp / "file", "x");
    const struct
    {
        const char* Folder;
        EFolderListing Outcome;
        const char* Reason;
        int32 Found;
    } Cases[] = {
        {"empty", EFolderListing::Listed, "", 0},
        {"full", EFolderListing::Listed, "", 1},
        {"missing", EFolderListing::Missing, "No such file or directory", 0},
        {"missing/below", EFolderListing::Missing, "No such file or directory", 0},
        {"file", EFolderListing::Unreadable, "Not a directory", 0},
        {"file/below", EFolderListing::Unreadable, "Not a directory", 0},
    };
    const TUniquePtr<IFileFolder> Root(Files().OpenFolder(*Wide(Temp.Path())));
    ASSERT_TRUE(Root);
    for (const auto& Case : Cases)
    {
        TArray<FString> ByPath;
        const FFolderListingResult Listed =
            Files().TryFindFiles(ByPath, *Wide(Temp / (std::string(Case.Folder) + "/*")), true, true);
        TArray<FString> InFolder;
        const FFolderListingResult ListedInFolder =
            Root->TryFindFiles(InFolder, *Wide(std::string(Case.Folder) + "/*"), true, true);
        // Both ways of listing must agree on outcome and reason, so a folder opened beforehand may
        // not answer differently from the path.
        for (const FFolderListingResult& Result : {Listed, ListedInFolder})
        {
            EXPECT_EQ(Result.Outcome, Case.Outcome) << Case.Folder;
            EXPECT_EQ(Result.Reason.ToUtf8(), Case.Reason) << Case.Folder;
        }
        EXPECT_EQ(ByPath.Num(), Case.Found) << Case.Folder;
        EXPECT_EQ(InFolder.Num(), Case.Found) << Case.Folder;
    }
}

TEST(FileManager, TimeStampIsTheModificationTimeInUtc)
{
    const FTempDir Temp;
    const std::string Path = Temp / "file";
    WriteFileBytes(Path, "x");
    // 2021-03-04 05:06:07.1234567 UTC.
    const timespec Times[2] = {{1614834367, 123456700}, {1614834367, 123456700}};
    ASSERT_EQ(utimensat(AT_FDCWD, Path.c_str(), Times, 0), 0);
    const FDateTime Stamp = Files().GetTimeStamp(*Wide(Path));
    // One tick is 100 nanoseconds, so 123456700 ns are 1234567 ticks. The constructor takes whole
    // milliseconds, 123 of them or 1230000 ticks, which leaves 4567 to add.
    EXPECT_EQ(Stamp.GetTicks(), FDateTime(2021, 3, 4, 5, 6, 7, 123).GetTicks() + 4567);
    EXPECT_EQ(Files().GetTimeStamp(*Wide(Temp / "missing")), FDateTime(0));
}

TEST(FileManager, ReplaceFilePutsTheSourceInPlace)
{
    const FTempDir Temp;
    const std::string Target = Temp / "info.replayinfo";
    const std::string Source = Temp / "info.replayinfo.tmp";
    // Much larger than the reader's first windows. After the ten-byte read most of the old file is
    // still unread, so the final comparison needs real reads from the replaced file and not just
    // buffered bytes.
    const std::string Old = Pattern(100000);
    WriteFileBytes(Target, Old);
    WriteFileBytes(Source, "new content");

    const TUniquePtr<FArchive> OldReader = OpenReader(Target);
    EXPECT_EQ(ReadText(*OldReader, 10), Old.substr(0, 10));
    EXPECT_TRUE(Files().ReplaceFile(*Wide(Target), *Wide(Source)));
    EXPECT_EQ(ReadFileBytes(Target), "new content");
    EXPECT_FALSE(PathExists(Source));
    // The open reader still sees the whole old file.
    OldReader->Seek(0);
    EXPECT_EQ(ReadText(*OldReader, 100000), Old);
    EXPECT_FALSE(OldReader->IsError());
}

TEST(FileManager, ReplaceFileWithoutATargetRenames)
{
    const FTempDir Temp;
    WriteFileBytes(Temp / "source", "fresh");
    EXPECT_TRUE(Files().ReplaceFile(*Wide(Temp / "target"), *Wide(Temp / "source")));
    EXPECT_EQ(ReadFileBytes(Temp / "target"), "fresh");
    EXPECT_FALSE(PathExists(Temp / "source"));

    // The first call used up the source, so this one has nothing to move. It must fail without
    // harming the target that is already there.
    EXPECT_FALSE(Files().ReplaceFile(*Wide(Temp / "target"), *Wide(Temp / "source")));
    EXPECT_EQ(ReadFileBytes(Temp / "target"), "fresh");
}

// A file put in its own place stays, as rename(2) leaves it, under every spelling of one entry. With two
// hard links the target keeps the file too.
TEST(FileManager, ReplaceFileOfAFileWithItselfKeepsIt)
{
    // Each pair is the target and then the source. Removing the target before moving the source
    // would destroy the only copy here, and comparing the two paths as text would miss most of the
    // rows. For two hard links to one file, rename(2) succeeds and does nothing.
    const std::pair<std::string, std::string> Spellings[] = {
        {"dir/x", "dir/x"},        {"dir/./x", "dir/x"},       {"dir/x", "dir//x"},
        {"dir/../dir/x", "dir/x"}, {"link-to-dir/x", "dir/x"}, {"dir/x", "link-to-dir/x"},
        {"dir/x", "dir/second"},   {"dir/second", "dir/x"},
    };
    for (const auto& [Target, Source] : Spellings)
    {
        const FTempDir Temp;
        ASSERT_EQ(mkdir((Temp / "dir").c_str(), 0777), 0);
        ASSERT_EQ(symlink((Temp / "dir").c_str(), (Temp / "link-to-dir").c_str()), 0);
        WriteFileBytes(Temp / "dir/x", "kept");
        ASSERT_EQ(link((Temp / "dir/x").c_str(), (Temp / "dir/second").c_str()), 0);
        EXPECT_TRUE(Files().ReplaceFile(*Wide(Temp / Target), *Wide(Temp / Source)))
            << Target << " <- " << Source;
        EXPECT_EQ(ReadFileBytes(Temp / Target), "kept") << Target << " <- " << Source;
    }
}

// A link at the target is itself replaced; what it points to is never written.
TEST(FileManager, ReplaceFileReplacesALinkAtTheTargetItself)
{
    const FTempDir Temp;
    WriteFileBytes(Temp / "outside", "outside bytes");
    ASSERT_EQ(symlink((Temp / "outside").c_str(), (Temp / "linked").c_str()), 0);
    ASSERT_EQ(symlink((Temp / "not-yet").c_str(), (Temp / "dangling").c_str()), 0);
    for (const std::string& Target : {Temp / "linked", Temp / "dangling"})
    {
        // Written anew in each round, because a successful replacement takes the source away.
        WriteFileBytes(Temp / "source", "fresh");
        EXPECT_TRUE(Files().ReplaceFile(*Wide(Target), *Wide(Temp / "source"))) << Target;
        EXPECT_TRUE(IsPlainFile(Target)) << Target;
        EXPECT_EQ(ReadFileBytes(Target), "fresh") << Target;
        EXPECT_FALSE(PathExists(Temp / "source")) << Target;
    }
    EXPECT_EQ(ReadFileBytes(Temp / "outside"), "outside bytes");
    EXPECT_FALSE(PathExists(Temp / "not-yet"));
}

// A file cannot be renamed over a folder. The source must outlive the failure, since it may be the
// only copy of the new content.
TEST(FileManager, ReplaceFileLeavesAFolderTargetAndTheSourceAsTheyWere)
{
    const FTempDir Temp;
    ASSERT_EQ(mkdir((Temp / "target").c_str(), 0777), 0);
    WriteFileBytes(Temp / "target/inside", "kept");
    WriteFileBytes(Temp / "source", "fresh");

    EXPECT_FALSE(Files().ReplaceFile(*Wide(Temp / "target"), *Wide(Temp / "source")));
    EXPECT_EQ(ReadFileBytes(Temp / "target/inside"), "kept");
    EXPECT_EQ(ReadFileBytes(Temp / "source"), "fresh");
}

// Covers the folder's own entries, such as a name just changed by ReplaceFile; flushing a file
// need not make its name durable. A missing folder is reported as a failure.
TEST(FileManager, FlushDirectoryToDisk)
{
    const FTempDir Temp;
    EXPECT_TRUE(Files().FlushDirectoryToDisk(*Wide(Temp.Path())));
    EXPECT_FALSE(Files().FlushDirectoryToDisk(*Wide(Temp / "missing")));
}

// Forwards to the POSIX manager and refuses to create writers.
class FNoWritersFileManager : public FFileManagerWrapper
{
public:
    FNoWritersFileManager() : FFileManagerWrapper(IFileManager::GetPlatformFileManager()) {}

    // Null is the answer a caller also gets for a refused open. The remaining calls keep the
    // wrapper's behaviour, so reading and listing work while this manager is installed.
    FArchive* CreateFileWriter(const TCHAR*, uint32) override { return nullptr; }
};

// A manager with no folders of its own: OpenFolder gives the default, which joins paths.
class FDefaultFolderFileManager : public FFileManagerWrapper
{
public:
    FDefaultFolderFileManager() : FFileManagerWrapper(IFileManager::GetPlatformFileManager()) {}

    // The qualified call goes to the base interface and passes by the wrapper's own version, so
    // the folder is the default one instead of the wrapped manager's.
    IFileFolder* OpenFolder(const TCHAR* Directory) override { return IFileManager::OpenFolder(Directory); }
};

TEST(FileManager, InstallReplacesTheManagerUntilRestored)
{
    const FTempDir Temp;
    // Lives on the stack, so it must be uninstalled before the test returns. The checks are
    // therefore EXPECT and not ASSERT: a failed one does not leave early and skip the restoring.
    FNoWritersFileManager NoWriters;
    IFileManager* const Previous = IFileManager::Install(&NoWriters);
    EXPECT_EQ(Previous, &IFileManager::GetPlatformFileManager());
    EXPECT_EQ(&IFileManager::Get(), &NoWriters);
    EXPECT_FALSE(OpenWriter(Temp / "file"));
    // Null selects the platform manager again, and the return value is the manager that was active
    // until then.
    EXPECT_EQ(IFileManager::Install(nullptr), &NoWriters);
    EXPECT_EQ(&IFileManager::Get(), &IFileManager::GetPlatformFileManager());
    EXPECT_TRUE(OpenWriter(Temp / "file"));
}

// One look at a path tells what FileSize and GetTimeStamp tell, in the POSIX manager and in the
// default that a manager without its own form inherits.
TEST(FileManager, StatDataAgreesWithSizeAndTimeStamp)
{
    const FTempDir Temp;
    WriteFileBytes(Temp / "file", "12345");
    const timespec Times[2] = {{1614834367, 123456700}, {1614834367, 123456700}};
    ASSERT_EQ(utimensat(AT_FDCWD, (Temp / "file").c_str(), Times, 0), 0);
    FNoWritersFileManager Inherited;
    for (IFileManager* const Manager : {&Files(), static_cast<IFileManager*>(&Inherited)})
    {
        // A folder and a missing path are included because FileSize and GetTimeStamp have special
        // answers there, which a combined query could easily give differently.
        for (const std::string& Path : {Temp / "file", Temp.Path(), Temp / "missing"})
        {
            const FFileStatData Data = Manager->GetStatData(*Wide(Path));
            EXPECT_EQ(Data.FileSize, Files().FileSize(*Wide(Path))) << Path;
            EXPECT_EQ(Data.ModificationTime, Files().GetTimeStamp(*Wide(Path))) << Path;
        }
        EXPECT_EQ(Manager->GetStatData(*Wide(Temp / "file")).FileSize, 5);
        EXPECT_EQ(Manager->GetStatData(*Wide(Temp / "file")).ModificationTime.GetTicks(),
                  FDateTime(2021, 3, 4, 5, 6, 7, 123).GetTicks() + 4567);
        EXPECT_EQ(Manager->GetStatData(*Wide(Temp / "missing")).ModificationTime, FDateTime(0));
    }
}

TEST(FileManager, AReaderTellsTheFileItOpenedFromOneMadeAgainUnderItsName)
{
    const FTempDir Temp;
    // Small files are read without a look at their inode at the open, larger ones with one.
    for (const size_t Bytes : {size_t(10), size_t(100000)})
    {
        const std::string Path = Temp / ("stream" + std::to_string(Bytes));
        WriteFileBytes(Path, std::string(Bytes, 'a'));
        // First and Reopened are opened before the rename and so hold the old file; Again is
        // opened after it. While they are open the old inode cannot be given to another file, so
        // the two identities must differ although name, size and content are equal.
        const TUniquePtr<FArchive> First(Files().CreateFileReader(*Wide(Path), FILEREAD_AllowWrite));
        WriteFileBytes(Path + ".new", std::string(Bytes, 'a'));
        const TUniquePtr<FArchive> Reopened(Files().CreateFileReader(*Wide(Path), FILEREAD_AllowWrite));
        ASSERT_EQ(std::rename((Path + ".new").c_str(), Path.c_str()), 0);
        const TUniquePtr<FArchive> Again(Files().CreateFileReader(*Wide(Path), FILEREAD_AllowWrite));
        ASSERT_TRUE(First && Reopened && Again);
        EXPECT_TRUE(First->GetFileIdentity().IsKnown()) << Bytes;
        EXPECT_FALSE(Reopened->GetFileIdentity().DiffersFrom(First->GetFileIdentity())) << Bytes;
        EXPECT_TRUE(Again->GetFileIdentity().DiffersFrom(First->GetFileIdentity())) << Bytes;
    }
    // An archive without a file behind it has no identity to compare.
    EXPECT_FALSE(FArchive().GetFileIdentity().IsKnown());
}

// A folder opened once gives its files by name as the reader of the joined path gives them, files made
// after the opening among them, in the POSIX manager and in the default that a manager without its own
// form inherits.
TEST(FileManager, OpenFolderReadsItsFilesByName)
{
    const FTempDir Temp;
    const std::string Events = Temp / "events";
    ASSERT_EQ(::mkdir(Events.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((Events + "/sub").c_str(), 0700), 0);
    ASSERT_EQ(::mkfifo((Events + "/fifo").c_str(), 0600), 0);
    WriteFileBytes(Events + "/event0", "first record");
    WriteFileBytes(Events + "/sub/inner", "inner");
    FDefaultFolderFileManager Inherited;
    for (IFileManager* const Manager : {&Files(), static_cast<IFileManager*>(&Inherited)})
    {
        const TUniquePtr<IFileFolder> Folder(Manager->OpenFolder(*Wide(Events)));
        ASSERT_TRUE(Folder);
        // Made after the folder was opened, so a folder that kept a list of its names from that
        // moment would miss it. Its 70000 bytes also need more than one 64 KiB window. It is
        // removed at the end of the round, so that the second manager meets the same situation.
        WriteFileBytes(Events + "/later", Pattern(70000));
        for (const std::string Name : {"event0", "later", "sub/inner"})
        {
            const TUniquePtr<FArchive> Reader(Folder->CreateFileReader(*Wide(Name)));
            ASSERT_TRUE(Reader) << Name;
            EXPECT_EQ(ReadText(*Reader, Reader->TotalSize()), ReadFileBytes(Events + "/" + Name)) << Name;
            // The reader carries the full joined path, not the short name it was asked for, so
            // both kinds of folder give the same name.
            EXPECT_EQ(Reader->GetArchiveName(), Wide(Events + "/" + Name));
        }
        ::alarm(20);
        // A missing name, a folder, a FIFO and the empty name, which means the folder itself, all
        // give no reader. The alarm guards the FIFO, whose plain open would wait for a writer.
        for (const std::string Name : {"missing", "sub", "fifo", ""})
        {
            EXPECT_FALSE(TUniquePtr<FArchive>(Folder->CreateFileReader(*Wide(Name)))) << Name;
        }
        ::alarm(0);
        ::unlink((Events + "/later").c_str());
    }
    // The POSIX manager opens nothing that is no folder; the default leaves that to each reader.
    EXPECT_FALSE(TUniquePtr<IFileFolder>(Files().OpenFolder(*Wide(Temp / "missing"))));
    EXPECT_FALSE(TUniquePtr<IFileFolder>(Files().OpenFolder(*Wide(Events + "/event0"))));
}

std::vector<std::string> SortedNames(const TArray<FString>& Found)
{
    std::vector<std::string> Sorted = Names(Found);
    std::sort(Sorted.begin(), Sorted.end());
    return Sorted;
}

// Every operation of a folder answers for a name what the manager's operation answers for the folder's path
// joined with it (an empty name: the folder itself), in the POSIX manager's folders, which reach names
// relative to a descriptor, and in the default that joins paths; the folders below it likewise.
TEST(FileManager, AFolderAnswersForANameWhatTheManagerAnswersForTheJoinedPath)
{
    const FTempDir Temp;
    const std::string Root = Temp / "root";
    ASSERT_EQ(::mkdir(Root.c_str(), 0700), 0);
    ASSERT_EQ(::mkdir((Root + "/sub").c_str(), 0700), 0);
    WriteFileBytes(Root + "/sub/inner", "inner bytes");
    WriteFileBytes(Root + "/file.demo", "12345");
    const timespec Times[2] = {{1614834367, 123456700}, {1614834367, 123456700}};
    ASSERT_EQ(::utimensat(AT_FDCWD, (Root + "/file.demo").c_str(), Times, 0), 0);
    ASSERT_EQ(::mkfifo((Root + "/fifo").c_str(), 0600), 0);
    // The link targets are relative, so the system resolves them from the folder that holds the
    // link and not from the current folder of the process.
    ASSERT_EQ(::symlink("file.demo", (Root + "/link").c_str()), 0);
    ASSERT_EQ(::symlink("sub", (Root + "/sublink").c_str()), 0);
    ASSERT_EQ(::symlink("missing", (Root + "/dangling").c_str()), 0);
    const std::vector<std::string> AllNames = {"file.demo", "sub",      "sub/inner", "fifo", "link",
                                               "sublink",   "dangling", "missing",   ""};
    FDefaultFolderFileManager Joining;
    for (IFileManager* const Manager : {&Files(), static_cast<IFileManager*>(&Joining)})
    {
        const TUniquePtr<IFileFolder> Folder(Manager->OpenFolder(*Wide(Root)));
        ASSERT_TRUE(Folder);
        for (const std::string& Name : AllNames)
        {
            // The empty name must give the folder's path without a trailing slash, so it is not
            // joined like the others.
            const FString Joined = Wide(Name.empty() ? Root : Root + "/" + Name);
            const FFileStatData Data = Folder->GetStatData(*Wide(Name));
            EXPECT_EQ(Data.FileSize, Files().GetStatData(*Joined).FileSize) << Name;
            EXPECT_EQ(Data.ModificationTime, Files().GetStatData(*Joined).ModificationTime) << Name;
            EXPECT_EQ(Folder->FileExists(*Wide(Name)), Files().FileExists(*Joined)) << Name;
            // A folder below answers as the folder at the joined path does; its file reads as the file.
            const TUniquePtr<IFileFolder> Below(Folder->OpenFolder(*Wide(Name)));
            // Below may be empty for a name that is no folder, but the joining folder leaves that
            // check to its readers. What is compared is therefore whether "inner" can be read,
            // which holds for both kinds.
            const TUniquePtr<FArchive> Inner(Below ? Below->CreateFileReader(TEXT("inner")) : nullptr);
            // True for "sub" and for the link to it. The empty name opens the root, which has
            // "inner" one level down and not directly.
            EXPECT_EQ(Inner != nullptr, Name == "sub" || Name == "sublink") << Name;
            EXPECT_EQ(Inner ? ReadText(*Inner, Inner->TotalSize()) : std::string(),
                      Inner ? "inner bytes" : "")
                << Name;
        }
        EXPECT_EQ(Folder->GetStatData(TEXT("file.demo")).FileSize, 5);
        // Five is the size of the file the link leads to. The link itself would have nine, the
        // length of the text "file.demo".
        EXPECT_EQ(Folder->GetStatData(TEXT("link")).FileSize, 5);
        for (const std::string Wildcard : {"*", "*.*", "*.demo", "?ifo", "sub*", "sub/*", "none*"})
        {
            for (const auto& [bFiles, bDirectories] : {std::pair{true, true}, {true, false}, {false, true}})
            {
                TArray<FString> FromFolder;
                Folder->FindFiles(FromFolder, *Wide(Wildcard), bFiles, bDirectories);
                TArray<FString> FromManager;
                Files().FindFiles(FromManager, *Wide(Root + "/" + Wildcard), bFiles, bDirectories);
                EXPECT_EQ(SortedNames(FromFolder), SortedNames(FromManager))
                    << Wildcard << " files " << bFiles << " folders " << bDirectories;
            }
        }
    }
    // The POSIX manager's folders open only folders.
    const TUniquePtr<IFileFolder> Folder(Files().OpenFolder(*Wide(Root)));
    // "link" leads to a file and "dangling" to nothing, so neither counts as a folder, whereas the
    // link to "sub" was opened above.
    for (const std::string Name : {"file.demo", "fifo", "link", "dangling", "missing"})
    {
        EXPECT_FALSE(TUniquePtr<IFileFolder>(Folder->OpenFolder(*Wide(Name)))) << Name;
    }
}

// Where a test reaches the files below one folder: through the manager by the joined path, or by name in
// the folder opened by the POSIX manager (relative to its descriptor) or by the default that joins paths.
class FReach
{
public:
    enum EKind
    {
        ByPath,
        PosixFolder,
        JoiningFolder,
    };

    // The folder must exist by now. By path, Opened stays empty, and that emptiness is what the
    // methods below test to choose their way, rather than asking Kind again.
    FReach(EKind InKind, const std::string& InFolder) : Kind(InKind), Folder(InFolder)
    {
        if (Kind == PosixFolder)
        {
            Opened.Reset(Files().OpenFolder(*Wide(Folder)));
        }
        else if (Kind == JoiningFolder)
        {
            Opened.Reset(Joining.OpenFolder(*Wide(Folder)));
        }
    }

    static const char* LexToString(EKind Kind)
    {
        return Kind == ByPath ? "by path" : (Kind == PosixFolder ? "posix folder" : "joining folder");
    }

    TUniquePtr<FArchive> Writer(const std::string& Name, uint32 Flags = FILEWRITE_None)
    {
        return TUniquePtr<FArchive>(Opened ? Opened->CreateFileWriter(*Wide(Name), Flags)
                                           : Files().CreateFileWriter(*Joined(Name), Flags));
    }
    bool Replace(const std::string& Target, const std::string& Source)
    {
        return Opened ? Opened->ReplaceFile(*Wide(Target), *Wide(Source))
                      : Files().ReplaceFile(*Joined(Target), *Joined(Source));
    }
    bool Delete(const std::string& Name)
    {
        return Opened ? Opened->Delete(*Wide(Name)) : Files().Delete(*Joined(Name));
    }

private:
    FString Joined(const std::string& Name) const { return Wide(Folder + "/" + Name); }

    const EKind Kind;
    const std::string Folder;
    // Declared before Opened and so destroyed after it: the folder it handed out goes first.
    FDefaultFolderFileManager Joining;
    TUniquePtr<IFileFolder> Opened;
};

const FReach::EKind AllReaches[] = {FReach::ByPath, FReach::PosixFolder, FReach::JoiningFolder};

// A folder's writer for a name is the manager's writer for the joined path: it truncates or appends, makes
// missing folders below, replaces whatever is not a regular file of its own and never writes through it,
// and refuses a folder, or any entry when it may not replace one.
TEST(FileFolder, WritesANameAsTheManagerWritesTheJoinedPath)
{
    for (const FReach::EKind Kind : AllReaches)
    {
        const std::string Shown = FReach::LexToString(Kind);
        const FTempDir Temp;
        MakeOutside(Temp / "outside");
        ASSERT_EQ(mkdir((Temp / "replay").c_str(), 0777), 0);
        ASSERT_EQ(mkdir((Temp / "replay/folder").c_str(), 0777), 0);
        WriteFileBytes(Temp / "replay/old", "old content, longer");
        WriteFileBytes(Temp / "replay/appended", "abc");
        // Opened before any of the writes below, so "sub/deeper" does not exist at that point and
        // the writer has to create both levels beneath the held folder.
        FReach Reach(Kind, Temp / "replay");
        // "old" starts out longer than the new text, so a missing truncation would leave a tail,
        // while "appended" must keep its "abc" in front.
        const struct
        {
            const char* Name;
            uint32 Flags;
            const char* Expected;
        } Writes[] = {
            {"new", FILEWRITE_None, "written"},
            {"old", FILEWRITE_None, "written"},
            {"appended", FILEWRITE_Append, "abcwritten"},
            {"sub/deeper/new", FILEWRITE_None, "written"},
        };
        for (const auto& Write : Writes)
        {
            {
                const TUniquePtr<FArchive> Writer = Reach.Writer(Write.Name, Write.Flags);
                ASSERT_TRUE(Writer) << Shown << ": " << Write.Name;
                WriteText(*Writer, "written");
                EXPECT_TRUE(Writer->Close()) << Shown << ": " << Write.Name;
                // The archive is named by the whole path even if the writer was opened relative to
                // a descriptor, so all three ways report alike.
                EXPECT_EQ(Writer->GetArchiveName().ToUtf8(), Temp / ("replay/" + std::string(Write.Name)))
                    << Shown;
            }
            EXPECT_EQ(ReadFileBytes(Temp / ("replay/" + std::string(Write.Name))), Write.Expected)
                << Shown << ": " << Write.Name;
        }
        for (const FEntryInTheWay& Entry : EntriesInTheWay)
        {
            const std::string Name = std::string("planted ") + Entry.Name;
            Entry.Plant(Temp / ("replay/" + Name), Temp / "outside");
            // Comes before the replacing writer on purpose: the refusal has to leave the planted
            // entry in place for the next step, which then replaces it.
            EXPECT_FALSE(Reach.Writer(Name, FILEWRITE_NoReplaceExisting)) << Shown << ": " << Name;
            {
                const TUniquePtr<FArchive> Writer = Reach.Writer(Name);
                ASSERT_TRUE(Writer) << Shown << ": " << Name;
                WriteText(*Writer, "written");
            }
            EXPECT_TRUE(IsPlainFile(Temp / ("replay/" + Name))) << Shown << ": " << Name;
            EXPECT_EQ(ReadFileBytes(Temp / ("replay/" + Name)), "written") << Shown << ": " << Name;
        }
        EXPECT_FALSE(Reach.Writer("folder")) << Shown;
        EXPECT_FALSE(Reach.Writer("folder", FILEWRITE_Append)) << Shown;
        // "old" is a regular file, so no folder can be made below it; the writer must fail rather
        // than remove the file to make room.
        EXPECT_FALSE(Reach.Writer("old/below")) << Shown;
        EXPECT_TRUE(std::filesystem::is_directory(Temp / "replay/folder")) << Shown;
        ExpectOutsideUnchanged(Temp / "outside", Shown);
    }
}

// A folder's replacement of one name by another is the manager's of the joined paths: the source takes
// the target's place (an open reader of the old file keeps it whole), a missing target is a rename, a link
// at the target is replaced itself, one file under two spellings stays, and a folder at the target, or a
// missing source, fails with both names as they were.
TEST(FileFolder, ReplacesANameAsTheManagerReplacesTheJoinedPath)
{
    for (const FReach::EKind Kind : AllReaches)
    {
        const std::string Shown = FReach::LexToString(Kind);
        const FTempDir Temp;
        const std::string Folder = Temp / "replay";
        ASSERT_EQ(mkdir(Folder.c_str(), 0777), 0);
        ASSERT_EQ(mkdir((Folder + "/dir").c_str(), 0777), 0);
        ASSERT_EQ(mkdir((Folder + "/folder").c_str(), 0777), 0);
        WriteFileBytes(Folder + "/folder/inside", "kept");
        WriteFileBytes(Temp / "outside", "outside bytes");
        ASSERT_EQ(symlink((Temp / "outside").c_str(), (Folder + "/linked").c_str()), 0);
        ASSERT_EQ(symlink((Temp / "not-yet").c_str(), (Folder + "/dangling").c_str()), 0);
        WriteFileBytes(Folder + "/dir/x", "itself");
        const std::string Old = Pattern(100000);
        WriteFileBytes(Folder + "/info", Old);
        FReach Reach(Kind, Folder);

        WriteFileBytes(Folder + "/info.tmp", "new content");
        // Opened before the replacement, so it holds the old file. It has read nothing yet, and
        // all its 100000 bytes are fetched after the name has moved on.
        const TUniquePtr<FArchive> OldReader = OpenReader(Folder + "/info");
        EXPECT_TRUE(Reach.Replace("info", "info.tmp")) << Shown;
        EXPECT_EQ(ReadFileBytes(Folder + "/info"), "new content") << Shown;
        EXPECT_FALSE(PathExists(Folder + "/info.tmp")) << Shown;
        EXPECT_EQ(ReadText(*OldReader, 100000), Old) << Shown;

        // A name that does not exist, a link to a file and a link to nothing. The source's text
        // includes the target's name, so a result left over from another round would not pass.
        for (const std::string Target : {"fresh", "linked", "dangling"})
        {
            WriteFileBytes(Folder + "/source", "from " + Target);
            EXPECT_TRUE(Reach.Replace(Target, "source")) << Shown << ": " << Target;
            EXPECT_TRUE(IsPlainFile(Folder + "/" + Target)) << Shown << ": " << Target;
            EXPECT_EQ(ReadFileBytes(Folder + "/" + Target), "from " + Target) << Shown << ": " << Target;
            EXPECT_FALSE(PathExists(Folder + "/source")) << Shown << ": " << Target;
        }
        EXPECT_EQ(ReadFileBytes(Temp / "outside"), "outside bytes") << Shown;
        EXPECT_FALSE(PathExists(Temp / "not-yet")) << Shown;

        // Two spellings of one file: the call succeeds and the file must survive. Deleting the
        // target first would lose it.
        EXPECT_TRUE(Reach.Replace("dir/./x", "dir/x")) << Shown;
        EXPECT_EQ(ReadFileBytes(Folder + "/dir/x"), "itself") << Shown;

        WriteFileBytes(Folder + "/source", "fresh");
        // The refused replacement keeps the source, which is then still there for the deletion
        // further down.
        EXPECT_FALSE(Reach.Replace("folder", "source")) << Shown;
        EXPECT_EQ(ReadFileBytes(Folder + "/folder/inside"), "kept") << Shown;
        EXPECT_EQ(ReadFileBytes(Folder + "/source"), "fresh") << Shown;
        EXPECT_FALSE(Reach.Replace("info", "missing")) << Shown;
        EXPECT_EQ(ReadFileBytes(Folder + "/info"), "new content") << Shown;

        EXPECT_TRUE(Reach.Delete("source")) << Shown;
        EXPECT_FALSE(PathExists(Folder + "/source")) << Shown;
        EXPECT_TRUE(Reach.Delete("missing")) << Shown;
        EXPECT_FALSE(Reach.Delete("folder")) << Shown;
        // By now "linked" is the plain file that the loop above put in place of the link, so this
        // removes that file, and the file outside still keeps its bytes.
        EXPECT_TRUE(Reach.Delete("linked")) << Shown;
        EXPECT_EQ(ReadFileBytes(Temp / "outside"), "outside bytes") << Shown;
    }
}

// A folder held open is the folder it opened, wherever its path leads later: moved away, it takes the
// writes and replacements where it now is, and nothing is made at the path; put back by a link to another
// folder, nothing goes through the link; removed, writes fail and no folder is made in its place.
TEST(FileFolder, AHeldFolderWritesWhereItIsNotWhereItsPathLeads)
{
    const FTempDir Temp;
    const std::string Folder = Temp / "replay";
    ASSERT_EQ(mkdir(Folder.c_str(), 0777), 0);
    ASSERT_EQ(mkdir((Temp / "elsewhere").c_str(), 0777), 0);
    const TUniquePtr<IFileFolder> Held(Files().OpenFolder(*Wide(Folder)));
    ASSERT_TRUE(Held);
    // The folder moves while Held has it open, and its old path becomes a link to another folder.
    // From here on, joining the path again and using the descriptor lead to different places,
    // which is how the test tells them apart.
    ASSERT_EQ(rename(Folder.c_str(), (Temp / "moved").c_str()), 0);
    ASSERT_EQ(symlink((Temp / "elsewhere").c_str(), Folder.c_str()), 0);
    {
        const TUniquePtr<FArchive> Writer(Held->CreateFileWriter(TEXT("info.tmp")));
        ASSERT_TRUE(Writer);
        WriteText(*Writer, "published");
    }
    EXPECT_TRUE(Held->ReplaceFile(TEXT("info"), TEXT("info.tmp")));
    EXPECT_EQ(ReadFileBytes(Temp / "moved/info"), "published");
    // Nothing went through the link, neither the temporary file nor the replacement.
    EXPECT_TRUE(ListInReaddirOrder(Temp / "elsewhere").empty());

    // Removes the link at the old path and not the folder behind it. "moved" has to be emptied
    // next, because rmdir refuses a folder with content.
    ASSERT_EQ(unlink(Folder.c_str()), 0);
    ASSERT_EQ(unlink((Temp / "moved/info").c_str()), 0);
    ASSERT_EQ(rmdir((Temp / "moved").c_str()), 0);
    // The folder is gone though its descriptor is still open, and the system creates no entries in
    // a removed folder.
    EXPECT_FALSE(TUniquePtr<FArchive>(Held->CreateFileWriter(TEXT("info.tmp"))));
    // This name needs a missing parent made first. Making folders by the remembered path would
    // bring "replay" back, which the last two checks rule out.
    EXPECT_FALSE(TUniquePtr<FArchive>(Held->CreateFileWriter(TEXT("sub/info"))));
    EXPECT_FALSE(Held->ReplaceFile(TEXT("info"), TEXT("info.tmp")));
    EXPECT_FALSE(PathExists(Folder));
    EXPECT_FALSE(PathExists(Temp / "moved"));
}

} // namespace
