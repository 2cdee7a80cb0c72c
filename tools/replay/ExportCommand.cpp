/*
 * Exports one replay as a tar archive, optionally compressed with zstd. The command first settles
 * a plan: a consistent copy of the info file, how many stream bytes to take and which checkpoints.
 * Only then does it open the output, so a replay that is refused during planning touches no output
 * file. The entries are written from that plan, with the finished marker last. Failures travel up
 * as false or null, with an Error text where the failing step has one, and end in a single report
 * after a partly written file is removed.
 */
#include "host/Core/Files/FileManager.h"
#include "tools/replay/Command.h"
#include "tools/replay/Host.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/Output.h"
#include "tools/replay/OutputFile.h"
#include "tools/replay/ReplayArchive.h"
#include "tools/replay/ReplayStore.h"

#if REPLAY_HAS_LIBARCHIVE
#include <archive.h>
#include <archive_entry.h>
#endif

#include <cstdio>
#include <ctime>
#include <memory>
#include <unistd.h>

namespace ReplayTool
{

namespace
{
constexpr const char* CommandName = "export";

constexpr const char* Description =
    "Writes a whole replay (info, header, stream, checkpoint snapshots and records, finished marker) as\n"
    "one portable file: a tar archive whose entries sit under one folder named after the replay. FILE\n"
    "defaults to NAME.tar (NAME.tar.zst with --zstd); '-' writes to standard output. A live replay gives\n"
    "its published part only: the stream up to its published offset and the checkpoints within it.\n"
    "Works on a saved-data folder read over HTTP too.";

#if REPLAY_HAS_LIBARCHIVE
// Lets a unique_ptr own the libarchive writer, so each early return releases it.
// archive_write_free also closes a writer that is still open, but the deleter drops the result;
// Export therefore closes explicitly first.
struct FArchiveWriterDeleter
{
    void operator()(archive* Writer) const { archive_write_free(Writer); }
};
using FArchiveWriter = std::unique_ptr<archive, FArchiveWriterDeleter>;

// An entry is needed only until its header is written, so WriteEntryHeader frees it on return,
// before the data follows.
struct FEntryDeleter
{
    void operator()(archive_entry* Entry) const { archive_entry_free(Entry); }
};

// What goes into the file: the replay's files and how many bytes of each.
struct FExportPlan
{
    // The info file's bytes as they were when Info was read from them.
    std::vector<uint8> InfoBytes;
    // Parsed from the same content as InfoBytes once ReadInfoSteadily has succeeded, so the offset
    // that limits the stream matches the info file in the archive.
    FStoredInfo Info;
    // True while the replay has no finished marker.
    bool bLive = false;
    // How much of the stream file to copy: up to the published offset for a live replay, the whole
    // file for a finished one.
    int64 StreamBytes = 0;
    // The checkpoints that go into the archive, already filtered for a live replay.
    std::vector<FStoredCheckpoint> Checkpoints;
};

// Writes one entry's header; Size is what its data will be.
bool WriteEntryHeader(archive& Writer, const std::string& Path, bool bFolder, int64 Size)
{
    // A tar header precedes its data and states the length, so Size has to be known here and the
    // data written afterwards has to add up to it. Folders carry no data and get 0 whatever the
    // caller passes. The modification time is the time of the export, not that of the source file.
    const std::unique_ptr<archive_entry, FEntryDeleter> Entry(archive_entry_new());
    archive_entry_set_pathname(Entry.get(), Path.c_str());
    archive_entry_set_filetype(Entry.get(), bFolder ? AE_IFDIR : AE_IFREG);
    archive_entry_set_perm(Entry.get(), bFolder ? 0755 : 0644);
    archive_entry_set_size(Entry.get(), bFolder ? 0 : Size);
    archive_entry_set_mtime(Entry.get(), std::time(nullptr), 0);
    return archive_write_header(&Writer, Entry.get()) == ARCHIVE_OK;
}

// Copies the first Size bytes of the replay file at Source into an entry at Path.
bool WriteFileEntry(archive& Writer, const std::string& Path, const FString& Source, int64 Size,
                    std::string& Error)
{
    if (!WriteEntryHeader(Writer, Path, false, Size))
    {
        Error = "cannot write the entry " + Path + ": " + archive_error_string(&Writer);
        return false;
    }
    bool bWritten = true;
    // The callback receives the file in chunks. After one short or failed write bWritten stays
    // false, and the remaining chunks are skipped rather than appended after a gap.
    const int64 Copied = ReadFilePrefix(
        Source, Size,
        [&](const uint8* Data, size_t Num)
        { bWritten = bWritten && archive_write_data(&Writer, Data, Num) == static_cast<la_ssize_t>(Num); });
    if (Copied != Size || !bWritten)
    {
        // A short read is named before a write error. If 5000 bytes were planned and only 4200
        // could be read, the message is "cannot read 5000 bytes of" the source.
        Error = Copied != Size ? "cannot read " + std::to_string(Size) + " bytes of " + Source.ToUtf8()
                               : "cannot write the entry " + Path + ": " + archive_error_string(&Writer);
        return false;
    }
    return true;
}

// Writes an entry from memory, which keeps the info file at the version the plan was made from
// instead of reading it again. It sets no error text; WriteReplayEntries takes that from
// libarchive.
bool WriteBytesEntry(archive& Writer, const std::string& Path, const std::vector<uint8>& Bytes)
{
    return WriteEntryHeader(Writer, Path, false, static_cast<int64>(Bytes.size())) &&
           archive_write_data(&Writer, Bytes.data(), Bytes.size()) == static_cast<la_ssize_t>(Bytes.size());
}

// Reads the info file and its bytes alike: a recorder may replace the file between the two reads, so
// they are taken again until the bytes before and after the parse agree.
bool ReadInfoSteadily(const FString& InfoFile, FExportPlan& Plan)
{
    // The parse does its own read between Before and After. If a recorder replaces the file in
    // that span the two differ and the round is repeated, at most ten times, so a file that keeps
    // changing cannot hold the command forever.
    for (int Attempt = 0; Attempt < 10; ++Attempt)
    {
        std::vector<uint8> Before;
        std::vector<uint8> After;
        int64 FileBytes = 0;
        if (!ReadFileHead(InfoFile, static_cast<size_t>(MaxInfoFileBytes), Before, FileBytes))
        {
            break;
        }
        Plan.Info = ReadStoredInfo(InfoFile);
        if (ReadFileHead(InfoFile, static_cast<size_t>(MaxInfoFileBytes), After, FileBytes) &&
            Before == After)
        {
            Plan.InfoBytes = std::move(Before);
            return true;
        }
    }
    // Reached when a read of the first bytes failed or ten rounds never agreed. Info is read once
    // more so that PlanExport can tell a damaged info file from one that is sound but keeps
    // changing; InfoBytes is not filled.
    Plan.Info = ReadStoredInfo(InfoFile);
    return false;
}

// Decides what will be exported and refuses a replay whose files do not fit together. On false,
// Error holds the reason and the plan must not be used.
bool PlanExport(const FReplayFiles& Files, FExportPlan& Plan, std::string& Error)
{
    IFileManager& FileManager = IFileManager::Get();
    if (!ReadInfoSteadily(Files.InfoFile, Plan) || !Plan.Info.IsSound())
    {
        Error = Plan.Info.IsSound() ? "its info file keeps changing" : Plan.Info.DescribeDamage();
        return false;
    }
    const FStoredInfo& Info = Plan.Info;
    Plan.bLive = !FileManager.FileExists(*Files.FinalMarker);
    const int64 FileBytes = FileManager.FileSize(*Files.StreamFile);
    // For a live replay with a published offset of 5000 and a stream file of 6200 bytes, 5000 are
    // exported; once it is finished, all 6200 are.
    Plan.StreamBytes = Plan.bLive ? Info.DemoFileLastOffset : FileBytes;
    // A negative size stands for a missing file. StreamBytes may already hold that value, which
    // does no harm because the plan is dropped.
    if (FileBytes < 0)
    {
        Error = "its stream file is missing";
        return false;
    }
    // This holds for finished replays too: 900 bytes on disk against a published offset of 1000
    // means that stream data is missing. For a live replay it also ensures that the planned prefix
    // exists.
    if (FileBytes < Info.DemoFileLastOffset)
    {
        Error = "its stream file holds " + std::to_string(FileBytes) +
                " bytes, fewer than its published offset " + std::to_string(Info.DemoFileLastOffset);
        return false;
    }
    std::vector<std::string> Problems;
    for (const FStoredCheckpoint& Checkpoint : ReadStoredCheckpoints(Files, &Problems))
    {
        // A finished replay keeps each checkpoint that was found. A live one keeps a checkpoint
        // only if its record could be parsed and it does not lie past the published offset,
        // because it would otherwise point at stream data that the archive leaves out.
        if (!Plan.bLive || (Checkpoint.bRecordParsed && !IsPastPublishedOffset(Checkpoint, Info)))
        {
            Plan.Checkpoints.push_back(Checkpoint);
        }
    }
    // One problem with any stored checkpoint refuses the whole export, even if the filter above
    // left that checkpoint out. Only the first is reported.
    if (!Problems.empty())
    {
        Error = Problems.front();
        return false;
    }
    return true;
}

bool WriteReplayEntries(archive& Writer, const FReplayFiles& Files, const FExportPlan& Plan,
                        std::string& Error)
{
    IFileManager& FileManager = IFileManager::Get();
    const std::string Name = Files.StoredName.ToUtf8();
    const std::string Top = Name + "/";
    // The chain stops at the first entry that fails. WriteFileEntry leaves its own message in
    // Error, while the header and byte writers do not, so an empty Error is filled from libarchive
    // below. The header file is optional and is skipped when absent; both folders are written even
    // when there are no checkpoints.
    if (!WriteEntryHeader(Writer, Top, true, 0) ||
        !WriteBytesEntry(Writer, Top + Name + ".replayinfo", Plan.InfoBytes) ||
        (FileManager.FileExists(*Files.HeaderFile) &&
         !WriteFileEntry(Writer, Top + Name + ".header", Files.HeaderFile,
                         FileManager.FileSize(*Files.HeaderFile), Error)) ||
        !WriteFileEntry(Writer, Top + Name + ".demo", Files.StreamFile, Plan.StreamBytes, Error) ||
        !WriteEntryHeader(Writer, Top + "checkpoints/", true, 0) ||
        !WriteEntryHeader(Writer, Top + "events/", true, 0))
    {
        Error =
            Error.empty() ? std::string("cannot write an entry: ") + archive_error_string(&Writer) : Error;
        return false;
    }
    for (const FStoredCheckpoint& Checkpoint : Plan.Checkpoints)
    {
        const std::string Number = std::to_string(Checkpoint.Index);
        const FString Snapshot = Files.SnapshotFile(Checkpoint.Index);
        const FString Record = Files.RecordFile(Checkpoint.Index);
        // A checkpoint's snapshot and record are tested separately, so a finished replay with only
        // one of the two exports just that one. Checkpoint 3 becomes "checkpoints/checkpoint3" and
        // "events/event3".
        if ((Checkpoint.bSnapshotExists &&
             !WriteFileEntry(Writer, Top + "checkpoints/checkpoint" + Number, Snapshot,
                             FileManager.FileSize(*Snapshot), Error)) ||
            (Checkpoint.bRecordExists && !WriteFileEntry(Writer, Top + "events/event" + Number, Record,
                                                         FileManager.FileSize(*Record), Error)))
        {
            return false;
        }
    }
    // A live replay gets no marker, so its archive does not pass for a finished one. The marker's
    // presence is what counts: it is written as an empty entry.
    if (!Plan.bLive && !WriteFileEntry(Writer, Top + Name + ".final", Files.FinalMarker, 0, Error))
    {
        return false;
    }
    return true;
}

FArchiveWriter OpenArchiveWriter(const std::string& Path, bool bZstd, std::string& Error)
{
    FArchiveWriter Writer(archive_write_new());
    // No padding after the compressed stream: zeros past a zstd frame are no frame, and a pipe gets it too.
    archive_write_set_bytes_in_last_block(Writer.get(), 1);
    // Format and filter have to be set before the archive is opened, and the chain opens nothing
    // if either is refused.
    const bool bReady =
        archive_write_set_format_pax_restricted(Writer.get()) == ARCHIVE_OK &&
        (!bZstd || archive_write_add_filter_zstd(Writer.get()) == ARCHIVE_OK) &&
        (IsStandardOutputPath(Path) ? archive_write_open_fd(Writer.get(), STDOUT_FILENO)
                                    : archive_write_open_filename(Writer.get(), Path.c_str())) == ARCHIVE_OK;
    if (!bReady)
    {
        // The message belongs to the writer, which is freed on return, so it is copied into Error
        // first. Export relies on a null writer coming with a non-empty Error.
        Error = "cannot write " + Path + ": " + archive_error_string(Writer.get());
        return nullptr;
    }
    return Writer;
}

// Name and Path arrive unescaped: the text form escapes them for the terminal, while the JSON form
// hands the original strings to the JSON writer.
void PrintExported(const std::string& Name, const std::string& Path, const FExportPlan& Plan, bool bJson)
{
    const size_t Checkpoints = Plan.Checkpoints.size();
    if (!bJson)
    {
        PrintReport("Exported " + EscapeForTerminal(Name) + " to " + EscapeForTerminal(Path) + " (" +
                    std::to_string(Plan.StreamBytes) + " stream bytes, " + std::to_string(Checkpoints) +
                    (Checkpoints == 1 ? " checkpoint).\n" : " checkpoints).\n"));
        return;
    }
    FJsonOutput Json;
    Json.BeginObject();
    Json.Field("name", Name);
    Json.Field("file", Path);
    Json.Field("live", Plan.bLive);
    Json.Field("streamBytes", Plan.StreamBytes);
    Json.Field("checkpoints", static_cast<int64>(Checkpoints));
    Json.EndObject();
    Json.Print();
}

EExitCode Export(const FReplayFiles& Files, const std::string& Path, bool bZstd, bool bJson)
{
    const std::string Name = EscapeForTerminal(Files.StoredName.ToUtf8());
    FExportPlan Plan;
    std::string Error;
    if (!PlanExport(Files, Plan, Error))
    {
        return ReportFailure(CommandName, "cannot export " + Name + ": " + EscapeForTerminal(Error));
    }
    FArchiveWriter Writer = OpenArchiveWriter(Path, bZstd, Error);
    // Closing is part of writing: it flushes the compressor and writes the end of the archive, so
    // a full disk may show only here. Leaving it to the deleter would report such a file as
    // exported.
    const bool bWritten = Writer && WriteReplayEntries(*Writer, Files, Plan, Error) &&
                          archive_write_close(Writer.get()) == ARCHIVE_OK;
    if (!bWritten)
    {
        // The libarchive message is needed when closing failed, and it has to be read before the
        // reset frees the writer. With a null writer Error is already set, so the null is never
        // passed on.
        Error = Error.empty() ? std::string(archive_error_string(Writer.get())) : Error;
        // Frees the writer, and with it the open file, before the incomplete file is removed by
        // name.
        Writer.reset();
        if (!IsStandardOutputPath(Path))
        {
            std::remove(Path.c_str());
        }
        return ReportFailure(CommandName, "cannot export " + Name + ": " + EscapeForTerminal(Error));
    }
    if (Plan.bLive)
    {
        PrintWarning(CommandName, Name + " is live: exported its first " + std::to_string(Plan.StreamBytes) +
                                      " published bytes");
    }
    PrintExported(Files.StoredName.ToUtf8(), Path, Plan, bJson);
    return EExitCode::Success;
}
#endif
} // namespace

// Checks the options and the build's archive support before it opens a host session, so a wrong
// call fails without starting the host.
EExitCode RunExportCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    bool bZstd = false;
    std::optional<std::string> Compression;
    FOptionTable Table;
    Table.AddFlag("--zstd", bZstd, "compress the file with zstd (the same as --compress zstd)");
    Table.AddText("--compress", "KIND", Compression, "compress the file: zstd or none");
    std::vector<std::string> Positionals;
    const FCommandArguments Command{CommandName, Description, 1, 2, "NAME [FILE|-]"};
    if (const std::optional<EExitCode> Exit =
            ParseCommandArguments(Command, Table, Globals, Args, Positionals))
    {
        return *Exit;
    }
    if (Compression && *Compression != "zstd" && *Compression != "none")
    {
        return ReportUsageError(CommandName, "--compress takes zstd or none, not '" + *Compression + "'");
    }
    // Either spelling turns compression on; from here on only bZstd counts.
    bZstd = bZstd || (Compression && *Compression == "zstd");
    if (!IsReplayArchiveAvailable())
    {
        return ReportFailure(CommandName, "this build has no libarchive: it cannot write a replay file");
    }
    FHostSession Session;
    if (const std::optional<EExitCode> Exit = OpenHostSession(Session, Globals, CommandName))
    {
        return *Exit;
    }
    const std::optional<FReplayFiles> Files = LocateReplay(CommandName, Session, Positionals[0]);
    if (!Files)
    {
        return EExitCode::Failed;
    }
#if REPLAY_HAS_LIBARCHIVE
    // A replay called "match" goes to "match.tar", or "match.tar.zst" with compression. A given
    // FILE is used as it stands: its extension does not choose the compression.
    const std::string Path =
        Positionals.size() > 1 ? Positionals[1] : Files->StoredName.ToUtf8() + (bZstd ? ".tar.zst" : ".tar");
    // Standard output now carries the archive's bytes, and a report line among them would corrupt
    // it, so reports have to be redirected before Export runs.
    if (IsStandardOutputPath(Path))
    {
        SendReportsToStandardError();
    }
    return Export(*Files, Path, bZstd, Globals.bJson);
#else
    return EExitCode::Failed;
#endif
}

} // namespace ReplayTool
