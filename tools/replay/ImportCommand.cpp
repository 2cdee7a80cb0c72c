/*
 * Reads a tar file, plain or zstd-compressed, and turns it into a stored replay in stages: unpack
 * into a hidden staging folder, verify what was unpacked, then rename it into the replay root.
 * Each stage returns an FRefusal, and a later stage runs only while that text is empty. FUnpacking
 * carries the names, the paths seen and the byte total from entry to entry. A signal handler sets
 * StopSignal, which the reading loops poll, so a stop leaves by the same path as a refusal. Import
 * ties this together, and FStagingFolder's destructor removes what is left.
 */
#include "host/Core/Files/FileManager.h"
#include "tools/replay/Command.h"
#include "tools/replay/Host.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/Output.h"
#include "tools/replay/OutputFile.h"
#include "tools/replay/ReplayArchive.h"
#include "tools/replay/ReplayListing.h"
#include "tools/replay/ReplayNames.h"
#include "tools/replay/ReplayStore.h"
#include "tools/replay/StopSignals.h"

#if REPLAY_HAS_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <set>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace ReplayTool
{

namespace
{
constexpr const char* CommandName = "import";

constexpr const char* Description =
    "Puts a replay written by 'replay export' back into the saved-data folder, under the name of its\n"
    "top folder or the one --as gives. Only the files of one replay folder are taken: a file with\n"
    "absolute paths, '..', links, devices, FIFOs, other names, duplicate entries, more than 4 GiB in all\n"
    "or an info file or record over 1 MiB is refused. The replay is unpacked into a hidden folder of\n"
    "the replay root and moved into place only once its info file, stream and records check out, so a\n"
    "refused import leaves nothing behind. A replay that is being recorded is never replaced; a\n"
    "finished one only with --force. '-' reads standard input.";

#if REPLAY_HAS_LIBARCHIVE
// Freeing the reader also closes it, which calls CloseImportSource. The FImportSource given to the
// reader must therefore outlive it.
struct FArchiveReaderDeleter
{
    void operator()(archive* Reader) const { archive_read_free(Reader); }
};
using FArchiveReader = std::unique_ptr<archive, FArchiveReaderDeleter>;

// Why an import is refused; empty while it goes on.
using FRefusal = std::string;

// Zero means no stop was asked for, as signal numbers are positive. The type is the one the C and
// C++ standards let a signal handler write to.
volatile sig_atomic_t StopSignal = 0;

// Only records the signal. Cleaning up files isn't allowed inside a handler, so the loops notice
// the value and return normally, which lets the destructors run.
void NoteStopSignal(int Signal)
{
    StopSignal = Signal;
}

// Ctrl-C, SIGTERM and SIGHUP end an import as a refusal does, so its hidden folder is removed. Without
// SA_RESTART a read that waits on a pipe returns at once with the signal.
void InstallImportStopHandlers()
{
    struct sigaction Action = {};
    Action.sa_handler = NoteStopSignal;
    sigemptyset(&Action.sa_mask);
    for (const int Signal : {SIGINT, SIGTERM, SIGHUP})
    {
        sigaction(Signal, &Action, nullptr);
    }
}

// Gives an empty text when no signal came, so its result can be used directly as a refusal.
FRefusal DescribeStop()
{
    return StopSignal != 0 ? std::string("stopped by ") + StopSignalName(StopSignal) : "";
}

// The import's folder under the replay root, removed (with all it holds) when the import ends. Its name
// starts with "." and is no stored name, so listings never show it.
class FStagingFolder
{
public:
    // Process 1234 gets "/.import-1234" under Root. RemoveStaleStagingFolders reads the process id
    // back out of this name, so the two must change together. Nothing is created on disk yet.
    explicit FStagingFolder(const FString& Root)
        : Path(Root + TEXT("/.import-") + FString::Printf(TEXT("%d"), static_cast<int32>(getpid())))
    {
    }
    ~FStagingFolder()
    {
        if (bCreated)
        {
            IFileManager::Get().DeleteDirectory(*Path, false, true);
        }
    }
    FStagingFolder(const FStagingFolder&) = delete;
    FStagingFolder& operator=(const FStagingFolder&) = delete;

    bool Create()
    {
        // mkdir fails if the folder exists already, so bCreated is true only for a folder made by
        // this object, and the destructor never deletes one it didn't make. errno is left for the
        // caller to report.
        bCreated = mkdir(Path.ToUtf8().c_str(), 0755) == 0;
        return bCreated;
    }
    const FString& GetPath() const { return Path; }

private:
    FString Path;
    bool bCreated = false;
};

// Removes the staging folders that imports killed before they could clean up left under Root: those of
// processes that no longer run, and one of this process's own id, which can only be a dead process's.
void RemoveStaleStagingFolders(const FString& Root)
{
    const std::string Prefix = ".import-";
    DIR* const Folder = opendir(Root.ToUtf8().c_str());
    if (Folder == nullptr)
    {
        return;
    }
    // Names are gathered first and deleted after closedir, so the folder isn't changed while
    // readdir walks through it.
    std::vector<std::string> Stale;
    while (const dirent* Entry = readdir(Folder))
    {
        const std::string Name = Entry->d_name;
        // The cut is limited to the name's length, because substr throws when it starts past the
        // end. A name shorter than the prefix gives empty digits and is skipped by the next test.
        const std::string Digits = Name.substr(std::min(Name.size(), Prefix.size()));
        // At most nine digits are accepted, so the largest value is 999999999, which fits both
        // stol and a 32-bit process id. Names such as ".import-12x" are left alone.
        if (Name.rfind(Prefix, 0) != 0 || Digits.empty() || Digits.size() > 9 ||
            Digits.find_first_not_of("0123456789") != std::string::npos)
        {
            continue;
        }
        const pid_t Owner = static_cast<pid_t>(std::stol(Digits));
        // Signal 0 sends nothing and only tests whether the process exists. Only ESRCH proves that
        // it is gone; a live process of another user fails with EPERM, and its folder is kept.
        if (Owner == getpid() || (kill(Owner, 0) != 0 && errno == ESRCH))
        {
            Stale.push_back(Name);
        }
    }
    closedir(Folder);
    for (const std::string& Name : Stale)
    {
        IFileManager::Get().DeleteDirectory(*(Root + TEXT("/") + FString::FromUtf8(Name)), false, true);
    }
}

// The entries taken so far and where they go.
struct FUnpacking
{
    // Empty until the first entry is accepted, which is how TakeEntry recognises that entry.
    std::string TopName;
    // The name the replay gets: --as, or the top folder's.
    std::string TargetName;
    // The --as name, already checked and in stored form, or nothing if the top folder's name is to
    // be kept.
    std::optional<std::string> RequestedName;
    std::string StagingRoot;
    // The replay's folder in the staging folder, named TargetName.
    std::string StagedFolder;
    // Paths below the top folder that were already taken; the top folder itself is the empty path.
    std::set<std::string> Seen;
    int64 TotalBytes = 0;
};

// Returns an empty text for the two accepted types, regular files and folders. Hard links are
// tested first because such an entry can also state a regular file type and would pass the switch.
std::string DescribeEntryType(archive_entry& Entry)
{
    if (archive_entry_hardlink(&Entry) != nullptr)
    {
        return "a hard link";
    }
    switch (archive_entry_filetype(&Entry))
    {
    case AE_IFREG:
    case AE_IFDIR:
        return "";
    case AE_IFLNK:
        return "a symbolic link";
    case AE_IFCHR:
    case AE_IFBLK:
        return "a device";
    case AE_IFIFO:
        return "a FIFO";
    case AE_IFSOCK:
        return "a socket";
    default:
        return "of an unknown type";
    }
}

// Splits an entry's path into its parts; refuses absolute paths and empty, "." and ".." parts.
FRefusal SplitEntryPath(const std::string& Path, std::vector<std::string>& Parts)
{
    // The empty path is refused here too, so Path.back() below has a character to look at and at
    // least one part comes out.
    if (Path.empty() || Path[0] == '/')
    {
        return "has an absolute path";
    }
    // Just one trailing slash is dropped, since folder entries commonly end in one. "demo/events/"
    // gives "demo" and "events", while "demo//" leaves "demo/", whose empty second part is
    // refused.
    const std::string Trimmed = Path.back() == '/' ? Path.substr(0, Path.size() - 1) : Path;
    size_t Start = 0;
    while (Start <= Trimmed.size())
    {
        // Without another slash, find returns npos and the minimum turns that into the end of the
        // text. Start then becomes size + 1, which ends the loop after the last part.
        const size_t End = std::min(Trimmed.find('/', Start), Trimmed.size());
        Parts.push_back(Trimmed.substr(Start, End - Start));
        Start = End + 1;
    }
    for (const std::string& Part : Parts)
    {
        if (Part == "..")
        {
            return "climbs out of its folder with '..'";
        }
        if (Part.empty() || Part == ".")
        {
            return "has an empty or '.' part in its path";
        }
    }
    return "";
}

// Joins the parts from First on with slashes: {"demo", "events", "a"} from 1 gives "events/a". It
// gives an empty text when no part is left, as for the top folder's own entry.
std::string JoinFrom(const std::vector<std::string>& Parts, size_t First)
{
    std::string Joined;
    for (size_t Index = First; Index < Parts.size(); ++Index)
    {
        Joined += (Joined.empty() ? "" : "/") + Parts[Index];
    }
    return Joined;
}

// Sets the replay's names from the first entry's top folder.
FRefusal TakeTopName(FUnpacking& Unpacking, const std::string& Top)
{
    // The top folder must be a replay name even when --as replaces it, since later entries are
    // matched against it.
    if (!IsAddressableReplayName(ToHostString(Top)))
    {
        return "has a top folder, '" + EscapeForTerminal(Top) + "', that is not a replay name";
    }
    Unpacking.TopName = Top;
    Unpacking.TargetName = Unpacking.RequestedName.value_or(Top);
    Unpacking.StagedFolder = Unpacking.StagingRoot + "/" + Unpacking.TargetName;
    return "";
}

// The most bytes a file of this kind may hold.
int64 MaxBytesOf(EArchivedFileKind Kind)
{
    switch (Kind)
    {
    case EArchivedFileKind::Info:
    case EArchivedFileKind::Record:
        return MaxInfoFileBytes;
    // A final marker has to be empty; a single byte in it is refused.
    case EArchivedFileKind::FinalMarker:
        return 0;
    default:
        return MaxImportBytes;
    }
}

// Judges the header alone, before a file is created. CopyEntryData then holds the data to the same
// stated size, so the running total also bounds what is written to disk.
FRefusal CheckEntrySize(archive_entry& Entry, const FArchivedFile& File, FUnpacking& Unpacking)
{
    if (!archive_entry_size_is_set(&Entry) || archive_entry_size(&Entry) < 0)
    {
        return "states no size";
    }
    const int64 Size = archive_entry_size(&Entry);
    if (Size > MaxBytesOf(File.Kind))
    {
        return "states " + std::to_string(Size) + " bytes, more than the " +
               std::to_string(MaxBytesOf(File.Kind)) + " such a file may hold";
    }
    // Both operands are at most MaxImportBytes by now, the total because of this very test and
    // Size because no kind allows more, so the 64-bit sum can't overflow.
    if (Unpacking.TotalBytes + Size > MaxImportBytes)
    {
        return "takes the entries past " + std::to_string(MaxImportBytes) + " bytes in all";
    }
    Unpacking.TotalBytes += Size;
    return "";
}

// An existing folder is fine: files may come before the entry of their folder, or after it, and
// StageEntry asks for the same folders again for each file.
FRefusal MakeFolder(const std::string& Path)
{
    if (mkdir(Path.c_str(), 0755) != 0 && errno != EEXIST)
    {
        return "cannot be unpacked: cannot create " + Path + ": " + std::strerror(errno);
    }
    return "";
}

// Copies the entry's data into a new file at Path, taking no more than its header stated.
FRefusal CopyEntryData(archive& Reader, archive_entry& Entry, const std::string& Path)
{
    // O_EXCL makes the call fail if the path exists, so an entry can't overwrite a file staged
    // earlier, and O_NOFOLLOW refuses a symbolic link in the last place.
    const int Descriptor = open(Path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (Descriptor < 0)
    {
        return "cannot be unpacked: cannot create " + Path + ": " + std::strerror(errno);
    }
    const int64 Stated = archive_entry_size(&Entry);
    int64 Copied = 0;
    FRefusal Refusal;
    std::vector<char> Piece(64 * 1024);
    // For a stated 100000 bytes the reads may give 65536, 34464 and then 0, which ends the loop. A
    // stop leaves Refusal empty here, and the count below then usually doesn't match; Import
    // replaces that message with the stop.
    while (Refusal.empty() && StopSignal == 0)
    {
        const la_ssize_t Got = archive_read_data(&Reader, Piece.data(), Piece.size());
        if (Got == 0)
        {
            break;
        }
        Copied += Got > 0 ? Got : 0;
        // The order of the tests matters: a negative count is caught before it is converted to
        // size_t, and bytes beyond the stated size are noticed before they are written.
        Refusal = Got < 0           ? std::string("cannot be read: ") + archive_error_string(&Reader)
                  : Copied > Stated ? "holds more than the " + std::to_string(Stated) + " bytes it states"
                  : write(Descriptor, Piece.data(), static_cast<size_t>(Got)) != Got
                      ? "cannot be unpacked: cannot write " + Path + ": " + std::strerror(errno)
                      : "";
    }
    // Closing can report a write error that came late, so it counts as a failure, but an earlier
    // reason is kept.
    if (close(Descriptor) != 0 && Refusal.empty())
    {
        Refusal = "cannot be unpacked: cannot write " + Path + ": " + std::strerror(errno);
    }
    if (Refusal.empty() && Copied != Stated)
    {
        Refusal =
            "holds " + std::to_string(Copied) + " bytes, not the " + std::to_string(Stated) + " it states";
    }
    return Refusal;
}

// Makes the entry's folder, or its file with the folders it lies in, in the staged replay.
FRefusal StageEntry(archive& Reader, archive_entry& Entry, const FArchivedFile& File, FUnpacking& Unpacking)
{
    // PathFor is given the target name, not the archive's, so with --as the files that carry the
    // replay's name are renamed while they are unpacked.
    const std::string Target = Unpacking.StagedFolder + "/" + File.PathFor(Unpacking.TargetName);
    FRefusal Refusal = MakeFolder(Unpacking.StagedFolder);
    if (archive_entry_filetype(&Entry) == AE_IFDIR)
    {
        return Refusal.empty() ? MakeFolder(Target) : Refusal;
    }
    // The archive needn't hold entries for its subfolders, so the one this file lies in is made
    // first.
    if (Refusal.empty() && File.Kind == EArchivedFileKind::Snapshot)
    {
        Refusal = MakeFolder(Unpacking.StagedFolder + "/checkpoints");
    }
    if (Refusal.empty() && File.Kind == EArchivedFileKind::Record)
    {
        Refusal = MakeFolder(Unpacking.StagedFolder + "/events");
    }
    if (Refusal.empty())
    {
        Refusal = CheckEntrySize(Entry, File, Unpacking);
    }
    return Refusal.empty() ? CopyEntryData(Reader, Entry, Target) : Refusal;
}

// Takes one entry of the file at RawPath into the staged replay, or says why it is refused.
FRefusal TakeEntry(archive& Reader, archive_entry& Entry, const std::string& RawPath, FUnpacking& Unpacking)
{
    // The type comes first, so links and devices are refused whatever their path. Nothing is
    // created on disk until StageEntry, after all the checks on type, path and duplicates.
    if (const std::string Type = DescribeEntryType(Entry); !Type.empty())
    {
        return "is " + Type;
    }
    std::vector<std::string> Parts;
    if (FRefusal Refusal = SplitEntryPath(RawPath, Parts); !Refusal.empty())
    {
        return Refusal;
    }
    // The first entry fixes the top folder for the whole archive. SplitEntryPath refuses empty
    // parts, so TopName can't be empty after this.
    if (Unpacking.TopName.empty())
    {
        if (FRefusal Refusal = TakeTopName(Unpacking, Parts[0]); !Refusal.empty())
        {
            return Refusal;
        }
    }
    const std::string Relative = JoinFrom(Parts, 1);
    // An entry under a second top folder isn't classified at all and is refused below like an
    // unknown file.
    const std::optional<FArchivedFile> File =
        Parts[0] == Unpacking.TopName ? ClassifyArchivedPath(Unpacking.TopName, Relative) : std::nullopt;
    const bool bFolder = archive_entry_filetype(&Entry) == AE_IFDIR;
    const bool bFolderKind = File && (File->Kind == EArchivedFileKind::ReplayFolder ||
                                      File->Kind == EArchivedFileKind::SnapshotsFolder ||
                                      File->Kind == EArchivedFileKind::RecordsFolder);
    // The entry's type must fit its path: a folder where a file belongs is refused, and so is a
    // file where a folder belongs.
    if (!File || bFolder != bFolderKind)
    {
        return "is not a file of the replay " + EscapeForTerminal(Unpacking.TopName);
    }
    // The trailing slash is gone by now, so "demo/events" and "demo/events/" count as the same
    // path.
    if (!Unpacking.Seen.insert(Relative).second)
    {
        return "comes twice";
    }
    return StageEntry(Reader, Entry, *File, Unpacking);
}

FRefusal Unpack(archive& Reader, FUnpacking& Unpacking)
{
    size_t Entries = 0;
    while (StopSignal == 0)
    {
        archive_entry* Entry = nullptr;
        const int Status = archive_read_next_header(&Reader, &Entry);
        if (Status == ARCHIVE_EOF)
        {
            break;
        }
        // Warnings are refused as well as errors, since anything but ARCHIVE_OK ends the import.
        // When a stop made the read fail, the signal is named instead of the reader's error.
        if (Status != ARCHIVE_OK)
        {
            return StopSignal != 0
                       ? DescribeStop()
                       : std::string("it is no readable replay file: ") + archive_error_string(&Reader);
        }
        ++Entries;
        const char* RawPath = archive_entry_pathname(Entry);
        if (RawPath == nullptr)
        {
            return "an entry has no path";
        }
        // The helpers return only the end of the sentence, such as "comes twice"; the entry's name
        // is put in front here, escaped because it comes from the archive.
        if (FRefusal Refusal = TakeEntry(Reader, *Entry, RawPath, Unpacking); !Refusal.empty())
        {
            return "the entry '" + EscapeForTerminal(RawPath) + "' " + Refusal;
        }
    }
    // A stop is reported ahead of an empty archive, because it may have come before the first
    // entry was read.
    return StopSignal != 0 ? DescribeStop() : Entries == 0 ? "it holds no entries" : "";
}

// The unpacked replay is whole: its info file parses, its stream holds its published bytes and every
// record parses and lies within them.
FRefusal VerifyStaged(const FReplayFiles& Staged)
{
    // The info file is checked first because the tests below compare the stream and the records
    // with its published offset.
    const FStoredInfo Info = ReadStoredInfo(Staged.InfoFile);
    if (!Info.IsSound())
    {
        return Info.DescribeDamage();
    }
    const int64 StreamBytes = IFileManager::Get().FileSize(*Staged.StreamFile);
    // The stream may be longer than the published offset, but not shorter. A negative size is
    // shown as 0 in the message.
    if (StreamBytes < Info.DemoFileLastOffset)
    {
        return "its stream holds " + std::to_string(std::max<int64>(StreamBytes, 0)) +
               " bytes, fewer than its published offset " + std::to_string(Info.DemoFileLastOffset);
    }
    for (const FStoredCheckpoint& Checkpoint : ReadStoredCheckpoints(Staged))
    {
        const std::string Number = std::to_string(Checkpoint.Index);
        if (!Checkpoint.bRecordExists || !Checkpoint.bRecordParsed)
        {
            return "the record of checkpoint " + Number + " is missing or damaged";
        }
        if (IsPastPublishedOffset(Checkpoint, Info))
        {
            return "the record of checkpoint " + Number + " lies past the published offset";
        }
    }
    return "";
}

// Moves the staged replay into place, over a finished one only with bForce, never over one being recorded.
FRefusal Install(const FString& Root, const FStagingFolder& Staging, const FString& Name, bool bForce)
{
    const FReplayFiles Files(Root, Name);
    const std::string Shown = EscapeForTerminal(Name.ToUtf8());
    const std::string Staged = (Staging.GetPath() + TEXT("/") + Name).ToUtf8();
    IFileManager& FileManager = IFileManager::Get();
    if (!FileManager.DirectoryExists(*Files.Folder))
    {
        // The staging folder lies under the same root, so this is a rename and not a copy: the
        // replay appears under its name complete or not at all.
        return rename(Staged.c_str(), Files.Folder.ToUtf8().c_str()) == 0
                   ? ""
                   : "cannot move it into place: " + std::string(std::strerror(errno));
    }
    // Tested before bForce, so --force can't override a recording in progress.
    const FRecordingStatus Status = GetRecordingStatus(Files);
    if (Status.State == ERecordingState::Recording)
    {
        return "cannot replace " + Shown + ": " + EscapeForTerminal(Status.Describe());
    }
    if (!bForce)
    {
        return "a replay named " + Shown + " already exists; give --force to replace it";
    }
    // Holding the old replay's lock while it is swapped keeps a new recorder of the name out.
    const TUniquePtr<IFileLock> Lock(FileManager.TryLockFile(*Files.LockFile));
    // The lock can be taken by someone else after the status was read above, so the status is read
    // again to describe the present holder.
    if (!Lock)
    {
        return "cannot replace " + Shown + ": " + EscapeForTerminal(GetRecordingStatus(Files).Describe());
    }
    Lock->SetPurpose(TEXT("importing"));
    // The old replay is parked inside the staging folder. After a successful swap the staging
    // destructor deletes it with the rest; until then it can be moved back.
    const std::string Replaced = (Staging.GetPath() + TEXT("/.replaced")).ToUtf8();
    if (rename(Files.Folder.ToUtf8().c_str(), Replaced.c_str()) != 0)
    {
        return "cannot move the old " + Shown + " aside: " + std::strerror(errno);
    }
    if (rename(Staged.c_str(), Files.Folder.ToUtf8().c_str()) != 0)
    {
        // The reason is copied before the old replay is moved back, because that second rename may
        // change errno.
        const std::string Reason = std::strerror(errno);
        rename(Replaced.c_str(), Files.Folder.ToUtf8().c_str());
        return "cannot move it into place: " + Reason;
    }
    return "";
}

// The file or standard input that an import reads. libarchive's own readers retry a read that a signal
// interrupted; this one gives up then, so a stop ends a read that waits on a pipe.
struct FImportSource
{
    int Descriptor = -1;
    std::vector<char> Buffer = std::vector<char>(64 * 1024);
};

// The read call-back of libarchive: it returns the number of bytes placed at Block, 0 at the end
// of the input, or -1 with the error set on the reader. The buffer is reused, so a block is valid
// only until the next call.
la_ssize_t ReadImportSource(archive* Reader, void* Data, const void** Block)
{
    FImportSource& Source = *static_cast<FImportSource*>(Data);
    while (StopSignal == 0)
    {
        const ssize_t Got = read(Source.Descriptor, Source.Buffer.data(), Source.Buffer.size());
        if (Got >= 0)
        {
            *Block = Source.Buffer.data();
            return Got;
        }
        // EINTR goes round the loop again, where StopSignal decides: a stop ends the read, and any
        // other interrupting signal only repeats it.
        if (errno != EINTR)
        {
            archive_set_error(Reader, errno, "%s", std::strerror(errno));
            return -1;
        }
    }
    archive_set_error(Reader, EINTR, "stopped by %s", StopSignalName(StopSignal));
    return -1;
}

int CloseImportSource(archive*, void* Data)
{
    FImportSource& Source = *static_cast<FImportSource*>(Data);
    // Standard input wasn't opened here and stays open; only a descriptor from open is closed.
    if (Source.Descriptor > STDIN_FILENO)
    {
        close(Source.Descriptor);
    }
    return ARCHIVE_OK;
}

// Returns null with Error set on failure. Source is handed to libarchive by address, so the caller
// must keep it in place for as long as the reader lives.
FArchiveReader OpenArchiveReader(const std::string& Path, FImportSource& Source, std::string& Error)
{
    Source.Descriptor = IsStandardOutputPath(Path) ? STDIN_FILENO : open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Source.Descriptor < 0)
    {
        Error = "cannot read " + Path + ": " + std::strerror(errno);
        return nullptr;
    }
    FArchiveReader Reader(archive_read_new());
    // Only the tar format and zstd compression are enabled; other formats fail when the first
    // header is read. Uncompressed tar needs no filter.
    archive_read_support_format_tar(Reader.get());
    archive_read_support_filter_zstd(Reader.get());
    if (archive_read_open(Reader.get(), &Source, nullptr, ReadImportSource, CloseImportSource) != ARCHIVE_OK)
    {
        Error = "cannot read " + Path + ": " + archive_error_string(Reader.get());
        return nullptr;
    }
    return Reader;
}

// The line for people escapes the name and path for the terminal, while the JSON field is given
// the name unescaped.
void PrintImported(const std::string& Name, const std::string& Path, bool bJson)
{
    if (!bJson)
    {
        PrintReport("Imported " + EscapeForTerminal(Name) + " from " + EscapeForTerminal(Path) + ".\n");
        return;
    }
    FJsonOutput Json;
    Json.BeginObject();
    Json.Field("name", Name);
    Json.Field("result", "Success");
    Json.EndObject();
    Json.Print();
}

EExitCode Import(const FString& Root, const std::string& Path,
                 const std::optional<std::string>& RequestedName, bool bForce, bool bJson)
{
    const std::string Shown = EscapeForTerminal(Path);
    InstallImportStopHandlers();
    std::string Error;
    // Declared before Reader so that it is destroyed after it: freeing the reader calls
    // CloseImportSource, which still uses Source.
    FImportSource Source;
    const FArchiveReader Reader = OpenArchiveReader(Path, Source, Error);
    if (!Reader)
    {
        return ReportFailure(CommandName, EscapeForTerminal(Error));
    }
    // Remembered so that a refused import can take away a root it created itself. The archive is
    // opened before this, so an unreadable file creates no folder.
    const bool bRootExisted = IFileManager::Get().DirectoryExists(*Root);
    if (!bRootExisted && !IFileManager::Get().MakeDirectory(*Root, true))
    {
        return ReportFailure(CommandName,
                             "cannot create the replay folder " + EscapeForTerminal(Root.ToUtf8()));
    }
    RemoveStaleStagingFolders(Root);
    FRefusal Refusal;
    std::string Name;
    {
        // This block ends before the outcome is reported: the staging folder, with a replaced
        // replay in it, is deleted first, and the root can then be empty for the removal below.
        // Name and Refusal are declared outside to survive it.
        FStagingFolder Staging(Root);
        FUnpacking Unpacking;
        Unpacking.RequestedName = RequestedName;
        Unpacking.StagingRoot = Staging.GetPath().ToUtf8();
        Refusal = Staging.Create()
                      ? Unpack(*Reader, Unpacking)
                      : "cannot create " + Staging.GetPath().ToUtf8() + ": " + std::strerror(errno);
        Name = Unpacking.TargetName;
        if (StopSignal != 0)
        {
            // A stop cuts a read short: it, not the entry it left incomplete, is what ended the import.
            Refusal = DescribeStop();
        }
        if (Refusal.empty())
        {
            Refusal = VerifyStaged(FReplayFiles(Staging.GetPath(), ToHostString(Name)));
        }
        // Verifying may take a while and doesn't look at the signal itself. This is the last point
        // where a stop keeps the replay from being installed.
        if (Refusal.empty())
        {
            Refusal = DescribeStop();
        }
        if (Refusal.empty())
        {
            Refusal = Install(Root, Staging, ToHostString(Name), bForce);
        }
    }
    if (!Refusal.empty())
    {
        if (!bRootExisted)
        {
            // The last argument asks for no recursive deletion, so a root in which something else
            // has appeared meanwhile is kept.
            IFileManager::Get().DeleteDirectory(*Root, false, false);
        }
        const EExitCode Exit = ReportFailure(CommandName, "refusing " + Shown + ": " + Refusal);
        // The failure is reported either way; after a stop the exit code comes from the signal.
        return StopSignal != 0 ? ExitCodeForStopSignal(StopSignal) : Exit;
    }
    PrintImported(Name, Path, bJson);
    return EExitCode::Success;
}
#endif
} // namespace

// Settles all that needs no archive data before Import runs: arguments, library support, the
// session and the --as name. ParseCommandArguments returns an exit code when the run should end
// there, and nothing when it should go on.
EExitCode RunImportCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    bool bForce = false;
    std::optional<std::string> RequestedName;
    FOptionTable Table;
    Table.AddText("--as", "NAME", RequestedName, "store the replay under NAME instead of its own name");
    Table.AddFlag("--force", bForce, "replace a finished replay of the same name");
    std::vector<std::string> Positionals;
    const FCommandArguments Command{CommandName, Description, 1, 1, "FILE|-"};
    if (const std::optional<EExitCode> Exit =
            ParseCommandArguments(Command, Table, Globals, Args, Positionals))
    {
        return *Exit;
    }
    // Asked before the session opens, so a build without libarchive fails without loading the
    // plug-in.
    if (!IsReplayArchiveAvailable())
    {
        return ReportFailure(CommandName, "this build has no libarchive: it cannot read a replay file");
    }
    FHostSession Session;
    if (const std::optional<EExitCode> Exit = OpenHostSession(Session, Globals, CommandName))
    {
        return *Exit;
    }
    // The name is brought into stored form first and then checked in that form, because that is
    // the one used for the folder. A message about a bad name shows it as the user typed it.
    if (RequestedName)
    {
        const FString Stored = ToStoredName(ToHostString(*RequestedName));
        if (!IsAddressableReplayName(Stored))
        {
            return ReportNotAReplayName(CommandName, *RequestedName);
        }
        RequestedName = Stored.ToUtf8();
    }
#if REPLAY_HAS_LIBARCHIVE
    // The root comes from the plug-in through the open session, so the replay lands in the folder
    // the plug-in itself uses.
    return Import(Session.GetDemosRoot(), Positionals[0], RequestedName, bForce, Globals.bJson);
#else
    return EExitCode::Failed;
#endif
}

} // namespace ReplayTool
