// The system calls of the hot paths, counted without tracing the process: the kernel's own count of this
// thread's read and write calls (/proc/thread-self/io), and every operation asked of the file manager and
// of the folders it opens. docs/performance.md states these counts.

#include "host/Core/Files/FileFolderWrapper.h"
#include "tests/module/StreamerTestSupport.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <optional>

namespace ReplayTest
{
namespace
{

// Read and write calls, as the kernel counts them for one thread ("syscr" and "syscw").
struct FIoCalls
{
    int64 Reads = 0;
    int64 Writes = 0;

    FIoCalls operator-(const FIoCalls& Other) const { return {Reads - Other.Reads, Writes - Other.Writes}; }
    bool operator==(const FIoCalls&) const = default;
};

void PrintTo(const FIoCalls& Calls, std::ostream* Stream)
{
    *Stream << "{reads " << Calls.Reads << ", writes " << Calls.Writes << "}";
}

// The counts of the calling thread so far, read with one read call; none where the kernel keeps none.
std::optional<FIoCalls> ReadThreadIoCalls()
{
    const int Fd = ::open("/proc/thread-self/io", O_RDONLY | O_CLOEXEC);
    if (Fd < 0)
    {
        return std::nullopt;
    }
    char Text[1024];
    const ssize_t Got = ::pread(Fd, Text, sizeof(Text) - 1, 0);
    ::close(Fd);
    if (Got <= 0)
    {
        return std::nullopt;
    }
    Text[Got] = 0;
    const char* const Reads = std::strstr(Text, "syscr: ");
    const char* const Writes = std::strstr(Text, "syscw: ");
    if (!Reads || !Writes)
    {
        return std::nullopt;
    }
    return FIoCalls{std::strtoll(Reads + 7, nullptr, 10), std::strtoll(Writes + 7, nullptr, 10)};
}

// The read and write calls Work makes on this thread, without those of the counting itself; -1 each
// where the kernel keeps no counts.
template <typename WorkType>
FIoCalls CountIoCalls(WorkType&& Work)
{
    const std::optional<FIoCalls> Start = ReadThreadIoCalls();
    const std::optional<FIoCalls> Idle = ReadThreadIoCalls();
    Work();
    const std::optional<FIoCalls> End = ReadThreadIoCalls();
    if (!Start || !Idle || !End)
    {
        return {-1, -1};
    }
    // Each look at the counts is a read call itself: Idle - Start is what one look adds.
    return *End - *Idle - (*Idle - *Start);
}

// The calls counted, with the write calls left out where the sanitizers' runtime adds its own (it probes
// memory by writing it into a pipe) between ours.
FIoCalls Comparable(FIoCalls Calls)
{
    if (IsAddressSanitizerBuild())
    {
        Calls.Writes = 0;
    }
    return Calls;
}

class FCountingFileManager;

// A folder whose every operation is counted by its manager, as "folder <operation>".
class FCountingFolder final : public FFileFolderWrapper
{
public:
    FCountingFolder(FCountingFileManager& InOwner, IFileFolder* InTarget)
        : FFileFolderWrapper(InTarget), Owner(InOwner)
    {
    }

    FArchive* CreateFileReader(const TCHAR* Name) override;
    FArchive* CreateFileWriter(const TCHAR* Name, uint32 WriteFlags) override;
    bool ReplaceFile(const TCHAR* Target, const TCHAR* Source) override;
    bool Delete(const TCHAR* Name) override;
    FFileStatData GetStatData(const TCHAR* Name) override;
    bool FileExists(const TCHAR* Name) override;
    void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                   bool bDirectories) override;
    FFolderListingResult TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                      bool bDirectories) override;
    IFileFolder* OpenFolder(const TCHAR* Name) override;

private:
    FCountingFileManager& Owner;
};

// Counts every operation asked of it and of its folders, by name; installed for its lifetime.
class FCountingFileManager final : public FForwardingFileManager
{
public:
    std::map<std::string, int64> Counts;

    void Count(const std::string& Operation) { ++Counts[Operation]; }

    FArchive* CreateFileReader(const TCHAR* Filename, uint32 ReadFlags) override
    {
        Count("CreateFileReader");
        return Platform.CreateFileReader(Filename, ReadFlags);
    }
    FArchive* CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags) override
    {
        Count("CreateFileWriter");
        return Platform.CreateFileWriter(Filename, WriteFlags);
    }
    bool FileExists(const TCHAR* Filename) override
    {
        Count("FileExists");
        return Platform.FileExists(Filename);
    }
    bool DirectoryExists(const TCHAR* Directory) override
    {
        Count("DirectoryExists");
        return Platform.DirectoryExists(Directory);
    }
    bool MakeDirectory(const TCHAR* Path, bool bTree) override
    {
        Count("MakeDirectory");
        return Platform.MakeDirectory(Path, bTree);
    }
    bool DeleteDirectory(const TCHAR* Path, bool bRequireExists, bool bTree) override
    {
        Count("DeleteDirectory");
        return Platform.DeleteDirectory(Path, bRequireExists, bTree);
    }
    bool Delete(const TCHAR* Filename) override
    {
        Count("Delete");
        return Platform.Delete(Filename);
    }
    void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                   bool bDirectories) override
    {
        Count("FindFiles");
        Platform.FindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
    }
    FFolderListingResult TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                      bool bDirectories) override
    {
        Count("TryFindFiles");
        return Platform.TryFindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
    }
    FDateTime GetTimeStamp(const TCHAR* Filename) override
    {
        Count("GetTimeStamp");
        return Platform.GetTimeStamp(Filename);
    }
    int64 FileSize(const TCHAR* Filename) override
    {
        Count("FileSize");
        return Platform.FileSize(Filename);
    }
    FFileStatData GetStatData(const TCHAR* Filename) override
    {
        Count("GetStatData");
        return Platform.GetStatData(Filename);
    }
    IFileFolder* OpenFolder(const TCHAR* Directory) override
    {
        Count("OpenFolder");
        IFileFolder* const Folder = Platform.OpenFolder(Directory);
        return Folder ? new FCountingFolder(*this, Folder) : nullptr;
    }
    bool ReplaceFile(const TCHAR* Target, const TCHAR* Source) override
    {
        Count("ReplaceFile");
        return Platform.ReplaceFile(Target, Source);
    }
    bool FlushDirectoryToDisk(const TCHAR* Directory) override
    {
        Count("FlushDirectoryToDisk");
        return Platform.FlushDirectoryToDisk(Directory);
    }
    IFileLock* TryLockFile(const TCHAR* Path) override
    {
        Count("TryLockFile");
        return Platform.TryLockFile(Path);
    }
    FFileLockStatus GetFileLockStatus(const TCHAR* Path) override
    {
        Count("GetFileLockStatus");
        return Platform.GetFileLockStatus(Path);
    }
};

FArchive* FCountingFolder::CreateFileReader(const TCHAR* Name)
{
    Owner.Count("folder CreateFileReader");
    return GetTarget().CreateFileReader(Name);
}

FArchive* FCountingFolder::CreateFileWriter(const TCHAR* Name, uint32 WriteFlags)
{
    Owner.Count("folder CreateFileWriter");
    return GetTarget().CreateFileWriter(Name, WriteFlags);
}

bool FCountingFolder::ReplaceFile(const TCHAR* Target, const TCHAR* Source)
{
    Owner.Count("folder ReplaceFile");
    return GetTarget().ReplaceFile(Target, Source);
}

bool FCountingFolder::Delete(const TCHAR* Name)
{
    Owner.Count("folder Delete");
    return GetTarget().Delete(Name);
}

FFileStatData FCountingFolder::GetStatData(const TCHAR* Name)
{
    Owner.Count("folder GetStatData");
    return GetTarget().GetStatData(Name);
}

bool FCountingFolder::FileExists(const TCHAR* Name)
{
    Owner.Count("folder FileExists");
    return GetTarget().FileExists(Name);
}

void FCountingFolder::FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                bool bDirectories)
{
    Owner.Count("folder FindFiles");
    GetTarget().FindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
}

FFolderListingResult FCountingFolder::TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard,
                                                   bool bFiles, bool bDirectories)
{
    Owner.Count("folder TryFindFiles");
    return GetTarget().TryFindFiles(FoundFiles, Wildcard, bFiles, bDirectories);
}

IFileFolder* FCountingFolder::OpenFolder(const TCHAR* Name)
{
    Owner.Count("folder OpenFolder");
    IFileFolder* const Folder = GetTarget().OpenFolder(Name);
    return Folder ? new FCountingFolder(Owner, Folder) : nullptr;
}

using FOperationCounts = std::map<std::string, int64>;

class FSystemCallCountTest : public FStreamerTest
{
protected:
    void SetUp() override
    {
        if (!ReadThreadIoCalls())
        {
            GTEST_SKIP() << "the kernel keeps no count of this thread's read and write calls";
        }
    }

    // Records the finished replay Name with Checkpoints checkpoints, one a second, each with a small
    // snapshot, and a stream longer than a reader's first read.
    void RecordReplay(const char* Name, int32 Checkpoints)
    {
        const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
        ASSERT_EQ(StartRecording(*Recorder, FString::FromUtf8(Name), 0, 0, TEXT("friendly")).Result,
                  EReplayOperationResult::Success);
        WriteBytes(*Recorder->GetHeaderArchive(), "header");
        FArchive& Stream = *Recorder->GetStreamArchive();
        for (int32 Index = 0; Index < Checkpoints; ++Index)
        {
            WriteBytes(Stream, PatternBytes(Stream.Tell(), 700));
            AsNull(Recorder).Tick(0.0f);
            WriteBytes(*Recorder->GetCheckpointArchive(), "snapshot " + std::to_string(Index));
            Recorder->FlushCheckpoint(static_cast<uint32>(Index) * 1000);
        }
        WriteBytes(Stream, PatternBytes(Stream.Tell(), 700));
        Recorder->SetLengthInMS(static_cast<uint32>(Checkpoints) * 1000);
        AsNull(Recorder).Tick(0.0f);
        Recorder->StopStreaming();
    }

    FEnumerateStreamsResult List()
    {
        TResultLog<FEnumerateStreamsResult> Results;
        CreateStreamer()->EnumerateStreams(FNetworkReplayVersion(), 0, FString(), TArray<FString>(),
                                           Results.Bind());
        return Results.Only();
    }
};

// A file that ends within the reader's first read of 512 bytes is read with that one call: a read that
// gives fewer bytes than asked has met the end. A longer file takes a read per window beyond it.
TEST_F(FSystemCallCountTest, AFileReaderReadsASmallFileWithOneCall)
{
    const struct
    {
        int64 Size;
        int64 ExpectedReads;
    } Cases[] = {{0, 1}, {1, 1}, {167, 1}, {511, 1}, {512, 1}, {513, 2}};
    for (const auto& Case : Cases)
    {
        const std::string Path = Saved.Dir() / ("file" + std::to_string(Case.Size));
        WriteFileBytes(Path, PatternBytes(0, Case.Size));
        std::string Read;
        const FIoCalls Calls = CountIoCalls(
            [&]
            {
                const TUniquePtr<FArchive> Reader(
                    IFileManager::Get().CreateFileReader(*FString::FromUtf8(Path), 0));
                ASSERT_TRUE(Reader);
                Read = ReadBytes(*Reader, Reader->TotalSize());
            });
        EXPECT_EQ(Read, PatternBytes(0, Case.Size)) << Case.Size;
        EXPECT_EQ(Comparable(Calls), Comparable(FIoCalls{Case.ExpectedReads, 0})) << Case.Size << " bytes";
    }
}

// A recorder's tick that publishes one frame writes the stream's buffer and the new info file (one write
// each, the info file put in place by the exchange), both below the replay folder it holds open, and a
// player's tick with no new data reads the info file with one call below the replay folder it holds open.
TEST_F(FSystemCallCountTest, ATickMakesOneCallPerFileItReadsOrWrites)
{
    // Installed first: the player's folder is opened through it.
    FCountingFileManager Counting;
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    ASSERT_EQ(StartRecording(*Recorder, TEXT("live"), 0, 0, TEXT("friendly")).Result,
              EReplayOperationResult::Success);
    AsNull(Recorder).Tick(0.0f);
    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    ASSERT_EQ(StartPlayback(*Player, TEXT("live")).Result, EReplayOperationResult::Success);
    Counting.Counts.clear();
    const FIoCalls RecorderCalls = CountIoCalls(
        [&]
        {
            WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 1024));
            AsNull(Recorder).Tick(0.0f);
        });
    EXPECT_EQ(Comparable(RecorderCalls), Comparable(FIoCalls{0, 2}));
    EXPECT_EQ(Counting.Counts, (FOperationCounts{{"folder CreateFileWriter", 1}, {"folder ReplaceFile", 1}}));
    Counting.Counts.clear();

    // Twice: the first tick takes the published offset over and reopens the stream, the second finds
    // nothing new.
    AsNull(Player).Tick(0.0f);
    Counting.Counts.clear();
    const FIoCalls PlayerCalls = CountIoCalls([&] { AsNull(Player).Tick(0.0f); });
    EXPECT_EQ(Comparable(PlayerCalls), Comparable(FIoCalls{1, 0}));
    EXPECT_EQ(Counting.Counts, (FOperationCounts{{"folder CreateFileReader", 1}}));
    EXPECT_EQ(AsNull(Player).GetReplayInfo().DemoFileLastOffset, 1024);
}

// The stream archive writes one call per full 64 KiB buffer, whether the host hands it small frames or
// whole blocks (a block is written from the host's bytes when nothing is buffered), and a flush writes
// what is left.
TEST_F(FSystemCallCountTest, AStreamAppendWritesOneCallPer64KiB)
{
    constexpr int64 BufferBytes = 64 * 1024;
    const struct
    {
        int64 Frame;
        int64 Total;
        int64 ExpectedWrites;
    } Cases[] = {
        {100, 16 * BufferBytes, 16}, {BufferBytes, 16 * BufferBytes, 16}, {100, 4 * BufferBytes + 1, 5}};
    for (const auto& Case : Cases)
    {
        const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
        ASSERT_EQ(StartRecording(*Recorder, TEXT("append"), 0, 0, TEXT("friendly")).Result,
                  EReplayOperationResult::Success);
        FArchive& Stream = *Recorder->GetStreamArchive();
        const std::string Bytes = PatternBytes(0, Case.Total);
        const FIoCalls Calls = CountIoCalls(
            [&]
            {
                for (int64 Offset = 0; Offset < Case.Total; Offset += Case.Frame)
                {
                    const int64 Count = std::min(Case.Frame, Case.Total - Offset);
                    Stream.Serialize(const_cast<char*>(Bytes.data() + Offset), Count);
                }
                Stream.Flush();
            });
        EXPECT_EQ(Comparable(Calls), Comparable(FIoCalls{0, Case.ExpectedWrites}))
            << Case.Frame << "-byte frames, " << Case.Total << " bytes";
        Recorder->StopStreaming();
    }
}

// A seek by time reads every checkpoint record with one call each, in the events folder opened once; then
// the chosen checkpoint's snapshot and record and the reopened stream take one read each.
TEST_F(FSystemCallCountTest, ASeekReadsEachCheckpointRecordWithOneCall)
{
    for (const int32 Records : {3, 12})
    {
        const std::string Name = "seek" + std::to_string(Records);
        RecordReplay(Name.c_str(), Records);
        const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
        ASSERT_EQ(StartPlayback(*Player, FString::FromUtf8(Name)).Result, EReplayOperationResult::Success);
        FCountingFileManager Counting;
        TResultLog<FGotoResult> Seeks;
        const FIoCalls Calls =
            CountIoCalls([&] { Player->GotoTime(1500, Seeks.Bind(), EReplayCheckpointType::Full); });
        ASSERT_EQ(Seeks.Only().Result, EReplayOperationResult::Success);
        EXPECT_EQ(Seeks.Only().CheckpointIndex, 1);
        EXPECT_EQ(Comparable(Calls), Comparable(FIoCalls{Records + 3, 0})) << Records << " records";
        const FOperationCounts Expected = {
            {"OpenFolder", 1}, {"folder CreateFileReader", Records + 1}, {"CreateFileReader", 3}};
        EXPECT_EQ(Counting.Counts, Expected) << Records << " records";
    }
}

// A listing opens the replay root once and lists it; each replay then costs one look at its stream file,
// one read of its info file and one look at its marker, all below the open root.
TEST_F(FSystemCallCountTest, AListingMakesOneCallPerFileOfEachReplayBelowTheOpenRoot)
{
    int32 Replays = 0;
    for (const int32 Added : {2, 9})
    {
        for (int32 Index = 0; Index < Added; ++Index, ++Replays)
        {
            RecordReplay(("r" + std::to_string(Replays)).c_str(), 0);
        }
        FCountingFileManager Counting;
        std::optional<FEnumerateStreamsResult> Listing;
        const FIoCalls Calls = CountIoCalls([&] { Listing = List(); });
        EXPECT_EQ(Listing->Streams.Num(), Replays);
        EXPECT_EQ(Comparable(Calls), Comparable(FIoCalls{Replays, 0})) << Replays << " replays";
        const FOperationCounts Expected = {{"OpenFolder", 1},
                                           {"folder TryFindFiles", 1},
                                           {"folder GetStatData", Replays},
                                           {"folder CreateFileReader", Replays},
                                           {"folder FileExists", Replays}};
        EXPECT_EQ(Counting.Counts, Expected) << Replays << " replays";
    }
}

} // namespace
} // namespace ReplayTest
