/*
 * Runs one seek in a replay and reports where it ended. The options become a single target, by
 * time or by checkpoint, which is tried on a streamer that has already started playback. JudgeSeek
 * condenses the outcome into one verdict string, where empty means success, and that string
 * decides the JSON "ok" field, the error line and the exit code alike. The result's fields are
 * printed in either case, before any error line.
 */
#include "host/Core/Files/FileManager.h"
#include "tools/replay/Command.h"
#include "tools/replay/Host.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/Output.h"
#include "tools/replay/Playback.h"
#include "tools/replay/ReplayStore.h"

#include <limits>

namespace ReplayTool
{

namespace
{
constexpr const char* CommandName = "goto";

constexpr const char* Description =
    "Opens the replay for playback, seeks by replay time (GotoTime) or by checkpoint number\n"
    "(GotoCheckpointIndex, -1 for the start), and prints the result's fields and the stream position\n"
    "reached. Exits with 1 when the seek fails, reaches nothing (a checkpoint without a record or past\n"
    "the published offset) or the snapshot reached does not match the result.";

// Exactly one of the two is set once the option check has passed.
struct FGotoOptions
{
    std::optional<int64> TimeMs;
    std::optional<int64> Checkpoint;
};

// The one verdict of a seek: empty when playback resumes where the result says, otherwise why not.
std::string JudgeSeek(const FSeekOutcome& Outcome, const FSeekTarget& Target, const FReplayFiles& Files,
                      const std::string& Name)
{
    // The tests run from the broadest failure to the narrowest: the streamer reported an error, it
    // reported success but the seek is not complete, or the seek completed but its outcome has
    // problems. Only the first problem becomes the verdict; the printed report lists them all.
    if (!Outcome.Result.WasSuccessful())
    {
        return "the seek in " + Name + " failed: " + ResultName(Outcome.Result.Result) + ": " +
               ExplainFailedSeek(Target, Files);
    }
    if (!IsSeekComplete(Outcome.Result))
    {
        return "the seek in " + Name + " failed: " + ExplainFailedSeek(Target, Files);
    }
    return Outcome.Problems.empty() ? std::string() : Outcome.Problems.front();
}

void PrintJson(const FSeekOutcome& Outcome, const std::string& Verdict,
               const std::optional<std::string>& Warning)
{
    FJsonOutput Json;
    Json.BeginObject();
    Json.Field("ok", Verdict.empty());
    // The error line's own words, as in every error object.
    Json.Field("error", Verdict.empty() ? Verdict : "replay " + std::string(CommandName) + ": " + Verdict);
    WriteGotoResultFields(Json, Outcome.Result, Outcome.StreamPosition);
    Json.BeginArray("problems");
    for (const std::string& Problem : Outcome.Problems)
    {
        Json.Element(Problem);
    }
    Json.EndArray();
    Json.BeginArray("warnings");
    // The array is written even without a warning, so a reader of the JSON finds it empty rather
    // than absent.
    if (Warning)
    {
        Json.Element(*Warning);
    }
    Json.EndArray();
    Json.EndObject();
    Json.Print();
}

void PrintHuman(const FSeekOutcome& Outcome)
{
    std::string Text = DescribeGotoResult(Outcome.Result, Outcome.StreamPosition);
    for (const std::string& Problem : Outcome.Problems)
    {
        Text += "problem: " + EscapeForTerminal(Problem) + "\n";
    }
    PrintReport(Text);
}
} // namespace

EExitCode RunGotoCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    FGotoOptions Options;
    FOptionTable Table;
    // Times run from 0 to 4294967295, the range of an unsigned 32-bit millisecond count.
    Table.AddNumber("--time", "MS", Options.TimeMs, 0, std::numeric_limits<uint32>::max(),
                    "seek to this replay time");
    Table.AddNumber("--checkpoint", "K", Options.Checkpoint, -1, std::numeric_limits<int32>::max(),
                    "seek to checkpoint K (-1: the start of the replay)");
    const FOptionsCheck CheckOptions = [&Options]() -> std::string
    {
        // The two sides are equal both when neither option is given and when both are, so one
        // comparison rejects either mistake.
        return Options.TimeMs.has_value() == Options.Checkpoint.has_value()
                   ? "give exactly one of --time MS and --checkpoint K"
                   : "";
    };
    // Declared before the streamer, so it is destroyed after it.
    FHostSession Session;
    std::optional<FReplayFiles> Located;
    if (const std::optional<EExitCode> Exit =
            OpenNamedReplay(CommandName, Description, Table, Globals, Args, Session, Located, CheckOptions))
    {
        return *Exit;
    }
    const FReplayFiles& Files = *Located;
    const std::string Name = EscapeForTerminal(Files.StoredName.ToUtf8());
    const TSharedPtr<INetworkReplayStreamer> Streamer = Session.CreateStreamer();
    if (const std::optional<EExitCode> Exit = StartPlaybackOrReport(CommandName, *Streamer, Files))
    {
        return *Exit;
    }
    // "--time 5000" gives {true, 5000} and "--checkpoint -1" gives {false, -1}. The final 0 is a
    // mere fallback, since one of the two values is present.
    const FSeekTarget Target{Options.TimeMs.has_value(),
                             Options.TimeMs.value_or(Options.Checkpoint.value_or(0))};
    const FSeekOutcome Outcome =
        SeekPlayback(*Streamer, Target, IFileManager::Get().FileSize(*Files.StreamFile));
    const std::optional<std::string> Warning =
        WarnAboutSeekTime(Target, ReadStoredInfo(Files.InfoFile), Name);
    const std::string Verdict = JudgeSeek(Outcome, Target, Files, Name);
    if (Globals.bJson)
    {
        PrintJson(Outcome, Verdict, Warning);
    }
    else
    {
        PrintHuman(Outcome);
    }
    // A failed seek ends here, so its warning appears in the JSON document but gets no warning
    // line of its own. A warning alone does not change the exit code: a seek past the replay's
    // length still returns Success.
    if (!Verdict.empty())
    {
        return ReportFailure(CommandName, Verdict);
    }
    if (Warning)
    {
        PrintWarning(CommandName, *Warning);
    }
    return EExitCode::Success;
}

} // namespace ReplayTool
