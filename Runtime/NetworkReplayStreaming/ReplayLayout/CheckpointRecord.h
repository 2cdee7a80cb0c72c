#pragma once

#include "Runtime/Json/Public/Serialization/JsonSerializerMacros.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayRecordFiles.h"
#include "host/Core/Files/Archive.h"
#include "host/Core/Strings/String.h"
#include "host/NetworkReplayStreaming/ReplayEvents.h"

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
        VisitMembers([&Serializer](const TCHAR* Name, auto& Member)
                     { Serializer.SerializeField(Name, Member); });
        if (!bFieldsOnly)
        {
            Serializer.EndObject();
        }
    }

    // Calls Visit(Name, Member) for each stored member, in the order the record file holds them: the
    // members of a replay event, without its id.
    template <typename VisitorType>
    void VisitMembers(VisitorType&& Visit)
    {
        Visit(ReplayEventMember::Group, Group);
        Visit(ReplayEventMember::Meta, Meta);
        Visit(ReplayEventMember::Time1, Time1);
        Visit(ReplayEventMember::Time2, Time2);
    }
};

namespace ReplayLayout
{

// The group of every checkpoint record the streamer writes.
inline constexpr const TCHAR* CheckpointGroup = TEXT("checkpoint");

// Reads the one string of a checkpoint record file into a fresh item; a text that does not parse leaves
// the defaults.
FNullCheckpointListItem ReadCheckpointRecord(FArchive& Reader);

// Stores Item as the checkpoint record file at Path, as SaveStringFileAtomically does.
bool WriteCheckpointRecordFile(const FString& Path, FNullCheckpointListItem Item, EFileDurability Durability);

} // namespace ReplayLayout
