#pragma once

#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>
#include <vector>

// Host strings print as their UTF-8 text in test failures.
inline void PrintTo(const FString& Text, std::ostream* Stream)
{
    *Stream << '"' << Text.ToUtf8() << '"';
}

namespace ReliabilityTest
{

// Fewer iterations of the heaviest tests under the sanitizers, where every process runs several times
// slower.
constexpr bool bSanitizedBuild = ReplayTest::IsAddressSanitizerBuild();

// A streamer made directly from the module's factory, for the test process's own players and recorders.
TSharedPtr<INetworkReplayStreamer> CreateStreamer();

// Every replay EnumerateStreams lists without a version filter.
std::vector<FStoredReplayEntry> ListReplays();
bool IsListed(const std::vector<FStoredReplayEntry>& Replays, const FString& Name);

// Plays the replay back in this process (not following) and checks that the bytes a player can read are
// exactly the pattern of Seed up to the replay's published offset, and that the stream file holds them
// too. Works when the header is missing, as long as the stream file opens.
::testing::AssertionResult PlaysBackPublishedPattern(const FString& StreamName, uint32 Seed);

// Checks every checkpoint record file of the replay: each parses as a checkpoint record.
::testing::AssertionResult CheckpointRecordsParse(const FString& StreamName);
// The checkpoint records of the replay whose stream position lies past its published offset.
int32 CountCheckpointsPastPublishedOffset(const FString& StreamName);

// What a folder tree holds: relative path to "dir", "link -> target" or the file's bytes.
using FTreeSnapshot = std::map<std::string, std::string>;
// The tree under Root, leaving out the subtree at the relative path Excluded (when not empty).
FTreeSnapshot SnapshotTree(const std::string& Root, const std::string& Excluded = std::string());
// Names the first difference between two snapshots, for a failure message; empty when they are equal.
std::string DescribeDifference(const FTreeSnapshot& Before, const FTreeSnapshot& After);

// The on-disk folder of a replay, for direct file access.
std::string ReplayFolderPath(const FString& StreamName);
std::string ReplayFilePath(const FString& StreamName, const std::string& Extension);

// Writes Bytes to a file, creating its folder.
void WriteFileCreatingFolders(const std::string& Path, const std::string& Bytes);

} // namespace ReliabilityTest
