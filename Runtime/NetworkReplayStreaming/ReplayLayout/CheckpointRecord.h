#pragma once

#include "Runtime/Json/Public/Serialization/JsonSerializerMacros.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayRecordFiles.h"
#include "host/Core/Archive.h"
#include "host/Core/String.h"

// The record of one checkpoint, stored beside its snapshot: when it was taken and where the stream was.
class FNullCheckpointListItem : public FJsonRecord
{
public:
    // Kind of entry; the streamer writes "checkpoint".
    FString Group;
    // Stream position at the flush, as decimal text.
    FString Meta;
    // Replay time of the checkpoint in milliseconds; Time2 repeats it.
    uint32 Time1 = 0;
    uint32 Time2 = 0;

    FNullCheckpointListItem() = default;
    FNullCheckpointListItem(const FNullCheckpointListItem&) = default;
    FNullCheckpointListItem& operator=(const FNullCheckpointListItem&) = default;
    FNullCheckpointListItem(FNullCheckpointListItem&&) = default;
    FNullCheckpointListItem& operator=(FNullCheckpointListItem&&) = default;
    ~FNullCheckpointListItem() override = default;

    void SerializeFields(IJsonRecordSerializer& Serializer, bool bFieldsOnly) override
    {
        if (!bFieldsOnly)
        {
            Serializer.BeginObject();
        }
        Serializer.SerializeField(TEXT("group"), Group);
        Serializer.SerializeField(TEXT("meta"), Meta);
        Serializer.SerializeField(TEXT("time1"), Time1);
        Serializer.SerializeField(TEXT("time2"), Time2);
        if (!bFieldsOnly)
        {
            Serializer.EndObject();
        }
    }
};

namespace ReplayLayout
{

// Reads the one string of a checkpoint record file into a fresh item; a text that does not parse leaves
// the defaults.
FNullCheckpointListItem ReadCheckpointRecord(FArchive& Reader);

// Stores Item as the checkpoint record file at Path, as SaveStringFileAtomically does.
bool WriteCheckpointRecordFile(const FString& Path, FNullCheckpointListItem Item, EFileDurability Durability);

} // namespace ReplayLayout
