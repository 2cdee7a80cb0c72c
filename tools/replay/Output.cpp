#include "tools/replay/Output.h"

#include "tools/replay/JsonOutput.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

namespace ReplayTool
{

namespace
{
struct FOutputMode
{
    bool bJson = false;
    bool bQuiet = false;
    bool bJsonDocumentPrinted = false;
    // Where reports and JSON documents go: standard error once standard output carries data.
    FILE* Reports = stdout;
    // The system's reason for the first write to standard output that failed; 0 while none did.
    int StandardOutputErrno = 0;
};

FOutputMode& GetOutputMode()
{
    static FOutputMode Mode;
    return Mode;
}

void RecordStandardOutputFailure(FILE* Stream)
{
    if (Stream == stdout && GetOutputMode().StandardOutputErrno == 0)
    {
        GetOutputMode().StandardOutputErrno = errno != 0 ? errno : EIO;
    }
}

// Leaves errno as it was, so that a caller can still name the reason of its own failure after a report.
void WriteTo(FILE* Stream, const std::string& Text)
{
    const int CallerErrno = errno;
    errno = 0;
    if (std::fwrite(Text.data(), 1, Text.size(), Stream) != Text.size() || std::fflush(Stream) != 0)
    {
        RecordStandardOutputFailure(Stream);
    }
    errno = CallerErrno;
}
} // namespace

void SetOutputMode(bool bJson, bool bQuiet)
{
    GetOutputMode().bJson = bJson;
    GetOutputMode().bQuiet = bQuiet;
}

void SendReportsToStandardError()
{
    GetOutputMode().Reports = stderr;
}

// Ignores both the quiet setting and the redirection of reports.
void PrintOut(const std::string& Text)
{
    WriteTo(stdout, Text);
}

void PrintReport(const std::string& Text)
{
    if (!GetOutputMode().bQuiet)
    {
        WriteTo(GetOutputMode().Reports, Text);
    }
}

// Quiet mode does not suppress the document. Setting the flag keeps a later PrintError from adding
// a second one.
void PrintJsonDocument(const std::string& Text)
{
    GetOutputMode().bJsonDocumentPrinted = true;
    WriteTo(GetOutputMode().Reports, Text);
}

void PrintError(const std::string& Command, const std::string& Message, int ExitCode)
{
    const std::string Line = (Command.empty() ? "replay: " : "replay " + Command + ": ") + Message + "\n";
    WriteTo(stderr, Line);
    // A command that fails before printing its result still gives JSON readers one document. If
    // one has already gone out, the error appears only as the line on standard error.
    if (GetOutputMode().bJson && !GetOutputMode().bJsonDocumentPrinted)
    {
        FJsonOutput Json;
        Json.BeginObject();
        // The same text as the error line, without its newline.
        Json.Field("error", Line.substr(0, Line.size() - 1));
        Json.Field("code", static_cast<int64>(ExitCode));
        Json.EndObject();
        Json.Print();
    }
}

void PrintWarning(const std::string& Command, const std::string& Warning)
{
    WriteTo(stderr, "replay " + Command + ": " + Warning + "\n");
}

bool FinishStandardOutput(const std::string& Command)
{
    errno = 0;
    if (std::fflush(stdout) != 0 || std::ferror(stdout))
    {
        RecordStandardOutputFailure(stdout);
    }
    const int Failure = GetOutputMode().StandardOutputErrno;
    if (Failure == 0)
    {
        return true;
    }
    // Straight to standard error: under --json the error object could not reach standard output either.
    WriteTo(stderr, (Command.empty() ? "replay: " : "replay " + Command + ": ") +
                        "cannot write to standard output: " + std::strerror(Failure) + "\n");
    return false;
}

bool IsStandardErrorTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

bool IsStandardInputTerminal()
{
    return isatty(STDIN_FILENO) == 1;
}

} // namespace ReplayTool
