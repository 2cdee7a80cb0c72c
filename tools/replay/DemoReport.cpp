/*
 * Turns a finished demo's summary into its closing report, as a JSON document or as readable text.
 * PrintDemoReport picks the form, and both forms take their overall verdict from AllChecksPassed,
 * so they cannot disagree on whether the demo succeeded. The summary is only read here: the tick
 * means and worst values come from its duration statistics at the moment of printing.
 */
#include "tools/replay/DemoReport.h"

#include "tools/replay/JsonOutput.h"
#include "tools/replay/Output.h"
#include "tools/replay/TextFormat.h"

#include <algorithm>
#include <cstdio>

namespace ReplayTool
{

bool AllChecksPassed(const std::vector<FDemoCheck>& Checks)
{
    // std::all_of is true for an empty range, so without the emptiness test a demo that ran no
    // checks would count as passed.
    return !Checks.empty() &&
           std::all_of(Checks.begin(), Checks.end(), [](const FDemoCheck& Check) { return Check.bPassed; });
}

namespace
{
// Rounds to one decimal, so 12.34 becomes "12.3".
std::string FormatMicroseconds(double Microseconds)
{
    char Text[32];
    std::snprintf(Text, sizeof(Text), "%.1f", Microseconds);
    return Text;
}

void PrintDemoJson(const FDemoSummary& Summary)
{
    FJsonOutput Json;
    Json.BeginObject();
    Json.Field("ok", AllChecksPassed(Summary.Checks));
    Json.Field("name", Summary.Name);
    Json.Field("ticks", Summary.Ticks);
    Json.Field("checkpoints", Summary.Checkpoints);
    Json.Field("bytes", Summary.Bytes);
    Json.Field("recorderTickMeanUs", Summary.RecorderTicks.MeanMicroseconds());
    Json.Field("recorderTickWorstUs", Summary.RecorderTicks.WorstMicroseconds());
    Json.Field("playerTickMeanUs", Summary.PlayerTicks.MeanMicroseconds());
    Json.Field("playerTickWorstUs", Summary.PlayerTicks.WorstMicroseconds());
    Json.Field("seconds", Summary.WallSeconds);
    Json.BeginArray("checks");
    for (const FDemoCheck& Check : Summary.Checks)
    {
        Json.BeginObject();
        Json.Field("name", Check.Name);
        Json.Field("ok", Check.bPassed);
        Json.Field("detail", Check.Detail);
        Json.EndObject();
    }
    Json.EndArray();
    Json.EndObject();
    Json.Print();
}

std::string DescribeDemo(const FDemoSummary& Summary)
{
    // The milliseconds are divided as integers, which drops the fraction: 90500 ms reads as a
    // "90-second match".
    std::string Text =
        "Demo: " + Summary.Name + ", a synthetic " + std::to_string(Summary.DurationMs / 1000) +
        "-second match at " + std::to_string(Summary.TickHz) + " Hz with a checkpoint every " +
        std::to_string(Summary.CheckpointEveryMs / 1000) + " s, followed live while it was recorded.\n\n";
    FTextTable Table;
    Table.AddColumn("CHECK");
    Table.AddColumn("RESULT");
    Table.AddColumn("DETAIL");
    for (const FDemoCheck& Check : Summary.Checks)
    {
        Table.AddRow({Check.Name, Check.bPassed ? "pass" : "FAIL", Check.Detail});
    }
    Text += Table.Render() + "\n";
    Text += "Recorder tick  mean " + FormatMicroseconds(Summary.RecorderTicks.MeanMicroseconds()) +
            " us, worst " + FormatMicroseconds(Summary.RecorderTicks.WorstMicroseconds()) + " us (" +
            std::to_string(Summary.RecorderTicks.Count()) + " ticks)\n";
    Text += "Player tick    mean " + FormatMicroseconds(Summary.PlayerTicks.MeanMicroseconds()) +
            " us, worst " + FormatMicroseconds(Summary.PlayerTicks.WorstMicroseconds()) + " us (" +
            std::to_string(Summary.PlayerTicks.Count()) + " ticks)\n";
    char Seconds[32];
    std::snprintf(Seconds, sizeof(Seconds), "%.2f", Summary.WallSeconds);
    // Passed can never exceed the number of checks, so the unsigned subtraction below cannot wrap.
    // With 7 checks of which 5 passed, the last line reads "2 of 7 checks FAILED."; with no checks
    // it reads "0 of 0", since an empty list is not a pass.
    const size_t Passed = static_cast<size_t>(std::count_if(
        Summary.Checks.begin(), Summary.Checks.end(), [](const FDemoCheck& Check) { return Check.bPassed; }));
    Text += "Wall time      " + std::string(Seconds) + " s\n\n";
    Text += AllChecksPassed(Summary.Checks)
                ? "All " + std::to_string(Summary.Checks.size()) + " checks passed.\n"
                : std::to_string(Summary.Checks.size() - Passed) + " of " +
                      std::to_string(Summary.Checks.size()) + " checks FAILED.\n";
    return Text;
}
} // namespace

// The JSON form replaces the text entirely, so its output stays one parsable document.
void PrintDemoReport(const FDemoSummary& Summary, bool bJson)
{
    if (bJson)
    {
        PrintDemoJson(Summary);
        return;
    }
    PrintReport(DescribeDemo(Summary));
}

} // namespace ReplayTool
