#pragma once

#include "host/Core/String.h"

#include <string>
#include <vector>

namespace ReplayTool
{

// Writes text to standard output as it is.
void PrintOut(const std::string& Text);
// One error line on standard error: "replay <command>: <message>".
void PrintError(const std::string& Command, const std::string& Message);
// True when standard error is a terminal (progress is shown only then).
bool IsStandardErrorTerminal();

// Host strings are UTF-16; command lines and terminals use UTF-8.
inline FString ToHostString(const std::string& Text)
{
    return FString::FromUtf8(Text);
}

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
    // Cells beyond the columns are ignored; missing cells are empty.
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

// "12.3 KiB" style sizes for people; the JSON output keeps exact byte counts.
std::string FormatBytes(int64 Bytes);
// Milliseconds as "1:05.250" (minutes, seconds, milliseconds).
std::string FormatDuration(int64 Milliseconds);

} // namespace ReplayTool
