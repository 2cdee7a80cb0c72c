/*
 * Makes the frames of a synthetic match and checks such a stream as its bytes arrive. A payload
 * depends only on the seed and frame number, so a frame can be rebuilt without those before it.
 * When checking, Feed alternates between filling the head and running the checksum over the
 * payload; TakeHead switches it to the payload and EndFrame back. Finish belongs after the last
 * Feed, since only it notices a frame cut short.
 */
#include "tools/replay/SyntheticMatch.h"

#include "tools/replay/ByteForm.h"

#include <algorithm>

namespace ReplayTool
{

namespace
{
uint64 NextRandom(uint64& State)
{
    // SplitMix64: a small generator whose output depends only on the seed and the call count.
    State += 0x9E3779B97F4A7C15ull;
    uint64 Mixed = State;
    Mixed = (Mixed ^ (Mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
    Mixed = (Mixed ^ (Mixed >> 27)) * 0x94D049BB133111EBull;
    return Mixed ^ (Mixed >> 31);
}

// These must agree with what Fnv1a32 uses, since MakeFrame stores its result and the checker
// compares against a checksum computed here.
constexpr uint32 FnvOffsetBasis = 2166136261u;
constexpr uint32 FnvPrime = 16777619u;
constexpr uint32 LargeFrameInterval = 30;
} // namespace

uint32 FrameStartTimeMs(uint32 FrameNumber, uint32 TickHz)
{
    // The product needs 64 bits: it passes 32 bits from frame 4294968 on. Division rounds down
    // without accumulating error: at 30 Hz, frames 1, 2 and 3 start at 33, 66 and 100 ms. TickHz
    // must not be 0.
    return static_cast<uint32>(static_cast<uint64>(FrameNumber) * 1000 / TickHz);
}

std::vector<uint8> MakeFrame(uint32 FrameNumber, uint32 TimeMs, const uint8* Payload, size_t PayloadBytes)
{
    std::vector<uint8> Frame;
    Frame.reserve(FrameHeadBytes + PayloadBytes);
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
    // The multiplier is odd, so under one seed no two frame numbers start from the same state.
    uint64 State = Seed ^ (static_cast<uint64>(FrameNumber) * 0xD1B54A32D192ED03ull);
    const uint64 Shape = NextRandom(State);
    size_t PayloadBytes = 24 + Shape % 1000;
    if (FrameNumber % LargeFrameInterval == 0)
    {
        // The base size is 24 to 1023 bytes; this adds 2048 to 4095, giving 2072 to 5118. Frame 0
        // is a large one too.
        PayloadBytes += 2048 + (Shape >> 32) % 2048;
    }
    std::vector<uint8> Payload(PayloadBytes);
    for (size_t Index = 0; Index < PayloadBytes; Index += 8)
    {
        const uint64 Random = NextRandom(State);
        // One random number fills eight bytes, lowest first, whatever the machine's byte order.
        // The second bound cuts the last number short: a 27-byte payload uses three bytes of its
        // fourth.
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

FFrameChecker::FFrameChecker(int64 InStartOffset, std::optional<uint32> ExpectedFirstFrame)
    : StartOffset(InStartOffset), Offset(InStartOffset), ExpectedFrame(ExpectedFirstFrame)
{
}

void FFrameChecker::Feed(const uint8* Data, size_t Num)
{
    size_t Used = 0;
    while (Used < Num && !bLost)
    {
        if (!bInPayload)
        {
            if (HeadFilled == 0)
            {
                // Noted at the head's first byte, because a head may be spread over several calls
                // and Offset moves on with each.
                HeadOffset = Offset;
            }
            // A piece may end anywhere: if 12 bytes of a head came last time, at most 8 are taken
            // now and the rest goes to the payload.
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
        // Bytes after a lost boundary are still counted, so BytesFed covers everything fed.
        Offset += static_cast<int64>(Num - Used);
    }
}

void FFrameChecker::TakeHead()
{
    const uint8* Bytes = Head.data();
    const uint32 PayloadBytes = ReadUint32(Bytes + 12);
    const bool bTagged = std::equal(FrameTag.begin(), FrameTag.end(), Bytes);
    // The length is checked before it is used, since a damaged one would make Feed swallow the
    // following frames as payload.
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
    if (ExpectedFrame && FrameNumber != *ExpectedFrame)
    {
        AddProblem("stream offset " + std::to_string(HeadOffset) + ": frame " + std::to_string(FrameNumber) +
                   " where frame " + std::to_string(*ExpectedFrame) + " was expected");
    }
    if (PreviousTimeMs && TimeMs < *PreviousTimeMs)
    {
        AddProblem("frame " + std::to_string(FrameNumber) + ": time " + std::to_string(TimeMs) +
                   " ms is before the previous frame's " + std::to_string(*PreviousTimeMs) + " ms");
    }
    Starts.push_back({HeadOffset, FrameNumber, TimeMs});
    PreviousTimeMs = TimeMs;
    // Counting goes on from the number found, so one gap is reported once: after frame 4, frames 7
    // and 8 give a single problem, at 7.
    ExpectedFrame = FrameNumber + 1;
    ExpectedChecksum = ReadUint32(Bytes + 16);
    RunningChecksum = FnvOffsetBasis;
    PayloadRemaining = PayloadBytes;
    bInPayload = true;
    HeadFilled = 0;
    // Feed would end an empty payload only when more bytes came, so at the end of the data Finish
    // would take the frame for a cut one.
    if (PayloadRemaining == 0)
    {
        EndFrame();
    }
}

void FFrameChecker::EndFrame()
{
    // A mismatch leaves the frame boundaries intact, so the frame still counts as checked and the
    // next head is read as usual.
    if (RunningChecksum != ExpectedChecksum)
    {
        AddProblem("frame " + std::to_string(FrameNumber) + " at stream offset " +
                   std::to_string(Starts.back().Offset) + ": payload checksum does not match its head");
    }
    ++FramesDone;
    bInPayload = false;
}

void FFrameChecker::Finish()
{
    // HeadFilled is still full after a rejected head, so going on would report the same spot a
    // second time.
    if (bLost)
    {
        return;
    }
    if (bInPayload || HeadFilled > 0)
    {
        AddProblem("stream ends at offset " + std::to_string(Offset) + " inside frame " +
                   (bInPayload ? std::to_string(FrameNumber) : std::to_string(ExpectedFrame.value_or(0))));
    }
}

void FFrameChecker::AddProblem(std::string Text)
{
    ++NumProblems;
    if (ProblemTexts.size() < MaxListedProblems)
    {
        ProblemTexts.push_back(std::move(Text));
    }
}

} // namespace ReplayTool
