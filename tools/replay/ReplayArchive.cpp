/*
 * Translates both ways between the parts of a replay folder and their relative paths. PathFor
 * builds the path of a part; ClassifyArchivedPath goes back by building the path of each
 * unnumbered part and comparing, then by parsing the number after the two checkpoint prefixes. A
 * path is accepted only in the exact spelling PathFor produces, so classifying a path and building
 * it again gives the same string.
 */
#include "tools/replay/ReplayArchive.h"

#include <algorithm>
#include <limits>

namespace ReplayTool
{

bool IsReplayArchiveAvailable()
{
#if REPLAY_HAS_LIBARCHIVE
    return true;
#else
    return false;
#endif
}

std::string FArchivedFile::PathFor(const std::string& Name) const
{
    switch (Kind)
    {
    case EArchivedFileKind::ReplayFolder:
        return "";
    case EArchivedFileKind::SnapshotsFolder:
        return "checkpoints";
    case EArchivedFileKind::RecordsFolder:
        return "events";
    case EArchivedFileKind::Info:
        return Name + ".replayinfo";
    case EArchivedFileKind::Header:
        return Name + ".header";
    case EArchivedFileKind::Stream:
        return Name + ".demo";
    case EArchivedFileKind::FinalMarker:
        return Name + ".final";
    case EArchivedFileKind::Snapshot:
        return "checkpoints/checkpoint" + std::to_string(CheckpointIndex);
    case EArchivedFileKind::Record:
        return "events/event" + std::to_string(CheckpointIndex);
    }
    return "";
}

namespace
{
// A checkpoint number as the layout writes it: decimal, no leading zeros, within int32.
std::optional<int32> ParseCheckpointNumber(const std::string& Digits)
{
    // Ten digits are enough for the largest int32, 2147483647, and few enough that std::stoll
    // below cannot overflow. "0" passes, "01" does not.
    if (Digits.empty() || Digits.size() > 10 || (Digits.size() > 1 && Digits[0] == '0') ||
        !std::all_of(Digits.begin(), Digits.end(), [](char C) { return C >= '0' && C <= '9'; }))
    {
        return std::nullopt;
    }
    const int64 Value = std::stoll(Digits);
    // Ten digits can still be too many: 2147483648 gets this far and is turned down here.
    if (Value > std::numeric_limits<int32>::max())
    {
        return std::nullopt;
    }
    return static_cast<int32>(Value);
}

std::optional<FArchivedFile> ClassifyCheckpointFile(const std::string& Relative, const std::string& Prefix,
                                                    EArchivedFileKind Kind)
{
    if (Relative.compare(0, Prefix.size(), Prefix) != 0)
    {
        return std::nullopt;
    }
    // The whole rest must be the number: "checkpoints/checkpoint12" gives 12, while
    // "checkpoints/checkpoint12.tmp" and a bare "checkpoints/checkpoint" give nothing.
    const std::optional<int32> Index = ParseCheckpointNumber(Relative.substr(Prefix.size()));
    if (!Index)
    {
        return std::nullopt;
    }
    return FArchivedFile{Kind, *Index};
}
} // namespace

std::optional<FArchivedFile> ClassifyArchivedPath(const std::string& TopName, const std::string& Relative)
{
    for (const EArchivedFileKind Kind :
         {EArchivedFileKind::ReplayFolder, EArchivedFileKind::SnapshotsFolder,
          EArchivedFileKind::RecordsFolder, EArchivedFileKind::Info, EArchivedFileKind::Header,
          EArchivedFileKind::Stream, EArchivedFileKind::FinalMarker})
    {
        // The index is only a filler, since PathFor does not use it for these kinds.
        const FArchivedFile File{Kind, 0};
        if (Relative == File.PathFor(TopName))
        {
            return File;
        }
    }
    if (std::optional<FArchivedFile> Snapshot =
            ClassifyCheckpointFile(Relative, "checkpoints/checkpoint", EArchivedFileKind::Snapshot))
    {
        return Snapshot;
    }
    return ClassifyCheckpointFile(Relative, "events/event", EArchivedFileKind::Record);
}

} // namespace ReplayTool
