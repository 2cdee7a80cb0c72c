#pragma once

#include "host/Core/Containers/Array.h"
#include "host/Core/Files/FileManager.h"
#include "host/Core/Platform/DateTime.h"
#include "host/Core/Strings/String.h"

// Where the files of a replay live, for the module and for every program that reads replays. Every path is
// derived anew from a stream name; the name is expanded first (ExpandStreamName), and expanding an
// expanded name changes nothing.
namespace ReplayLayout
{

// A file's path is the replay's base name (GetDemoFileBase) followed by its extension.
inline constexpr const TCHAR* ReplayInfoExtension = TEXT(".replayinfo");
inline constexpr const TCHAR* HeaderExtension = TEXT(".header");
inline constexpr const TCHAR* StreamExtension = TEXT(".demo");
// The empty marker of a finished recording.
inline constexpr const TCHAR* FinalMarkerExtension = TEXT(".final");
// The recorder holds the lock of this file for its whole recording.
inline constexpr const TCHAR* LockExtension = TEXT(".lock");
// The mark of a replay that its owner keeps from being pruned or deleted. Only programs that manage
// replays read it; the module never looks at it, and its delete or a new recording of the name removes it.
inline constexpr const TCHAR* KeepMarkerExtension = TEXT(".keep");

// The on-disk form of a stream name: "%td", "%d", "%t" and "%v" (any letter case) become the date and
// time, the date, the milliseconds since midnight and the build's changelist; then every backslash, "/",
// ".", space, "%" and NUL becomes "_", so the result is one plain folder name.
FString ExpandStreamName(const FString& StreamName);

// The root folder of all replays: the project saved-data folder joined with "Demos/".
FString GetDemosPath();
// Root / expanded name.
FString GetDemoFolder(const FString& StreamName);
// Replay folder / expanded name; a file's path is this with its extension appended.
FString GetDemoFileBase(const FString& StreamName);
// The same below a replay root that the caller already has (GetDemosPath), for walks over many replays.
FString GetDemoFileBaseUnder(const FString& DemosPath, const FString& StreamName);
// Replay folder / "checkpoints" / "checkpoint<Index>": the snapshot of one checkpoint.
FString GetCheckpointFilePath(const FString& StreamName, int32 CheckpointIndex);
// Replay folder / "events" / "event<Index>": the record of one checkpoint.
FString GetEventFilePath(const FString& StreamName, int32 EventIndex);

// The same paths for a name that is already expanded (a folder found under the root), which is taken as
// it is.
FString GetStoredReplayFolder(const FString& DemosPath, const FString& StoredName);
FString GetStoredReplayFileBase(const FString& DemosPath, const FString& StoredName);
// GetStoredReplayFileBase relative to the replay root, "<StoredName>/<StoredName>", written into Base in
// place of what it held, so that a walk over every replay below an open root reuses one string.
void SetStoredReplayFileBaseBelowRoot(FString& Base, const FString& StoredName);
// The folders of the snapshots and of the records inside a replay folder.
FString GetCheckpointsFolder(const FString& ReplayFolder);
FString GetEventsFolder(const FString& ReplayFolder);
FString GetCheckpointFilePathIn(const FString& ReplayFolder, int32 CheckpointIndex);
FString GetEventFilePathIn(const FString& ReplayFolder, int32 EventIndex);

// The lock file of the replay with the expanded name ReplayName: "<folder>/<name>.lock".
FString GetReplayLockPath(const FString& ReplayName);
// Whether a recorder holds the lock of the replay with the expanded name ReplayName.
bool IsReplayBeingRecorded(const FString& ReplayName);

// What a deleter of a replay stores after its name in the lock file: "process <id> on <host>, deleting".
inline constexpr const TCHAR* DeletingLockPurpose = TEXT("deleting");
// Whether the holder text of a look at a replay's lock is a deleter's.
bool IsLockHolderDeleting(const FFileLockStatus& Status);
// What the holder of a replay's lock does, from the look at its lock (Held): "being deleted by process
// 12 on box", "being recorded by process 12 on box", or, when the lock file was removed or replaced
// behind its holder, "held by another process whose lock file was removed or replaced". The holder text
// is the lock file's as it is: a program prints it escaped.
FString DescribeLockHolder(const FFileLockStatus& Status);

// The name for a recording started without one: "demo<N>" for the first N whose stream file does not
// exist. With a maximum number of automatic replays (see FNetworkReplayStreaming) and all of 1..maximum
// taken, the one with the oldest stream file (the lowest number among equals). A negative maximum counts
// as no limit. Never empty.
FString ChooseAutomaticName();

// An automatic name and the time stamp that its stream file had when it was chosen (0: no such file).
struct FAutomaticNameChoice
{
    FString Name;
    FDateTime StreamTimeStamp = FDateTime(0);
};

// ChooseAutomaticName, passing over the names in Skipped and those whose replay is being recorded.
// Empty when every name up to the maximum is passed over.
FAutomaticNameChoice ChooseAutomaticNameSkipping(const TArray<FString>& Skipped);

// The time stamp of the stream file of the replay StreamName, or 0 when there is none.
FDateTime StreamFileTimeStamp(const FString& StreamName);

} // namespace ReplayLayout
