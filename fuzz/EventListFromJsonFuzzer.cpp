// FromJsonText into an event list, whose items are read from the elements of its "events" array.

#include "RecordFuzzSupport.h"

#include "host/NetworkReplayStreaming/ReplayEvents.h"

#include <algorithm>

namespace
{

bool EventItemsEqual(const FReplayEventListItem& A, const FReplayEventListItem& B)
{
    return A.Id == B.Id && A.Group == B.Group && A.Meta == B.Meta && A.Time1 == B.Time1 && A.Time2 == B.Time2;
}

bool EventListsEqual(const FReplayEventList& A, const FReplayEventList& B)
{
    return A.Events.Num() == B.Events.Num() &&
           std::equal(A.Events.begin(), A.Events.end(), B.Events.begin(), EventItemsEqual);
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ReplayFuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    return FuzzRecordFromJson<FReplayEventList>(Data, Size, EventListsEqual);
}
