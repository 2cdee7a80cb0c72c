#pragma once

// The matches this program records: their byte forms and header, the synthetic match, the
// recorder that feeds a streamer, its pacing and tick cost, and the stop signals of a recording.

#include "host/Core/CoreTypes.h"
#include "host/Core/String.h"
#include "host/Engine/Tickable.h"
#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"
#include "tools/replay/Command.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace ReplayTool
{

// Little-endian integers in byte buffers: the byte order of every binary form this program writes.
inline void AppendUint32(std::vector<uint8>& Bytes, uint32 Value)
{
    for (int Shift = 0; Shift < 32; Shift += 8)
    {
        Bytes.push_back(static_cast<uint8>(Value >> Shift));
    }
}

inline void AppendUint64(std::vector<uint8>& Bytes, uint64 Value)
{
    AppendUint32(Bytes, static_cast<uint32>(Value));
    AppendUint32(Bytes, static_cast<uint32>(Value >> 32));
}

inline void AppendTag(std::vector<uint8>& Bytes, std::string_view Tag)
{
    for (const char Letter : Tag)
    {
        Bytes.push_back(static_cast<uint8>(Letter));
    }
}

// The caller guarantees that Bytes holds four (or eight) bytes.
inline uint32 ReadUint32(const uint8* Bytes)
{
    return static_cast<uint32>(Bytes[0]) | static_cast<uint32>(Bytes[1]) << 8 |
           static_cast<uint32>(Bytes[2]) << 16 | static_cast<uint32>(Bytes[3]) << 24;
}

inline uint64 ReadUint64(const uint8* Bytes)
{
    return static_cast<uint64>(ReadUint32(Bytes)) | static_cast<uint64>(ReadUint32(Bytes + 4)) << 32;
}

inline bool HasTag(const std::vector<uint8>& Bytes, std::string_view Tag)
{
    return Bytes.size() >= Tag.size() &&
           std::string_view(reinterpret_cast<const char*>(Bytes.data()), Tag.size()) == Tag;
}

// FNV-1a, 32 and 64 bits: the checksums of frames, snapshots and input files.
inline uint32 Fnv1a32(const uint8* Data, size_t Num)
{
    uint32 Hash = 2166136261u;
    for (size_t Index = 0; Index < Num; ++Index)
    {
        Hash = (Hash ^ Data[Index]) * 16777619u;
    }
    return Hash;
}

inline uint64 Fnv1a64(const uint8* Data, size_t Num)
{
    uint64 Hash = 14695981039346656037ull;
    for (size_t Index = 0; Index < Num; ++Index)
    {
        Hash = (Hash ^ Data[Index]) * 1099511628211ull;
    }
    return Hash;
}

enum class EMatchKind : uint32
{
    // Frames made from a seed (MakeSyntheticFrame).
    Synthetic = 1,
    // The bytes of a file, cut into one piece per tick, without frame heads.
    InputFile = 2,
};

// What this program writes as a replay's header unless --header gives the bytes: 48 bytes, the tag
// "RPLHEAD1" and then little-endian fields in the order below.
struct FMatchHeader
{
    static constexpr std::string_view Tag = "RPLHEAD1";
    static constexpr size_t Bytes = 48;

    EMatchKind Kind = EMatchKind::Synthetic;
    uint64 Seed = 0;
    uint32 TickHz = 0;
    uint32 DurationMs = 0;
    uint32 CheckpointEveryMs = 0;
    // For an input file: its size and FNV-1a-64 checksum; 0 otherwise.
    uint64 InputBytes = 0;
    uint64 InputChecksum = 0;

    std::vector<uint8> ToBytes() const;
    // None when the bytes are not a header of this form (a --header file, or damage).
    static std::optional<FMatchHeader> FromBytes(const std::vector<uint8>& Bytes);
};

// A synthetic match is a stream of frames, one per tick. Each frame is a 20-byte head followed by
// its payload: the tag "RPLF", then little-endian 32-bit frame number, replay time in milliseconds,
// payload length and the FNV-1a-32 checksum of the payload. Payloads are derived from a seed, so the
// same seed always gives the same bytes.
inline constexpr std::string_view FrameTag = "RPLF";
inline constexpr size_t FrameHeadBytes = 20;
// No frame this program writes comes near this; a larger length marks a damaged head.
inline constexpr uint32 MaxFramePayloadBytes = 1u << 24;

// The replay time at which frame FrameNumber starts when the match is ticked TickHz times a second.
uint32 FrameStartTimeMs(uint32 FrameNumber, uint32 TickHz);
// The synthetic frame FrameNumber of the match made from Seed: payloads of 24 to about 5100 bytes,
// a larger one every 30th frame.
std::vector<uint8> MakeSyntheticFrame(uint64 Seed, uint32 FrameNumber, uint32 TimeMs);
// A frame around the given payload.
std::vector<uint8> MakeFrame(uint32 FrameNumber, uint32 TimeMs, const uint8* Payload, size_t PayloadBytes);
// True when Bytes begin with the head of a frame.
bool StartsWithFrameTag(const std::vector<uint8>& Bytes);

struct FFrameStart
{
    int64 Offset = 0;
    uint32 FrameNumber = 0;
    uint32 TimeMs = 0;
};

// Checks a stream of frames as its bytes arrive, in pieces of any size: every head's tag, the frame
// numbers counting up by one, times that never decrease, and every payload's checksum. After a head
// that is not one, frame boundaries are lost and checking stops.
class FFrameChecker
{
public:
    // StartOffset is the stream position of the first byte fed; ExpectedFirstFrame, when given, is
    // the number the first frame must carry.
    explicit FFrameChecker(int64 StartOffset = 0, std::optional<uint32> ExpectedFirstFrame = std::nullopt);

    void Feed(const uint8* Data, size_t Num);
    // Call when the data has ended: a frame cut off there is a problem.
    void Finish();

    uint32 FramesChecked() const { return FramesDone; }
    int64 BytesFed() const { return Offset - StartOffset; }
    bool IsLost() const { return bLost; }
    const std::vector<FFrameStart>& FrameStarts() const { return Starts; }
    // At most MaxListedProblems texts; ProblemCount counts them all.
    const std::vector<std::string>& Problems() const { return ProblemTexts; }
    int64 ProblemCount() const { return NumProblems; }

    static constexpr size_t MaxListedProblems = 20;

private:
    void TakeHead();
    void EndFrame();
    void AddProblem(std::string Text);

    int64 StartOffset;
    int64 Offset;
    std::optional<uint32> ExpectedFrame;
    std::optional<uint32> PreviousTimeMs;
    std::array<uint8, FrameHeadBytes> Head{};
    size_t HeadFilled = 0;
    int64 HeadOffset = 0;
    uint32 FrameNumber = 0;
    uint32 PayloadRemaining = 0;
    uint32 ExpectedChecksum = 0;
    uint32 RunningChecksum = 0;
    bool bInPayload = false;
    bool bLost = false;
    uint32 FramesDone = 0;
    std::vector<FFrameStart> Starts;
    std::vector<std::string> ProblemTexts;
    int64 NumProblems = 0;
};

// The bytes this program stores as a checkpoint's snapshot: enough to tell which checkpoint a seek
// reached and where playback resumes. 36 bytes: the tag "RPLSNAP1", little-endian fields in the
// order below, and the FNV-1a-32 checksum of the 32 bytes before it.
struct FCheckpointSnapshot
{
    static constexpr std::string_view Tag = "RPLSNAP1";
    static constexpr size_t Bytes = 36;

    EMatchKind Kind = EMatchKind::Synthetic;
    uint32 CheckpointIndex = 0;
    uint32 TimeMs = 0;
    // The stream position at which playback resumes from this checkpoint.
    uint64 StreamOffset = 0;
    // For a synthetic match, the frame that begins at StreamOffset; 0 otherwise.
    uint32 NextFrame = 0;

    std::vector<uint8> ToBytes() const;
    // None when the bytes are not a snapshot of this form or their checksum does not match.
    static std::optional<FCheckpointSnapshot> FromBytes(const std::vector<uint8>& Bytes);
};

// What to record and how.
struct FRecordingPlan
{
    // The stored name; empty lets the streamer choose an automatic one.
    FString StreamName;
    FString FriendlyName;
    uint32 NetworkVersion = 0;
    uint32 Changelist = 0;
    uint32 DurationMs = 10000;
    uint32 TickHz = 60;
    // 0: no checkpoints.
    uint32 CheckpointEveryMs = 2000;
    uint64 Seed = 1;
    // When set, these bytes are recorded, cut into one piece per tick, instead of synthetic frames.
    std::optional<std::vector<uint8>> InputBytes;
    // When set, the header holds these bytes instead of the match header.
    std::optional<std::vector<uint8>> HeaderBytes;
    // Keeps a copy of every stream byte written, for callers that check a playback against it.
    bool bKeepStreamCopy = false;
};

struct FRecordedCheckpoint
{
    int32 Index = 0;
    uint32 TimeMs = 0;
    int64 StreamOffset = 0;
};

// Records a match through a streamer, one tick at a time, the way a game's replay recorder does:
// each tick writes one frame into the stream archive and sets the length, and every
// CheckpointEveryMs of replay time a snapshot goes into the checkpoint archive and is flushed.
// Ticking the host loop between ticks is the caller's business, so the caller decides the pacing
// and what else runs in the same frame.
class FMatchRecorder
{
public:
    FMatchRecorder(INetworkReplayStreamer& Streamer, FRecordingPlan Plan);

    // Starts the recording and writes the header. On failure Error says why.
    bool Start(std::string& Error);
    bool RecordNextTick(std::string& Error);
    // After the host frame that published the tick: false, with Error saying what, once a write into
    // the stream or header archive has failed (a full disk, an I/O error).
    bool CheckWrites(std::string& Error) const;
    void Stop();

    uint32 GetTotalTicks() const { return TotalTicks; }
    uint32 GetTicksDone() const { return TicksDone; }
    bool IsFinished() const { return TicksDone >= TotalTicks; }
    // Replay time at the end of tick number Tick (0 is the first tick).
    uint32 ElapsedMsAfterTick(uint32 Tick) const;

    // The name the replay is stored under (the automatic one when none was asked for).
    const FString& GetStreamName() const { return StreamName; }
    int64 GetStreamBytes() const { return StreamBytesWritten; }
    int64 GetHeaderBytes() const { return HeaderBytesWritten; }
    uint32 GetLengthMs() const { return LengthMs; }
    const std::vector<FRecordedCheckpoint>& GetCheckpoints() const { return Checkpoints; }
    const std::vector<uint8>& GetStreamCopy() const { return StreamCopy; }
    EMatchKind GetKind() const { return Plan.InputBytes ? EMatchKind::InputFile : EMatchKind::Synthetic; }

private:
    std::vector<uint8> MakeTickBytes(uint32 Tick) const;
    std::vector<uint8> MakeHeaderBytes() const;
    bool WriteCheckpoint(uint32 TimeMs, std::string& Error);

    INetworkReplayStreamer& Streamer;
    const FRecordingPlan Plan;
    const uint32 TotalTicks;
    uint32 TicksDone = 0;
    uint32 NextCheckpointMs;
    uint32 LengthMs = 0;
    FString StreamName;
    int64 StreamBytesWritten = 0;
    int64 HeaderBytesWritten = 0;
    std::vector<FRecordedCheckpoint> Checkpoints;
    std::vector<uint8> StreamCopy;
};

// Keeps a loop in step with the wall clock: WaitUntil returns once the given number of seconds
// has passed since the pacer was made.
class FWallClockPacer
{
public:
    FWallClockPacer();
    void WaitUntil(double SecondsSinceStart) const;
    double Elapsed() const;

private:
    double StartSeconds;
};

// Marks a moment in the host's frame. The host ticks objects in the order they were registered, so
// marks made before, between and after two streamers tell how long each streamer's tick took.
class FFrameMark : public FTickableGameObject
{
public:
    void Tick(float) override;
    double GetSeconds() const { return Seconds; }

private:
    double Seconds = 0.0;
};

// Mean and worst of a series of durations, in microseconds.
class FDurationStats
{
public:
    void Add(double Seconds);
    double MeanMicroseconds() const;
    double WorstMicroseconds() const { return WorstSeconds * 1e6; }
    size_t Count() const { return Samples; }

private:
    double TotalSeconds = 0.0;
    double WorstSeconds = 0.0;
    size_t Samples = 0;
};

// Ctrl-C (SIGINT), SIGTERM and SIGHUP (a closed terminal) ask a recording to stop: the handler only
// notes the signal, and the recording loop, which checks it at every tick, stops streaming cleanly so
// the replay is finished.
void InstallStopSignalHandlers();
// The signal that asked to stop, or 0.
int GetStopSignal();
// 128 + the signal (130, 143, 129): what a shell reports for a program ended by the signal.
EExitCode ExitCodeForStopSignal(int Signal);
// "SIGINT", "SIGTERM", "SIGHUP".
const char* StopSignalName(int Signal);

} // namespace ReplayTool
