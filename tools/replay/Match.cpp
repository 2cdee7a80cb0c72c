/*
 * Defines the bytes of a recorded match and the means to write, check and pace them.
 * FMatchRecorder is used as Start, then RecordNextTick for each tick, then Stop; its running byte
 * count supplies the position stored with each checkpoint. FFrameChecker takes a stream in pieces
 * through Feed and needs Finish at the end to notice a frame that was cut off. The rest measures
 * time and records stop signals in a flag that a recording loop can poll.
 */
#include "tools/replay/Match.h"

#include "host/Core/DateTime.h"
#include "tools/replay/Host.h"

#include <algorithm>
#include <chrono>
#include <csignal>
#include <limits>
#include <thread>

namespace ReplayTool
{

// The order of the appended fields is the file format. FromBytes reads them at fixed offsets, so a
// change here needs the same change there.
std::vector<uint8> FMatchHeader::ToBytes() const
{
    std::vector<uint8> Result;
    Result.reserve(Bytes);
    AppendTag(Result, Tag);
    AppendUint32(Result, static_cast<uint32>(Kind));
    AppendUint64(Result, Seed);
    AppendUint32(Result, TickHz);
    AppendUint32(Result, DurationMs);
    AppendUint32(Result, CheckpointEveryMs);
    AppendUint64(Result, InputBytes);
    AppendUint64(Result, InputChecksum);
    return Result;
}

std::optional<FMatchHeader> FMatchHeader::FromBytes(const std::vector<uint8>& Data)
{
    // The exact size test keeps the fixed offsets below within the data, so it has to come before
    // any field is read.
    if (Data.size() != Bytes || !HasTag(Data, Tag))
    {
        return std::nullopt;
    }
    // Offsets count from the end of the tag: the kind takes 4 bytes at 0 and the seed 8 bytes at
    // 4, which puts TickHz at 12.
    const uint8* Field = Data.data() + Tag.size();
    FMatchHeader Header;
    const uint32 Kind = ReadUint32(Field);
    // Checked as a plain number before the cast, so Header.Kind never holds a value other than the
    // two kinds handled here.
    if (Kind != static_cast<uint32>(EMatchKind::Synthetic) &&
        Kind != static_cast<uint32>(EMatchKind::InputFile))
    {
        return std::nullopt;
    }
    Header.Kind = static_cast<EMatchKind>(Kind);
    Header.Seed = ReadUint64(Field + 4);
    Header.TickHz = ReadUint32(Field + 12);
    Header.DurationMs = ReadUint32(Field + 16);
    Header.CheckpointEveryMs = ReadUint32(Field + 20);
    Header.InputBytes = ReadUint64(Field + 24);
    Header.InputChecksum = ReadUint64(Field + 32);
    return Header;
}

namespace
{
uint64 NextRandom(uint64& State)
{
    // SplitMix64: a small generator whose output depends only on the seed and the call count.
    State += 0x9E3779B97F4A7C15ull;
    // The mixing works on a copy. State itself advances by the constant alone, and the caller's
    // variable carries it to the next call.
    uint64 Mixed = State;
    Mixed = (Mixed ^ (Mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
    Mixed = (Mixed ^ (Mixed >> 27)) * 0x94D049BB133111EBull;
    return Mixed ^ (Mixed >> 31);
}

constexpr uint32 FnvOffsetBasis = 2166136261u;
constexpr uint32 FnvPrime = 16777619u;
constexpr uint32 LargeFrameInterval = 30;
} // namespace

uint32 FrameStartTimeMs(uint32 FrameNumber, uint32 TickHz)
{
    // Computed from the frame number each time, so rounding does not add up: at 60 Hz, frames 1, 2
    // and 3 start at 16, 33 and 50 ms. The 64-bit product matters because FrameNumber * 1000
    // leaves 32 bits from frame 4294968 on. TickHz must not be 0.
    return static_cast<uint32>(static_cast<uint64>(FrameNumber) * 1000 / TickHz);
}

std::vector<uint8> MakeFrame(uint32 FrameNumber, uint32 TimeMs, const uint8* Payload, size_t PayloadBytes)
{
    std::vector<uint8> Frame;
    Frame.reserve(FrameHeadBytes + PayloadBytes);
    // TakeHead reads the four numbers after the tag at offsets 4, 8, 12 and 16, so their order
    // here is part of the stream format.
    AppendTag(Frame, FrameTag);
    AppendUint32(Frame, FrameNumber);
    AppendUint32(Frame, TimeMs);
    AppendUint32(Frame, static_cast<uint32>(PayloadBytes));
    AppendUint32(Frame, Fnv1a32(Payload, PayloadBytes));
    Frame.insert(Frame.end(), Payload, Payload + PayloadBytes);
    return Frame;
}

std::vector<uint8> MakeSyntheticFrame(uint64 Seed, uint32 FrameNumber, uint32 TimeMs)
{
    // The generator starts anew from the seed and the frame number, so any frame can be rebuilt
    // without producing the ones before it. TimeMs goes into the head only and does not affect the
    // payload.
    uint64 State = Seed ^ (static_cast<uint64>(FrameNumber) * 0xD1B54A32D192ED03ull);
    const uint64 Shape = NextRandom(State);
    // Gives 24 to 1023 bytes. Each 30th frame, starting with frame 0, gains another 2048 to 4095
    // below, so large frames span 2072 to 5118 bytes.
    size_t PayloadBytes = 24 + Shape % 1000;
    if (FrameNumber % LargeFrameInterval == 0)
    {
        PayloadBytes += 2048 + (Shape >> 32) % 2048;
    }
    std::vector<uint8> Payload(PayloadBytes);
    for (size_t Index = 0; Index < PayloadBytes; Index += 8)
    {
        const uint64 Random = NextRandom(State);
        // Each random value supplies up to eight bytes, lowest first, and the second condition
        // cuts the last group short: a payload of 30 bytes uses four values and takes 6 bytes from
        // the fourth. Shifting makes the result independent of the machine's byte order.
        for (size_t Byte = 0; Byte < 8 && Index + Byte < PayloadBytes; ++Byte)
        {
            Payload[Index + Byte] = static_cast<uint8>(Random >> (8 * Byte));
        }
    }
    return MakeFrame(FrameNumber, TimeMs, Payload.data(), Payload.size());
}

bool StartsWithFrameTag(const std::vector<uint8>& Bytes)
{
    return HasTag(Bytes, FrameTag);
}

// Without an expected first frame, the first head is accepted with whatever number it carries, and
// the numbering is checked from there on.
FFrameChecker::FFrameChecker(int64 InStartOffset, std::optional<uint32> ExpectedFirstFrame)
    : StartOffset(InStartOffset), Offset(InStartOffset), ExpectedFrame(ExpectedFirstFrame)
{
}

// Accepts pieces of any size, since heads and payloads may be split anywhere. The position inside
// a frame is kept in members between calls, so the pieces must arrive in stream order and without
// gaps.
void FFrameChecker::Feed(const uint8* Data, size_t Num)
{
    size_t Used = 0;
    while (Used < Num && !bLost)
    {
        if (!bInPayload)
        {
            if (HeadFilled == 0)
            {
                // Noted at the head's first byte, because Offset will have moved on, perhaps over
                // several calls, by the time the head is complete.
                HeadOffset = Offset;
            }
            const size_t Take = std::min(FrameHeadBytes - HeadFilled, Num - Used);
            std::copy_n(Data + Used, Take, Head.begin() + static_cast<std::ptrdiff_t>(HeadFilled));
            HeadFilled += Take;
            Used += Take;
            Offset += static_cast<int64>(Take);
            if (HeadFilled == FrameHeadBytes)
            {
                TakeHead();
            }
            continue;
        }
        const size_t Take = std::min<size_t>(PayloadRemaining, Num - Used);
        for (size_t Index = 0; Index < Take; ++Index)
        {
            // One FNV-1a step per byte, carried across calls, so no payload has to be buffered.
            // The result has to equal what Fnv1a32 gave MakeFrame for the whole payload.
            RunningChecksum = (RunningChecksum ^ Data[Used + Index]) * FnvPrime;
        }
        Used += Take;
        Offset += static_cast<int64>(Take);
        PayloadRemaining -= static_cast<uint32>(Take);
        if (PayloadRemaining == 0)
        {
            EndFrame();
        }
    }
    if (bLost)
    {
        // Once the frame boundaries are lost, the remaining bytes are only counted, which keeps
        // Offset equal to the position in the stream.
        Offset += static_cast<int64>(Num - Used);
    }
}

void FFrameChecker::TakeHead()
{
    const uint8* Bytes = Head.data();
    const uint32 PayloadBytes = ReadUint32(Bytes + 12);
    const bool bTagged = std::equal(FrameTag.begin(), FrameTag.end(), Bytes);
    // An oversized length is treated like a missing tag: following it would lead to a wrong place
    // for the next head.
    if (!bTagged || PayloadBytes > MaxFramePayloadBytes)
    {
        AddProblem("stream offset " + std::to_string(HeadOffset) + ": no frame head where frame " +
                   (ExpectedFrame ? std::to_string(*ExpectedFrame) : std::string("0")) +
                   " should begin; frames after it were not checked");
        bLost = true;
        return;
    }
    FrameNumber = ReadUint32(Bytes + 4);
    const uint32 TimeMs = ReadUint32(Bytes + 8);
    // A wrong number is reported, but checking continues from the number found. For the frames 5,
    // 6, 9, 10 only frame 9 is reported.
    if (ExpectedFrame && FrameNumber != *ExpectedFrame)
    {
        AddProblem("stream offset " + std::to_string(HeadOffset) + ": frame " + std::to_string(FrameNumber) +
                   " where frame " + std::to_string(*ExpectedFrame) + " was expected");
    }
    // Equal times pass, which high tick rates need: above 1000 Hz, neighbouring frames can start
    // in the same millisecond.
    if (PreviousTimeMs && TimeMs < *PreviousTimeMs)
    {
        AddProblem("frame " + std::to_string(FrameNumber) + ": time " + std::to_string(TimeMs) +
                   " ms is before the previous frame's " + std::to_string(*PreviousTimeMs) + " ms");
    }
    Starts.push_back({HeadOffset, FrameNumber, TimeMs});
    PreviousTimeMs = TimeMs;
    ExpectedFrame = FrameNumber + 1;
    ExpectedChecksum = ReadUint32(Bytes + 16);
    RunningChecksum = FnvOffsetBasis;
    PayloadRemaining = PayloadBytes;
    bInPayload = true;
    HeadFilled = 0;
    // An empty payload is closed at once. Feed would do so only when another byte arrives, so an
    // empty last frame would make Finish report a stream cut off inside it.
    if (PayloadRemaining == 0)
    {
        EndFrame();
    }
}

void FFrameChecker::EndFrame()
{
    if (RunningChecksum != ExpectedChecksum)
    {
        // The last entry in Starts is this frame, since TakeHead adds it before any payload is
        // read.
        AddProblem("frame " + std::to_string(FrameNumber) + " at stream offset " +
                   std::to_string(Starts.back().Offset) + ": payload checksum does not match its head");
    }
    ++FramesDone;
    bInPayload = false;
}

void FFrameChecker::Finish()
{
    if (bLost)
    {
        return;
    }
    // When the cut falls inside a head, the frame's own number is not known yet, so the message
    // names the expected one, or 0 if there is none.
    if (bInPayload || HeadFilled > 0)
    {
        AddProblem("stream ends at offset " + std::to_string(Offset) + " inside frame " +
                   (bInPayload ? std::to_string(FrameNumber) : std::to_string(ExpectedFrame.value_or(0))));
    }
}

void FFrameChecker::AddProblem(std::string Text)
{
    // The count covers every problem, while only the first MaxListedProblems texts are stored, so
    // a badly damaged stream cannot fill memory with messages.
    ++NumProblems;
    if (ProblemTexts.size() < MaxListedProblems)
    {
        ProblemTexts.push_back(std::move(Text));
    }
}

// The last four bytes hold the checksum, which covers everything before them, the tag included.
static constexpr size_t ChecksummedBytes = FCheckpointSnapshot::Bytes - 4;

std::vector<uint8> FCheckpointSnapshot::ToBytes() const
{
    std::vector<uint8> Result;
    Result.reserve(Bytes);
    AppendTag(Result, Tag);
    AppendUint32(Result, static_cast<uint32>(Kind));
    AppendUint32(Result, CheckpointIndex);
    AppendUint32(Result, TimeMs);
    AppendUint64(Result, StreamOffset);
    AppendUint32(Result, NextFrame);
    // Must stay the last append: the checksum is taken over the bytes already in Result, which at
    // this point have to number exactly ChecksummedBytes.
    AppendUint32(Result, Fnv1a32(Result.data(), ChecksummedBytes));
    return Result;
}

std::optional<FCheckpointSnapshot> FCheckpointSnapshot::FromBytes(const std::vector<uint8>& Data)
{
    // The size test comes first and short-circuits, so the checksum is never read from data that
    // is too short.
    if (Data.size() != Bytes || !HasTag(Data, Tag) ||
        ReadUint32(Data.data() + ChecksummedBytes) != Fnv1a32(Data.data(), ChecksummedBytes))
    {
        return std::nullopt;
    }
    const uint8* Field = Data.data() + Tag.size();
    const uint32 Kind = ReadUint32(Field);
    if (Kind != static_cast<uint32>(EMatchKind::Synthetic) &&
        Kind != static_cast<uint32>(EMatchKind::InputFile))
    {
        return std::nullopt;
    }
    FCheckpointSnapshot Snapshot;
    Snapshot.Kind = static_cast<EMatchKind>(Kind);
    Snapshot.CheckpointIndex = ReadUint32(Field + 4);
    Snapshot.TimeMs = ReadUint32(Field + 8);
    Snapshot.StreamOffset = ReadUint64(Field + 12);
    Snapshot.NextFrame = ReadUint32(Field + 20);
    return Snapshot;
}

static uint32 CountTicks(uint32 DurationMs, uint32 TickHz)
{
    // Rounds up so that a partial tick still counts: at 60 Hz, 1000 ms gives 60 ticks and 1001 ms
    // gives 61.
    return static_cast<uint32>((static_cast<uint64>(DurationMs) * TickHz + 999) / 1000);
}

// TotalTicks and NextCheckpointMs read the member Plan, because InPlan has been moved from. This
// depends on Plan being declared before them in the class, as members are initialized in
// declaration order.
FMatchRecorder::FMatchRecorder(INetworkReplayStreamer& InStreamer, FRecordingPlan InPlan)
    : Streamer(InStreamer), Plan(std::move(InPlan)), TotalTicks(CountTicks(Plan.DurationMs, Plan.TickHz)),
      NextCheckpointMs(Plan.CheckpointEveryMs)
{
}

uint32 FMatchRecorder::ElapsedMsAfterTick(uint32 Tick) const
{
    // The cap matters for a partial last tick: with 1001 ms at 60 Hz, the 61st tick would end at
    // 1016 ms but is reported as 1001.
    return std::min(FrameStartTimeMs(Tick + 1, Plan.TickHz), Plan.DurationMs);
}

std::vector<uint8> FMatchRecorder::MakeHeaderBytes() const
{
    // Header bytes supplied by the plan are used unchanged, whatever their format. They may be
    // empty, in which case Start writes nothing but still flushes.
    if (Plan.HeaderBytes)
    {
        return *Plan.HeaderBytes;
    }
    FMatchHeader Header;
    Header.Kind = GetKind();
    Header.TickHz = Plan.TickHz;
    Header.DurationMs = Plan.DurationMs;
    Header.CheckpointEveryMs = Plan.CheckpointEveryMs;
    if (Plan.InputBytes)
    {
        Header.InputBytes = Plan.InputBytes->size();
        Header.InputChecksum = Fnv1a64(Plan.InputBytes->data(), Plan.InputBytes->size());
    }
    else
    {
        Header.Seed = Plan.Seed;
    }
    return Header.ToBytes();
}

bool FMatchRecorder::Start(std::string& Error)
{
    FStartStreamingRequest Request;
    Request.StreamName = Plan.StreamName;
    Request.FriendlyName = Plan.FriendlyName;
    Request.NetworkVersion = Plan.NetworkVersion;
    Request.Changelist = Plan.Changelist;
    Request.bRecord = true;
    const FStartStreamingResult Result = StartStreaming(Streamer, Request);
    // A refused start leaves the streamer without a name; the replay asked for is still the one meant.
    StreamName = Streamer.GetCurrentStreamName();
    if (StreamName.IsEmpty())
    {
        StreamName = Plan.StreamName;
    }
    if (!Result.WasSuccessful())
    {
        Error = "cannot start recording " + StreamName.ToUtf8() + ": " + ResultName(Result.Result) +
                " (its header or stream file could not be created)";
        return false;
    }
    FArchive* const Header = Streamer.GetHeaderArchive();
    std::vector<uint8> HeaderBytes = MakeHeaderBytes();
    if (!HeaderBytes.empty())
    {
        Header->Serialize(HeaderBytes.data(), static_cast<int64>(HeaderBytes.size()));
    }
    // A player that follows the recording opens the header once, so it must be in the file now.
    Header->Flush();
    HeaderBytesWritten = static_cast<int64>(HeaderBytes.size());
    return true;
}

// RecordNextTick does not test the stream archive for write errors, so a caller has to ask here.
// An archive that is not open is passed over.
bool FMatchRecorder::CheckWrites(std::string& Error) const
{
    FArchive* const Header = Streamer.GetHeaderArchive();
    FArchive* const Stream = Streamer.GetStreamArchive();
    if (Header && Header->IsError())
    {
        Error = "writing the header failed";
        return false;
    }
    if (Stream && Stream->IsError())
    {
        Error = "writing the stream failed after " + std::to_string(StreamBytesWritten) +
                " bytes were handed over";
        return false;
    }
    return true;
}

std::vector<uint8> FMatchRecorder::MakeTickBytes(uint32 Tick) const
{
    if (!Plan.InputBytes)
    {
        return MakeSyntheticFrame(Plan.Seed, Tick, FrameStartTimeMs(Tick, Plan.TickHz));
    }
    const std::vector<uint8>& Input = *Plan.InputBytes;
    // One slice's end is the next one's beginning, so no byte is lost or repeated: 10 bytes over 4
    // ticks split at 0, 2, 5, 7 and 10. An input with fewer bytes than ticks gives some empty
    // slices.
    const size_t Begin = static_cast<size_t>(static_cast<uint64>(Input.size()) * Tick / TotalTicks);
    const size_t End = static_cast<size_t>(static_cast<uint64>(Input.size()) * (Tick + 1) / TotalTicks);
    return std::vector<uint8>(Input.begin() + static_cast<std::ptrdiff_t>(Begin),
                              Input.begin() + static_cast<std::ptrdiff_t>(End));
}

bool FMatchRecorder::RecordNextTick(std::string& Error)
{
    FArchive* const Stream = Streamer.GetStreamArchive();
    if (!Stream)
    {
        Error = "the streamer has no stream archive open";
        return false;
    }
    std::vector<uint8> Bytes = MakeTickBytes(TicksDone);
    // The published offset is a signed 32-bit count, so players could not follow a longer stream.
    if (StreamBytesWritten + static_cast<int64>(Bytes.size()) > std::numeric_limits<int32>::max())
    {
        Error = "the stream would grow past 2147483647 bytes, the most a replay can publish";
        return false;
    }
    // Advanced only after the size check, so a refused tick is not counted. From here on TicksDone
    // is the number of the next frame, which WriteCheckpoint relies on.
    const uint32 Tick = TicksDone++;
    if (!Bytes.empty())
    {
        Stream->Serialize(Bytes.data(), static_cast<int64>(Bytes.size()));
    }
    StreamBytesWritten += static_cast<int64>(Bytes.size());
    if (Plan.bKeepStreamCopy)
    {
        StreamCopy.insert(StreamCopy.end(), Bytes.begin(), Bytes.end());
    }
    LengthMs = ElapsedMsAfterTick(Tick);
    Streamer.SetLengthInMS(LengthMs);

    // No checkpoint at the very end: nothing would be left to play from it.
    const bool bCheckpointDue = Plan.CheckpointEveryMs > 0 && !IsFinished() && LengthMs >= NextCheckpointMs;
    if (!bCheckpointDue)
    {
        return true;
    }
    // Moves past all the times already reached, so a tick writes at most one checkpoint. With an
    // interval of 30 ms and a length of 100 ms, the next one is due at 120 ms.
    while (NextCheckpointMs <= LengthMs)
    {
        NextCheckpointMs += Plan.CheckpointEveryMs;
    }
    return WriteCheckpoint(LengthMs, Error);
}

bool FMatchRecorder::WriteCheckpoint(uint32 TimeMs, std::string& Error)
{
    // The list grows only after a checkpoint has been flushed, so its size is the next free number
    // and a failed attempt does not use one up.
    const int32 Index = static_cast<int32>(Checkpoints.size());
    FArchive* const Archive = Streamer.GetCheckpointArchive();
    if (!Archive)
    {
        Error = "cannot create the snapshot file of checkpoint " + std::to_string(Index);
        return false;
    }
    FCheckpointSnapshot Snapshot;
    Snapshot.Kind = GetKind();
    Snapshot.CheckpointIndex = static_cast<uint32>(Index);
    Snapshot.TimeMs = TimeMs;
    Snapshot.StreamOffset = static_cast<uint64>(StreamBytesWritten);
    // The number of the frame that begins at StreamOffset. Slices of an input file are not
    // numbered by the recorder, so it stays 0 for them.
    Snapshot.NextFrame = Plan.InputBytes ? 0 : TicksDone;
    std::vector<uint8> Bytes = Snapshot.ToBytes();
    Archive->Serialize(Bytes.data(), static_cast<int64>(Bytes.size()));
    // Tested before FlushCheckpoint, so a snapshot whose write has already failed is not handed on
    // as a checkpoint.
    if (Archive->IsError())
    {
        Error = "writing the snapshot of checkpoint " + std::to_string(Index) + " failed";
        return false;
    }
    Streamer.FlushCheckpoint(TimeMs);
    Checkpoints.push_back({Index, TimeMs, StreamBytesWritten});
    return true;
}

void FMatchRecorder::Stop()
{
    Streamer.StopStreaming();
}

FWallClockPacer::FWallClockPacer() : StartSeconds(FGenericPlatformTime::Seconds()) {}

void FWallClockPacer::WaitUntil(double SecondsSinceStart) const
{
    // Measured from the common start, not from the previous wait, so small delays do not add up. A
    // caller that is already late returns at once.
    const double Remaining = SecondsSinceStart - Elapsed();
    if (Remaining > 0.0)
    {
        std::this_thread::sleep_for(std::chrono::duration<double>(Remaining));
    }
}

double FWallClockPacer::Elapsed() const
{
    return FGenericPlatformTime::Seconds() - StartSeconds;
}

void FFrameMark::Tick(float)
{
    Seconds = FGenericPlatformTime::Seconds();
}

void FDurationStats::Add(double Seconds)
{
    TotalSeconds += Seconds;
    WorstSeconds = std::max(WorstSeconds, Seconds);
    ++Samples;
}

double FDurationStats::MeanMicroseconds() const
{
    // Returns 0 without samples instead of dividing by zero. Two samples totalling 0.003 s give
    // 1500.
    return Samples == 0 ? 0.0 : TotalSeconds / static_cast<double>(Samples) * 1e6;
}

namespace
{
// The handler can interrupt the program at any point, and this is the type the language lets it
// write safely. It stores the number and nothing more, so a later signal replaces an earlier one.
volatile std::sig_atomic_t StopSignal = 0;

extern "C" void NoteStopSignal(int Signal)
{
    StopSignal = Signal;
}
} // namespace

void InstallStopSignalHandlers()
{
    struct sigaction Action = {};
    Action.sa_handler = NoteStopSignal;
    sigemptyset(&Action.sa_mask);
    // Interrupted system calls resume: the loop looks at the flag at its next tick.
    Action.sa_flags = SA_RESTART;
    sigaction(SIGINT, &Action, nullptr);
    sigaction(SIGTERM, &Action, nullptr);
    sigaction(SIGHUP, &Action, nullptr);
}

int GetStopSignal()
{
    return StopSignal;
}

EExitCode ExitCodeForStopSignal(int Signal)
{
    switch (Signal)
    {
    case SIGTERM:
        return EExitCode::Terminated;
    case SIGHUP:
        return EExitCode::HungUp;
    // Covers SIGINT and any other value, including the 0 that GetStopSignal returns before a
    // signal arrives. Callers should therefore test for 0 first.
    default:
        return EExitCode::Interrupted;
    }
}

const char* StopSignalName(int Signal)
{
    switch (Signal)
    {
    case SIGTERM:
        return "SIGTERM";
    case SIGHUP:
        return "SIGHUP";
    default:
        return "SIGINT";
    }
}

} // namespace ReplayTool
