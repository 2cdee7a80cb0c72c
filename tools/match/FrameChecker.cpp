/*
 * Checks a frame stream piece by piece without keeping the payloads. Feed moves between two
 * states, told apart by bInPayload: it gathers a head in Head, then hashes payload bytes as they
 * pass. TakeHead judges a full head and sets up the payload's countdown and checksum, and EndFrame
 * compares the result. Finish has to come after the last Feed, as only it notices a frame cut
 * short.
 */
#include "tools/match/FrameChecker.h"

#include "tools/match/ByteForms.h"

#include <algorithm>

namespace ReplayTool
{

namespace
{
// The same constants as in Fnv1a32, which MakeFrame uses for the checksum in the head; they must
// agree. The hash is spelled out here because a payload can arrive over several Feed calls.
constexpr uint32 FnvOffsetBasis = 2166136261u;
constexpr uint32 FnvPrime = 16777619u;
} // namespace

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
                HeadOffset = Offset;
            }
            // A head may be split between pieces: after 12 bytes in one call, a next piece of 30
            // gives 8 to the head and leaves 22 for what follows.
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
        // Bytes after the loss still count, so BytesFed covers all that was fed.
        Offset += static_cast<int64>(Num - Used);
    }
}

void FFrameChecker::TakeHead()
{
    const uint8* Bytes = Head.data();
    const uint32 PayloadBytes = ReadUint32(Bytes + 12);
    const bool bTagged = std::equal(FrameTag.begin(), FrameTag.end(), Bytes);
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
    // Continues from the number found, so one gap is one problem: 7 where 5 was expected is
    // reported, then 8 is expected.
    ExpectedFrame = FrameNumber + 1;
    ExpectedChecksum = ReadUint32(Bytes + 16);
    RunningChecksum = FnvOffsetBasis;
    PayloadRemaining = PayloadBytes;
    bInPayload = true;
    HeadFilled = 0;
    // An empty payload has to end here; at the end of the stream no further byte would come to end
    // it, and Finish would report a cut frame.
    if (PayloadRemaining == 0)
    {
        EndFrame();
    }
}

void FFrameChecker::EndFrame()
{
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
