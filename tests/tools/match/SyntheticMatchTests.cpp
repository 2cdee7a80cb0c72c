/*
 * Rebuilds synthetic frames and byte patterns with small reference functions and compares them
 * byte by byte with what the generator makes, so a change to the layout, the hash or the random
 * sequence shows up as a failure. The reference payload draws on the stepping generator, and its
 * hash and length are compared with the fields in the frame's head. A further test joins generated
 * frames into one stream and feeds it to the frame checker in small pieces.
 */
#include "tools/match/FrameChecker.h"
#include "tools/match/MatchGenerator.h"
#include "tools/match/SyntheticMatch.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

using namespace ReplayTool;

// Reads four bytes, lowest first: 2C 01 00 00 gives 300. Offset + 3 must lie inside Bytes, which
// isn't checked here. The casts come before the shifts because a byte of 0x80 or more, promoted to
// int, would reach the sign bit when shifted by 24.
uint32 ReadField(const std::vector<uint8>& Bytes, size_t Offset)
{
    return static_cast<uint32>(Bytes[Offset]) | static_cast<uint32>(Bytes[Offset + 1]) << 8 |
           static_cast<uint32>(Bytes[Offset + 2]) << 16 | static_cast<uint32>(Bytes[Offset + 3]) << 24;
}

// FNV-1a: XOR comes before the multiplication, and swapping them gives a different hash. The
// product wraps at 32 bits, and empty data gives the starting value.
uint32 Fnv1a32Reference(const uint8* Data, size_t Num)
{
    uint32 Hash = 2166136261u;
    for (size_t Index = 0; Index < Num; ++Index)
    {
        Hash = (Hash ^ Data[Index]) * 16777619u;
    }
    return Hash;
}

// SplitMix64 as a stepping generator: the state advances, then its output is mixed.
uint64 NextSplitMix(uint64& State)
{
    // Changes the caller's variable, so repeated calls on it walk through the sequence. The sum
    // wraps at 64 bits.
    State += 0x9E3779B97F4A7C15ull;
    uint64 Mixed = State;
    Mixed = (Mixed ^ (Mixed >> 30)) * 0xBF58476D1CE4E5B9ull;
    Mixed = (Mixed ^ (Mixed >> 27)) * 0x94D049BB133111EBull;
    return Mixed ^ (Mixed >> 31);
}

// The payload of a synthetic frame: a SplitMix64 sequence from the seed and the frame number, whose
// first output sets the length and whose following outputs are the payload, eight bytes each.
std::vector<uint8> ReferencePayload(uint64 Seed, uint32 FrameNumber)
{
    uint64 State = Seed ^ (static_cast<uint64>(FrameNumber) * 0xD1B54A32D192ED03ull);
    const uint64 Shape = NextSplitMix(State);
    // Gives 24 to 1023 bytes.
    size_t Length = 24 + Shape % 1000;
    if (FrameNumber % 30 == 0)
    {
        // Frames 0, 30, 60 and so on get 2048 to 4095 bytes more, taken from the upper half of the
        // same output, so no extra step of the sequence is used.
        Length += 2048 + (Shape >> 32) % 2048;
    }
    std::vector<uint8> Payload(Length);
    for (size_t Index = 0; Index < Length; Index += 8)
    {
        const uint64 Random = NextSplitMix(State);
        // The second condition cuts the last word short: a length of 27 draws four words and uses
        // three bytes of the fourth.
        for (size_t Byte = 0; Byte < 8 && Index + Byte < Length; ++Byte)
        {
            Payload[Index + Byte] = static_cast<uint8>(Random >> (8 * Byte));
        }
    }
    return Payload;
}

TEST(SyntheticMatch, FramesHaveTheDocumentedHeadAndPayload)
{
    for (const uint64 Seed : {1ull, 42ull, 0xFFFFFFFFFFFFFFFFull})
    {
        // Frames 0 and 30 are of the enlarged kind, and 1 and 29 are their ordinary neighbours.
        for (const uint32 FrameNumber : {0u, 1u, 29u, 30u, 599u})
        {
            const uint32 TimeMs = FrameStartTimeMs(FrameNumber, 60);
            const std::vector<uint8> Frame = MakeSyntheticFrame(Seed, FrameNumber, TimeMs);
            const std::vector<uint8> Payload = ReferencePayload(Seed, FrameNumber);
            // Fatal, because the reads below rely on the 20 bytes of the head being there.
            ASSERT_EQ(Frame.size(), 20 + Payload.size());
            EXPECT_EQ(std::string(Frame.begin(), Frame.begin() + 4), "RPLF");
            EXPECT_EQ(ReadField(Frame, 4), FrameNumber);
            // Multiplies before dividing and drops the fraction: frame 29 starts at 483 ms and
            // frame 599 at 9983 ms.
            EXPECT_EQ(ReadField(Frame, 8), FrameNumber * 1000 / 60);
            EXPECT_EQ(ReadField(Frame, 12), Payload.size());
            EXPECT_EQ(ReadField(Frame, 16), Fnv1a32Reference(Payload.data(), Payload.size()));
            EXPECT_EQ(std::vector<uint8>(Frame.begin() + 20, Frame.end()), Payload)
                << "seed " << Seed << ", frame " << FrameNumber;
        }
    }
}

TEST(SyntheticMatch, FrameCheckerAcceptsGeneratedFramesInAnyPieces)
{
    std::vector<uint8> Stream;
    for (uint32 FrameNumber = 0; FrameNumber < 61; ++FrameNumber)
    {
        const std::vector<uint8> Frame =
            MakeSyntheticFrame(7, FrameNumber, FrameStartTimeMs(FrameNumber, 30));
        Stream.insert(Stream.end(), Frame.begin(), Frame.end());
    }
    FFrameChecker Checker(0, 0u);
    // A piece of 13 bytes is shorter than the 20-byte head, so each head arrives in at least two
    // pieces and the checker must keep its state between calls.
    for (size_t Offset = 0; Offset < Stream.size(); Offset += 13)
    {
        Checker.Feed(Stream.data() + Offset, std::min<size_t>(13, Stream.size() - Offset));
    }
    Checker.Finish();
    EXPECT_EQ(Checker.FramesChecked(), 61u);
    EXPECT_EQ(Checker.ProblemCount(), 0);
}

TEST(BytePattern, KeyedPatternTakesEachByteFromItsWordAtAnyOffset)
{
    const uint64 Base = static_cast<uint64>(5) << 40;
    const FBytePattern Pattern = FBytePattern::Keyed(Base);
    // Offsets 3 to 39: the range starts inside a word and crosses into four more.
    const std::vector<uint8> Bytes = Pattern.Bytes(37, 3);
    for (int64 Offset = 3; Offset < 40; ++Offset)
    {
        // The state is set afresh from the word's number, so any byte can be found without the
        // ones before it. Offset 10 is byte 2 of word 1, reached by a shift of 16.
        uint64 State = Base ^ static_cast<uint64>(Offset >> 3);
        const uint64 Word = NextSplitMix(State);
        const uint8 Expected = static_cast<uint8>(Word >> (8 * (Offset & 7)));
        EXPECT_EQ(Bytes[static_cast<size_t>(Offset - 3)], Expected) << "offset " << Offset;
        EXPECT_EQ(Pattern.ByteAt(Offset), Expected) << "offset " << Offset;
    }
}

TEST(BytePattern, CountingPatternSteps)
{
    const std::vector<uint8> Bytes = FBytePattern::Counting(7, 131).Bytes(600);
    for (size_t Index = 0; Index < Bytes.size(); ++Index)
    {
        // The cast keeps the value modulo 256: the bytes begin 7, 138, 13, the last from 269. With
        // 600 bytes the pattern repeats more than twice.
        EXPECT_EQ(Bytes[Index], static_cast<uint8>(Index * 131 + 7)) << "byte " << Index;
    }
}

} // namespace
