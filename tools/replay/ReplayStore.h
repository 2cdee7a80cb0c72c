#pragma once

#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayRecordFiles.h"
#include "host/Core/Strings/String.h"

#include <functional>
#include <string>
#include <vector>

namespace ReplayTool
{

// The paths of the files of one stored replay, from the replay layout that the plug-in uses.
struct FReplayFiles
{
    FReplayFiles(const FString& DemosRoot, const FString& StoredName);

    FString StoredName;
    FString Folder;
    FString InfoFile;
    FString HeaderFile;
    FString StreamFile;
    FString FinalMarker;
    // There while the replay is kept from prune and from delete without --force.
    FString KeepMarker;
    // The recorder holds the lock of this file for its whole recording.
    FString LockFile;
    FString SnapshotsFolder;
    FString RecordsFolder;

    FString SnapshotFile(int32 CheckpointIndex) const;
    FString RecordFile(int32 CheckpointIndex) const;
};

// True for a stored name that is a folder of its own under the replay root: not empty, not "." or "..",
// and without a path separator. No command acts on a replay whose name fails this.
bool IsReplayFolderName(const FString& StoredName);

// A length as the info record stores it, read back as the length it is: the record keeps the host's
// unsigned 32-bit length in a signed field, so one of 2^31 ms (24.8 days) or more is stored negative.
inline int64 ToLengthMs(int32 StoredLengthInMS)
{
    return static_cast<uint32>(StoredLengthInMS);
}

// The info file as found on disk, every member checked on its own.
struct FStoredInfo
{
    bool bFileExists = false;
    // Larger than MaxInfoFileBytes: taken as damaged and not read.
    bool bTooLarge = false;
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

    // Every member was read.
    bool IsSound() const { return bParsed && MemberProblems.empty(); }
    int64 GetLengthMs() const { return ToLengthMs(LengthInMS); }
    // What is wrong with the file, the same words for every command: "the info file is missing",
    // "the info file is damaged: ...". Empty when it is sound.
    std::string DescribeDamage() const;
};

// An info file (or checkpoint record) larger than this is damaged; the plug-in reads no larger info file.
inline constexpr int64 MaxInfoFileBytes = ReplayLayout::MaxRecordFileBytes;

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

// True when the checkpoint's sound record holds a stream position past the published offset of a
// readable info file. A player takes such a checkpoint as not there: it cannot resume from it.
bool IsPastPublishedOffset(const FStoredCheckpoint& Checkpoint, const FStoredInfo& Info);
// What a checkpoint past the published offset means, in the same words in every report: normal while the
// replay is live, since a recorder may write a record before it publishes the stream up to it ("not
// usable yet"), and damage once the replay is finished, whose stream is never published further.
std::string DescribeUnpublishedCheckpoint(bool bLive);
// Every checkpoint number that has a record or a snapshot file, in number order. A checkpoint folder that
// exists but cannot be listed hides its checkpoints: each such folder adds a problem to ListingProblems
// ("cannot read the checkpoint folder X: reason"), when given.
std::vector<FStoredCheckpoint> ReadStoredCheckpoints(const FReplayFiles& Files,
                                                     std::vector<std::string>* ListingProblems = nullptr);

// Whether the replay carries the keep mark.
bool IsKept(const FReplayFiles& Files);
// Puts the keep mark on the replay or lifts it; false when the mark could not be written or removed. The
// mark is written to a temporary file that then takes its place, so an interrupted keep leaves the replay
// either kept or not.
bool SetKept(const FReplayFiles& Files, bool bKept);

// The first Limit bytes of a file (fewer when it is shorter) and its size; false when it cannot be
// opened. Only what is read is held, whatever size the file claims.
bool ReadFileHead(const FString& Path, size_t Limit, std::vector<uint8>& Bytes, int64& FileBytes);
// Hands the first Limit bytes of the file (fewer if it is shorter) to Consume in pieces; answers the
// number of bytes handed over, or -1 when the file cannot be opened.
int64 ReadFilePrefix(const FString& Path, int64 Limit,
                     const std::function<void(const uint8*, size_t)>& Consume);

} // namespace ReplayTool

namespace ReplayTool
{

// A live replay without a lock file (its recorder took none) whose stream and info files have not
// changed for this long is taken to be one whose recorder died.
inline constexpr int64 AbandonedRecordingSeconds = 60;

enum class ERecordingState
{
    // The replay has its ".final" marker and nobody records it.
    Finished,
    // A recorder holds its lock, or, without a lock file, its files changed lately.
    Recording,
    // Not finished, and its recorder is gone: nobody holds its lock, or, without a lock file, its
    // files have not changed for AbandonedRecordingSeconds.
    Abandoned,
};

struct FRecordingStatus
{
    ERecordingState State = ERecordingState::Finished;
    // What the lock's holder does, when one holds it: "being recorded by process <id> on <host>", "being
    // deleted by ...", as the lock file tells it (unescaped).
    std::string Holder;
    // The judgement rests on the files' age (no lock file, or one whose lock cannot be looked at).
    bool bJudgedByAge = false;
    // The lock file is there, but whether its lock is held cannot be seen (a folder read over HTTP).
    bool bLockUnseen = false;
    // Seconds since the stream or info file last changed; -1 when neither exists (the age is unknown).
    int64 QuietSeconds = -1;
    // Judged by age, and neither its stream nor its info file exists. For a replay that a follower has
    // read files of, this means it is gone (its folder was removed).
    bool bGone = false;

    // Why the replay is in its state, for messages: "it is being recorded by process 12 on box", ... It
    // holds the lock file's text as it is: print it through EscapeForTerminal.
    std::string Describe() const;
};

// Whether the replay is finished, being recorded, or left unfinished by a recorder that is gone.
FRecordingStatus GetRecordingStatus(const FReplayFiles& Files);

} // namespace ReplayTool
