/*
 * Turns replay data into text for people. A table needs its columns before its rows, because each
 * row is fitted to the columns known when it is added; rendering measures all cells before it lays
 * out a line. The other functions keep no state.
 */
#include "tools/replay/TextFormat.h"

#include "tools/replay/Output.h"

#include <algorithm>
#include <cstdio>

namespace ReplayTool
{

void FTextTable::AddColumn(const std::string& Title, EAlign Align)
{
    Columns.push_back({Title, Align});
}

void FTextTable::AddRow(std::vector<std::string> Cells)
{
    // Render indexes each row by column, so a row must have exactly one cell per column.
    Cells.resize(Columns.size());
    for (std::string& Cell : Cells)
    {
        // Escaping can change a cell's length, so it comes before Render measures the widths.
        Cell = EscapeForTerminal(Cell);
    }
    Rows.push_back(std::move(Cells));
}

// Width in terminal columns: UTF-8 continuation bytes take no column of their own.
static size_t DisplayWidth(const std::string& Text)
{
    // Continuation bytes have the bit form 10xxxxxx, so a two-byte letter counts once.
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
            // Widths holds the largest width of each column, titles included, so this subtraction
            // cannot wrap below zero.
            const std::string Padding(Widths[Index] - DisplayWidth(Cells[Index]), ' ');
            Line += Index == 0 ? "" : "  ";
            Line += Columns[Index].Align == EAlign::Right ? Padding + Cells[Index] : Cells[Index] + Padding;
        }
        // Cuts the padding after the last cell. On a line of spaces only, the search gives npos,
        // which plus 1 wraps to 0, and the whole line goes.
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
    // 1536 bytes skip this loop and give "1.5 KiB"; 1048576 bytes start as 1024 KiB and become
    // "1.0 MiB". TiB is the last unit, so larger values just grow in number.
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
    // The sign is taken off first, or division and remainder would give each part its own minus.
    // -500 becomes "-0:00.500".
    const bool bNegative = Milliseconds < 0;
    const int64 Magnitude = bNegative ? -Milliseconds : Milliseconds;
    char Text[48];
    std::snprintf(Text, sizeof(Text), "%s%lld:%02lld.%03lld", bNegative ? "-" : "",
                  static_cast<long long>(Magnitude / 60000), static_cast<long long>(Magnitude / 1000 % 60),
                  static_cast<long long>(Magnitude % 1000));
    return Text;
}

const char* StateName(ERecordingState State)
{
    switch (State)
    {
    case ERecordingState::Finished:
        return "finished";
    case ERecordingState::Recording:
        return "recording";
    case ERecordingState::Abandoned:
        return "abandoned";
    }
    return "";
}

} // namespace ReplayTool
