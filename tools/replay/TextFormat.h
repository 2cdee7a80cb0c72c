#pragma once

// Text for people: aligned tables, plurals, sizes, durations and the names of recording states.

#include "host/Core/CoreTypes.h"
#include "tools/replay/ReplayStore.h"

#include <string>
#include <vector>

namespace ReplayTool
{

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

// "finished", "recording", "abandoned": a recording state in reports and JSON documents.
const char* StateName(ERecordingState State);

} // namespace ReplayTool
