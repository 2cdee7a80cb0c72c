// A minimal engine-side host of the replay-streamer plug-in. It loads the installed plug-in with the
// host's loader (dlopen), records a short replay with two checkpoints, lists it, plays it back and
// seeks in it, the way an engine's replay system drives any INetworkReplayStreamer. Every step checks its
// result; the program stops at the first failed check, names it on standard error and exits with 1.
//
// Usage: minimal-host [PLUGIN]   (default: the plug-in of the package this was built against)

#include "host/Core/Containers/Array.h"
#include "host/Core/Containers/SharedPointer.h"
#include "host/Core/Files/Archive.h"
#include "host/Core/Files/Paths.h"
#include "host/Core/Strings/String.h"
#include "host/Engine/Tickable.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreaming.h"
#include "host/NetworkReplayStreaming/PluginLoader.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <system_error>
#include <vector>

#ifndef REPLAY_STREAMER_PLUGIN
#error "REPLAY_STREAMER_PLUGIN must name the plug-in file; CMakeLists.txt sets it from ReplayStreamer_PLUGIN"
#endif

namespace
{

// Recording, playback and the listing checks all use these same values, so what is listed can be
// compared with what was asked for.
const TCHAR* const StreamName = TEXT("minimal-host");
const TCHAR* const FriendlyName = TEXT("Minimal host match");
constexpr uint32 NetworkVersion = 7;
constexpr uint32 Changelist = 1234;

// The synthetic match: FrameCount frames of FrameSize bytes, one per FrameMS of replay time, with a
// checkpoint taken just before the frame at each checkpoint time.
constexpr int32 FrameCount = 30;
// Must be at least 4, since the frame number takes the first four bytes. The whole stream is 30 *
// 64 = 1920 bytes, the size the listing is expected to show.
constexpr int32 FrameSize = 64;
constexpr uint32 FrameMS = 100;
constexpr float FrameSeconds = FrameMS / 1000.0f;
constexpr uint32 ReplayLengthMS = FrameCount * FrameMS;
// Each time must be a multiple of FrameMS and below ReplayLengthMS: the recording loop compares
// frame times for equality, so a checkpoint at 1050 would never be taken.
constexpr uint32 CheckpointTimesMS[] = {1000, 2000};

using FBytes = std::vector<uint8>;

// Hands the condition back, so checks can be joined with &&: the first that fails prints its
// message and the rest are not evaluated.
bool Check(const bool bCondition, const std::string& What)
{
    if (!bCondition)
    {
        std::fprintf(stderr, "minimal-host: check failed: %s\n", What.c_str());
    }
    return bCondition;
}

std::string ResultName(const EReplayOperationResult Result)
{
    return FString(LexToString(Result)).ToUtf8();
}

// Frame N starts with N (little-endian) and carries bytes that differ from every other frame's.
FBytes MakeFrame(const int32 FrameNumber)
{
    FBytes Frame(FrameSize);
    for (int32 Index = 0; Index < FrameSize; ++Index)
    {
        // Fills the whole frame first; the number is then laid over the first four bytes, so the
        // two loops must keep this order. Frame 2 becomes 2, 0, 0, 0, 66, 67 and so on.
        Frame[Index] = static_cast<uint8>(FrameNumber * 31 + Index);
    }
    for (int32 Byte = 0; Byte < 4; ++Byte)
    {
        Frame[Byte] = static_cast<uint8>(static_cast<uint32>(FrameNumber) >> (8 * Byte));
    }
    return Frame;
}

FBytes MakeText(const std::string& Text)
{
    return FBytes(Text.begin(), Text.end());
}

FBytes MakeHeader()
{
    return MakeText("minimal-host replay header v1");
}

// The time is part of the text, so a snapshot taken from the wrong checkpoint shows up. Those for
// 1000 and 2000 ms have equal length, so only comparing the bytes tells them apart.
FBytes MakeSnapshot(const uint32 TimeInMS)
{
    return MakeText("game state at " + std::to_string(TimeInMS) + " ms");
}

// A checkpoint is taken just before the frame of the same time, so the first frame after the one
// at 1000 ms is number 10.
int32 FirstFrameAt(const uint32 TimeInMS)
{
    return static_cast<int32>(TimeInMS / FrameMS);
}

// Takes the bytes by value because Serialize wants a mutable pointer, which also lets callers pass
// a temporary.
void WriteBytes(FArchive& Archive, FBytes Bytes)
{
    Archive.Serialize(Bytes.data(), static_cast<int64>(Bytes.size()));
}

// Reads exactly the bytes expected and compares them.
bool ReadAndCompare(FArchive& Archive, const FBytes& Expected, const std::string& What)
{
    // Reading moves the archive on by the expected size and no further. Extra bytes behind it go
    // unnoticed here, so callers that care compare TotalSize as well.
    FBytes Actual(Expected.size());
    Archive.Serialize(Actual.data(), static_cast<int64>(Actual.size()));
    return Check(!Archive.IsError(), What + ": read without error") &&
           Check(Actual == Expected, What + ": bytes");
}

// A fresh folder under the system's temporary folder, removed with its contents at the end.
class FScratchFolder
{
public:
    FScratchFolder()
    {
        std::string Template = (std::filesystem::temp_directory_path() / "minimal-host.XXXXXX").string();
        // mkdtemp replaces the six X characters in place and creates the folder, so the string
        // must be writable and end in them. On failure Path stays empty, which IsValid reports and
        // the destructor takes as nothing to remove.
        if (mkdtemp(Template.data()) != nullptr)
        {
            Path = Template;
        }
    }
    ~FScratchFolder()
    {
        if (!Path.empty())
        {
            // The error_code overload does not throw on a file system error, which matters in a
            // destructor; a folder that cannot be removed is left behind.
            std::error_code Ignored;
            std::filesystem::remove_all(Path, Ignored);
        }
    }
    FScratchFolder(const FScratchFolder&) = delete;
    FScratchFolder& operator=(const FScratchFolder&) = delete;

    bool IsValid() const { return !Path.empty(); }
    const std::string& GetPath() const { return Path; }

private:
    std::string Path;
};

// The plug-in's factory, or null with the failed step named on standard error.
std::unique_ptr<INetworkReplayStreamingFactory> LoadFactory(FReplayStreamingPlugin& Plugin,
                                                            const std::string& PluginPath)
{
    std::unique_ptr<INetworkReplayStreamingFactory> Factory;
    // A factory is asked for only once the library has loaded; otherwise the pointer stays null.
    if (Plugin.Load(PluginPath))
    {
        Factory = Plugin.CreateFactory();
    }
    // The failure is read after both steps, so one switch reports on loading and on creating the
    // factory.
    switch (Plugin.GetFailure())
    {
    case EPluginLoadFailure::CannotOpen:
        std::fprintf(stderr, "minimal-host: cannot load %s: %s\n", PluginPath.c_str(),
                     Plugin.GetReason().c_str());
        break;
    case EPluginLoadFailure::NoEntryPoint:
        std::fprintf(stderr, "minimal-host: %s exports no InitializeModule\n", PluginPath.c_str());
        break;
    case EPluginLoadFailure::NotReplayStreaming:
        std::fprintf(stderr, "minimal-host: %s is not a replay-streaming module\n", PluginPath.c_str());
        break;
    // Nothing is printed here, but the caller still checks the pointer for null.
    case EPluginLoadFailure::None:
        break;
    }
    return Factory;
}

bool StartStreaming(INetworkReplayStreamer& Streamer, const bool bRecord)
{
    FStartStreamingRequest Request;
    Request.StreamName = StreamName;
    Request.FriendlyName = FriendlyName;
    Request.NetworkVersion = NetworkVersion;
    Request.Changelist = Changelist;
    Request.bRecord = bRecord;

    // Counts the calls rather than noting that one came, so a call-back that never runs and one
    // that runs twice both fail the check.
    int32 Calls = 0;
    FStartStreamingResult Reported;
    // The lambda holds references to locals and the checks follow at once, so the call-back has to
    // run before StartStreaming returns.
    Streamer.StartStreaming(Request, FStartStreamingCallback::CreateLambda(
                                         [&](const FStartStreamingResult& Result)
                                         {
                                             ++Calls;
                                             Reported.Result = Result.Result;
                                             Reported.bRecording = Result.bRecording;
                                         }));

    const std::string What = bRecord ? "start recording" : "start playback";
    const EReplayStreamerState ExpectedState =
        bRecord ? EReplayStreamerState::Recording : EReplayStreamerState::Playback;
    // The result is checked before the state and the archives, so a refused start is reported by
    // its result. Once this answers true both archives are non-null, and Record and PlayBack
    // dereference them without testing again.
    return Check(Calls == 1, What + ": one call-back") &&
           Check(Reported.Result == EReplayOperationResult::Success,
                 What + ": result " + ResultName(Reported.Result)) &&
           Check(Reported.bRecording == bRecord, What + ": bRecording") &&
           Check(Streamer.GetStreamerState() == ExpectedState, What + ": streamer state") &&
           Check(Streamer.GetHeaderArchive() != nullptr && Streamer.GetStreamArchive() != nullptr,
                 What + ": header and stream archives open");
}

// Takes a snapshot: the host writes its game state into the checkpoint archive, then flushes it.
bool WriteCheckpoint(INetworkReplayStreamer& Streamer, const uint32 TimeInMS)
{
    FArchive* const Snapshot = Streamer.GetCheckpointArchive();
    if (!Check(Snapshot != nullptr, "checkpoint archive at " + std::to_string(TimeInMS) + " ms"))
    {
        return false;
    }
    // The whole snapshot is written before the flush, which is given the replay time the
    // checkpoint belongs to.
    WriteBytes(*Snapshot, MakeSnapshot(TimeInMS));
    Streamer.FlushCheckpoint(TimeInMS);
    return true;
}

bool IsCheckpointTime(const uint32 TimeInMS)
{
    for (const uint32 CheckpointTime : CheckpointTimesMS)
    {
        if (CheckpointTime == TimeInMS)
        {
            return true;
        }
    }
    return false;
}

bool Record(INetworkReplayStreamer& Streamer)
{
    if (!StartStreaming(Streamer, true))
    {
        return false;
    }
    WriteBytes(*Streamer.GetHeaderArchive(), MakeHeader());

    for (int32 FrameNumber = 0; FrameNumber < FrameCount; ++FrameNumber)
    {
        // Frame N begins at N * 100 ms, so the last of the 30 frames begins at 2900.
        const uint32 FrameTimeMS = static_cast<uint32>(FrameNumber) * FrameMS;
        // The checkpoint comes before the frame of the same time. At 1000 ms ten frames, 640
        // bytes, are already in the stream, and that is the position a seek to this checkpoint
        // must give back.
        if (IsCheckpointTime(FrameTimeMS) && !WriteCheckpoint(Streamer, FrameTimeMS))
        {
            return false;
        }
        WriteBytes(*Streamer.GetStreamArchive(), MakeFrame(FrameNumber));
        // The length is the end of the frame just written, not its start: after the last frame it
        // is 2900 + 100 = 3000, which equals ReplayLengthMS. It is set before the tick so that the
        // tick sees it.
        Streamer.SetLengthInMS(FrameTimeMS + FrameMS);
        // The frame step publishes the stream written so far.
        FTickableGameObject::TickObjects(FrameSeconds);
    }
    // Has to be asked before the stop, while the recording still runs.
    if (!Check(Streamer.IsLive(), "a replay being recorded is live"))
    {
        return false;
    }
    Streamer.StopStreaming();
    return Check(Streamer.GetStreamerState() == EReplayStreamerState::Idle,
                 "stopped recording: streamer idle");
}

bool ListsOnlyOurReplay(INetworkReplayStreamer& Streamer)
{
    FNetworkReplayVersion Version;
    Version.NetworkVersion = NetworkVersion;
    Version.Changelist = Changelist;

    int32 Calls = 0;
    // Starts as a value that is not success, so a missing call-back cannot look like a good
    // result.
    EReplayOperationResult Outcome = EReplayOperationResult::Unspecified;
    TArray<FStoredReplayEntry> Streams;
    Streamer.EnumerateStreams(Version, INDEX_NONE, FString(), TArray<FString>(),
                              FEnumerateStreamsCallback::CreateLambda(
                                  [&](const FEnumerateStreamsResult& Result)
                                  {
                                      ++Calls;
                                      Outcome = Result.Result;
                                      // The list is copied out, because it is examined after the
                                      // call-back has ended.
                                      Streams = Result.Streams;
                                  }));
    // The count is checked before the first entry is touched. Exactly one replay is expected
    // because the saved-data folder was created fresh for this run.
    if (!Check(Calls == 1, "list: one call-back") ||
        !Check(Outcome == EReplayOperationResult::Success, "list: result " + ResultName(Outcome)) ||
        !Check(Streams.Num() == 1, "list: one replay, got " + std::to_string(Streams.Num())))
    {
        return false;
    }
    const FStoredReplayEntry& Entry = Streams[0];
    // The size expected is that of the stream alone, 1920 bytes; the header and the two snapshots
    // are not counted in it. The length must be the 3000 ms set after the last frame.
    return Check(Entry.Name == StreamName, "list: name " + Entry.Name.ToUtf8()) &&
           Check(Entry.FriendlyName == FriendlyName, "list: friendly name " + Entry.FriendlyName.ToUtf8()) &&
           Check(Entry.LengthInMS == static_cast<int32>(ReplayLengthMS),
                 "list: length " + std::to_string(Entry.LengthInMS)) &&
           Check(Entry.SizeInBytes == FrameCount * FrameSize,
                 "list: size " + std::to_string(Entry.SizeInBytes)) &&
           Check(Entry.Changelist == Changelist, "list: changelist " + std::to_string(Entry.Changelist)) &&
           Check(!Entry.bLive, "list: a stopped replay is not live");
}

bool ListsNothingForOtherVersion(INetworkReplayStreamer& Streamer)
{
    FNetworkReplayVersion Version;
    // One above the recorded version, 8 against 7, so the stored replay must be left out.
    Version.NetworkVersion = NetworkVersion + 1;

    // Both a call-back that never comes and a failed listing give -1, so 0 can only mean a listing
    // that succeeded and was empty.
    int32 Listed = -1;
    Streamer.EnumerateStreams(Version, INDEX_NONE, FString(), TArray<FString>(),
                              FEnumerateStreamsCallback::CreateLambda(
                                  [&](const FEnumerateStreamsResult& Result)
                                  { Listed = Result.WasSuccessful() ? Result.Streams.Num() : -1; }));
    return Check(Listed == 0, "list with another network version: nothing, got " + std::to_string(Listed));
}

// Reads the whole stream while the streamer says data is available, ticking once per frame read.
bool PlayBack(INetworkReplayStreamer& Streamer)
{
    // The header's size is compared first, since the comparison of bytes reads only as many as it
    // expects and would miss a longer header.
    if (!StartStreaming(Streamer, false) ||
        !Check(Streamer.GetHeaderArchive()->TotalSize() == static_cast<int64>(MakeHeader().size()),
               "playback: header size") ||
        !ReadAndCompare(*Streamer.GetHeaderArchive(), MakeHeader(), "playback: header"))
    {
        return false;
    }

    int32 FramesRead = 0;
    while (Streamer.IsDataAvailable())
    {
        // Stops a streamer that goes on reporting data after frame 29; without this bound the loop
        // would ask for a frame that was never recorded.
        if (!Check(FramesRead < FrameCount, "playback: no data past the last frame") ||
            !ReadAndCompare(*Streamer.GetStreamArchive(), MakeFrame(FramesRead),
                            "playback: frame " + std::to_string(FramesRead)))
        {
            return false;
        }
        ++FramesRead;
        FTickableGameObject::TickObjects(FrameSeconds);
    }
    // The loop also ends when data runs out too early, so the number of frames is checked
    // afterwards. The streamer is left in playback here, because the seeks that follow need it
    // open.
    return Check(FramesRead == FrameCount, "playback: frames read " + std::to_string(FramesRead)) &&
           Check(Streamer.GetLengthInMS() == ReplayLengthMS,
                 "playback: length " + std::to_string(Streamer.GetLengthInMS())) &&
           Check(!Streamer.IsLive(), "playback: a stopped replay is not live");
}

// One seek and where it must land: CheckpointIndex -1 is the start of the replay.
struct FSeekCase
{
    const char* Label;
    // Selects the call: GotoTime when true, GotoCheckpointIndex when false. It also decides how
    // Target is read.
    bool bByTime;
    // Replay time for GotoTime, checkpoint number for GotoCheckpointIndex.
    int64 Target;
    int32 CheckpointIndex;
    // Expected to be -1 when the seek lands at the start, where no checkpoint is reached.
    int32 CheckpointTimeInMS;
    // For GotoTime, the distance from the landing point to the time asked for; for
    // GotoCheckpointIndex the cases expect -1, as no time was asked for.
    int64 TimePastCheckpointInMS;
};

// Only starts the seek and copies out what was reported; judging it is left to SeekAndCheck. Calls
// and Reported are captured by reference and belong to the caller, so they must outlive the
// call-back.
void Seek(INetworkReplayStreamer& Streamer, const FSeekCase& Case, int32& Calls, FGotoResult& Reported)
{
    const FGotoCallback Callback = FGotoCallback::CreateLambda(
        [&](const FGotoResult& Result)
        {
            ++Calls;
            Reported.Result = Result.Result;
            Reported.CheckpointIndex = Result.CheckpointIndex;
            Reported.CheckpointTimeInMS = Result.CheckpointTimeInMS;
            Reported.TimePastCheckpointInMS = Result.TimePastCheckpointInMS;
        });
    if (Case.bByTime)
    {
        Streamer.GotoTime(static_cast<uint32>(Case.Target), Callback, EReplayCheckpointType::Full);
    }
    else
    {
        Streamer.GotoCheckpointIndex(static_cast<int32>(Case.Target), Callback, EReplayCheckpointType::Full);
    }
}

// After a seek the snapshot of the checkpoint reached is readable and the stream continues with the
// first frame recorded after it.
bool LandsWhereExpected(INetworkReplayStreamer& Streamer, const FSeekCase& Case)
{
    const std::string What = Case.Label;
    const bool bAtStart = Case.CheckpointIndex == -1;
    // The start has no checkpoint time, its -1 standing for none, so it is mapped to 0 before the
    // cast to unsigned.
    const uint32 LandingTimeMS = bAtStart ? 0 : static_cast<uint32>(Case.CheckpointTimeInMS);
    const int32 NextFrame = FirstFrameAt(LandingTimeMS);

    FArchive* const Stream = Streamer.GetStreamArchive();
    // The stream must stand at the checkpoint, not at the time asked for. GotoTime 1500 lands on
    // the checkpoint at 1000 ms, so frame 10 comes next at byte 10 * 64 = 640; the other 500 ms
    // are only reported.
    if (!Check(Stream != nullptr, What + ": stream archive open") ||
        !Check(Stream->Tell() == static_cast<int64>(NextFrame) * FrameSize,
               What + ": stream position " + std::to_string(Stream->Tell())))
    {
        return false;
    }
    // At the start there is no snapshot to restore, so only the stream is looked at.
    if (!bAtStart)
    {
        FArchive* const Snapshot = Streamer.GetCheckpointArchive();
        const FBytes Expected = MakeSnapshot(LandingTimeMS);
        // Null is ruled out before the size is read, and the size is compared so that a snapshot
        // with extra bytes at its end fails too.
        if (!Check(Snapshot != nullptr, What + ": snapshot archive") ||
            !Check(Snapshot->TotalSize() == static_cast<int64>(Expected.size()), What + ": snapshot size") ||
            !ReadAndCompare(*Snapshot, Expected, What + ": snapshot"))
        {
            return false;
        }
    }
    // This read leaves the stream one frame past the landing point, so the next seek has to set
    // the position itself in order to pass.
    return ReadAndCompare(*Stream, MakeFrame(NextFrame), What + ": frame after the seek");
}

bool SeekAndCheck(INetworkReplayStreamer& Streamer, const FSeekCase& Case)
{
    int32 Calls = 0;
    FGotoResult Reported;
    Seek(Streamer, Case, Calls, Reported);

    const std::string What = Case.Label;
    // What the call-back reported is checked first, and the archives only if all of it matched, so
    // a wrong report is named before its effects on the stream.
    return Check(Calls == 1, What + ": one call-back") &&
           Check(Reported.Result == EReplayOperationResult::Success,
                 What + ": result " + ResultName(Reported.Result)) &&
           Check(Reported.CheckpointIndex == Case.CheckpointIndex,
                 What + ": checkpoint index " + std::to_string(Reported.CheckpointIndex)) &&
           Check(Reported.CheckpointTimeInMS == Case.CheckpointTimeInMS,
                 What + ": checkpoint time " + std::to_string(Reported.CheckpointTimeInMS)) &&
           Check(Reported.TimePastCheckpointInMS == Case.TimePastCheckpointInMS,
                 What + ": time past checkpoint " + std::to_string(Reported.TimePastCheckpointInMS)) &&
           LandsWhereExpected(Streamer, Case);
}

bool SeekThroughReplay(INetworkReplayStreamer& Streamer)
{
    // The cases run in order on one open streamer and jump both ways. 1500 falls between
    // checkpoints and gives 1000 plus 500; 2000 hits checkpoint 1 exactly and leaves 0; 400 lies
    // before the first checkpoint, so it lands at the start with all 400 still to go. The last
    // case moves forward again, from the start to checkpoint 0.
    const FSeekCase Cases[] = {
        {"GotoTime 1500", true, 1500, 0, 1000, 500},
        {"GotoCheckpointIndex 1", false, 1, 1, 2000, -1},
        {"GotoTime 2000", true, 2000, 1, 2000, 0},
        {"GotoTime 400 (before the first checkpoint)", true, 400, -1, -1, 400},
        {"GotoCheckpointIndex 0", false, 0, 0, 1000, -1},
    };
    for (const FSeekCase& Case : Cases)
    {
        if (!SeekAndCheck(Streamer, Case))
        {
            return false;
        }
    }
    // Ends the playback that PlayBack began, once every seek has passed.
    Streamer.StopStreaming();
    return true;
}

bool Run(const std::string& PluginPath)
{
    // The factory is declared after the plug-in, so it is deleted before the library closes.
    FReplayStreamingPlugin Plugin;
    const std::unique_ptr<INetworkReplayStreamingFactory> Factory = LoadFactory(Plugin, PluginPath);
    if (!Check(Factory != nullptr, "plug-in loaded and initialised"))
    {
        return false;
    }
    // Declared before the streamers, so it is destroyed after them and the files are removed only
    // when both local streamer pointers are gone.
    const FScratchFolder SavedDir;
    if (!Check(SavedDir.IsValid(), "temporary saved-data folder created"))
    {
        return false;
    }
    // Replays live in <saved>/Demos/.
    FPaths::SetProjectSavedDir(FString::FromUtf8(SavedDir.GetPath()));

    // Recording and playback use separate streamers, so the player has to find the replay through
    // what was stored. Both are made after the saved-data folder is set.
    const TSharedPtr<INetworkReplayStreamer> Recorder = Factory->CreateStreamer();
    const TSharedPtr<INetworkReplayStreamer> Player = Factory->CreateStreamer();
    // The order matters: the recording must be finished before it can be listed or played, and the
    // seeks continue on the playback that PlayBack leaves open.
    return Check(Recorder.IsValid() && Player.IsValid(), "streamers created") && Record(*Recorder) &&
           ListsOnlyOurReplay(*Player) && ListsNothingForOtherVersion(*Player) && PlayBack(*Player) &&
           SeekThroughReplay(*Player);
}

} // namespace

int main(int ArgumentCount, char** Arguments)
{
    // The first argument takes the place of the plug-in path fixed at build time; further
    // arguments are ignored.
    const std::string PluginPath = ArgumentCount > 1 ? Arguments[1] : REPLAY_STREAMER_PLUGIN;
    // The failed check has already been named on standard error, so only the exit code is left to
    // set. By now Run has destroyed its streamers, its scratch folder, the factory and the plug-in
    // object.
    if (!Run(PluginPath))
    {
        return EXIT_FAILURE;
    }
    std::printf("minimal-host: recorded, listed, played back and sought a replay with %s\n",
                PluginPath.c_str());
    return EXIT_SUCCESS;
}
