#pragma once

#include "host/Core/String.h"

#include <functional>
#include <string>
#include <vector>

namespace ReplayTool
{

// The paths of the files of one stored replay, as the plug-in lays them out under the replay root.
struct FReplayFiles
{
    FReplayFiles(const FString& DemosRoot, const FString& StoredName);

    FString StoredName;
    FString Folder;
    FString InfoFile;
    FString HeaderFile;
    FString StreamFile;
    FString FinalMarker;
    FString SnapshotsFolder;
    FString RecordsFolder;

    FString SnapshotFile(int32 CheckpointIndex) const;
    FString RecordFile(int32 CheckpointIndex) const;
};

// The info file as found on disk, every member checked on its own.
struct FStoredInfo
{
    bool bFileExists = false;
    // The archive string inside could be read.
    bool bStringRead = false;
    // Its text is a JSON object.
    bool bParsed = false;
    int32 LengthInMS = 0;
    uint32 NetworkVersion = 0;
    uint32 Changelist = 0;
    FString FriendlyName;
    int32 DemoFileLastOffset = 0;
    // Members that are missing or of the wrong kind.
    std::vector<std::string> MemberProblems;
};

// One checkpoint as found on disk: its record file and its snapshot file.
struct FStoredCheckpoint
{
    int32 Index = 0;
    bool bRecordExists = false;
    bool bRecordParsed = false;
    std::vector<std::string> RecordProblems;
    uint32 TimeMs = 0;
    int64 StreamOffset = 0;
    bool bSnapshotExists = false;
    int64 SnapshotBytes = -1;
};

FStoredInfo ReadStoredInfo(const FString& InfoFile);
// Every checkpoint number that has a record or a snapshot file, in number order.
std::vector<FStoredCheckpoint> ReadStoredCheckpoints(const FReplayFiles& Files);

// Whole files through the host's file manager. Reading answers false when the file cannot be opened.
bool ReadWholeFile(const FString& Path, std::vector<uint8>& Bytes);
bool WriteWholeFile(const FString& Path, const std::vector<uint8>& Bytes);
// Hands the first Limit bytes of the file (fewer if it is shorter) to Consume in pieces; answers the
// number of bytes handed over, or -1 when the file cannot be opened.
int64 ReadFilePrefix(const FString& Path, int64 Limit,
                     const std::function<void(const uint8*, size_t)>& Consume);

} // namespace ReplayTool

namespace ReplayTool
{

// A live replay whose stream file has not changed for this long is taken to be one whose recorder
// died: "delete --force" may remove it and "play --follow" stops waiting for it.
inline constexpr int64 AbandonedRecordingSeconds = 60;

} // namespace ReplayTool
