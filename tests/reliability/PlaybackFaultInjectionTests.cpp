// The read side under faults: a listing, a playback that reads the header and the stream, seeks by
// checkpoint number and by time, and the deletion of a finished replay, run once for every file
// operation they make with that operation failing (and once more with every operation failing from it
// on). Whatever fails, nothing crashes, no check fails, each request is answered once, what is answered
// as there is right, and no replay file changes but those of a deletion that reported Success.

#include "tests/reliability/FaultInjectingFileManager.h"
#include "tests/reliability/PatternReplay.h"
#include "tests/reliability/ReliabilityTestSupport.h"

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <set>

namespace ReliabilityTest
{
namespace
{

// Each replay has its own seed. What is read back from the played one is compared with the bytes
// generated from PlayedSeed.
constexpr uint32 PlayedSeed = 77;
constexpr uint32 KeeperSeed = 5;
constexpr uint32 DoomedSeed = 9;
const FString PlayedName = FString(TEXT("played"));
const FString KeeperName = FString(TEXT("keeper"));
// Also serves as the replay's folder name relative to the demos folder: SetUp passes it to
// SnapshotTree as the path to leave out.
const FString DoomedName = FString(TEXT("doomed"));
// Past the end of the played replay, so that the seek by time reaches its last checkpoint.
constexpr uint32 LateTimeInMS = 100000;

// What one seek answered and what could be read after it.
struct FSeekOutcome
{
    // Counted rather than flagged, so that a second answer shows up. It stays 0 when the seek was
    // never made.
    int32 Answers = 0;
    // Keeps its default when no answer came. ExpectSeekByNumberSound also judges seeks that were
    // never made, so it relies on that default being unsuccessful with checkpoint index -2.
    FGotoResult Result;
    // The checkpoint snapshot and the stream position with the bytes from there to the end.
    bool bCheckpointArchive = false;
    std::string Checkpoint;
    // Taken after the archive was read to its end. The bytes are judged only when this is false.
    bool bCheckpointError = false;
    // -1 means that no stream archive could be had after the seek; with an archive it is the
    // position before anything was read.
    int64 StreamPosition = -1;
    std::string StreamRest;
    bool bStreamError = false;
    // The faults injected while the seek ran.
    std::vector<std::string> Faults;
};

// All that one run observed. The steps only record here and check nothing; a step that was not
// reached leaves its fields at their defaults, and the Expect methods of the fixture judge the
// result afterwards.
struct FScenarioOutcome
{
    int32 ListingAnswers = 0;
    FEnumerateStreamsResult Listing;
    // The faults injected while the listing ran.
    std::vector<std::string> ListingFaults;
    FStartStreamingResult PlaybackStart;
    int32 PlaybackStartAnswers = 0;
    bool bHeaderArchive = false;
    std::string Header;
    bool bHeaderError = false;
    bool bStreamArchive = false;
    std::string Stream;
    bool bStreamError = false;
    FSeekOutcome ByNumber;
    FSeekOutcome ByTime;
    int32 DeleteAnswers = 0;
    FDeleteFinishedStreamResult Delete;
    // In the clean run this is the number of fault points, so it sets how many runs a campaign
    // makes.
    int64 Operations = 0;
    std::map<EFaultOperation, int64> OperationsByKind;
    std::vector<std::string> Faults;
};

// The faults injected since Before of them were.
std::vector<std::string> FaultsSince(const FFaultInjectingFileManager& FileManager, size_t Before)
{
    // Held in one local, so both iterators below belong to the same vector. Before must be an
    // earlier size of this list: with Before 2 and five faults now, the last three are returned.
    const std::vector<std::string> Faults = FileManager.InjectedFaults();
    return std::vector<std::string>(Faults.begin() + static_cast<std::ptrdiff_t>(Before), Faults.end());
}

bool HasFaultContaining(const std::vector<std::string>& Faults, const std::string& Part)
{
    return std::any_of(Faults.begin(), Faults.end(),
                       [&](const std::string& Fault) { return Fault.find(Part) != std::string::npos; });
}

// Used where the exact file matters: "/events/event1" matches that record but not
// "/events/event12", which a search for the part would also accept.
bool HasFaultEndingWith(const std::vector<std::string>& Faults, const std::string& End)
{
    return std::any_of(Faults.begin(), Faults.end(),
                       [&](const std::string& Fault) { return Fault.ends_with(End); });
}

// Looks at the answer straight after the seek call returned, so an answer has to arrive during
// that call to count. Without a successful one nothing is read, and the position stays -1.
void ReadAfterSeek(INetworkReplayStreamer& Player, FSeekOutcome& Seek)
{
    if (!Seek.Result.WasSuccessful())
    {
        return;
    }
    FTickableGameObject::TickObjects(0.033f);
    if (FArchive* const Checkpoint = Player.GetCheckpointArchive())
    {
        Seek.bCheckpointArchive = true;
        Seek.Checkpoint = ReadWholeArchive(*Checkpoint);
        Seek.bCheckpointError = Checkpoint->IsError();
    }
    if (FArchive* const Stream = Player.GetStreamArchive())
    {
        // The position has to be taken before the read, which moves it to the end. ExpectSeekSound
        // needs the starting offset to know which pattern bytes to expect.
        Seek.StreamPosition = Stream->Tell();
        Seek.StreamRest = ReadWholeArchive(*Stream);
        Seek.bStreamError = Stream->IsError();
    }
}

void SeekByNumber(INetworkReplayStreamer& Player, const FFaultInjectingFileManager& FileManager, int32 Index,
                  FSeekOutcome& Seek)
{
    // Marks where this seek's faults begin, since the file manager's list also holds those of the
    // listing, the start and the earlier reads.
    const size_t Before = FileManager.InjectedFaults().size();
    Player.GotoCheckpointIndex(Index,
                               FGotoCallback::CreateLambda(
                                   [&Seek](const FGotoResult& Result)
                                   {
                                       ++Seek.Answers;
                                       Seek.Result = Result;
                                   }),
                               EReplayCheckpointType::Full);
    // Taken before ReadAfterSeek, so a fault that first hits during the tick or the reads cannot
    // excuse a seek that lost its stream or left it elsewhere.
    Seek.Faults = FaultsSince(FileManager, Before);
    ReadAfterSeek(Player, Seek);
}

// Works as SeekByNumber does, but the streamer picks the checkpoint, so the answer also has to
// tell which one it chose and how much time is left to advance.
void SeekByTime(INetworkReplayStreamer& Player, const FFaultInjectingFileManager& FileManager,
                uint32 TimeInMS, FSeekOutcome& Seek)
{
    const size_t Before = FileManager.InjectedFaults().size();
    Player.GotoTime(TimeInMS,
                    FGotoCallback::CreateLambda(
                        [&Seek](const FGotoResult& Result)
                        {
                            ++Seek.Answers;
                            Seek.Result = Result;
                        }),
                    EReplayCheckpointType::Full);
    Seek.Faults = FaultsSince(FileManager, Before);
    ReadAfterSeek(Player, Seek);
}

// Only records the answer. The same streamer goes on to the playback and the deletion whatever the
// listing gave.
void List(INetworkReplayStreamer& Streamer, FScenarioOutcome& Outcome)
{
    Streamer.EnumerateStreams(FNetworkReplayVersion(), 0, FString(), TArray<FString>(),
                              FEnumerateStreamsCallback::CreateLambda(
                                  [&Outcome](const FEnumerateStreamsResult& Result)
                                  {
                                      ++Outcome.ListingAnswers;
                                      Outcome.Listing = Result;
                                  }));
}

// Goes through the playback in a fixed order: start, header, tick, stream, seek by number, seek by
// time, stop. A failed start ends it at once, and then both seek outcomes keep their defaults.
void Play(INetworkReplayStreamer& Player, const FFaultInjectingFileManager& FileManager,
          FScenarioOutcome& Outcome)
{
    FStartStreamingRequest Request;
    Request.StreamName = PlayedName;
    Request.bRecord = false;
    Player.StartStreaming(Request, FStartStreamingCallback::CreateLambda(
                                       [&Outcome](const FStartStreamingResult& Result)
                                       {
                                           ++Outcome.PlaybackStartAnswers;
                                           Outcome.PlaybackStart = Result;
                                       }));
    if (!Outcome.PlaybackStart.WasSuccessful())
    {
        return;
    }
    // A missing header archive is recorded and the playback goes on, because a fault may hit the
    // header alone.
    if (FArchive* const Header = Player.GetHeaderArchive())
    {
        Outcome.bHeaderArchive = true;
        Outcome.Header = ReadWholeArchive(*Header);
        Outcome.bHeaderError = Header->IsError();
    }
    FTickableGameObject::TickObjects(0.033f);
    if (FArchive* const Stream = Player.GetStreamArchive())
    {
        Outcome.bStreamArchive = true;
        Outcome.Stream = ReadWholeArchive(*Stream);
        Outcome.bStreamError = Stream->IsError();
    }
    // Index 1 is not the last checkpoint, so the seek by time that follows has a later one to move
    // to.
    SeekByNumber(Player, FileManager, 1, Outcome.ByNumber);
    // As an engine does, a playback whose seek failed is ended; so is one whose seek lost the stream
    // archive, on which a further seek fails a check.
    if (Outcome.ByNumber.Result.WasSuccessful() && Player.GetStreamArchive())
    {
        SeekByTime(Player, FileManager, LateTimeInMS, Outcome.ByTime);
    }
    Player.StopStreaming();
}

// Runs in every scenario, even after a failed playback, which is why exactly one answer can be
// demanded of each run.
void DeleteDoomed(INetworkReplayStreamer& Streamer, FScenarioOutcome& Outcome)
{
    Streamer.DeleteFinishedStream(DoomedName, FDeleteFinishedStreamCallback::CreateLambda(
                                                  [&Outcome](const FDeleteFinishedStreamResult& Result)
                                                  {
                                                      ++Outcome.DeleteAnswers;
                                                      Outcome.Delete = Result;
                                                  }));
}

// Runs listing, playback and deletion on one streamer. FailAt counts file operations from 1, and 0
// makes none fail, as in the clean run. With bPersistent the operations after FailAt fail too.
FScenarioOutcome RunScenario(int64 FailAt, bool bPersistent)
{
    // Declared before the streamer because the callbacks hold references into it, so it has to
    // outlive the streamer. The same goes for the file manager, which the streamer's operations
    // reach without being handed it.
    FScenarioOutcome Outcome;
    FFaultInjectingFileManager FileManager;
    FileManager.FailOperation(FailAt, bPersistent);
    {
        const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
        List(*Streamer, Outcome);
        // Copied between listing and playback, so that a later fault cannot excuse an incomplete
        // listing.
        Outcome.ListingFaults = FileManager.InjectedFaults();
        Play(*Streamer, FileManager, Outcome);
        DeleteDoomed(*Streamer, Outcome);
    }
    // Read only after the inner scope has released the streamer, so file operations made while it
    // is destroyed are counted as well.
    Outcome.Operations = FileManager.OperationCount();
    Outcome.OperationsByKind = FileManager.OperationCountsByKind();
    Outcome.Faults = FileManager.InjectedFaults();
    return Outcome;
}

// A set makes the comparison independent of the listing's order and gives std::includes the sorted
// ranges it needs.
std::set<std::string> ListedNames(const FEnumerateStreamsResult& Listing)
{
    std::set<std::string> Names;
    for (const FStoredReplayEntry& Entry : Listing.Streams)
    {
        Names.insert(Entry.Name.ToUtf8());
    }
    return Names;
}

class FPlaybackFaultInjectionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const TSharedPtr<INetworkReplayStreamer> Streamer = CreateStreamer();
        // 24 frames with a checkpoint every 6 leave room for a checkpoint beyond index 1, which
        // the seek by time must reach.
        RecordPatternReplay(*Streamer, Plan(PlayedName, PlayedSeed, 24, 6));
        RecordPatternReplay(*Streamer, Plan(KeeperName, KeeperSeed, 12, 4));
        RecordPatternReplay(*Streamer, Plan(DoomedName, DoomedSeed, 6, 3));
        // Both snapshots are taken before any scenario runs. They differ only in the doomed
        // replay: one is the tree expected after a failed deletion, the other after a successful
        // one.
        Before = SnapshotTree(Saved.DemosPath());
        WithoutDoomed = SnapshotTree(Saved.DemosPath(), DoomedName.ToUtf8());
        std::filesystem::copy(ReplayFolderPath(DoomedName), DoomedCopy(),
                              std::filesystem::copy_options::recursive);
        // The clean run uses the same routine as the fault runs, so its operation count gives
        // their fault points. It deletes the doomed replay, hence the restore that follows.
        Clean = RunScenario(0, false);
        RestoreDoomed();
    }

    static FRecordingPlan Plan(const FString& Name, uint32 Seed, int32 Frames, int32 CheckpointEvery)
    {
        FRecordingPlan Result;
        Result.StreamName = Name;
        Result.Seed = Seed;
        Result.NumFrames = Frames;
        Result.CheckpointEvery = CheckpointEvery;
        Result.FramesPerTick = 2;
        return Result;
    }

    // Puts the deleted replay back as it was, so every run starts from the same files.
    void RestoreDoomed()
    {
        // Removed first because the recursive copy is given no option to overwrite and would throw
        // on a file that is still there.
        std::filesystem::remove_all(ReplayFolderPath(DoomedName));
        std::filesystem::copy(DoomedCopy(), ReplayFolderPath(DoomedName),
                              std::filesystem::copy_options::recursive);
        // Compares the whole demos folder although only one replay was restored, so a change to
        // either of the others fails here. The assertion leaves just this method;
        // RunEveryFaultPoint notices it through HasFailure.
        ASSERT_EQ(DescribeDifference(Before, SnapshotTree(Saved.DemosPath())), "");
    }

    // Has to lie outside the demos folder, or the copy itself would show up as a difference from
    // the snapshots.
    std::string DoomedCopy() const { return Saved.Dir() / "doomed-copy"; }

    void ExpectSoundAfter(const FScenarioOutcome& Run)
    {
        EXPECT_TRUE(Checks.Failures().empty()) << Checks.Failures().front().Expression;
        ExpectListingSound(Run);
        ExpectPlaybackSound(Run);
        ExpectSeekSound(Run.ByNumber);
        ExpectSeekByNumberSound(Run.ByNumber);
        ExpectSeekSound(Run.ByTime);
        ExpectSeekByTimeSound(Run.ByTime);
        EXPECT_EQ(Run.DeleteAnswers, 1);
        if (Run.Delete.WasSuccessful())
        {
            EXPECT_EQ(DescribeDifference(WithoutDoomed, SnapshotTree(Saved.DemosPath())), "");
            EXPECT_FALSE(ReplayTest::PathExists(ReplayFolderPath(DoomedName)));
        }
        else if (ReplayTest::PathExists(ReplayFilePath(DoomedName, ".final")))
        {
            EXPECT_EQ(DescribeDifference(Before, SnapshotTree(Saved.DemosPath())), "");
        }
        else
        {
            // A delete removes the marker first: one that failed after it leaves the replay unfinished, with
            // what it had not removed yet, and everything else as it was.
            EXPECT_EQ(DescribeDifference(WithoutDoomed, SnapshotTree(Saved.DemosPath(), DoomedName.ToUtf8())),
                      "");
            ExpectOnlyRemovedFromDoomed();
        }
    }

    // Every entry of the doomed replay still there is as it was before the delete.
    void ExpectOnlyRemovedFromDoomed()
    {
        const std::string Prefix = DoomedName.ToUtf8();
        for (const auto& [Path, Content] : SnapshotTree(Saved.DemosPath()))
        {
            if (Path == Prefix || Path.rfind(Prefix + "/", 0) == 0)
            {
                EXPECT_TRUE(Before.count(Path) && Before.at(Path) == Content) << "changed or added: " << Path;
            }
        }
    }

    void ExpectListingSound(const FScenarioOutcome& Run)
    {
        EXPECT_EQ(Run.ListingAnswers, 1);
        const std::set<std::string> Names = ListedNames(Run.Listing);
        const std::set<std::string> CleanNames = ListedNames(Clean.Listing);
        // Under faults a replay may be missing from the listing, but no name may appear that the
        // clean listing lacks.
        EXPECT_TRUE(std::includes(CleanNames.begin(), CleanNames.end(), Names.begin(), Names.end()));
        if (Run.ListingFaults.empty())
        {
            EXPECT_EQ(Names, CleanNames);
        }
        for (const FStoredReplayEntry& Entry : Run.Listing.Streams)
        {
            // Looks up the clean entry of the same name. The details must match it unless the
            // entry was listed with the defaults of a bad info record.
            for (const FStoredReplayEntry& CleanEntry : Clean.Listing.Streams)
            {
                if (CleanEntry.Name == Entry.Name && !ListedAsBadInfo(Run, Entry))
                {
                    EXPECT_EQ(Entry.FriendlyName, CleanEntry.FriendlyName) << Entry.Name.ToUtf8();
                    EXPECT_EQ(Entry.SizeInBytes, CleanEntry.SizeInBytes) << Entry.Name.ToUtf8();
                    EXPECT_EQ(Entry.LengthInMS, CleanEntry.LengthInMS) << Entry.Name.ToUtf8();
                }
            }
        }
    }

    // An info record that cannot be read is listed as a bad one is: with the defaults.
    static bool ListedAsBadInfo(const FScenarioOutcome& Run, const FStoredReplayEntry& Entry)
    {
        // The leading slash makes the whole file name match: "/played.replayinfo" does not fit the
        // info file of a replay called "replayed".
        const std::string InfoFile = "/" + Entry.Name.ToUtf8() + ".replayinfo";
        const bool bInfoFailed =
            std::any_of(Run.ListingFaults.begin(), Run.ListingFaults.end(),
                        [&](const std::string& Fault) { return Fault.ends_with(InfoFile); });
        // The fault alone is no excuse. An entry that still shows a name or a length is compared
        // in full, and so is one with defaults but no fault on its info file.
        return bInfoFailed && Entry.FriendlyName.IsEmpty() && Entry.LengthInMS == 0;
    }

    void ExpectPlaybackSound(const FScenarioOutcome& Run)
    {
        EXPECT_EQ(Run.PlaybackStartAnswers, 1);
        if (!Run.PlaybackStart.WasSuccessful())
        {
            return;
        }
        EXPECT_TRUE(Run.bStreamArchive) << "a started playback has its stream archive";
        // A header that is missing or flagged as failed is accepted; wrong bytes without an error
        // flag are not.
        if (Run.bHeaderArchive && !Run.bHeaderError)
        {
            EXPECT_TRUE(Run.Header == HeaderBytes(PlayedSeed)) << "the header read is wrong";
        }
        if (Run.bStreamArchive && !Run.bStreamError)
        {
            // Compares the full stream with the clean run, so a read cut short without an error
            // flag fails as well.
            EXPECT_TRUE(Run.Stream == Clean.Stream) << "the stream read is wrong";
        }
    }

    static void ExpectSeekSound(const FSeekOutcome& Seek)
    {
        // Zero is allowed because the seek may not have been made, as after a failed start.
        EXPECT_LE(Seek.Answers, 1);
        if (!Seek.Result.WasSuccessful())
        {
            return;
        }
        EXPECT_TRUE(Seek.bCheckpointArchive) << "a successful seek has its checkpoint";
        if (Seek.bCheckpointArchive && !Seek.bCheckpointError)
        {
            // A negative index means the seek landed at the start of the replay, where the
            // checkpoint has to be empty. Index 2 has to give the bytes of checkpoint 2.
            const int32 Index = Seek.Result.CheckpointIndex;
            EXPECT_TRUE(Seek.Checkpoint == (Index < 0 ? std::string() : CheckpointBytes(PlayedSeed, Index)))
                << "the checkpoint read is wrong";
        }
        if (!Seek.bStreamError && Seek.StreamPosition >= 0)
        {
            // Checks the bytes against their offset, not how many there are: 300 bytes read from
            // position 500 must equal pattern bytes 500 to 799.
            EXPECT_TRUE(Seek.StreamRest == PatternBytes(PlayedSeed, Seek.StreamPosition,
                                                        static_cast<int64>(Seek.StreamRest.size())))
                << "the stream read after the seek is wrong";
        }
    }

    // The streamer answers Success once the snapshot opens: a record it then cannot read leaves the
    // stream where it was, and a stream it cannot reopen leaves the playback without its stream archive.
    // Both are allowed only with that fault, so the campaign shows every other seek is whole.
    void ExpectSeekByNumberSound(const FSeekOutcome& Seek) const
    {
        EXPECT_EQ(Seek.Result.CheckpointIndex, Seek.Result.WasSuccessful() ? 1 : -2);
        if (!Seek.Result.WasSuccessful())
        {
            return;
        }
        if (Seek.StreamPosition < 0)
        {
            EXPECT_TRUE(HasFaultEndingWith(Seek.Faults, "/played.demo")) << "a seek lost the stream archive";
        }
        else if (Seek.StreamPosition != Clean.ByNumber.StreamPosition)
        {
            EXPECT_TRUE(HasFaultEndingWith(Seek.Faults, "/events/event1"))
                << "a seek left the stream elsewhere";
        }
    }

    // A checkpoint whose record cannot be opened is not chosen: the seek lands on an earlier one (or the
    // start) with the time still to advance to the asked time. A record read that fails is not noticed by
    // the streamer (the choice or the time reported may then be off), so the times must add up only when
    // no record failed.
    void ExpectSeekByTimeSound(const FSeekOutcome& Seek) const
    {
        if (!Seek.Result.WasSuccessful())
        {
            return;
        }
        // A fault may push the seek back to an earlier checkpoint, never on to a later one than
        // the clean run reached.
        EXPECT_LE(Seek.Result.CheckpointIndex, Clean.ByTime.Result.CheckpointIndex);
        if (HasFaultContaining(Seek.Faults, "/events/event"))
        {
            return;
        }
        // A negative checkpoint time, as for the start, counts as 0. A checkpoint at 600 leaves
        // 99400 to advance and the start leaves the full 100000.
        EXPECT_EQ(std::max(Seek.Result.CheckpointTimeInMS, 0) + Seek.Result.TimePastCheckpointInMS,
                  LateTimeInMS);
    }

    // Makes one run per file operation of the clean run, each from the same files, and stops at
    // the first fault point that fails.
    void RunEveryFaultPoint(bool bPersistent)
    {
        const int64 Operations = Clean.Operations;
        // Guards against a campaign that passes because it hardly touched any files.
        ASSERT_GT(Operations, 20);
        const std::string Kinds = DescribeOperationCounts(Clean.OperationsByKind);
        int64 Injected = 0;
        for (int64 FailAt = 1; FailAt <= Operations; ++FailAt)
        {
            SCOPED_TRACE("failing operation " + std::to_string(FailAt) + " of " + std::to_string(Operations));
            // Drops the check failures of the previous run, so each is reported under its own
            // fault point.
            Checks.Clear();
            const FScenarioOutcome Run = RunScenario(FailAt, bPersistent);
            // Up to the failing operation a run repeats the clean one, so that operation must be
            // reached. This also makes front() below valid.
            ASSERT_FALSE(Run.Faults.empty());
            SCOPED_TRACE("first fault: " + Run.Faults.front());
            Injected += static_cast<int64>(Run.Faults.size());
            ExpectSoundAfter(Run);
            RestoreDoomed();
            // Ends the campaign, since after a failure the files may no longer be those the next
            // run has to start from.
            if (HasFailure())
            {
                return;
            }
        }
        std::printf("[ fault points ] %lld operations (%s), %lld faults injected\n",
                    static_cast<long long>(Operations), Kinds.c_str(), static_cast<long long>(Injected));
    }

    // Members are constructed before SetUp runs, so the saved directory and the captures are in
    // place when the replays are recorded.
    ReplayTest::FSavedDirScope Saved;
    ReplayTest::FLogCapture Log;
    ReplayTest::FCheckCapture Checks;
    FTreeSnapshot Before;
    FTreeSnapshot WithoutDoomed;
    // The reference for the fault runs. Its own correctness is checked by the first test below.
    FScenarioOutcome Clean;
};

// Shows that the reference is right, without which agreement with it would prove nothing in the
// two campaigns.
TEST_F(FPlaybackFaultInjectionTest, WithoutFaultsEveryStepSucceedsAndReadsTheReplay)
{
    EXPECT_TRUE(Clean.Faults.empty());
    EXPECT_EQ(Clean.Listing.Result, EReplayOperationResult::Success);
    EXPECT_EQ(ListedNames(Clean.Listing), (std::set<std::string>{"doomed", "keeper", "played"}));
    EXPECT_EQ(Clean.PlaybackStart.Result, EReplayOperationResult::Success);
    EXPECT_TRUE(Clean.Header == HeaderBytes(PlayedSeed));
    EXPECT_TRUE(Clean.Stream == PatternBytes(PlayedSeed, 0, static_cast<int64>(Clean.Stream.size())));
    // An empty stream would pass the comparison above, as the expected length is taken from what
    // was read.
    EXPECT_FALSE(Clean.Stream.empty());
    EXPECT_EQ(Clean.ByNumber.Result.Result, EReplayOperationResult::Success);
    EXPECT_EQ(Clean.ByTime.Result.Result, EReplayOperationResult::Success);
    EXPECT_GT(Clean.ByTime.Result.CheckpointIndex, 1);
    EXPECT_EQ(Clean.Delete.Result, EReplayOperationResult::Success);
    for (EFaultOperation Kind :
         {EFaultOperation::CreateReader, EFaultOperation::Read, EFaultOperation::FindFiles,
          EFaultOperation::DeleteDirectory, EFaultOperation::OpenFolder})
    {
        // Each of these kinds has to occur in the clean run, or the campaigns would never make it
        // fail. A kind that was not counted reads as 0 here and fails.
        EXPECT_GT(Clean.OperationsByKind[Kind], 0) << LexToString(Kind);
    }
}

// Operations after the failing one work again, so this covers going on after a passing fault.
TEST_F(FPlaybackFaultInjectionTest, EverySingleFailingOperationIsAnsweredAndLosesNothing)
{
    RunEveryFaultPoint(false);
}

// Here clean-up and fallback steps fail as well, since nothing works again after the first fault.
TEST_F(FPlaybackFaultInjectionTest, FailuresStayingFromAnyOperationAreAnsweredAndLoseNothing)
{
    RunEveryFaultPoint(true);
}

} // namespace
} // namespace ReliabilityTest
