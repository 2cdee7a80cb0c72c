// FromJsonText into the replay info record.

#include "RecordFuzzSupport.h"

#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"

// libFuzzer calls the initializer once, so logging is silenced before the first input arrives.
// Every input then goes to FuzzRecordFromJson, along with the record type and the test that
// decides whether two records agree.
extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ReplayFuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    return FuzzRecordFromJson<FNullReplayInfo>(Data, Size,
                                               [](const FNullReplayInfo& A, const FNullReplayInfo& B)
                                               {
                                                   // Equality rests on these five fields alone, and the
                                                   // chain stops at the first that differs.
                                                   return A.LengthInMS == B.LengthInMS &&
                                                          A.NetworkVersion == B.NetworkVersion &&
                                                          A.Changelist == B.Changelist &&
                                                          A.FriendlyName == B.FriendlyName &&
                                                          A.DemoFileLastOffset == B.DemoFileLastOffset;
                                               });
}
