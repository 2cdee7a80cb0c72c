/*
 * Runs the verify command: it opens the named replay, has it checked once, and draws both the
 * printed report and the exit code from that single result. The report goes out before success or
 * failure is decided, so a replay with problems still gets its full list. Notes are printed beside
 * the problems.
 */
#include "tools/replay/Command.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/Output.h"
#include "tools/replay/ReplayVerifier.h"
#include "tools/replay/TextFormat.h"

namespace ReplayTool
{

namespace
{
constexpr const char* CommandName = "verify";

constexpr const char* Description =
    "Checks a stored replay: the info file loads and parses; the published offset lies within the\n"
    "stream file; the header exists; every checkpoint record parses, times do not decrease,\n"
    "positions lie within the published offset, and each has its snapshot; for a synthetic match,\n"
    "every frame's checksum. Lists every problem found and exits with 1 if there is any.";

void PrintJson(const FVerifyReport& Report)
{
    FJsonOutput Json;
    Json.BeginObject();
    Json.Field("ok", Report.IsOk());
    // Begun and ended even when there are no problems, so that readers of the JSON find the key in
    // either case; the notes below are handled alike.
    Json.BeginArray("problems");
    for (const std::string& Problem : Report.Problems)
    {
        Json.Element(Problem);
    }
    Json.EndArray();
    Json.Field("live", Report.bLive);
    Json.Field("publishedBytes", Report.PublishedBytes);
    Json.Field("framesChecked", Report.FramesChecked);
    Json.Field("checkpointsChecked", Report.CheckpointsChecked);
    Json.BeginArray("notes");
    for (const std::string& Note : Report.Notes)
    {
        Json.Element(Note);
    }
    Json.EndArray();
    Json.EndObject();
    Json.Print();
}

void PrintHuman(const FString& Name, const FVerifyReport& Report)
{
    // The name, problems and notes are escaped one by one, while the line breaks and indents added
    // around them stay as they are and keep the layout.
    std::string Text = EscapeForTerminal(Name.ToUtf8()) + (Report.bLive ? " (live)" : " (finished)") + ": ";
    Text += Report.IsOk() ? "OK\n" : std::to_string(Report.Problems.size()) + " problem(s)\n";
    for (const std::string& Problem : Report.Problems)
    {
        Text += "  problem: " + EscapeForTerminal(Problem) + "\n";
    }
    for (const std::string& Note : Report.Notes)
    {
        Text += "  note: " + EscapeForTerminal(Note) + "\n";
    }
    // The frame count appears only when frames were checked: "2048 published stream bytes, 30
    // frames checked, 1 checkpoint checked", or the same without the middle part.
    Text += "  " + std::to_string(Report.PublishedBytes) + " published stream bytes, " +
            (Report.bFramesChecked ? Plural(Report.FramesChecked, "frame") + " checked, " : std::string()) +
            Plural(Report.CheckpointsChecked, "checkpoint") + " checked\n";
    PrintReport(Text);
}
} // namespace

EExitCode RunVerifyCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    FOptionTable Table;
    FHostSession Session;
    std::optional<FReplayFiles> Located;
    // A value here ends the command with that exit code. Past this test Located is taken to be
    // filled, which the dereference below depends on.
    if (const std::optional<EExitCode> Exit =
            OpenNamedReplay(CommandName, Description, Table, Globals, Args, Session, Located))
    {
        return *Exit;
    }
    const FReplayFiles& Files = *Located;
    const FVerifyReport Report = VerifyStoredReplay(Files);
    if (Globals.bJson)
    {
        PrintJson(Report);
    }
    else
    {
        PrintHuman(Files.StoredName, Report);
    }
    // The code that ReportFailure returns becomes the command's own, in JSON mode too.
    if (!Report.IsOk())
    {
        return ReportFailure(CommandName, EscapeForTerminal(Files.StoredName.ToUtf8()) + " has " +
                                              std::to_string(Report.Problems.size()) + " problem(s)");
    }
    return EExitCode::Success;
}

} // namespace ReplayTool
