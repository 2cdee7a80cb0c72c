/*
 * Checks replays on disk against the pattern their seed yields, and takes pictures of a folder
 * tree that tests compare before and after a step. Listing and playback go through a streamer
 * while the other checks read the files, so PlaysBackPublishedPattern can set what is stored
 * against what a player sees. The offset published in the info record is the yardstick for both
 * the stream and the checkpoints. Between calls nothing is kept but the streamer factory.
 */
#include "tests/reliability/ReliabilityTestSupport.h"

#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Files/FileManager.h"
#include "host/Core/Strings/CString.h"
#include "tests/reliability/PatternReplay.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <vector>

namespace ReliabilityTest
{
namespace
{

// A file that does not open comes back as an empty string, just like an empty file.
std::string ReadFile(const std::filesystem::path& Path)
{
    std::ifstream File(Path, std::ios::binary);
    std::ostringstream Bytes;
    Bytes << File.rdbuf();
    return Bytes.str();
}

// Offset of the first byte where the two differ, or -1.
int64 FirstDifference(const std::string& Expected, const std::string& Actual)
{
    if (Expected == Actual)
    {
        return -1;
    }
    // Only the shared length is compared, since mismatch would run past the end of a shorter
    // Actual. When one string is a prefix of the other, the result is the shorter length: "abcd"
    // against "ab" gives 2.
    const SIZE_T Common = std::min(Expected.size(), Actual.size());
    const auto Mismatch = std::mismatch(
        Expected.begin(), Expected.begin() + static_cast<std::ptrdiff_t>(Common), Actual.begin());
    return static_cast<int64>(Mismatch.first - Expected.begin());
}

} // namespace

TSharedPtr<INetworkReplayStreamer> CreateStreamer()
{
    // Built on the first call and kept until the process exits, so all streamers made here come
    // from one factory.
    static FNullNetworkReplayStreamingFactory Factory;
    return Factory.CreateStreamer();
}

std::vector<FStoredReplayEntry> ListReplays()
{
    std::vector<FStoredReplayEntry> Replays;
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    // The lambda fills a local by reference, so the answer has to arrive before this function
    // returns. The result code is not passed on to the caller.
    Streamer->EnumerateStreams(FNetworkReplayVersion(), 0, FString(), TArray<FString>(),
                               FEnumerateStreamsCallback::CreateLambda(
                                   [&Replays](const FEnumerateStreamsResult& Result)
                                   {
                                       for (const FStoredReplayEntry& Entry : Result.Streams)
                                       {
                                           Replays.push_back(Entry);
                                       }
                                   }));
    return Replays;
}

bool IsListed(const std::vector<FStoredReplayEntry>& Replays, const FString& Name)
{
    for (const FStoredReplayEntry& Entry : Replays)
    {
        if (Entry.Name == Name)
        {
            return true;
        }
    }
    return false;
}

::testing::AssertionResult PlaysBackPublishedPattern(const FString& StreamName, uint32 Seed)
{
    const FNullReplayInfo Info = ReplayLayout::ReadReplayInfo(StreamName);
    if (!Info.bLoaded)
    {
        return ::testing::AssertionFailure() << "no loaded info record for " << StreamName.ToUtf8();
    }
    if (Info.FriendlyName != FriendlyNameForSeed(Seed))
    {
        return ::testing::AssertionFailure() << "the info record names " << Info.FriendlyName.ToUtf8();
    }
    if (Info.DemoFileLastOffset < 0)
    {
        return ::testing::AssertionFailure() << "negative published offset " << Info.DemoFileLastOffset;
    }
    const std::string Expected = PatternBytes(Seed, 0, Info.DemoFileLastOffset);

    // Bytes past the published offset are allowed here: with 500 published and 620 on disk, only
    // the first 500 are compared. Fewer than 500 fails at once, which also catches a missing file
    // unless nothing is published.
    const std::string OnDisk = ReadFile(ReplayFilePath(StreamName, ".demo"));
    if (OnDisk.size() < Expected.size())
    {
        return ::testing::AssertionFailure() << "the stream file holds " << OnDisk.size()
                                             << " bytes, the info file publishes " << Expected.size();
    }
    const int64 DiskDifference = FirstDifference(Expected, OnDisk.substr(0, Expected.size()));
    if (DiskDifference >= 0)
    {
        return ::testing::AssertionFailure()
               << "the stream file differs from the pattern at offset " << DiskDifference;
    }

    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    FPlaybackOptions Options;
    Options.StreamName = StreamName;
    const FPlaybackOutcome Played = PlayPatternReplay(*Player, Options);
    // Unlike the disk check, this one wants the exact length: with 500 published, a player that
    // read 520 bytes fails at offset 500 even when the first 500 match.
    const int64 PlayedDifference = FirstDifference(Expected, Played.Bytes);
    if (PlayedDifference >= 0)
    {
        return ::testing::AssertionFailure()
               << "a player read " << Played.Bytes.size() << " bytes of the published " << Expected.size()
               << "; first difference at " << PlayedDifference;
    }
    return ::testing::AssertionSuccess();
}

namespace
{

// The paths of the replay's checkpoint record files ("events/event<N>", no temporary files).
std::vector<std::filesystem::path> CheckpointRecordPaths(const FString& StreamName)
{
    std::vector<std::filesystem::path> Paths;
    const std::filesystem::path Events = std::filesystem::path(ReplayFolderPath(StreamName)) / "events";
    std::error_code Error;
    // Without an events folder the iterator starts at its end, so the list is empty and
    // CheckpointRecordsParse succeeds.
    for (const auto& Entry : std::filesystem::directory_iterator(Events, Error))
    {
        const std::string Name = Entry.path().filename().string();
        if (Name.rfind("event", 0) == 0 && Name.find('.') == std::string::npos)
        {
            Paths.push_back(Entry.path());
        }
    }
    return Paths;
}

// The record at Path; false when the file does not open, its string does not load or it does not parse.
bool ReadCheckpointRecordFile(const std::filesystem::path& Path, FNullCheckpointListItem& Item)
{
    const TUniquePtr<FArchive> Reader(
        IFileManager::Get().CreateFileReader(*FString::FromUtf8(Path.string())));
    if (!Reader)
    {
        return false;
    }
    FString Text;
    *Reader << Text;
    // The error flag is tested first, so text from a failed load is not parsed.
    return !Reader->IsError() && Item.FromJsonText(Text);
}

} // namespace

::testing::AssertionResult CheckpointRecordsParse(const FString& StreamName)
{
    for (const std::filesystem::path& Path : CheckpointRecordPaths(StreamName))
    {
        FNullCheckpointListItem Item;
        if (!ReadCheckpointRecordFile(Path, Item))
        {
            return ::testing::AssertionFailure() << "damaged or unreadable checkpoint record " << Path;
        }
    }
    return ::testing::AssertionSuccess();
}

int32 CountCheckpointsPastPublishedOffset(const FString& StreamName)
{
    const int64 Published = ReplayLayout::ReadReplayInfo(StreamName).DemoFileLastOffset;
    int32 Count = 0;
    for (const std::filesystem::path& Path : CheckpointRecordPaths(StreamName))
    {
        FNullCheckpointListItem Item;
        ReadCheckpointRecordFile(Path, Item);
        // Meta is read as a decimal stream offset. With 500 published, "501" counts and "500", a
        // checkpoint right at the published end, does not.
        Count += FCString::Strtoi64(*Item.Meta, nullptr, 10) > Published ? 1 : 0;
    }
    return Count;
}

// Maps each path relative to Root to a text with its kind in front, so a file turned into a folder
// or link shows up as a change. A Root that cannot be opened gives an empty snapshot.
FTreeSnapshot SnapshotTree(const std::string& Root, const std::string& Excluded)
{
    FTreeSnapshot Snapshot;
    std::error_code Error;
    auto Iterator = std::filesystem::recursive_directory_iterator(Root, Error);
    for (; !Error && Iterator != std::filesystem::recursive_directory_iterator(); Iterator.increment(Error))
    {
        const std::filesystem::path& Path = Iterator->path();
        const std::string Relative = std::filesystem::relative(Path, Root, Error).string();
        // The added slash keeps siblings apart: excluding "doomed" drops "doomed/x" but not
        // "doomed2".
        if (!Excluded.empty() && (Relative == Excluded || Relative.rfind(Excluded + "/", 0) == 0))
        {
            // Keeps the walk out of the excluded folder. The iterator does not follow links by
            // default, so for them there is no descent to cancel.
            if (Iterator->is_directory(Error) && !Iterator->is_symlink(Error))
            {
                Iterator.disable_recursion_pending();
            }
            continue;
        }
        // Tested before is_directory, which follows links and would record a link to a folder as
        // "dir", hiding a change of its target.
        if (Iterator->is_symlink(Error))
        {
            Snapshot[Relative] = "link -> " + std::filesystem::read_symlink(Path, Error).string();
        }
        else if (Iterator->is_directory(Error))
        {
            Snapshot[Relative] = "dir";
        }
        else
        {
            Snapshot[Relative] = "file " + ReadFile(Path);
        }
    }
    return Snapshot;
}

// Reports one difference only, removals and changes before additions: a file renamed from a to b
// gives "removed: a". Equal trees give an empty string.
std::string DescribeDifference(const FTreeSnapshot& Before, const FTreeSnapshot& After)
{
    for (const auto& [Path, Content] : Before)
    {
        const auto Found = After.find(Path);
        if (Found == After.end())
        {
            return "removed: " + Path;
        }
        if (Found->second != Content)
        {
            return "changed: " + Path;
        }
    }
    for (const auto& [Path, Content] : After)
    {
        if (!Before.count(Path))
        {
            return "added: " + Path;
        }
    }
    return std::string();
}

std::string ReplayFolderPath(const FString& StreamName)
{
    return ReplayLayout::GetDemoFolder(StreamName).ToUtf8();
}

std::string ReplayFilePath(const FString& StreamName, const std::string& Extension)
{
    return ReplayLayout::GetDemoFileBase(StreamName).ToUtf8() + Extension;
}

void WriteFileCreatingFolders(const std::string& Path, const std::string& Bytes)
{
    std::error_code Error;
    std::filesystem::create_directories(std::filesystem::path(Path).parent_path(), Error);
    // Existing content is replaced, and binary mode keeps the bytes free of newline translation.
    std::ofstream File(Path, std::ios::binary | std::ios::trunc);
    File.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

} // namespace ReliabilityTest
