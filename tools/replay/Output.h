#pragma once

// Where the program's words go: reports, errors and warnings, and the one JSON document of a run, on
// standard output or standard error as the output mode says.

#include "host/Core/Strings/String.h"
#include "host/Core/Strings/TerminalText.h"

#include <string>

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
// Flushes standard output once a command has run and answers whether everything written there arrived.
// When a write failed (a full disk, a closed pipe), reports it on standard error with the system's
// reason, "replay <command>: cannot write to standard output: No space left on device".
bool FinishStandardOutput(const std::string& Command);
// True when standard error is a terminal (progress is shown only then).
bool IsStandardErrorTerminal();
// True when standard input is a terminal (someone is there to answer a question).
bool IsStandardInputTerminal();

// Host strings are UTF-16; command lines and terminals use UTF-8.
inline FString ToHostString(const std::string& Text)
{
    return FString::FromUtf8(Text);
}

// Text from replay files (names, friendly names) is printed through the host's terminal escaping.
using ::EscapeForTerminal;

} // namespace ReplayTool
