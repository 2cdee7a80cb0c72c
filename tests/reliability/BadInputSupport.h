#pragma once

#include "tests/reliability/PatternReplay.h"
#include "tests/reliability/ReliabilityTestSupport.h"

#include <string>

namespace ReliabilityTest
{

// The bytes of one archive string: its signed 32-bit little-endian count, then the bytes as given.
std::string ArchiveStringBytes(int32 Count, const std::string& Payload);
// The 8-bit form of Text (every character below 128), terminator included.
std::string NarrowArchiveString(const std::string& Text);
// The UTF-16 form of exactly these code units, which need not be valid UTF-16, terminator included.
std::string WideArchiveString(const std::u16string& Units);
// JSON text nested Depth levels deep: Depth opening brackets, Inner, Depth closing brackets.
std::string DeeplyNested(int32 Depth, const std::string& Inner);

// Every bad-input test runs with a fresh replay root holding a complete replay of its neighbour, and
// ends by checking that nothing outside the replay root changed, that the neighbour is intact, and that
// no check failed.
class FBadInputTest : public ::testing::Test
{
protected:
    static const FString NeighbourName;
    static constexpr uint32 NeighbourSeed = 3;

    void SetUp() override;
    void TearDown() override;

    // Records a complete pattern replay (with a checkpoint every CheckpointEvery frames when not 0).
    static FRecordingOutcome RecordReplay(const FString& Name, uint32 Seed, int32 Frames = 20,
                                          int32 CheckpointEvery = 0);
    // Starts a playback of Name on Streamer and answers the result.
    static FStartStreamingResult StartPlayback(INetworkReplayStreamer& Streamer, const FString& Name);
    static FGotoResult GotoCheckpoint(INetworkReplayStreamer& Streamer, int32 CheckpointIndex);
    static FGotoResult GotoTime(INetworkReplayStreamer& Streamer, uint32 TimeInMS);

    // The parse warnings written under LogJson since the test began.
    int32 CountJsonWarnings() const;

    ReplayTest::FSavedDirScope Saved;
    ReplayTest::FLogCapture Log;
    ReplayTest::FCheckCapture Checks;
    // The temporary folder around the replay root, without the root.
    FTreeSnapshot OutsideBefore;
    FTreeSnapshot NeighbourBefore;
};

} // namespace ReliabilityTest
