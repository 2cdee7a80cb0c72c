#pragma once

#include "host/Core/Strings/String.h"

#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace ReplayBench
{

using Clock = std::chrono::steady_clock;

inline double SecondsSince(Clock::time_point Start)
{
    return std::chrono::duration<double>(Clock::now() - Start).count();
}

// A fresh folder below the benchmark work root (on the file system under test, never a tmpfs by
// intent), removed with everything in it on destruction.
class FWorkDir
{
public:
    explicit FWorkDir(const std::string& Label);
    ~FWorkDir();
    FWorkDir(const FWorkDir&) = delete;
    FWorkDir& operator=(const FWorkDir&) = delete;

    // Writes the pending data of the folder's file system out, so that the writeback of a fixture just made
    // does not land on the timed loop that follows it (ours and the reference alike).
    void Settle() const;
    // Reads every file below the folder once. On a file system mounted with relatime (the default), the
    // first read of a file made since its last change writes its access time: done here, before Settle,
    // those inode updates and their journal commit fall on no timed repetition, and the first case to
    // read a fixture finds it in the same state as the cases after it.
    void ReadEveryFileOnce() const;

    // Absolute path without a trailing "/".
    const std::string& Path() const { return PathUtf8; }
    std::string operator/(const std::string& Name) const { return PathUtf8 + "/" + Name; }

private:
    std::string PathUtf8;
};

// Makes <work dir> the working folder and the saved-data folder the host's default "Saved/" below it
// while it lives, so replays land in <work dir>/Saved/Demos/ and are reached by short relative paths.
class FSavedDirScope
{
public:
    explicit FSavedDirScope(const FWorkDir& WorkDir);
    ~FSavedDirScope();
    FSavedDirScope(const FSavedDirScope&) = delete;
    FSavedDirScope& operator=(const FSavedDirScope&) = delete;

    // "Saved/Demos": the replay root, relative to the working folder.
    const std::string& DemosPath() const { return DemosPathUtf8; }

private:
    FString PreviousSavedDir;
    std::string PreviousWorkingDir;
    std::string DemosPathUtf8;
};

// The root below which work folders are made: $REPLAY_BENCH_WORK_DIR, else the build's default.
std::string GetWorkRoot();
// Creates the work root and records it and its file system in the benchmark context; warns on a tmpfs,
// where the file-system costs measured here would not be those of a disk. Exits when it cannot be made.
void PrepareWorkRoot();
// The file system type of Path as a short name ("ext4/ext3/ext2", "tmpfs", "xfs", ... or the hex magic).
std::string DescribeFileSystem(const std::string& Path);

// The folder with the JSON documents: $REPLAY_BENCH_DATA_DIR, else the build's default (bench/data in
// the source tree).
std::string GetDataDir();
// Reads the whole file into Contents; answers false when it cannot be read.
bool ReadWholeFile(const std::string& Path, std::string& Contents);

// One of the JSON documents, as read (UTF-8) and as the host's string (UTF-16).
struct FDocument
{
    std::string Name;
    std::string Utf8;
    FString Utf16;
};

// Reads twitter, citm_catalog and canada (.json) from the data folder, in that order; the path of each
// one that cannot be read goes to OutMissing instead.
std::vector<std::unique_ptr<FDocument>> LoadJsonDocuments(std::vector<std::string>& OutMissing);

// "100MB": an array that holds the documents in turn, again and again, until it passes 100 MB.
std::unique_ptr<FDocument> MakeLargeJsonDocument(const std::vector<std::unique_ptr<FDocument>>& Documents);

// Removes a folder with everything below it (no links followed); a missing folder is fine.
void RemoveTree(const std::string& Path);

// Adds "key: value" lines to the benchmark context printed at start-up and kept in the JSON output.
void AddContext(const std::string& Key, const std::string& Value);

// Hands the command line to the benchmark library and runs the cases it selects; answers the exit
// status, 2 for an argument the library does not know.
int RunBenchmarks(int argc, char** argv);

} // namespace ReplayBench
