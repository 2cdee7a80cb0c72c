#pragma once

#include "FuzzSupport.h"

// Reads a record of RecordType from the input as UTF-8 JSON text. Whatever the text, reading must not
// crash; and a record that was read must come back unchanged from its own JSON text, indented and
// condensed (Equals compares two records field by field).
template <typename RecordType, typename EqualsType>
int FuzzRecordFromJson(const uint8_t* Data, size_t Size, EqualsType Equals)
{
    RecordType Record;
    if (!Record.FromJsonText(ReplayFuzz::TextFromUtf8Bytes(Data, Size)))
    {
        return 0;
    }
    for (const bool bPretty : {true, false})
    {
        RecordType Again;
        if (!Again.FromJsonText(Record.ToJsonText(bPretty)) || !Equals(Record, Again))
        {
            ReplayFuzz::FailInvariant("a record does not read back from its own JSON text");
        }
    }
    return 0;
}
