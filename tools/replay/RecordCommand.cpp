/*
 * Runs the record command from parsed options to exit code. The options become a recording plan,
 * with input and header files read whole into memory; a given name is checked against what is on
 * disk; then the recorder runs tick by tick until it is done, a write fails or a stop signal
 * arrives. After the stop, the files on disk are compared with what the recorder handed over, and
 * only a complete match counts as success. Helpers that can refuse the command return an optional
 * exit code, where an empty one means carry on; the others return false and fill an error text
 * that the command reports.
 */
#include "host/Core/Files/FileManager.h"
#include "host/Core/Platform/EngineVersion.h"
#include "tools/replay/Command.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/MatchRecorder.h"
#include "tools/replay/ModuleMessages.h"
#include "tools/replay/Output.h"
#include "tools/replay/Pacing.h"
#include "tools/replay/ProgressLine.h"
#include "tools/replay/ReplayNames.h"
#include "tools/replay/ReplayStore.h"
#include "tools/replay/StopSignals.h"
#include "tools/replay/TextFormat.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <limits>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace ReplayTool
{

namespace
{
constexpr const char* CommandName = "record";

// The three exit codes for signals follow the shell convention of 128 plus the signal number:
// SIGINT is 2, SIGTERM 15 and SIGHUP 1.
constexpr const char* Description =
    "Records one replay. Without NAME the streamer chooses the automatic name (demo1, demo2, ...).\n"
    "The stream is a synthetic match: one frame per tick, each with its frame number, replay time\n"
    "and a checksum, derived from --seed. With --input the bytes of FILE are recorded instead, cut\n"
    "into one piece per tick. Every --checkpoint-every ms of replay time a snapshot is written and\n"
    "a checkpoint flushed. Without --realtime the ticks run as fast as they can.\n"
    "A replay that another recorder holds is refused; an existing replay is overwritten only with\n"
    "--force. The exit code is 1 when any write of the recording failed or the replay could not be\n"
    "marked finished; Ctrl-C, SIGTERM or SIGHUP (a closed terminal) stop the recording, finish the\n"
    "replay and exit with 130, 143 or 129.";

// An empty optional means the option was not given. The defaults are filled in by MakePlan and
// repeated in the help texts of AddRecordOptions, so a changed default has to change in both
// places.
struct FRecordOptions
{
    std::optional<std::string> FriendlyName;
    std::optional<int64> NetworkVersion;
    std::optional<int64> Changelist;
    std::optional<int64> DurationMs;
    std::optional<int64> TickHz;
    std::optional<int64> CheckpointEveryMs;
    std::optional<std::string> InputFile;
    std::optional<std::string> HeaderFile;
    std::optional<int64> Seed;
    bool bRealtime = false;
    bool bForce = false;
};

// Binds each option to its field in Options, which must therefore outlive the table's use. The
// ranges given here are what make the narrowing casts in MakePlan lossless, so widening one means
// checking its cast too.
void AddRecordOptions(FOptionTable& Table, FRecordOptions& Options)
{
    constexpr int64 MaxUint32 = std::numeric_limits<uint32>::max();
    constexpr int64 MaxInt32 = std::numeric_limits<int32>::max();
    Table.AddText("--friendly-name", "TEXT", Options.FriendlyName, "the replay's display name");
    Table.AddNumber("--network-version", "N", Options.NetworkVersion, 0, MaxUint32,
                    "network version (default 0)");
    Table.AddNumber("--changelist", "N", Options.Changelist, 0, MaxUint32,
                    "changelist of the recording (default: the host's, --changelist before the command)");
    // The upper bound of 2147483647 ms allows a replay of nearly 25 days.
    Table.AddNumber("--duration", "MS", Options.DurationMs, 1, MaxInt32,
                    "replay length in ms (default 10000)");
    Table.AddNumber("--tick-hz", "HZ", Options.TickHz, 1, 1000, "ticks per second (default 60)");
    // Zero is accepted here, unlike for the duration and the tick rate, because it turns
    // checkpoints off.
    Table.AddNumber("--checkpoint-every", "MS", Options.CheckpointEveryMs, 0, MaxInt32,
                    "replay time between checkpoints, 0 for none (default 2000)");
    Table.AddText("--input", "FILE", Options.InputFile,
                  "record the bytes of FILE (- for standard input) instead of a synthetic match");
    Table.AddText("--header", "FILE", Options.HeaderFile,
                  "use the bytes of FILE (- for standard input) as the replay's header");
    Table.AddNumber("--seed", "N", Options.Seed, 0, std::numeric_limits<int64>::max(),
                    "seed of the synthetic match (default 1)");
    Table.AddFlag("--realtime", Options.bRealtime, "pace the ticks to the wall clock (to follow it live)");
    Table.AddFlag("--force", Options.bForce,
                  "overwrite an existing replay of the name (never one being recorded)");
}

// The most bytes a replay's stream can hold: the published offset is a signed 32-bit number.
constexpr int64 MaxRecordedFileBytes = std::numeric_limits<int32>::max();
// Files are read in pieces of this size, so memory grows only with the bytes actually read.
constexpr size_t ReadBlockBytes = size_t(1) << 20;

// Standard input stands for "-", as it does for any program that reads a file.
bool IsStandardInputPath(const std::string& Path)
{
    // Only the exact text "-" matches; a file of that name can still be given as "./-".
    return Path == "-";
}

// Reason is an errno value. Callers must pass it before another system call can overwrite errno.
std::string DescribeReadFailure(const std::string& Option, const std::string& Path, int Reason)
{
    return "cannot read " + Option + " " + Path + ": " + std::strerror(Reason);
}

std::string DescribeTooLarge(const std::string& Option, const std::string& Path)
{
    return Option + " " + Path + " is larger than " + std::to_string(MaxRecordedFileBytes) +
           " bytes, the most a replay can hold";
}

// Appends what Fd holds up to its end, in blocks, stopping once more than MaxRecordedFileBytes were read;
// answers 0 or the errno of a failed read.
int ReadToEnd(int Fd, std::vector<uint8>& Bytes)
{
    std::vector<uint8> Block(ReadBlockBytes);
    // The comparison lets the loop go on at exactly the maximum, so one further read can tell a
    // file that just fits from one that is too large. Bytes can therefore end up to one block, 1
    // MiB, above the maximum.
    while (Bytes.size() <= static_cast<size_t>(MaxRecordedFileBytes))
    {
        const ssize_t Got = read(Fd, Block.data(), Block.size());
        // A signal interrupted the read before it delivered anything; this is no failure, so the
        // same read is tried again.
        if (Got < 0 && errno == EINTR)
        {
            continue;
        }
        // Zero is the end of the file and a negative count a failure, so both end the loop but
        // give different answers.
        if (Got <= 0)
        {
            return Got < 0 ? errno : 0;
        }
        // A read may return less than a full block, as pipes often do; only the first Got bytes of
        // Block belong to this read.
        Bytes.insert(Bytes.end(), Block.begin(), Block.begin() + Got);
    }
    // Reached only when the limit was passed. The answer is still 0, so the caller has to check
    // the size itself.
    return 0;
}

// Reads the file Fd of a command-line option. A regular file's size is checked before a byte is read; a
// file that tells no size (a pipe, standard input, a file under /proc that reports 0) is read to its end.
bool ReadOpenedFile(const std::string& Option, const std::string& Path, int Fd, std::vector<uint8>& Bytes,
                    std::string& Error)
{
    struct stat Stat;
    // Asking the open descriptor rather than the path makes the answer apply to the very file that
    // is read below.
    if (fstat(Fd, &Stat) != 0)
    {
        Error = DescribeReadFailure(Option, Path, errno);
        return false;
    }
    // Opening a folder for reading succeeds on POSIX systems, so it is turned away here with the
    // reason a read would give.
    if (S_ISDIR(Stat.st_mode))
    {
        Error = DescribeReadFailure(Option, Path, EISDIR);
        return false;
    }
    if (S_ISREG(Stat.st_mode) && Stat.st_size > MaxRecordedFileBytes)
    {
        Error = DescribeTooLarge(Option, Path);
        return false;
    }
    // The size only saves reallocations while reading. It does not limit the read, so a file that
    // grows meanwhile is still read to its end.
    if (S_ISREG(Stat.st_mode))
    {
        Bytes.reserve(static_cast<size_t>(Stat.st_size));
    }
    if (const int Reason = ReadToEnd(Fd, Bytes))
    {
        Error = DescribeReadFailure(Option, Path, Reason);
        return false;
    }
    // Catches what the check before reading could not: a pipe or other input without a size, and a
    // regular file that grew past the maximum.
    if (Bytes.size() > static_cast<size_t>(MaxRecordedFileBytes))
    {
        Error = DescribeTooLarge(Option, Path);
        return false;
    }
    return true;
}

// Reads a file named on the command line, "-" for standard input; a file that does not open is reported
// with the system's reason.
bool ReadNamedFile(const std::string& Option, const std::string& Path, std::vector<uint8>& Bytes,
                   std::string& Error)
{
    // Standard input was not opened here, so this path returns without closing it.
    if (IsStandardInputPath(Path))
    {
        return ReadOpenedFile(Option, Path, STDIN_FILENO, Bytes, Error);
    }
    const int Fd = open(Path.c_str(), O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
    {
        Error = DescribeReadFailure(Option, Path, errno);
        return false;
    }
    const bool bRead = ReadOpenedFile(Option, Path, Fd, Bytes, Error);
    // The error text is already built at this point, so whatever close does to errno cannot change
    // the reported reason.
    close(Fd);
    return bRead;
}

// Fills in the defaults and reads the files. It has to run after StartCommand, which fills Options
// and Positionals. On false, Plan is only partly filled and Error says which file could not be
// read.
bool MakePlan(const FRecordOptions& Options, const std::vector<std::string>& Positionals,
              FRecordingPlan& Plan, std::string& Error)
{
    // An empty name leaves the choice to the streamer, and it also makes RunRecordCommand skip the
    // checks of an existing replay.
    Plan.StreamName = Positionals.empty() ? FString() : ToStoredName(ToHostString(Positionals[0]));
    Plan.FriendlyName = ToHostString(Options.FriendlyName.value_or(""));
    Plan.NetworkVersion = static_cast<uint32>(Options.NetworkVersion.value_or(0));
    Plan.Changelist =
        static_cast<uint32>(Options.Changelist.value_or(FEngineVersion::Current().GetChangelist()));
    Plan.DurationMs = static_cast<uint32>(Options.DurationMs.value_or(10000));
    Plan.TickHz = static_cast<uint32>(Options.TickHz.value_or(60));
    Plan.CheckpointEveryMs = static_cast<uint32>(Options.CheckpointEveryMs.value_or(2000));
    Plan.Seed = static_cast<uint64>(Options.Seed.value_or(1));
    if (Options.InputFile)
    {
        // The vector is created before reading, so an empty file still counts as given input:
        // present with zero bytes, which differs from no --input at all.
        Plan.InputBytes.emplace();
        if (!ReadNamedFile("--input", *Options.InputFile, *Plan.InputBytes, Error))
        {
            return false;
        }
    }
    if (Options.HeaderFile)
    {
        Plan.HeaderBytes.emplace();
        if (!ReadNamedFile("--header", *Options.HeaderFile, *Plan.HeaderBytes, Error))
        {
            return false;
        }
    }
    return true;
}

// Records until the last tick, a failed write, or a stop signal.
bool RecordAllTicks(FMatchRecorder& Recorder, bool bRealtime, std::string& Error)
{
    FProgressLine Progress("record " + Recorder.GetStreamName().ToUtf8(), Recorder.GetTotalTicks());
    const FWallClockPacer Pacer;
    double LastFrame = 0.0;
    // The signal is looked at between ticks, so a tick that has begun is completed. A stop signal
    // ends the loop with true, as it is no failure; the caller asks for the signal again to choose
    // the exit code.
    while (!Recorder.IsFinished() && GetStopSignal() == 0)
    {
        // Taken before the tick is recorded, because the wait at the end of the pass is for this
        // tick and not for the count reached after it.
        const uint32 Tick = Recorder.GetTicksDone();
        if (!Recorder.RecordNextTick(Error))
        {
            return false;
        }
        // The host frame gets the wall-clock time since the previous one, and the first gets the
        // time since the pacer was made. This is real time even without --realtime, when replay
        // time runs ahead of it.
        const double FrameStart = Pacer.Elapsed();
        TickHostFrame(static_cast<float>(FrameStart - LastFrame));
        LastFrame = FrameStart;
        // Writes are checked after each host frame, so a failed one ends the recording in that
        // pass instead of at the last tick.
        if (!Recorder.CheckWrites(Error))
        {
            return false;
        }
        Progress.Update(Recorder.GetTicksDone(), FormatDuration(Recorder.GetLengthMs()));
        if (bRealtime)
        {
            // The target is computed from the tick number and converted from milliseconds to
            // seconds: 2500 ms becomes 2.5. As it does not build on the previous wait, one slow
            // tick does not push back the targets of later ones.
            Pacer.WaitUntil(Recorder.ElapsedMsAfterTick(Tick) / 1000.0);
        }
    }
    return true;
}

// What the stopped recording left on disk, checked against what was handed to the streamer.
struct FKeptRecording
{
    // The initial values describe a recording of which nothing was found; -1 marks a size that is
    // not known, so that it differs from a real size of 0.
    bool bFinished = false;
    int64 PublishedBytes = -1;
    int64 HeaderBytes = -1;
    int64 CheckpointsKept = 0;

    // All four must agree exactly. With 5 checkpoints handed over and 4 found on disk, the
    // recording is not whole even if every byte of the stream was published.
    bool IsWhole(const FMatchRecorder& Recorder) const
    {
        return bFinished && PublishedBytes == Recorder.GetStreamBytes() &&
               HeaderBytes == Recorder.GetHeaderBytes() &&
               CheckpointsKept == static_cast<int64>(Recorder.GetCheckpoints().size());
    }
    // Gives the second half of a failure message, for example "kept 900 of 1000 stream bytes
    // published, 64 of 64 header bytes, 3 of 4 checkpoints, and the replay is not marked
    // finished". A negative header size is shown as 0, while IsWhole compares it unchanged.
    std::string Describe(const FMatchRecorder& Recorder) const
    {
        return "kept " +
               (PublishedBytes < 0
                    ? std::string("an unreadable info file")
                    : std::to_string(PublishedBytes) + " of " + std::to_string(Recorder.GetStreamBytes()) +
                          " stream bytes published") +
               ", " + std::to_string(std::max<int64>(HeaderBytes, 0)) + " of " +
               std::to_string(Recorder.GetHeaderBytes()) + " header bytes, " +
               std::to_string(CheckpointsKept) + " of " + std::to_string(Recorder.GetCheckpoints().size()) +
               " checkpoints, and the replay is " + (bFinished ? "marked finished" : "not marked finished");
    }
};

// Looks only at the disk for what was kept and asks the recorder just for its list of checkpoints.
// It belongs after Recorder.Stop, since a recording still under way has yet to be finished.
FKeptRecording InspectKeptRecording(const FReplayFiles& Files, const FMatchRecorder& Recorder)
{
    IFileManager& FileManager = IFileManager::Get();
    FKeptRecording Kept;
    Kept.bFinished = FileManager.FileExists(*Files.FinalMarker);
    const FStoredInfo Info = ReadStoredInfo(Files.InfoFile);
    // An info file that is not sound gives -1 rather than its offset, which Describe words as an
    // unreadable info file.
    Kept.PublishedBytes = Info.IsSound() ? Info.DemoFileLastOffset : -1;
    Kept.HeaderBytes = FileManager.FileSize(*Files.HeaderFile);
    for (const FRecordedCheckpoint& Checkpoint : Recorder.GetCheckpoints())
    {
        const bool bRecord = FileManager.FileExists(*Files.RecordFile(Checkpoint.Index));
        const bool bSnapshot = FileManager.FileExists(*Files.SnapshotFile(Checkpoint.Index));
        // A checkpoint counts only when both its record and its snapshot exist; one without the
        // other adds 0.
        Kept.CheckpointsKept += bRecord && bSnapshot ? 1 : 0;
    }
    return Kept;
}

// Called only once the recording is known to be whole, so the recorder's own figures also describe
// what is on disk. StopSignal is 0 when the recording ran to its last tick.
void PrintSummary(const FMatchRecorder& Recorder, bool bJson, int StopSignal)
{
    if (bJson)
    {
        FJsonOutput Json;
        Json.BeginObject();
        // The name goes to the JSON writer as it is, while the text report below escapes it for
        // the terminal.
        Json.Field("name", Recorder.GetStreamName().ToUtf8());
        Json.Field("bytes", Recorder.GetStreamBytes());
        Json.Field("ticks", Recorder.GetTicksDone());
        Json.Field("checkpoints", static_cast<int64>(Recorder.GetCheckpoints().size()));
        Json.Field("lengthMs", Recorder.GetLengthMs());
        Json.Field("headerBytes", Recorder.GetHeaderBytes());
        // The field is present in every summary and is empty when no signal stopped the recording,
        // so readers need not test for it.
        Json.Field("stoppedBy", StopSignal != 0 ? StopSignalName(StopSignal) : "");
        Json.EndObject();
        Json.Print();
        return;
    }
    const std::string Stopped =
        StopSignal != 0 ? " (stopped by " + std::string(StopSignalName(StopSignal)) + " and finished)" : "";
    PrintReport(
        "Recorded " + EscapeForTerminal(Recorder.GetStreamName().ToUtf8()) + Stopped + "\n  length       " +
        FormatDuration(Recorder.GetLengthMs()) + " (" + std::to_string(Recorder.GetLengthMs()) + " ms)\n" +
        "  ticks        " + std::to_string(Recorder.GetTicksDone()) + "\n  checkpoints  " +
        std::to_string(Recorder.GetCheckpoints().size()) + "\n  stream       " +
        std::to_string(Recorder.GetStreamBytes()) + " bytes (" + FormatBytes(Recorder.GetStreamBytes()) +
        ")\n  header       " + std::to_string(Recorder.GetHeaderBytes()) + " bytes\n");
}

// A FIFO, socket, device or folder at the lock file's place holds no lock but keeps every recorder off the
// name: --force removes it, without opening or following it. (A link there the lock itself replaces.)
std::optional<EExitCode> ClearNonRegularLockFile(const FReplayFiles& Files, const std::string& Name,
                                                 bool bForce)
{
    const std::string Path = Files.LockFile.ToUtf8();
    struct stat Stat;
    // Nothing to clear when the path cannot be examined, which includes the usual case that no
    // lock file exists yet.
    if (lstat(Path.c_str(), &Stat) != 0 || S_ISREG(Stat.st_mode) || S_ISLNK(Stat.st_mode))
    {
        return std::nullopt;
    }
    if (!bForce)
    {
        return ReportFailure(CommandName, "cannot record " + Name + ": its lock file " +
                                              EscapeForTerminal(Path) +
                                              " is not a regular file; give --force to remove it");
    }
    IFileManager& FileManager = IFileManager::Get();
    // The type comes from lstat above, so a folder gets the folder call and a FIFO, socket or
    // device the plain file one.
    const bool bRemoved = S_ISDIR(Stat.st_mode) ? FileManager.DeleteDirectory(*Files.LockFile, false, true)
                                                : FileManager.Delete(*Files.LockFile);
    if (!bRemoved)
    {
        return ReportFailure(CommandName,
                             "cannot record " + Name + ": cannot remove " + EscapeForTerminal(Path) +
                                 ", which is not a regular file, from the place of its lock file");
    }
    return std::nullopt;
}

// A named replay may be recorded only when nobody records it, and overwritten only with --force.
std::optional<EExitCode> CheckNameToRecord(const FString& Root, const FString& StoredName, bool bForce)
{
    // Used in messages only; the escaping keeps control characters in a name from reaching the
    // terminal. Paths are built from StoredName.
    const std::string Name = EscapeForTerminal(StoredName.ToUtf8());
    if (!IsReplayFolderName(StoredName))
    {
        return ReportFailure(CommandName, "'" + Name + "' is not a replay name");
    }
    // The length is counted in UTF-8 bytes, not characters: a name of 100 two-byte letters counts
    // as 200.
    if (StoredName.ToUtf8().size() > MaxStoredNameBytes)
    {
        return ReportFailure(CommandName, "the name " + Name +
                                              " is too long: " + std::to_string(StoredName.ToUtf8().size()) +
                                              " bytes, at most " + std::to_string(MaxStoredNameBytes) +
                                              " fit a file name of the replay");
    }
    const FReplayFiles Files(Root, StoredName);
    IFileManager& FileManager = IFileManager::Get();
    const FRecordingStatus Status = GetRecordingStatus(Files);
    // Any one of the three files is enough, so the remains of an incomplete replay are not
    // overwritten without --force either.
    const bool bExists = FileManager.FileExists(*Files.InfoFile) ||
                         FileManager.FileExists(*Files.StreamFile) ||
                         FileManager.FileExists(*Files.FinalMarker);
    // Tested before --force is considered, so the option cannot override a recording in progress.
    if (bExists && Status.State == ERecordingState::Recording)
    {
        return ReportFailure(CommandName, "cannot record " + Name + ": " +
                                              EscapeForTerminal(Status.Describe()) + "; it is left as it is");
    }
    if (bExists && !bForce)
    {
        return ReportFailure(CommandName,
                             "a replay named " + Name + " already exists; give --force to overwrite it");
    }
    // Comes last because it may delete something: nothing is removed for a name that one of the
    // checks above refuses.
    return ClearNonRegularLockFile(Files, Name, bForce);
}

// Starts the recording; on failure the error repeats the module's reason (another recorder, a folder
// that cannot be made).
bool StartRecording(FMatchRecorder& Recorder, std::string& Error)
{
    // Has to exist before Start is called, so that the messages the module gives during the start
    // are captured.
    FModuleMessageCapture Capture;
    if (Recorder.Start(Error))
    {
        return true;
    }
    // The last message replaces the recorder's own error; without any message that error stands.
    if (!Capture.GetMessages().empty())
    {
        const std::string Name = Recorder.GetStreamName().ToUtf8();
        // The name can still be empty here, when none was given and the start failed before there
        // was an automatic one.
        Error = (Name.empty() ? std::string("cannot start a recording")
                              : "cannot start recording " + EscapeForTerminal(Name)) +
                ": " + EscapeForTerminal(Capture.GetMessages().back());
    }
    return false;
}

// The device and inode of the file at Path, without following a link; none when there is no file.
std::optional<std::pair<dev_t, ino_t>> FileIdentity(const FString& Path)
{
    struct stat Stat;
    if (lstat(Path.ToUtf8().c_str(), &Stat) != 0)
    {
        return std::nullopt;
    }
    // An inode number is unique only within its device, so both are needed to tell files apart.
    return std::make_pair(Stat.st_dev, Stat.st_ino);
}
} // namespace

// Everything that can be refused without touching the replay comes first: arguments, input files,
// then the name. From the start of the recording on, a failure is reported only after Stop,
// together with what was kept.
EExitCode RunRecordCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    FRecordOptions Options;
    FOptionTable Table;
    AddRecordOptions(Table, Options);
    std::vector<std::string> Positionals;
    const FCommandArguments Command{CommandName, Description, 0, 1, "NAME"};
    FHostSession Session;
    if (const std::optional<EExitCode> Exit =
            StartCommand(Command, Table, Globals, Args, Positionals, Session))
    {
        return *Exit;
    }
    // Standard input can be read to its end only once; the input would take all of it and leave
    // the header empty.
    if (Options.InputFile && Options.HeaderFile && IsStandardInputPath(*Options.InputFile) &&
        IsStandardInputPath(*Options.HeaderFile))
    {
        return ReportUsageError(CommandName, "--input and --header cannot both read standard input");
    }
    FRecordingPlan Plan;
    std::string Error;
    if (!MakePlan(Options, Positionals, Plan, Error))
    {
        return ReportFailure(CommandName, Error);
    }
    const FString Root = Session.GetDemosRoot();
    if (!Plan.StreamName.IsEmpty())
    {
        if (const std::optional<EExitCode> Exit = CheckNameToRecord(Root, Plan.StreamName, Options.bForce))
        {
            return *Exit;
        }
    }

    // Installed before the recording starts, so that a signal from here on is noted for the tick
    // loop, which then lets the replay be finished.
    InstallStopSignalHandlers();
    const TSharedPtr<INetworkReplayStreamer> Streamer = Session.CreateStreamer();
    // The plan is moved away here and must not be used afterwards. The recorder works on the
    // streamer by reference, so the streamer is declared first and outlives it.
    FMatchRecorder Recorder(*Streamer, std::move(Plan));
    if (!StartRecording(Recorder, Error))
    {
        return ReportFailure(CommandName, Error);
    }
    // The name is taken from the recorder, since an automatic name is not known before the start.
    const FReplayFiles Files(Root, Recorder.GetStreamName());
    // The lock file the recorder took must still be there at the stop: one removed or replaced meanwhile
    // no longer tells other programs that the replay is being recorded.
    const std::optional<std::pair<dev_t, ino_t>> LockAtStart = FileIdentity(Files.LockFile);
    const bool bRecorded = RecordAllTicks(Recorder, Options.bRealtime, Error);
    // Runs after a failed write too, so the inspection below describes a stopped recording in
    // every case.
    Recorder.Stop();
    // Also false when there was no lock file at the start. The comparison relies on Stop leaving
    // the file in place.
    const bool bLockKept = LockAtStart && FileIdentity(Files.LockFile) == LockAtStart;
    const FKeptRecording Kept = InspectKeptRecording(Files, Recorder);
    const std::string Name = EscapeForTerminal(Recorder.GetStreamName().ToUtf8());
    // A lost lock is reported ahead of a failed write or missing parts, as another program may
    // have touched the files meanwhile.
    if (!bLockKept)
    {
        return ReportFailure(CommandName, "recording " + Name + " failed: its lock file " +
                                              EscapeForTerminal(Files.LockFile.ToUtf8()) +
                                              " was removed or replaced while it recorded; " +
                                              Kept.Describe(Recorder));
    }
    if (!bRecorded)
    {
        return ReportFailure(CommandName,
                             "recording " + Name + " failed: " + Error + "; " + Kept.Describe(Recorder));
    }
    if (!Kept.IsWhole(Recorder))
    {
        return ReportFailure(CommandName, "recording " + Name + " failed: " + Kept.Describe(Recorder));
    }
    // Read once, so the summary and the exit code agree. A signal that arrives after the last tick
    // but before this line still decides the exit code.
    const int StopSignal = GetStopSignal();
    PrintSummary(Recorder, Globals.bJson, StopSignal);
    return StopSignal != 0 ? ExitCodeForStopSignal(StopSignal) : EExitCode::Success;
}

} // namespace ReplayTool
