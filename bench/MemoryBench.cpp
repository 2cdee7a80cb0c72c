// Peak resident memory of a process while it records 1 GiB of stream through the streamer, against the
// same process just before the recording. Own program, so that no other benchmark's allocations count.
#include "bench/BenchSupport.h"
#include "bench/StreamerFixtures.h"

#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming.h"

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace ReplayBench
{
namespace
{

// Starts one recording, takes a memory baseline, pushes the whole stream through the recorder and
// reports baseline, peak and growth as counters in MiB. The kernel does the measuring: its peak
// mark is lowered just before the recording and read right after it, so the order of reset,
// baseline, recording and second reading must stay. Sizes are in bytes until the readings, which
// are in KiB.
constexpr int64_t RecordedBytes = 1024LL * 1024 * 1024;
constexpr int64_t FrameBytes = 1024;
constexpr int64_t FramesPerTick = 64;
constexpr int64_t CheckpointEveryBytes = 64LL * 1024 * 1024;
constexpr int64_t SnapshotBytes = 256 * 1024;

// A "Name:   123 kB" line of /proc/self/status in KiB, or -1.
long ReadStatusKiB(const char* Name)
{
    // A name that is not found leaves -1, the same answer as a file that cannot be opened.
    std::FILE* const Status = std::fopen("/proc/self/status", "r");
    if (!Status)
    {
        return -1;
    }
    long Value = -1;
    char Line[256];
    const size_t NameLength = std::strlen(Name);
    while (std::fgets(Line, sizeof(Line), Status))
    {
        // The colon check stops a name from matching a longer one that begins with it.
        if (std::strncmp(Line, Name, NameLength) == 0 && Line[NameLength] == ':')
        {
            Value = std::strtol(Line + NameLength + 1, nullptr, 10);
            break;
        }
    }
    std::fclose(Status);
    return Value;
}

// Lowers the kernel's peak (VmHWM) to the present resident size; answers whether it could.
bool ResetPeakResident()
{
    std::FILE* const ClearRefs = std::fopen("/proc/self/clear_refs", "w");
    if (!ClearRefs)
    {
        return false;
    }
    const bool bWritten = std::fputs("5", ClearRefs) >= 0;
    // The write is buffered, so a refusal by the kernel may show only at fclose; it is called
    // first so that the file is closed even after a failed fputs.
    return (std::fclose(ClearRefs) == 0) && bWritten;
}

double ToMiB(long KiB)
{
    return static_cast<double>(KiB) / 1024.0;
}

// Needs a recorder whose recording has started.
bool RecordGibibyte(INetworkReplayStreamer& Recorder)
{
    FArchive& Stream = *Recorder.GetStreamArchive();
    FTickableGameObject& Tickable = *static_cast<FNullNetworkReplayStreamer*>(&Recorder);
    // Both buffers are made after the baseline, so their 257 KiB count as growth.
    std::vector<uint8> Frame(FrameBytes, 0x5a);
    std::vector<uint8> Snapshot(SnapshotBytes, 0xa5);
    uint32 TimeInMS = 0;
    for (int64_t Written = 0; Written < RecordedBytes; Written += FrameBytes)
    {
        Stream.Serialize(Frame.data(), FrameBytes);
        if ((Written / FrameBytes) % FramesPerTick == FramesPerTick - 1)
        {
            Tickable.Tick(1.0f / 60.0f);
            TimeInMS += 16;
            Recorder.SetLengthInMS(TimeInMS);
        }
        // True on the last frame of each 64 MiB, 16 times in all. That frame also ends a tick, so
        // the first checkpoint comes after 1024 ticks and carries 16384 ms.
        if (Written % CheckpointEveryBytes == CheckpointEveryBytes - FrameBytes)
        {
            FArchive* const Checkpoint = Recorder.GetCheckpointArchive();
            if (!Checkpoint)
            {
                return false;
            }
            Checkpoint->Serialize(Snapshot.data(), SnapshotBytes);
            Recorder.FlushCheckpoint(TimeInMS);
        }
    }
    Tickable.Tick(1.0f / 60.0f);
    return !Stream.IsError() && Stream.Tell() == RecordedBytes;
}

void RecordingPeakResident(benchmark::State& State)
{
    const FWorkDir Work("memory");
    const FSavedDirScope Saved(Work);
    FStreamerFactory Factory;
    for (auto _ : State)
    {
        TSharedPtr<INetworkReplayStreamer> Recorder = Factory.CreateStreamer();
        if (!Recorder || !StartRecording(*Recorder, TEXT("memory")))
        {
            State.SkipWithError("the recording did not start");
            return;
        }
        const bool bReset = ResetPeakResident();
        // Without a reset the old peak is the baseline, and growth shows only what rises above it.
        const long BeforeKiB = ReadStatusKiB(bReset ? "VmRSS" : "VmHWM");
        const bool bRecorded = RecordGibibyte(*Recorder);
        const long PeakKiB = ReadStatusKiB("VmHWM");
        // Dropped without a stop: the stop's sync of 1 GiB to disk is not what is measured here.
        Recorder.Reset();
        if (!bRecorded || BeforeKiB < 0 || PeakKiB < 0)
        {
            State.SkipWithError("the recording or the memory reading failed");
            return;
        }
        State.counters["rss_before_mib"] = ToMiB(BeforeKiB);
        State.counters["rss_peak_mib"] = ToMiB(PeakKiB);
        State.counters["rss_growth_mib"] = ToMiB(PeakKiB - BeforeKiB);
    }
}

} // namespace
} // namespace ReplayBench

// The counters are overwritten by each pass, so a single iteration keeps them unambiguous.
BENCHMARK(ReplayBench::RecordingPeakResident)
    ->Name("Memory/Recording1GiB")
    ->Iterations(1)
    ->Unit(benchmark::kMillisecond);

int main(int argc, char** argv)
{
    ReplayBench::PrepareWorkRoot();
    return ReplayBench::RunBenchmarks(argc, argv);
}
