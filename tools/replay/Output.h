#pragma once

// What the program prints: reports and errors, JSON documents, the plug-in's log lines, progress,
// and the files a command writes its data to.

#include "host/Core/CoreTypes.h"
#include "host/Core/Logging.h"
#include "host/Core/String.h"
#include "host/Core/TerminalText.h"
#include "tools/replay/ReplayStore.h"

#include <memory>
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
// Flushes standard output once a command has run and answers whether everything written there arrived.
// When a write failed (a full disk, a closed pipe), reports it on standard error with the system's
// reason, "replay <command>: cannot write to standard output: No space left on device".
bool FinishStandardOutput(const std::string& Command);
// True when standard error is a terminal (progress is shown only then).
bool IsStandardErrorTerminal();

// Host strings are UTF-16; command lines and terminals use UTF-8.
inline FString ToHostString(const std::string& Text)
{
    return FString::FromUtf8(Text);
}

// Text from replay files (names, friendly names) is printed through the host's terminal escaping.
using ::EscapeForTerminal;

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

// One JSON document for standard output, written with the project's JSON writer in its indented
// form. Calls follow the document order; Print closes it and writes it with a final line break.
class FJsonOutput
{
public:
    FJsonOutput();
    ~FJsonOutput();
    FJsonOutput(const FJsonOutput&) = delete;
    FJsonOutput& operator=(const FJsonOutput&) = delete;

    void BeginObject();
    void BeginObject(const std::string& Name);
    void EndObject();
    void BeginArray();
    void BeginArray(const std::string& Name);
    void EndArray();
    void Field(const std::string& Name, int64 Value);
    void Field(const std::string& Name, int32 Value) { Field(Name, static_cast<int64>(Value)); }
    void Field(const std::string& Name, uint32 Value) { Field(Name, static_cast<int64>(Value)); }
    void Field(const std::string& Name, double Value);
    void Field(const std::string& Name, bool Value);
    void Field(const std::string& Name, const std::string& Value);
    // Without this overload a string literal would pick the bool form.
    void Field(const std::string& Name, const char* Value) { Field(Name, std::string(Value)); }
    void Element(const std::string& Value);

    void Print();

private:
    struct FState;
    std::unique_ptr<FState> State;
};

// Collects what the plug-in logs while it lives, so that a command can repeat the module's own
// words in its error line. The module logs at verbosity Log, which the program hides by default;
// for the life of the capture the category is raised to Log, and when it was lower the standard
// error sink is muted so that the message is not printed twice.
class FModuleMessageCapture : public FLogSink
{
public:
    FModuleMessageCapture();
    ~FModuleMessageCapture() override;
    FModuleMessageCapture(const FModuleMessageCapture&) = delete;
    FModuleMessageCapture& operator=(const FModuleMessageCapture&) = delete;

    void Write(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity,
               const FString& Message) override;
    const std::vector<std::string>& GetMessages() const { return Messages; }

private:
    FLogCategoryBase* Category;
    ELogVerbosity::Type PreviousVerbosity = ELogVerbosity::NoLogging;
    bool bMutedStandardError = false;
    std::vector<std::string> Messages;
};

// A progress line on standard error, redrawn in place at most ten times a second. It shows only
// when standard error is a terminal, so scripts and logs never see it.
class FProgressLine
{
public:
    // Total 0 shows a running count instead of a percentage.
    FProgressLine(std::string Label, int64 Total);
    ~FProgressLine();
    FProgressLine(const FProgressLine&) = delete;
    FProgressLine& operator=(const FProgressLine&) = delete;

    void Update(int64 Done, const std::string& Detail = std::string());
    // Removes the line so that the next output starts on a clean line.
    void Finish();

private:
    std::string Label;
    int64 Total;
    bool bEnabled;
    bool bShown = false;
    double LastDrawSeconds = -1.0;
};

// A file named by --out or --header-out, written with plain POSIX calls so that "-" (standard output),
// /dev/null, pipes and terminals work as they do for any program. Its parent folder must exist, and it
// may never be a file of the replay being read (compared by device and inode, as cp does). Every
// failure names the system's reason.
class FOutputFile
{
public:
    FOutputFile() = default;
    ~FOutputFile();
    FOutputFile(const FOutputFile&) = delete;
    FOutputFile& operator=(const FOutputFile&) = delete;

    // Opens Path for writing (truncating a regular file only after the checks). Option names the
    // command-line option in messages.
    bool Open(const std::string& Option, const std::string& Path, const FReplayFiles& Replay,
              std::string& Error);
    bool Write(const uint8* Data, size_t Num);
    // Closes the file; false when a write or the close failed, with Error saying why.
    bool Close(std::string& Error);

    bool IsOpen() const { return Descriptor >= 0; }
    bool IsStandardOutput() const { return bStandardOutput; }

private:
    int Descriptor = -1;
    bool bStandardOutput = false;
    std::string Description;
    int WriteErrno = 0;
};

// True when Path is "-", which stands for standard output.
inline bool IsStandardOutputPath(const std::string& Path)
{
    return Path == "-";
}

} // namespace ReplayTool
