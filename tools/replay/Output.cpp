#include "tools/replay/Output.h"

#include "tools/replay/JsonOutput.h"

#include <algorithm>
#include <cstdio>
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
};

void WriteTo(FILE* Stream, const std::string& Text)
{
    std::fwrite(Text.data(), 1, Text.size(), Stream);
    std::fflush(Stream);
}

FOutputMode& GetOutputMode()
{
    static FOutputMode Mode;
    return Mode;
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

void PrintJsonDocument(const std::string& Text)
{
    GetOutputMode().bJsonDocumentPrinted = true;
    WriteTo(GetOutputMode().Reports, Text);
}

void PrintError(const std::string& Command, const std::string& Message, int ExitCode)
{
    const std::string Line = (Command.empty() ? "replay: " : "replay " + Command + ": ") + Message + "\n";
    WriteTo(stderr, Line);
    if (GetOutputMode().bJson && !GetOutputMode().bJsonDocumentPrinted)
    {
        FJsonOutput Json;
        Json.BeginObject();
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

bool IsStandardErrorTerminal()
{
    return isatty(STDERR_FILENO) == 1;
}

namespace
{
// The length of the UTF-8 sequence that starts at Index, or 0 when the bytes there are not one.
size_t Utf8SequenceLength(const std::string& Text, size_t Index)
{
    const unsigned char Lead = static_cast<unsigned char>(Text[Index]);
    const size_t Length = Lead < 0x80           ? 1
                          : (Lead >> 5) == 0x6  ? 2
                          : (Lead >> 4) == 0xE  ? 3
                          : (Lead >> 3) == 0x1E ? 4
                                                : 0;
    if (Length == 0 || Index + Length > Text.size() || (Length == 2 && Lead < 0xC2))
    {
        return 0;
    }
    for (size_t Next = 1; Next < Length; ++Next)
    {
        if ((static_cast<unsigned char>(Text[Index + Next]) & 0xC0) != 0x80)
        {
            return 0;
        }
    }
    return Length;
}

std::string HexEscape(const char* Prefix, unsigned Value)
{
    char Escape[16];
    std::snprintf(Escape, sizeof(Escape), "%s%02x", Prefix, Value);
    return Escape;
}

std::string EscapeControl(unsigned char Byte)
{
    switch (Byte)
    {
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    case '\r':
        return "\\r";
    case 0x1B:
        return "\\e";
    case '\\':
        return "\\\\";
    default:
        return HexEscape("\\x", Byte);
    }
}
} // namespace

std::string EscapeForTerminal(const std::string& Text)
{
    std::string Escaped;
    Escaped.reserve(Text.size());
    size_t Index = 0;
    while (Index < Text.size())
    {
        const unsigned char Byte = static_cast<unsigned char>(Text[Index]);
        const size_t Length = Utf8SequenceLength(Text, Index);
        if (Length == 0)
        {
            Escaped += HexEscape("\\x", Byte);
            ++Index;
            continue;
        }
        if (Length == 1 && (Byte < 0x20 || Byte == 0x7F || Byte == '\\'))
        {
            Escaped += EscapeControl(Byte);
        }
        else if (Length == 2 && Byte == 0xC2 && static_cast<unsigned char>(Text[Index + 1]) < 0xA0)
        {
            // U+0080 to U+009F: the C1 controls, CSI among them.
            Escaped += HexEscape("\\u00", static_cast<unsigned char>(Text[Index + 1]));
        }
        else
        {
            Escaped.append(Text, Index, Length);
        }
        Index += Length;
    }
    return Escaped;
}

void FTextTable::AddColumn(const std::string& Title, EAlign Align)
{
    Columns.push_back({Title, Align});
}

void FTextTable::AddRow(std::vector<std::string> Cells)
{
    Cells.resize(Columns.size());
    for (std::string& Cell : Cells)
    {
        Cell = EscapeForTerminal(Cell);
    }
    Rows.push_back(std::move(Cells));
}

// Width in terminal columns: UTF-8 continuation bytes take no column of their own.
static size_t DisplayWidth(const std::string& Text)
{
    return static_cast<size_t>(std::count_if(Text.begin(), Text.end(),
                                             [](char Byte)
                                             { return (static_cast<unsigned char>(Byte) & 0xC0) != 0x80; }));
}

std::string FTextTable::Render() const
{
    std::vector<size_t> Widths;
    for (const FColumn& Column : Columns)
    {
        Widths.push_back(DisplayWidth(Column.Title));
    }
    for (const std::vector<std::string>& Row : Rows)
    {
        for (size_t Index = 0; Index < Columns.size(); ++Index)
        {
            Widths[Index] = std::max(Widths[Index], DisplayWidth(Row[Index]));
        }
    }

    std::string Text;
    const auto AppendLine = [&](const std::vector<std::string>& Cells)
    {
        std::string Line;
        for (size_t Index = 0; Index < Columns.size(); ++Index)
        {
            const std::string Padding(Widths[Index] - DisplayWidth(Cells[Index]), ' ');
            Line += Index == 0 ? "" : "  ";
            Line += Columns[Index].Align == EAlign::Right ? Padding + Cells[Index] : Cells[Index] + Padding;
        }
        Line.erase(Line.find_last_not_of(' ') + 1);
        Text += Line + "\n";
    };

    std::vector<std::string> Titles;
    for (const FColumn& Column : Columns)
    {
        Titles.push_back(Column.Title);
    }
    AppendLine(Titles);
    for (const std::vector<std::string>& Row : Rows)
    {
        AppendLine(Row);
    }
    return Text;
}

std::string Plural(int64 Count, const std::string& Noun)
{
    return std::to_string(Count) + " " + Noun + (Count == 1 ? "" : "s");
}

std::string FormatBytes(int64 Bytes)
{
    if (Bytes < 0)
    {
        return "-";
    }
    if (Bytes < 1024)
    {
        return std::to_string(Bytes) + " B";
    }
    const char* const Units[] = {"KiB", "MiB", "GiB", "TiB"};
    double Value = static_cast<double>(Bytes) / 1024.0;
    size_t Unit = 0;
    while (Value >= 1024.0 && Unit + 1 < std::size(Units))
    {
        Value /= 1024.0;
        ++Unit;
    }
    char Text[32];
    std::snprintf(Text, sizeof(Text), "%.1f %s", Value, Units[Unit]);
    return Text;
}

std::string FormatDuration(int64 Milliseconds)
{
    const bool bNegative = Milliseconds < 0;
    const int64 Magnitude = bNegative ? -Milliseconds : Milliseconds;
    char Text[48];
    std::snprintf(Text, sizeof(Text), "%s%lld:%02lld.%03lld", bNegative ? "-" : "",
                  static_cast<long long>(Magnitude / 60000), static_cast<long long>(Magnitude / 1000 % 60),
                  static_cast<long long>(Magnitude % 1000));
    return Text;
}

} // namespace ReplayTool
