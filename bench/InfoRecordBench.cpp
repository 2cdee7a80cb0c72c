// The info record's round trip through JSON text, as the recorder writes and a player reads it at
// every tick. No reference: the absolute time is reported.
#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"

#include <benchmark/benchmark.h>

namespace
{

void InfoRecordRoundTrip(benchmark::State& State)
{
    FNullReplayInfo Info;
    Info.LengthInMS = 61250;
    Info.NetworkVersion = 7;
    Info.Changelist = 123456;
    Info.FriendlyName = TEXT("Benchmark match on the harbour map, round 7");
    Info.DemoFileLastOffset = 1048576;
    FNullReplayInfo ReadBack;
    bool bAllRead = true;
    for (auto _ : State)
    {
        const FString Text = Info.ToJsonText(true);
        bAllRead &= ReadBack.FromJsonText(Text);
        benchmark::DoNotOptimize(ReadBack);
    }
    if (!bAllRead || ReadBack.FriendlyName != Info.FriendlyName ||
        ReadBack.DemoFileLastOffset != Info.DemoFileLastOffset)
    {
        State.SkipWithError("the record did not read back equal");
    }
}

} // namespace

BENCHMARK(InfoRecordRoundTrip)->Name("InfoRecord/RoundTrip")->Unit(benchmark::kNanosecond);

BENCHMARK_MAIN();
