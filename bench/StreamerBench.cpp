// The streamer's hot paths, each beside its system-call floor (SystemCallFloor.h) in the same process,
// on the same file system: the build tree's, never a tmpfs.
#include "bench/BenchSupport.h"
#include "bench/StreamerFixtures.h"
#include "bench/SystemCallFloor.h"

#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>

namespace ReplayBench
{
namespace
{

constexpr int64_t FrameBytesPerTick = 1024;
constexpr int64_t AppendTotalBytes = 256LL * 1024 * 1024;
constexpr uint32_t CheckpointIntervalMS = 1000;

// The info text the recorder-tick references replace: as long as the module's info file.
std::vector<char> MakeInfoSizedText()
{
    FNullReplayInfo Info;
    Info.LengthInMS = 61250;
    Info.NetworkVersion = 7;
    Info.Changelist = 123456;
    Info.FriendlyName = GetBenchFriendlyName();
    Info.DemoFileLastOffset = 1048576;
    // The archive string adds a 4-byte count and a terminator around the text.
    const std::string Text = Info.ToJsonText(true).ToUtf8();
    // Only the length matters to the references, so the count and the terminator stay blanks. A
    // text of 300 bytes gives 305, with the text at offsets 4 to 303.
    std::vector<char> Bytes(Text.size() + 5, ' ');
    std::memcpy(Bytes.data() + 4, Text.data(), Text.size());
    return Bytes;
}

// --- recorder tick: one 1 KiB frame written by the host, then the streamer's Tick -------------------

void RecorderTickOurs(benchmark::State& State)
{
    const FWorkDir Work("recorder-tick");
    const FSavedDirScope Saved(Work);
    FStreamerFactory Factory;
    const TSharedPtr<INetworkReplayStreamer> Recorder = Factory.CreateStreamer();
    if (!Recorder || !StartRecording(*Recorder, TEXT("tick")))
    {
        State.SkipWithError("the recording did not start");
        return;
    }
    FArchive& Stream = *Recorder->GetStreamArchive();
    FTickableGameObject& Tickable = AsTickable(*Recorder);
    std::vector<uint8> Frame(FrameBytesPerTick, 0x5a);
    int64_t Ticks = 0;
    for (auto _ : State)
    {
        Stream.Serialize(Frame.data(), FrameBytesPerTick);
        Tickable.Tick(1.0f / 60.0f);
        ++Ticks;
    }
    const FNullReplayInfo Published = ReplayLayout::ReadReplayInfo(TEXT("tick"));
    if (Published.DemoFileLastOffset != Ticks * FrameBytesPerTick)
    {
        State.SkipWithError("the info file does not hold the last published offset");
    }
}

// The ways in which ReplaceInfo can put a new info text in place of the old one. Truncate works on
// the info file alone, the other two also need a temporary name.
enum class EReplaceForm
{
    Truncate,
    RenameOver,
    Exchange,
};

// Where a reference finds a replay's files: a folder descriptor and names relative to it, or the
// working folder and the whole paths the module hands the file manager.
struct FReplayFolderNames
{
    // Owns the descriptor that Fd refers to, so Fd is usable only while this object lives. It
    // stays unset for whole paths.
    Floor::FFileDescriptor Folder;
    // AT_FDCWD makes the "at" system calls resolve a relative name against the working folder,
    // which is what whole paths need.
    int Fd = AT_FDCWD;
    std::string Prefix;

    // For the folder Saved/Demos/tick, the whole form turns "tick.demo" into
    // "Saved/Demos/tick/tick.demo"; the relative form leaves the name as it is and opens the
    // folder instead.
    FReplayFolderNames(const std::string& FolderPath, Floor::EPathForm Form)
    {
        if (Form == Floor::EPathForm::Whole)
        {
            Prefix = FolderPath + "/";
            return;
        }
        Folder = Floor::OpenFolder(FolderPath);
        Fd = Folder.Get();
    }
    std::string operator()(const char* Name) const { return Prefix + Name; }
};

// Builds both names on every call, so that small cost is part of each reference tick. The
// temporary file sits in the same folder as the info file, as a rename needs both on one file
// system.
bool ReplaceInfo(EReplaceForm Form, const FReplayFolderNames& Names, const std::vector<char>& Text)
{
    const std::string Info = Names("tick.replayinfo");
    const std::string Temporary = Names("tick.replayinfo.tmp");
    switch (Form)
    {
    case EReplaceForm::Truncate:
        return Floor::ReplaceByTruncating(Names.Fd, Info.c_str(), Text.data(), Text.size());
    case EReplaceForm::RenameOver:
        return Floor::ReplaceByRenamingOver(Names.Fd, Info.c_str(), Temporary.c_str(), Text.data(),
                                            Text.size());
    case EReplaceForm::Exchange:
        return Floor::ReplaceByExchanging(Names.Fd, Info.c_str(), Temporary.c_str(), Text.data(),
                                          Text.size());
    }
    return false;
}

// Does per iteration what a recorder tick has to do at least: append one frame to the stream file
// and replace the info file, in the form and with the kind of path given.
void RecorderTickFloor(benchmark::State& State, EReplaceForm Form, Floor::EPathForm PathForm)
{
    const FWorkDir Work("recorder-tick-floor");
    const FSavedDirScope Saved(Work);
    const std::string FolderPath = "Saved/Demos/tick";
    // The error is not looked at here, because a missing folder shows when the stream file cannot
    // be created below.
    std::error_code Ignored;
    std::filesystem::create_directories(FolderPath, Ignored);
    const FReplayFolderNames Names(FolderPath, PathForm);
    const Floor::FFileDescriptor Stream = Floor::CreateFileAt(Names.Fd, Names("tick.demo").c_str());
    const std::vector<char> Text = MakeInfoSizedText();
    // This first replacement puts the info file in place before the loop, so that each form finds
    // an existing file to replace from its first iteration on.
    if (!Stream.IsValid() || !ReplaceInfo(EReplaceForm::Truncate, Names, Text))
    {
        State.SkipWithError("the reference files could not be made");
        return;
    }
    std::vector<uint8> Frame(FrameBytesPerTick, 0x5a);
    bool bAllWritten = true;
    for (auto _ : State)
    {
        // &= does not short-circuit, so both writes are made in every iteration even after one has
        // failed; the result is looked at once, after the loop.
        bAllWritten &= Floor::WriteAll(Stream.Get(), Frame.data(), Frame.size());
        bAllWritten &= ReplaceInfo(Form, Names, Text);
    }
    if (!bAllWritten)
    {
        State.SkipWithError("a reference write failed");
    }
}

// --- player tick: a playback Tick with no new data ---------------------------------------------------

void PlayerTickOurs(benchmark::State& State)
{
    const FWorkDir Work("player-tick");
    const FSavedDirScope Saved(Work);
    FStreamerFactory Factory;
    const TSharedPtr<INetworkReplayStreamer> Player = Factory.CreateStreamer();
    // The order of the conditions is the order of the work: the replay has to be recorded before
    // playback can open it, and Player is tested before it is dereferenced.
    if (!RecordFinishedReplay(Factory, TEXT("play"), 64 * 1024) || !Player ||
        !StartPlayback(*Player, TEXT("play")))
    {
        State.SkipWithError("the replay could not be recorded and opened");
        return;
    }
    // The last step of the set-up, outside the loop, so neither the recording nor Settle is timed.
    Work.Settle();
    FTickableGameObject& Tickable = AsTickable(*Player);
    for (auto _ : State)
    {
        Tickable.Tick(1.0f / 60.0f);
    }
    // The length has to match the one RecordFinishedReplay gives its replay. It shows that the
    // player holds the recorded info and did not tick on empty values.
    if (Player->GetLengthInMS() != 60000)
    {
        State.SkipWithError("the player did not take the published record over");
    }
}

// The reference for a playback tick is a single read of the info file of a replay made the same
// way as in PlayerTickOurs.
void PlayerTickFloor(benchmark::State& State, Floor::EPathForm PathForm)
{
    const FWorkDir Work("player-tick-floor");
    const FSavedDirScope Saved(Work);
    FStreamerFactory Factory;
    if (!RecordFinishedReplay(Factory, TEXT("play"), 64 * 1024))
    {
        State.SkipWithError("the replay could not be recorded");
        return;
    }
    Work.Settle();
    const FReplayFolderNames Names("Saved/Demos/play", PathForm);
    const std::string Info = Names("play.replayinfo");
    char Buffer[4096];
    int64_t Failures = 0;
    for (auto _ : State)
    {
        // The comparison adds 1 for an error or an empty file and 0 otherwise, so one bad read
        // among many still fails the case.
        Failures += Floor::ReadSmallFile(Names.Fd, Info.c_str(), Buffer, sizeof(Buffer)) <= 0;
        benchmark::DoNotOptimize(Buffer);
    }
    if (Failures > 0)
    {
        State.SkipWithError("the info file could not be read");
    }
}

// --- stream append: 256 MiB through the stream archive ------------------------------------------------

// The bytes every append case writes, one page-aligned block shared by ours and its floor. The kernel's copy
// into the page cache runs at half speed from a source 16 bytes short of a page boundary, so two vectors
// placed wherever the heap puts them could give ours and the floor different speeds for the same work.
struct alignas(4096) FAppendSource
{
    uint8 Bytes[64 * 1024];
    FAppendSource() { std::memset(Bytes, 0x5a, sizeof(Bytes)); }
};

uint8* GetAppendSource()
{
    static FAppendSource Source;
    return Source.Bytes;
}

void StreamAppendOurs(benchmark::State& State)
{
    const int64_t FrameBytes = State.range(0);
    const FWorkDir Work("append");
    const FSavedDirScope Saved(Work);
    FStreamerFactory Factory;
    uint8* const Frame = GetAppendSource();
    const int64_t Frames = AppendTotalBytes / FrameBytes;
    for (auto _ : State)
    {
        TSharedPtr<INetworkReplayStreamer> Recorder = Factory.CreateStreamer();
        if (!Recorder || !StartRecording(*Recorder, TEXT("append")))
        {
            State.SkipWithError("the recording did not start");
            return;
        }
        FArchive& Stream = *Recorder->GetStreamArchive();
        const Clock::time_point Start = Clock::now();
        for (int64_t Index = 0; Index < Frames; ++Index)
        {
            Stream.Serialize(Frame, FrameBytes);
        }
        Stream.Flush();
        State.SetIterationTime(SecondsSince(Start));
        if (Stream.IsError() || Stream.Tell() != Frames * FrameBytes)
        {
            State.SkipWithError("the stream archive lost bytes");
            return;
        }
        // Dropped without a stop: the benchmark measures appending, not the stop's sync to disk. The file
        // goes at once, so that no iteration pays for releasing the pages of the one before.
        Recorder.Reset();
        RemoveTree(Saved.DemosPath());
    }
    State.SetBytesProcessed(State.iterations() * Frames * FrameBytes);
}

// Appends the frames to Fd: through the 64 KiB user buffer, or with one write per frame when a frame
// fills the buffer by itself. Answers whether every byte was written.
bool AppendFrames(int Fd, const uint8* Frame, size_t FrameBytes, int64_t Frames)
{
    if (FrameBytes >= Floor::FBufferedAppender::BufferSize)
    {
        bool bAllWritten = true;
        for (int64_t Index = 0; Index < Frames; ++Index)
        {
            bAllWritten &= Floor::WriteAll(Fd, Frame, FrameBytes);
        }
        return bAllWritten;
    }
    Floor::FBufferedAppender Appender(Fd);
    for (int64_t Index = 0; Index < Frames; ++Index)
    {
        Appender.Append(Frame, FrameBytes);
    }
    return Appender.Flush();
}

void StreamAppendFloor(benchmark::State& State)
{
    const int64_t FrameBytes = State.range(0);
    const FWorkDir Work("append-floor");
    // Like a recording's stream file, each file is made in a folder made just before it: ext4 writes
    // measurably slower into a fresh folder than into an old one, and the streamer makes a fresh one at
    // every start.
    const std::string FreshFolder = Work / "append";
    const uint8* const Frame = GetAppendSource();
    const int64_t Frames = AppendTotalBytes / FrameBytes;
    bool bAllWritten = true;
    for (auto _ : State)
    {
        ::mkdir(FreshFolder.c_str(), 0777);
        Floor::FFileDescriptor Stream =
            Floor::CreateFileAt(Floor::OpenFolder(FreshFolder).Get(), "append.demo");
        const Clock::time_point Start = Clock::now();
        bAllWritten &=
            Stream.IsValid() && AppendFrames(Stream.Get(), Frame, static_cast<size_t>(FrameBytes), Frames);
        State.SetIterationTime(SecondsSince(Start));
        Stream = Floor::FFileDescriptor();
        RemoveTree(FreshFolder);
    }
    if (!bAllWritten)
    {
        State.SkipWithError("a reference write failed");
    }
    State.SetBytesProcessed(State.iterations() * Frames * FrameBytes);
}

// A work folder with a fixture in its saved-data folder, made on first use and kept for the rest of the
// process: every case of one size (ours and its floors) reads the same files, and a fixture of 10,000
// replays is made once, not at every repetition. Null when the fixture could not be made.
template <typename MakeType>
const FWorkDir* SharedFixture(const std::string& Label, MakeType&& Make)
{
    static std::map<std::string, std::unique_ptr<FWorkDir>> Made;
    const auto Found = Made.find(Label);
    if (Found != Made.end())
    {
        return Found->second.get();
    }
    auto Work = std::make_unique<FWorkDir>(Label);
    bool bMade = false;
    {
        const FSavedDirScope Saved(*Work);
        bMade = Make();
    }
    Work->ReadEveryFileOnce();
    Work->Settle();
    if (!bMade)
    {
        Work.reset();
    }
    return (Made[Label] = std::move(Work)).get();
}

// The fixture of the case's size (its first argument); null, and the case skipped, when it could not be
// made.
const FWorkDir* StoredReplaysFixture(benchmark::State& State)
{
    const int Replays = static_cast<int>(State.range(0));
    const FWorkDir* const Work = SharedFixture("catalogue-" + std::to_string(Replays),
                                               [Replays] { return MakeStoredReplays(Replays, 4096); });
    if (!Work)
    {
        State.SkipWithError("the stored replays could not be made");
    }
    return Work;
}

const FWorkDir* CheckpointsFixture(benchmark::State& State)
{
    const int Checkpoints = static_cast<int>(State.range(0));
    const FWorkDir* const Work =
        SharedFixture("seek-" + std::to_string(Checkpoints), [Checkpoints]
                      { return MakeReplayWithCheckpoints(TEXT("seek"), Checkpoints, CheckpointIntervalMS); });
    if (!Work)
    {
        State.SkipWithError("the replay with checkpoints could not be made");
    }
    return Work;
}

// --- catalogue: EnumerateStreams over 1,000 and 10,000 stored replays ---------------------------------

void CatalogueOurs(benchmark::State& State)
{
    const int Replays = static_cast<int>(State.range(0));
    const FWorkDir* const Work = StoredReplaysFixture(State);
    if (!Work)
    {
        return;
    }
    const FSavedDirScope Saved(*Work);
    FStreamerFactory Factory;
    const TSharedPtr<INetworkReplayStreamer> Streamer = Factory.CreateStreamer();
    if (!Streamer)
    {
        State.SkipWithError("no streamer");
        return;
    }
    const FNetworkReplayVersion AnyVersion;
    const TArray<FString> NoParameters;
    int32 Listed = 0;
    const FEnumerateStreamsCallback Callback = FEnumerateStreamsCallback::CreateLambda(
        [&Listed](const FEnumerateStreamsResult& Result) { Listed = Result.Streams.Num(); });
    for (auto _ : State)
    {
        Streamer->EnumerateStreams(AnyVersion, 0, FString(), NoParameters, Callback);
    }
    if (Listed != Replays)
    {
        State.SkipWithError("not every stored replay was listed");
    }
}

void CatalogueFloor(benchmark::State& State, Floor::EPathForm PathForm)
{
    const int Replays = static_cast<int>(State.range(0));
    const FWorkDir* const Work = StoredReplaysFixture(State);
    if (!Work)
    {
        return;
    }
    const FSavedDirScope Saved(*Work);
    std::vector<Floor::FListedReplay> Listed(static_cast<size_t>(Replays) + 1);
    int Found = 0;
    for (auto _ : State)
    {
        Found = Floor::ListReplayFolders(Saved.DemosPath(), PathForm, Listed.data(),
                                         static_cast<int>(Listed.size()));
        benchmark::DoNotOptimize(Listed.data());
    }
    if (Found != Replays)
    {
        State.SkipWithError("not every stored replay was listed");
    }
}

// --- seek: GotoTime over 1,000 and 10,000 checkpoint records ------------------------------------------

void SeekOurs(benchmark::State& State)
{
    const int Checkpoints = static_cast<int>(State.range(0));
    const FWorkDir* const Work = CheckpointsFixture(State);
    if (!Work)
    {
        return;
    }
    const FSavedDirScope Saved(*Work);
    FStreamerFactory Factory;
    const TSharedPtr<INetworkReplayStreamer> Player = Factory.CreateStreamer();
    if (!Player || !StartPlayback(*Player, TEXT("seek")))
    {
        State.SkipWithError("the replay with checkpoints could not be played");
        return;
    }
    // Half-way through the replay, between two checkpoints.
    const uint32_t TargetMS =
        static_cast<uint32_t>(Checkpoints / 2) * CheckpointIntervalMS + CheckpointIntervalMS / 2;
    FGotoResult Last;
    const FGotoCallback Callback =
        FGotoCallback::CreateLambda([&Last](const FGotoResult& Result) { Last = Result; });
    for (auto _ : State)
    {
        Player->GotoTime(TargetMS, Callback, EReplayCheckpointType::Full);
    }
    if (!Last.WasSuccessful() || Last.CheckpointIndex != Checkpoints / 2)
    {
        State.SkipWithError("the seek did not reach the expected checkpoint");
    }
}

void SeekFloor(benchmark::State& State, Floor::EPathForm PathForm)
{
    const int Checkpoints = static_cast<int>(State.range(0));
    const FWorkDir* const Work = CheckpointsFixture(State);
    if (!Work)
    {
        return;
    }
    const FSavedDirScope Saved(*Work);
    const FReplayFolderNames Names(Saved.DemosPath() + "/seek/events", PathForm);
    const std::string Prefix = Names("event");
    char Buffer[4096];
    int64_t Bytes = 0;
    for (auto _ : State)
    {
        Bytes = Floor::ReadNumberedFiles(Names.Fd, Prefix.c_str(), Checkpoints, Buffer, sizeof(Buffer));
        benchmark::DoNotOptimize(Buffer);
    }
    if (Bytes <= 0)
    {
        State.SkipWithError("the checkpoint records could not be read");
    }
}

void RegisterStreamerBenchmarks()
{
    using Floor::EPathForm;
    benchmark::RegisterBenchmark("RecorderTick/Ours", RecorderTickOurs)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("RecorderTick/FloorExchange", RecorderTickFloor, EReplaceForm::Exchange,
                                 EPathForm::RelativeToFolder)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("RecorderTick/FloorRenameOver", RecorderTickFloor, EReplaceForm::RenameOver,
                                 EPathForm::RelativeToFolder)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("RecorderTick/FloorTruncate", RecorderTickFloor, EReplaceForm::Truncate,
                                 EPathForm::RelativeToFolder)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("RecorderTick/FloorExchangeWholePaths", RecorderTickFloor,
                                 EReplaceForm::Exchange, EPathForm::Whole)
        ->Unit(benchmark::kMicrosecond);

    benchmark::RegisterBenchmark("PlayerTick/Ours", PlayerTickOurs)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PlayerTick/Floor", PlayerTickFloor, EPathForm::RelativeToFolder)
        ->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("PlayerTick/FloorWholePaths", PlayerTickFloor, EPathForm::Whole)
        ->Unit(benchmark::kMicrosecond);

    for (const int64_t FrameBytes : {int64_t{100}, int64_t{64 * 1024}})
    {
        benchmark::RegisterBenchmark("StreamAppend/Ours", StreamAppendOurs)
            ->Arg(FrameBytes)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("StreamAppend/Floor", StreamAppendFloor)
            ->Arg(FrameBytes)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }

    for (const int64_t Size : {int64_t{1000}, int64_t{10000}})
    {
        benchmark::RegisterBenchmark("Catalogue/Ours", CatalogueOurs)
            ->Arg(Size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Catalogue/Floor", CatalogueFloor, EPathForm::RelativeToFolder)
            ->Arg(Size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Catalogue/FloorWholePaths", CatalogueFloor, EPathForm::Whole)
            ->Arg(Size)
            ->Unit(benchmark::kMillisecond);
    }
    for (const int64_t Size : {int64_t{1000}, int64_t{10000}})
    {
        benchmark::RegisterBenchmark("Seek/Ours", SeekOurs)->Arg(Size)->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Seek/Floor", SeekFloor, EPathForm::RelativeToFolder)
            ->Arg(Size)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark("Seek/FloorWholePaths", SeekFloor, EPathForm::Whole)
            ->Arg(Size)
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace
} // namespace ReplayBench

int main(int argc, char** argv)
{
    ReplayBench::PrepareWorkRoot();
    ReplayBench::RegisterStreamerBenchmarks();
    return ReplayBench::RunBenchmarks(argc, argv);
}
