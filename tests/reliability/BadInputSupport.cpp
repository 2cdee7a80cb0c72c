/*
 * Builds archive strings byte by byte and gives the bad-input tests their shared fixture.
 * NarrowArchiveString and WideArchiveString work out a matching count and go through
 * ArchiveStringBytes, which accepts any count so that a test can make it disagree with the bytes.
 * SetUp takes two snapshots that TearDown compares against once the test has done its damage. The
 * playback helpers return a local filled by their callback, so they report only a result delivered
 * before the streamer call returns.
 */
#include "tests/reliability/BadInputSupport.h"

namespace ReliabilityTest
{

const FString FBadInputTest::NeighbourName = FString(TEXT("neighbour"));

std::string ArchiveStringBytes(int32 Count, const std::string& Payload)
{
    // Shifting the unsigned form keeps negative counts well defined: -3 becomes 0xFFFFFFFD and is
    // written as FD FF FF FF.
    const uint32 Bits = static_cast<uint32>(Count);
    std::string Bytes;
    for (int32 Shift = 0; Shift < 32; Shift += 8)
    {
        Bytes.push_back(static_cast<char>((Bits >> Shift) & 0xFF));
    }
    return Bytes + Payload;
}

std::string NarrowArchiveString(const std::string& Text)
{
    // The count includes the terminator, so "{}" gives count 3 and the bytes 7B 7D 00.
    return ArchiveStringBytes(static_cast<int32>(Text.size() + 1), Text + std::string(1, '\0'));
}

std::string WideArchiveString(const std::u16string& Units)
{
    std::string Payload;
    for (const char16_t Unit : Units)
    {
        // Low byte first; the unit 0xD800 is stored as 00 D8, with no check for a matching
        // surrogate.
        Payload.push_back(static_cast<char>(Unit & 0xFF));
        Payload.push_back(static_cast<char>(Unit >> 8));
    }
    Payload.append(2, '\0');
    // A negative count marks the UTF-16 form and counts units, not bytes: two units give -3
    // followed by six bytes.
    return ArchiveStringBytes(-static_cast<int32>(Units.size() + 1), Payload);
}

std::string DeeplyNested(int32 Depth, const std::string& Inner)
{
    std::string Text;
    Text.reserve(static_cast<SIZE_T>(Depth) * 2 + Inner.size());
    Text.append(static_cast<SIZE_T>(Depth), '[');
    Text += Inner;
    Text.append(static_cast<SIZE_T>(Depth), ']');
    return Text;
}

void FBadInputTest::SetUp()
{
    RecordReplay(NeighbourName, NeighbourSeed, 20, 5);
    // Taken after the neighbour is recorded, so that whatever its recording leaves behind does not
    // count as a change.
    OutsideBefore = SnapshotTree(Saved.Dir().Path(), "Demos");
    NeighbourBefore = SnapshotTree(ReplayFolderPath(NeighbourName));
    // With an empty snapshot the comparison in TearDown would prove nothing about the neighbour.
    ASSERT_FALSE(NeighbourBefore.empty());
}

void FBadInputTest::TearDown()
{
    EXPECT_EQ(DescribeDifference(OutsideBefore, SnapshotTree(Saved.Dir().Path(), "Demos")), "")
        << "a file outside the replay root changed";
    EXPECT_EQ(DescribeDifference(NeighbourBefore, SnapshotTree(ReplayFolderPath(NeighbourName))), "")
        << "another replay changed";
    EXPECT_TRUE(IsListed(ListReplays(), NeighbourName));
    EXPECT_TRUE(PlaysBackPublishedPattern(NeighbourName, NeighbourSeed));
    // The message is evaluated only when the expectation fails, so front() is not reached on an
    // empty list.
    EXPECT_TRUE(Checks.Failures().empty()) << Checks.Failures().front().Expression;
}

FRecordingOutcome FBadInputTest::RecordReplay(const FString& Name, uint32 Seed, int32 Frames,
                                              int32 CheckpointEvery)
{
    const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
    FRecordingPlan Plan;
    Plan.StreamName = Name;
    Plan.Seed = Seed;
    Plan.NumFrames = Frames;
    Plan.CheckpointEvery = CheckpointEvery;
    return RecordPatternReplay(*Streamer, Plan);
}

FStartStreamingResult FBadInputTest::StartPlayback(INetworkReplayStreamer& Streamer, const FString& Name)
{
    FStartStreamingRequest Request;
    Request.StreamName = Name;
    FStartStreamingResult Started;
    Streamer.StartStreaming(Request,
                            FStartStreamingCallback::CreateLambda(
                                [&Started](const FStartStreamingResult& Result) { Started = Result; }));
    return Started;
}

FGotoResult FBadInputTest::GotoCheckpoint(INetworkReplayStreamer& Streamer, int32 CheckpointIndex)
{
    FGotoResult Reached;
    Streamer.GotoCheckpointIndex(
        CheckpointIndex,
        FGotoCallback::CreateLambda([&Reached](const FGotoResult& Result) { Reached = Result; }),
        EReplayCheckpointType::Full);
    return Reached;
}

FGotoResult FBadInputTest::GotoTime(INetworkReplayStreamer& Streamer, uint32 TimeInMS)
{
    FGotoResult Reached;
    Streamer.GotoTime(
        TimeInMS, FGotoCallback::CreateLambda([&Reached](const FGotoResult& Result) { Reached = Result; }),
        EReplayCheckpointType::Full);
    return Reached;
}

int32 FBadInputTest::CountJsonWarnings() const
{
    int32 Count = 0;
    for (const ReplayTest::FCapturedLog& Line : Log.Lines())
    {
        // The category, the level and the prefix must all match, so other warnings under LogJson
        // are not counted.
        const bool bParseWarning =
            Line.Category == FString(TEXT("LogJson")) && Line.Verbosity == ELogVerbosity::Warning &&
            Line.Message.StartsWith(FString(TEXT("Failed to parse Json from a string: ")));
        Count += bParseWarning ? 1 : 0;
    }
    return Count;
}

} // namespace ReliabilityTest
