// Checkpoint records of arbitrary contents, read the way a player reads them: a seek to the checkpoint
// by number and a seek by time. Never a crash, and both seeks succeed, since the snapshot is there.

#include "FuzzSupport.h"

#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming.h"

#include <filesystem>
#include <fstream>

namespace
{

const FString ReplayName = FString(TEXT("fuzzed"));
// Set once by MakeReplay; each input then overwrites the file at this path, while the rest of the
// replay stays as it was built.
std::string RecordPath;

void WriteText(const std::string& Path, const std::string& Text)
{
    std::ofstream File(Path, std::ios::binary | std::ios::trunc);
    File << Text;
}

// A finished replay with stream data and one checkpoint whose snapshot exists; its record is the input.
void MakeReplay(const std::string& Folder)
{
    // An ofstream creates no folders, so both must exist before the writes below and before the
    // first input is written to events/event0.
    std::filesystem::create_directories(Folder + "/checkpoints");
    std::filesystem::create_directories(Folder + "/events");
    WriteText(Folder + "/fuzzed.demo", std::string(4096, 'd'));
    WriteText(Folder + "/fuzzed.header", "header");
    WriteText(Folder + "/checkpoints/checkpoint0", "snapshot");
    FNullReplayInfo Info;
    // Matches the 4096 bytes just written to the stream file, so the info record and the stream
    // agree on the length.
    Info.DemoFileLastOffset = 4096;
    ReplayLayout::WriteReplayInfo(ReplayName, Info);
    RecordPath = Folder + "/events/event0";
}

FGotoResult Seek(INetworkReplayStreamer& Streamer, bool bByTime, uint32 Time)
{
    FGotoResult Reached;
    // The lambda holds a reference to the local Reached, which is returned straight after the
    // call, so Seek relies on the streamer running the callback before GotoTime or
    // GotoCheckpointIndex returns.
    const FGotoCallback Callback =
        FGotoCallback::CreateLambda([&Reached](const FGotoResult& Result) { Reached = Result; });
    if (bByTime)
    {
        Streamer.GotoTime(Time, Callback, EReplayCheckpointType::Full);
    }
    else
    {
        Streamer.GotoCheckpointIndex(0, Callback, EReplayCheckpointType::Full);
    }
    return Reached;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ReplayFuzz::SilenceLog();
    // The argument is evaluated first, so the saved folder is already redirected when MakeReplay
    // calls WriteReplayInfo, which is given the replay's name and no path.
    MakeReplay(ReplayFuzz::UseTemporarySavedDir() + "/fuzzed");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    ReplayFuzz::WriteFile(RecordPath, Data, Size);
    static FNullNetworkReplayStreamingFactory Factory;
    const TSharedPtr<INetworkReplayStreamer> Player = Factory.CreateStreamer();
    FStartStreamingRequest Request;
    Request.StreamName = ReplayName;
    bool bStarted = false;
    Player->StartStreaming(
        Request, FStartStreamingCallback::CreateLambda([&bStarted](const FStartStreamingResult& Result)
                                                       { bStarted = Result.WasSuccessful(); }));
    if (!bStarted)
    {
        ReplayFuzz::FailInvariant("the replay did not start");
    }
    const FGotoResult ByNumber = Seek(*Player, false, 0);
    // The input's first byte also picks the target time: '{' is 123 and gives 12300000, and the
    // largest, 255, gives 25500000, which fits uint32. Empty input seeks to 0 without touching
    // Data[0].
    const FGotoResult ByTime = Seek(*Player, true, Size > 0 ? static_cast<uint32>(Data[0]) * 100000u : 0u);
    if (!ByNumber.WasSuccessful() || ByNumber.CheckpointIndex != 0 || !ByTime.WasSuccessful())
    {
        ReplayFuzz::FailInvariant("a seek to an existing snapshot failed");
    }
    if (FArchive* const Stream = Player->GetStreamArchive())
    {
        static_cast<void>(Player->IsDataAvailable());
        static_cast<void>(Stream->Tell());
    }
    Player->StopStreaming();
    return 0;
}
