#pragma once

#include "FuzzSupport.h"

#include "Runtime/Json/Public/Serialization/JsonReader.h"
#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"

// Reads a record of RecordType from the input as UTF-8 JSON text. Whatever the text, reading must not
// crash; reading from the text must fill the record exactly as reading the value tree of the same text
// does (a flat object is read without building the tree); and a record that was read must come back
// unchanged from its own JSON text, indented and condensed (Equals compares two records field by field).
template <typename RecordType, typename EqualsType>
int FuzzRecordFromJson(const uint8_t* Data, size_t Size, EqualsType Equals)
{
    const FString Text = ReplayFuzz::TextFromUtf8Bytes(Data, Size);
    RecordType Record;
    const bool bRead = Record.FromJsonText(Text);
    RecordType ThroughTree;
    TSharedPtr<FJsonObject> Object;
    const bool bReadThroughTree =
        FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Text), Object) &&
        ThroughTree.FromJsonObject(Object);
    if (bRead != bReadThroughTree || !Equals(Record, ThroughTree))
    {
        ReplayFuzz::FailInvariant("reading a record from its text and from the text's value tree differ");
    }
    if (!bRead)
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
