// FromJsonText into the checkpoint record.

#include "RecordFuzzSupport.h"

#include "Runtime/NetworkReplayStreaming/ReplayLayout/CheckpointRecord.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ReplayFuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // The lambda decides both checks in FuzzRecordFromJson, text against value tree and the trip
    // through the record's own JSON, so a field left out here could differ unnoticed.
    return FuzzRecordFromJson<FNullCheckpointListItem>(
        Data, Size,
        [](const FNullCheckpointListItem& A, const FNullCheckpointListItem& B)
        { return A.Group == B.Group && A.Meta == B.Meta && A.Time1 == B.Time1 && A.Time2 == B.Time2; });
}
