// Built from every public host header and linked with HostCore alone: it links and runs only when
// HostCore holds all the code its headers need, the event records of the streamer interface included.
#include "AllHostHeaders.h"

#include <cstdio>

int main()
{
    FEnumerateEventsResult Result;
    FReplayEventListItem& Item = Result.ReplayEventList.Events.Emplace_GetRef();
    Item.Id = TEXT("a");
    Item.Group = TEXT("b");
    Item.Time1 = 1;
    Item.Time2 = 2;

    const FString Text = Result.ReplayEventList.ToJsonText(false);
    const FString Expected(TEXT(R"({"events":[{"id":"a","group":"b","meta":"","time1":1,"time2":2}]})"));
    if (Text != Expected)
    {
        std::fprintf(stderr, "event list written as %s\n", Text.ToUtf8().c_str());
        return 1;
    }

    FReplayEventList ReadBack;
    if (!ReadBack.FromJsonText(Text) || ReadBack.Events.Num() != 1 || ReadBack.Events[0].Time2 != 2)
    {
        std::fprintf(stderr, "event list not read back from %s\n", Text.ToUtf8().c_str());
        return 1;
    }
    return 0;
}
