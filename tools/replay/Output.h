#pragma once

#include "host/Core/String.h"

#include <string>
#include <vector>

namespace ReplayTool
{

// How results and errors are reported: with bJson every error is also one JSON object on standard
// output (unless the command already printed its document there); with bQuiet the human-readable
// reports are left out and only errors (and JSON documents) are printed.
void SetOutputMode(bool bJson, bool bQuiet);

// From now on reports and JSON documents go to standard error, because standard output carries data.
void SendReportsToStandardError();

// Writes text to standard output as it is.
void PrintOut(const std::string& Text);
// A command's human-readable report: standard output, unless -q was given.
void PrintReport(const std::string& Text);
// A command's JSON document: standard output, once per run.
void PrintJsonDocument(const std::string& Text);
// One error line on standard error, "replay <command>: <message>", and under --json also
// {"error": <that line's message>, "code": ExitCode} on standard output.
void PrintError(const std::string& Command, const std::string& Message, int ExitCode);
// A warning on standard error, "replay <command>: warning: ...", where the outcome is still success.
void PrintWarning(const std::string& Command, const std::string& Warning);
// True when standard error is a terminal (progress is shown only then).
bool IsStandardErrorTerminal();

// Host strings are UTF-16; command lines and terminals use UTF-8.
inline FString ToHostString(const std::string& Text)
{
    return FString::FromUtf8(Text);
}

// Text from replay files (names, friendly names), made safe to print on a terminal: control characters
// become escapes (\n, \t, \r, \e, \xNN, \u00NN for C1 characters), a backslash becomes \\, and a
// byte that is not UTF-8 becomes \xNN. Other text is left as it is.
std::string EscapeForTerminal(const std::string& Text);

// A plain text table: a header row and aligned columns, numbers aligned to the right.
class FTextTable
{
public:
    enum class EAlign
    {
        Left,
        Right,
    };

    void AddColumn(const std::string& Title, EAlign Align = EAlign::Left);
    // Cells beyond the columns are ignored; missing cells are empty. Cells are escaped for the terminal.
    void AddRow(std::vector<std::string> Cells);
    std::string Render() const;

private:
    struct FColumn
    {
        std::string Title;
        EAlign Align;
    };
    std::vector<FColumn> Columns;
    std::vector<std::vector<std::string>> Rows;
};

// "1 checkpoint", "3 checkpoints".
std::string Plural(int64 Count, const std::string& Noun);

// "12.3 KiB" style sizes for people; the JSON output keeps exact byte counts.
std::string FormatBytes(int64 Bytes);
// Milliseconds as "1:05.250" (minutes, seconds, milliseconds).
std::string FormatDuration(int64 Milliseconds);

} // namespace ReplayTool
