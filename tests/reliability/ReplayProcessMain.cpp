// A small host process for the multi-process tests. It loads the streamer plug-in with dlopen, as an
// engine does, and either records a pattern replay or follows one as a player:
//
//   ReliabilityReplayProcess record --saved-dir DIR --name NAME --seed N --frames N
//                                   [--checkpoint-every N] [--frames-per-tick N] [--frame-delay-us N]
//                                   [--hold-until FILE]
//   ReliabilityReplayProcess play --saved-dir DIR --name NAME --out FILE [--timeout-ms N]
//
// The recorder prints "started <result>" once the start has been reported (with --hold-until it then waits,
// up to a minute, until FILE exists before it records) and "stopped <bytes> <name>"
// at the end (an empty --name records under an automatic name); the player writes the stream bytes it read to
// FILE and prints "played <bytes> <bytes-while-live>". Exit codes: 0 done, 1 the replay could not be started
// or followed, 2 wrong usage.

#include "tests/reliability/PatternReplay.h"

#include "host/Core/Files/Paths.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreaming.h"
#include "host/NetworkReplayStreaming/PluginLoader.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <thread>

namespace
{

using FOptions = std::map<std::string, std::string>;

constexpr int ExitDone = 0;
constexpr int ExitFailed = 1;
constexpr int ExitUsage = 2;

bool ParseOptions(int ArgumentCount, char** Arguments, FOptions& Options)
{
    for (int Index = 2; Index < ArgumentCount; Index += 2)
    {
        const std::string Key = Arguments[Index];
        if (Key.rfind("--", 0) != 0 || Index + 1 >= ArgumentCount)
        {
            return false;
        }
        Options[Key.substr(2)] = Arguments[Index + 1];
    }
    return true;
}

std::string OptionOr(const FOptions& Options, const std::string& Key, const std::string& Fallback)
{
    const auto Found = Options.find(Key);
    return Found == Options.end() ? Fallback : Found->second;
}

// The option's value as a number; Fallback when the option is absent or not a number.
long long NumberOption(const FOptions& Options, const std::string& Key, long long Fallback)
{
    const auto Found = Options.find(Key);
    if (Found == Options.end())
    {
        return Fallback;
    }
    char* End = nullptr;
    const long long Value = std::strtoll(Found->second.c_str(), &End, 10);
    return (End == Found->second.c_str() || *End != '\0') ? Fallback : Value;
}

// The plug-in's factory, or null (with the reason on standard error when the library is unusable).
std::unique_ptr<INetworkReplayStreamingFactory> LoadFactory(FReplayStreamingPlugin& Plugin,
                                                            const std::string& ModulePath)
{
    if (!Plugin.Load(ModulePath))
    {
        if (Plugin.GetFailure() == EPluginLoadFailure::CannotOpen)
        {
            std::fprintf(stderr, "cannot load %s: %s\n", ModulePath.c_str(), Plugin.GetReason().c_str());
        }
        else
        {
            std::fprintf(stderr, "no InitializeModule in %s\n", ModulePath.c_str());
        }
        return nullptr;
    }
    return Plugin.CreateFactory();
}

void PrintLine(const std::string& Line)
{
    std::fputs((Line + "\n").c_str(), stdout);
    std::fflush(stdout);
}

// Lets a test hold a started recorder, so that a second process is sure to start while the first records.
void WaitUntilExists(const std::string& Path)
{
    const auto GiveUp = std::chrono::steady_clock::now() + std::chrono::minutes(1);
    while (!Path.empty() && !std::filesystem::exists(Path) && std::chrono::steady_clock::now() < GiveUp)
    {
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
}

int Record(INetworkReplayStreamer& Streamer, const FOptions& Options)
{
    ReliabilityTest::FRecordingPlan Plan;
    Plan.StreamName = FString::FromUtf8(OptionOr(Options, "name", ""));
    Plan.Seed = static_cast<uint32>(NumberOption(Options, "seed", 1));
    Plan.NumFrames = static_cast<int32>(NumberOption(Options, "frames", 100));
    Plan.CheckpointEvery = static_cast<int32>(NumberOption(Options, "checkpoint-every", 0));
    Plan.FramesPerTick = static_cast<int32>(NumberOption(Options, "frames-per-tick", 1));
    Plan.FrameDelay = std::chrono::microseconds(NumberOption(Options, "frame-delay-us", 0));
    const std::string HoldFile = OptionOr(Options, "hold-until", "");
    std::string RecordedName;
    Plan.OnStarted = [&Streamer, &RecordedName, &HoldFile](const FStartStreamingResult& Result)
    {
        RecordedName = Streamer.GetCurrentStreamName().ToUtf8();
        PrintLine(std::string("started ") + FString(LexToString(Result.Result)).ToUtf8());
        WaitUntilExists(HoldFile);
    };
    const ReliabilityTest::FRecordingOutcome Outcome = ReliabilityTest::RecordPatternReplay(Streamer, Plan);
    PrintLine("stopped " + std::to_string(Outcome.StreamBytesWritten) + " " + RecordedName);
    return Outcome.StartResult.WasSuccessful() ? ExitDone : ExitFailed;
}

int Play(INetworkReplayStreamer& Streamer, const FOptions& Options)
{
    const std::string OutputPath = OptionOr(Options, "out", "");
    if (OutputPath.empty())
    {
        return ExitUsage;
    }
    ReliabilityTest::FPlaybackOptions Playback;
    Playback.StreamName = FString::FromUtf8(OptionOr(Options, "name", ""));
    Playback.bFollow = true;
    Playback.Timeout = std::chrono::milliseconds(NumberOption(Options, "timeout-ms", 60000));
    const ReliabilityTest::FPlaybackOutcome Outcome = ReliabilityTest::PlayPatternReplay(Streamer, Playback);

    std::ofstream Output(OutputPath, std::ios::binary | std::ios::trunc);
    Output.write(Outcome.Bytes.data(), static_cast<std::streamsize>(Outcome.Bytes.size()));
    Output.close();
    PrintLine("played " + std::to_string(Outcome.Bytes.size()) + " " +
              std::to_string(Outcome.BytesReadWhileLive));
    const bool bPlayed = Outcome.StartResult.WasSuccessful() && !Outcome.bTimedOut && Output.good();
    return bPlayed ? ExitDone : ExitFailed;
}

} // namespace

int main(int ArgumentCount, char** Arguments)
{
    FOptions Options;
    if (ArgumentCount < 2 || !ParseOptions(ArgumentCount, Arguments, Options) ||
        !Options.count("saved-dir") || !Options.count("name"))
    {
        std::fprintf(stderr, "usage: %s record|play --saved-dir DIR --name NAME ...\n", Arguments[0]);
        return ExitUsage;
    }
    const std::string Mode = Arguments[1];
    if (Mode != "record" && Mode != "play")
    {
        return ExitUsage;
    }
    FPaths::SetProjectSavedDir(FString::FromUtf8(Options["saved-dir"]));

    FReplayStreamingPlugin Plugin;
    const std::unique_ptr<INetworkReplayStreamingFactory> Factory =
        LoadFactory(Plugin, OptionOr(Options, "module", NULL_REPLAY_PLUGIN_PATH));
    if (!Factory)
    {
        return ExitFailed;
    }
    const TSharedPtr<INetworkReplayStreamer> Streamer = Factory->CreateStreamer();
    if (!Streamer)
    {
        return ExitFailed;
    }
    return Mode == "record" ? Record(*Streamer, Options) : Play(*Streamer, Options);
}
