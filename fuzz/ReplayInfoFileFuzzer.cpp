// ReadReplayInfo on an info file of arbitrary contents: never a crash, and the record is loaded exactly
// when the file is not empty.

#include "FuzzSupport.h"

#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"

#include <filesystem>

namespace
{

const FString ReplayName = FString(TEXT("fuzzed"));
std::string InfoPath;

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ReplayFuzz::SilenceLog();
    const std::string Folder = ReplayFuzz::UseTemporarySavedDir() + "/fuzzed";
    std::filesystem::create_directories(Folder);
    InfoPath = Folder + "/fuzzed.replayinfo";
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    ReplayFuzz::WriteFile(InfoPath, Data, Size);
    const FNullReplayInfo Info = ReplayLayout::ReadReplayInfo(ReplayName);
    if (Info.bLoaded != (Size != 0))
    {
        ReplayFuzz::FailInvariant("bLoaded does not say whether the info file held anything");
    }
    return 0;
}
