#include "host/Core/EngineVersion.h"
#include "tools/replay/CommandSupport.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/MatchRecorder.h"
#include "tools/replay/Output.h"
#include "tools/replay/Pacing.h"
#include "tools/replay/Progress.h"
#include "tools/replay/ReplayNames.h"
#include "tools/replay/ReplayStore.h"

#include <limits>

namespace ReplayTool
{

namespace
{
constexpr const char* CommandName = "record";

constexpr const char* Description =
    "Records one replay. Without NAME the streamer chooses the automatic name (demo1, demo2, ...).\n"
    "The stream is a synthetic match: one frame per tick, each with its frame number, replay time\n"
    "and a checksum, derived from --seed. With --input the bytes of FILE are recorded instead, cut\n"
    "into one piece per tick. Every --checkpoint-every ms of replay time a snapshot is written and\n"
    "a checkpoint flushed. Without --realtime the ticks run as fast as they can.";

struct FRecordOptions
{
    std::optional<std::string> FriendlyName;
    std::optional<int64> NetworkVersion;
    std::optional<int64> Changelist;
    std::optional<int64> DurationMs;
    std::optional<int64> TickHz;
    std::optional<int64> CheckpointEveryMs;
    std::optional<std::string> InputFile;
    std::optional<std::string> HeaderFile;
    std::optional<int64> Seed;
    bool bRealtime = false;
};

void AddRecordOptions(FOptionTable& Table, FRecordOptions& Options)
{
    constexpr int64 MaxUint32 = std::numeric_limits<uint32>::max();
    constexpr int64 MaxInt32 = std::numeric_limits<int32>::max();
    Table.AddText("--friendly-name", "TEXT", Options.FriendlyName, "the replay's display name");
    Table.AddNumber("--network-version", "N", Options.NetworkVersion, 0, MaxUint32,
                    "network version (default 0)");
    Table.AddNumber("--changelist", "N", Options.Changelist, 0, MaxUint32,
                    "changelist of the recording (default: the host's, --changelist before the command)");
    Table.AddNumber("--duration", "MS", Options.DurationMs, 1, MaxInt32,
                    "replay length in ms (default 10000)");
    Table.AddNumber("--tick-hz", "HZ", Options.TickHz, 1, 1000, "ticks per second (default 60)");
    Table.AddNumber("--checkpoint-every", "MS", Options.CheckpointEveryMs, 0, MaxInt32,
                    "replay time between checkpoints, 0 for none (default 2000)");
    Table.AddText("--input", "FILE", Options.InputFile,
                  "record the bytes of FILE instead of a synthetic match");
    Table.AddText("--header", "FILE", Options.HeaderFile, "use the bytes of FILE as the replay's header");
    Table.AddNumber("--seed", "N", Options.Seed, 0, std::numeric_limits<int64>::max(),
                    "seed of the synthetic match (default 1)");
    Table.AddFlag("--realtime", Options.bRealtime, "pace the ticks to the wall clock (to follow it live)");
}

// Reads a file named on the command line, through the host's file manager.
bool ReadNamedFile(const std::string& Option, const std::string& Path, std::vector<uint8>& Bytes,
                   std::string& Error)
{
    if (!ReadWholeFile(ToHostString(Path), Bytes))
    {
        Error = "cannot read " + Option + " " + Path + ": the file is missing or cannot be opened";
        return false;
    }
    if (Bytes.size() > static_cast<size_t>(std::numeric_limits<int32>::max()))
    {
        Error = Option + " " + Path + " is larger than 2147483647 bytes, the most a replay can hold";
        return false;
    }
    return true;
}

bool MakePlan(const FRecordOptions& Options, const std::vector<std::string>& Positionals,
              FRecordingPlan& Plan, std::string& Error)
{
    Plan.StreamName = Positionals.empty() ? FString() : ToStoredName(ToHostString(Positionals[0]));
    Plan.FriendlyName = ToHostString(Options.FriendlyName.value_or(""));
    Plan.NetworkVersion = static_cast<uint32>(Options.NetworkVersion.value_or(0));
    Plan.Changelist =
        static_cast<uint32>(Options.Changelist.value_or(FEngineVersion::Current().GetChangelist()));
    Plan.DurationMs = static_cast<uint32>(Options.DurationMs.value_or(10000));
    Plan.TickHz = static_cast<uint32>(Options.TickHz.value_or(60));
    Plan.CheckpointEveryMs = static_cast<uint32>(Options.CheckpointEveryMs.value_or(2000));
    Plan.Seed = static_cast<uint64>(Options.Seed.value_or(1));
    if (Options.InputFile)
    {
        Plan.InputBytes.emplace();
        if (!ReadNamedFile("--input", *Options.InputFile, *Plan.InputBytes, Error))
        {
            return false;
        }
    }
    if (Options.HeaderFile)
    {
        Plan.HeaderBytes.emplace();
        if (!ReadNamedFile("--header", *Options.HeaderFile, *Plan.HeaderBytes, Error))
        {
            return false;
        }
    }
    return true;
}

bool RecordAllTicks(FMatchRecorder& Recorder, bool bRealtime, std::string& Error)
{
    FProgressLine Progress("record " + Recorder.GetStreamName().ToUtf8(), Recorder.GetTotalTicks());
    const FWallClockPacer Pacer;
    double LastFrame = 0.0;
    while (!Recorder.IsFinished())
    {
        const uint32 Tick = Recorder.GetTicksDone();
        if (!Recorder.RecordNextTick(Error))
        {
            return false;
        }
        const double FrameStart = Pacer.Elapsed();
        TickHostFrame(static_cast<float>(FrameStart - LastFrame));
        LastFrame = FrameStart;
        Progress.Update(Recorder.GetTicksDone(), FormatDuration(Recorder.GetLengthMs()));
        if (bRealtime)
        {
            Pacer.WaitUntil(Recorder.ElapsedMsAfterTick(Tick) / 1000.0);
        }
    }
    return true;
}

void PrintSummary(const FMatchRecorder& Recorder, bool bJson)
{
    if (bJson)
    {
        FJsonOutput Json;
        Json.BeginObject();
        Json.Field("name", Recorder.GetStreamName().ToUtf8());
        Json.Field("bytes", Recorder.GetStreamBytes());
        Json.Field("ticks", Recorder.GetTicksDone());
        Json.Field("checkpoints", static_cast<int64>(Recorder.GetCheckpoints().size()));
        Json.Field("lengthMs", Recorder.GetLengthMs());
        Json.Field("headerBytes", Recorder.GetHeaderBytes());
        Json.EndObject();
        Json.Print();
        return;
    }
    PrintOut("Recorded " + Recorder.GetStreamName().ToUtf8() + "\n  length       " +
             FormatDuration(Recorder.GetLengthMs()) + " (" + std::to_string(Recorder.GetLengthMs()) +
             " ms)\n" + "  ticks        " + std::to_string(Recorder.GetTicksDone()) + "\n  checkpoints  " +
             std::to_string(Recorder.GetCheckpoints().size()) + "\n  stream       " +
             std::to_string(Recorder.GetStreamBytes()) + " bytes (" + FormatBytes(Recorder.GetStreamBytes()) +
             ")\n  header       " + std::to_string(Recorder.GetHeaderBytes()) + " bytes\n");
}
} // namespace

EExitCode RunRecordCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    FRecordOptions Options;
    FOptionTable Table;
    AddRecordOptions(Table, Options);
    std::vector<std::string> Positionals;
    const FCommandArguments Command{CommandName, Description, 0, 1, "NAME"};
    FHostSession Session;
    if (const std::optional<EExitCode> Exit =
            StartCommand(Command, Table, Globals, Args, Positionals, Session))
    {
        return *Exit;
    }
    FRecordingPlan Plan;
    std::string Error;
    if (!MakePlan(Options, Positionals, Plan, Error))
    {
        return ReportFailure(CommandName, Error);
    }

    const TSharedPtr<INetworkReplayStreamer> Streamer = Session.CreateStreamer();
    FMatchRecorder Recorder(*Streamer, std::move(Plan));
    if (!Recorder.Start(Error))
    {
        return ReportFailure(CommandName, Error);
    }
    const bool bRecorded = RecordAllTicks(Recorder, Options.bRealtime, Error);
    Recorder.Stop();
    if (!bRecorded)
    {
        return ReportFailure(CommandName, Recorder.GetStreamName().ToUtf8() + ": " + Error);
    }
    PrintSummary(Recorder, Globals.bJson);
    return EExitCode::Success;
}

} // namespace ReplayTool
