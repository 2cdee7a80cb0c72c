#pragma once

// The one portable file of a replay (export and import): a tar archive whose entries sit under one top
// folder named after the stored name, in the layout of a replay folder.

#include "host/Core/CoreTypes.h"

#include <optional>
#include <string>

namespace ReplayTool
{

// Whether this build can write and read such files (it was built with libarchive).
bool IsReplayArchiveAvailable();

// The most bytes an import takes from all entries together; a file that states or holds more is refused
// before it fills the disk.
inline constexpr int64 MaxImportBytes = int64(4) * 1024 * 1024 * 1024;

// What a path inside the top folder names in a replay folder.
enum class EArchivedFileKind
{
    ReplayFolder,
    SnapshotsFolder,
    RecordsFolder,
    Info,
    Header,
    Stream,
    FinalMarker,
    Snapshot,
    Record,
};

struct FArchivedFile
{
    EArchivedFileKind Kind = EArchivedFileKind::ReplayFolder;
    // The checkpoint number of a snapshot or record.
    int32 CheckpointIndex = 0;
    // The path relative to the replay folder, with Name as the files' base name ("" for the replay folder
    // itself).
    std::string PathFor(const std::string& Name) const;
};

// What Relative (a path below the top folder TopName, without a trailing "/") names among the files of
// one replay called TopName; nothing for any other path, the lock file and "*.tmp" files included.
std::optional<FArchivedFile> ClassifyArchivedPath(const std::string& TopName, const std::string& Relative);

} // namespace ReplayTool
