#include "Runtime/NetworkReplayStreaming/ReplayLayout/CheckpointRecord.h"

namespace ReplayLayout
{

FNullCheckpointListItem ReadCheckpointRecord(FArchive& Reader)
{
    FString JsonText;
    Reader << JsonText;
    FNullCheckpointListItem Item;
    Item.FromJsonText(std::move(JsonText));
    return Item;
}

bool WriteCheckpointRecordFile(const FString& Path, FNullCheckpointListItem Item, EFileDurability Durability)
{
    return SaveStringFileAtomically(Path, Item.ToJsonText(true), Durability);
}

} // namespace ReplayLayout
