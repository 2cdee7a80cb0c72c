// FromJsonText into one event record.

#include "RecordFuzzSupport.h"

#include "host/NetworkReplayStreaming/ReplayEvents.h"

// Compares five fields exactly, Id included. FuzzRecordFromJson takes this function as its test of
// equality, so a field left out here would not be compared.
static bool EventItemsEqual(const FReplayEventListItem& A, const FReplayEventListItem& B)
{
    return A.Id == B.Id && A.Group == B.Group && A.Meta == B.Meta && A.Time1 == B.Time1 && A.Time2 == B.Time2;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ReplayFuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    return FuzzRecordFromJson<FReplayEventListItem>(Data, Size, EventItemsEqual);
}
