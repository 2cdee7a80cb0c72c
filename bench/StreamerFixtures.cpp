/*
 * Prepares replays for the streamer benchmarks in two ways: by driving a streamer through start,
 * write, set length, tick and stop, or by writing a replay's files straight to disk. Both ways
 * fill files from one byte pattern and share one friendly name, network version and changelist.
 * The file-by-file makers write the final marker last, after the stream, header and info file, so
 * a replay that failed halfway carries no marker. Most helpers answer false at the first failed
 * step and leave whatever was already written.
 */
#include "bench/StreamerFixtures.h"

#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming.h"
#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/ReplayFiles.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Files/FileManager.h"
#include "tools/match/MatchGenerator.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace ReplayBench
{
namespace
{

// The result is read as soon as the call returns, so the call-back must have run by then. It
// captures a local by reference and must not be kept for later.
bool StartStreaming(INetworkReplayStreamer& Streamer, const FString& StreamName, bool bRecord)
{
    FStartStreamingRequest Request;
    Request.StreamName = StreamName;
    Request.FriendlyName = GetBenchFriendlyName();
    Request.NetworkVersion = 7;
    Request.Changelist = 123456;
    Request.bRecord = bRecord;
    bool bStarted = false;
    Streamer.StartStreaming(
        Request, FStartStreamingCallback::CreateLambda([&bStarted](const FStartStreamingResult& Result)
                                                       { bStarted = Result.WasSuccessful(); }));
    return bStarted;
}

// The recognisable bytes of every fixture: 7, 138, 13, ... (byte i is i * 131 + 7, modulo 256).
std::vector<uint8> MakePattern(int64_t Bytes)
{
    return ReplayTool::FBytePattern::Counting(7, 131).Bytes(static_cast<size_t>(Bytes));
}

bool WriteWholeFile(const FString& Path, const std::vector<uint8>& Bytes)
{
    TUniquePtr<FArchive> Writer(IFileManager::Get().CreateFileWriter(*Path, 0));
    if (!Writer)
    {
        return false;
    }
    // Serialize takes a mutable pointer because the same call serves reading and writing; here the
    // bytes are only read. An empty vector passes zero bytes, which is how the marker files are
    // made.
    Writer->Serialize(const_cast<uint8*>(Bytes.data()), static_cast<int64>(Bytes.size()));
    return Writer->Close();
}

// Lowers the module's log to warnings while a fixture makes many checkpoints, each of which logs a line.
class FQuietModuleLog
{
public:
    FQuietModuleLog() : Previous(LogNullReplay.GetVerbosity())
    {
        LogNullReplay.SetVerbosity(ELogVerbosity::Warning);
    }
    ~FQuietModuleLog() { LogNullReplay.SetVerbosity(Previous); }
    FQuietModuleLog(const FQuietModuleLog&) = delete;
    FQuietModuleLog& operator=(const FQuietModuleLog&) = delete;

private:
    const ELogVerbosity::Type Previous;
};

} // namespace

FStreamerFactory::FStreamerFactory() : Module(InitializeModule()) {}

FStreamerFactory::~FStreamerFactory() = default;

TSharedPtr<INetworkReplayStreamer> FStreamerFactory::CreateStreamer()
{
    // The cast gives null both for a null module and for a module object that is no streamer
    // factory, so one test covers the two cases.
    auto* const Factory = dynamic_cast<INetworkReplayStreamingFactory*>(Module.get());
    if (!Factory)
    {
        std::fprintf(stderr, "bench: the module's entry point gave no streamer factory\n");
        return nullptr;
    }
    return Factory->CreateStreamer();
}

FTickableGameObject& AsTickable(INetworkReplayStreamer& Streamer)
{
    // Goes down to the concrete class and from there up to its tickable base. The downcast is
    // unchecked, so the streamer must be one this module made.
    return *static_cast<FNullNetworkReplayStreamer*>(&Streamer);
}

bool StartRecording(INetworkReplayStreamer& Streamer, const FString& StreamName)
{
    return StartStreaming(Streamer, StreamName, true);
}

bool StartPlayback(INetworkReplayStreamer& Streamer, const FString& StreamName)
{
    return StartStreaming(Streamer, StreamName, false);
}

FString GetBenchFriendlyName()
{
    return FString(TEXT("Benchmark match on the harbour map, round 7"));
}

// The last piece is cut to what remains: 2500 bytes in pieces of 1024 go out as 1024, 1024 and
// 452. Each piece starts the pattern afresh. FrameBytes must be above zero, or the loop would not
// advance.
void WriteStreamBytes(FArchive& Stream, int64_t StreamBytes, int64_t FrameBytes)
{
    std::vector<uint8> Frame = MakePattern(FrameBytes);
    for (int64_t Written = 0; Written < StreamBytes; Written += FrameBytes)
    {
        Stream.Serialize(Frame.data(), std::min(FrameBytes, StreamBytes - Written));
    }
}

bool RecordFinishedReplay(FStreamerFactory& Factory, const FString& StreamName, int64_t StreamBytes)
{
    const TSharedPtr<INetworkReplayStreamer> Recorder = Factory.CreateStreamer();
    if (!Recorder || !StartRecording(*Recorder, StreamName))
    {
        return false;
    }
    WriteStreamBytes(*Recorder->GetStreamArchive(), StreamBytes, 1024);
    // The length is set before the tick, so that the tick already sees it, and the stop comes
    // last.
    Recorder->SetLengthInMS(60000);
    static_cast<FNullNetworkReplayStreamer*>(Recorder.Get())->Tick(0.0f);
    Recorder->StopStreaming();
    return true;
}

bool MakeReplayWithCheckpoints(const FString& StreamName, int CheckpointCount, uint32_t IntervalMS)
{
    constexpr int64_t StreamBytesPerCheckpoint = 4096;
    const std::vector<uint8> Snapshot = MakePattern(512);
    // One stretch of stream more than there are checkpoints, so data follows the last one: 3
    // checkpoints give 16384 bytes, with checkpoints at 4096, 8192 and 12288.
    const int64_t StreamBytes = (CheckpointCount + 1) * StreamBytesPerCheckpoint;
    const FString Base = ReplayLayout::GetDemoFileBase(StreamName);
    if (!IFileManager::Get().MakeDirectory(*ReplayLayout::GetDemoFolder(StreamName), true) ||
        !WriteWholeFile(Base + ReplayLayout::StreamExtension, MakePattern(StreamBytes)) ||
        !WriteWholeFile(Base + ReplayLayout::HeaderExtension, MakePattern(256)))
    {
        return false;
    }
    for (int Index = 0; Index < CheckpointCount; ++Index)
    {
        FNullCheckpointListItem Item;
        Item.Group = TEXT("checkpoint");
        // Meta carries the checkpoint's offset in the stream as decimal text: index 0 gives
        // "4096".
        Item.Meta = FString::FromUtf8(std::to_string((Index + 1) * StreamBytesPerCheckpoint));
        // Times count from zero: with an interval of 1000 the first three checkpoints lie at 0,
        // 1000 and 2000 ms, and the replay length set below is 3000.
        Item.Time1 = static_cast<uint32>(Index) * IntervalMS;
        Item.Time2 = Item.Time1;
        if (!WriteWholeFile(ReplayLayout::GetCheckpointFilePath(StreamName, Index), Snapshot) ||
            !ReplayLayout::WriteCheckpointRecordFile(ReplayLayout::GetEventFilePath(StreamName, Index),
                                                     std::move(Item),
                                                     ReplayLayout::EFileDurability::Buffered))
        {
            return false;
        }
    }
    FNullReplayInfo Info;
    Info.LengthInMS = CheckpointCount * static_cast<int32>(IntervalMS);
    Info.NetworkVersion = 7;
    Info.Changelist = 123456;
    Info.FriendlyName = GetBenchFriendlyName();
    // The offset is stored in 32 bits, so the stream must stay below 2 GiB, which allows up to
    // 524286 checkpoints.
    Info.DemoFileLastOffset = static_cast<int32>(StreamBytes);
    return ReplayLayout::WriteReplayInfo(StreamName, Info) &&
           WriteWholeFile(Base + ReplayLayout::FinalMarkerExtension, std::vector<uint8>());
}

bool MakeStoredReplays(int Count, int64_t StreamBytes)
{
    // The contents are the same for every replay, so they are built once outside the loop.
    const std::vector<uint8> Stream = MakePattern(StreamBytes);
    const std::vector<uint8> Header = MakePattern(256);
    for (int Index = 0; Index < Count; ++Index)
    {
        const FString Name = FString(TEXT("replay")) + FString::FromUtf8(std::to_string(Index));
        FNullReplayInfo Info;
        // Each replay gets its own length, 60000 ms for the first and 60001 for the second, so
        // their info records differ.
        Info.LengthInMS = 60000 + Index;
        Info.NetworkVersion = 7;
        Info.Changelist = 123456;
        Info.FriendlyName = GetBenchFriendlyName();
        Info.DemoFileLastOffset = static_cast<int32>(StreamBytes);
        const FString Base = ReplayLayout::GetDemoFileBase(Name);
        // The chain stops at the first failure: the folder must exist before its files, and the
        // marker is reached only when all the others were written.
        const bool bWritten = IFileManager::Get().MakeDirectory(*ReplayLayout::GetDemoFolder(Name), true) &&
                              WriteWholeFile(Base + TEXT(".demo"), Stream) &&
                              WriteWholeFile(Base + TEXT(".header"), Header) &&
                              ReplayLayout::WriteReplayInfo(Name, Info) &&
                              WriteWholeFile(Base + TEXT(".final"), std::vector<uint8>());
        if (!bWritten)
        {
            return false;
        }
    }
    return true;
}

} // namespace ReplayBench
