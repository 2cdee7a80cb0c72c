/*
 * Records replays on disk through one set of streamers, then checks how another streamer lists
 * them, deletes them, answers keep requests and downloads headers. The fixture holds both sides,
 * so a test can leave a recording running while the catalogue is asked about it. Results come back
 * through callbacks and are read straight after the call, and tests then compare them with the log
 * and with the files in the replay folder. Two helpers support the interrupted delete test: a file
 * manager that stops removing after a set number of removals, and a snapshot of a folder's files.
 */
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "tests/common/ForwardingFileManager.h"
#include "tests/module/StreamerTestSupport.h"

#include <algorithm>
#include <filesystem>
#include <map>

namespace ReplayTest
{
namespace
{

// Separates the streamers that record from the one that asks, so that a listing or delete depends
// on what is stored and not on the state of the streamer that wrote it.
class FCatalogueTest : public FStreamerTest
{
protected:
    // Records a replay with some stream data; stopped unless bLeaveLive.
    void Record(const char* Name, uint32 NetworkVersion, uint32 Changelist, bool bLeaveLive = false)
    {
        // The streamer is stored before use because a live recording has to outlive this call. The
        // reference below stays good only until the next push_back, which may move the vector's
        // elements.
        Recorders.push_back(CreateStreamer());
        const TSharedPtr<INetworkReplayStreamer>& Recorder = Recorders.back();
        StartRecording(*Recorder, FString::FromUtf8(Name), NetworkVersion, Changelist,
                       FString::FromUtf8(std::string("friendly ") + Name));
        // The 321 bytes here and the 4000 ms below are the size and length that
        // EntriesCarryTheInfoRecordAndTheStreamFile expects, so change them together.
        WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 321));
        Recorder->SetLengthInMS(4000);
        AsNull(Recorder).Tick(0.0f);
        if (!bLeaveLive)
        {
            Recorder->StopStreaming();
        }
    }

    // Zero in either filter field matches everything, so List() with no arguments returns the
    // whole catalogue. Each call also checks that the operation answers Success, even when nothing
    // is found.
    std::vector<FStoredReplayEntry> List(uint32 NetworkVersion = 0, uint32 Changelist = 0)
    {
        FNetworkReplayVersion Filter;
        Filter.NetworkVersion = NetworkVersion;
        Filter.Changelist = Changelist;
        TResultLog<FEnumerateStreamsResult> Results;
        Lister->EnumerateStreams(Filter, 0, FString(), TArray<FString>(), Results.Bind());
        EXPECT_EQ(Results.Only().Result, EReplayOperationResult::Success);
        EXPECT_TRUE(Results.Only().ReservedNames.IsEmpty());
        std::vector<FStoredReplayEntry> Entries(Results.Only().Streams.begin(), Results.Only().Streams.end());
        // Sorting by name lets tests compare whole lists and use front() without relying on the
        // order in which the folder is read.
        std::sort(Entries.begin(), Entries.end(),
                  [](const FStoredReplayEntry& A, const FStoredReplayEntry& B) { return A.Name < B.Name; });
        return Entries;
    }

    static std::vector<std::string> Names(const std::vector<FStoredReplayEntry>& Entries)
    {
        std::vector<std::string> Result;
        for (const FStoredReplayEntry& Entry : Entries)
        {
            Result.push_back(Entry.Name.ToUtf8());
        }
        return Result;
    }

    // Returns the result unchecked, since several tests expect the delete to be refused.
    FDeleteFinishedStreamResult Delete(const FString& Name)
    {
        TResultLog<FDeleteFinishedStreamResult> Results;
        Lister->DeleteFinishedStream(Name, Results.Bind());
        return Results.Only();
    }

    // Keeps every recorder made by Record alive until the test ends; back() is the latest one,
    // which tests use to stop a live replay later.
    std::vector<TSharedPtr<INetworkReplayStreamer>> Recorders;
    TSharedPtr<INetworkReplayStreamer> Lister = CreateStreamer();
};

// Removes nothing more once its budget of removals is spent, as a delete killed at that point would. A
// folder's tree goes one entry at a time with any ".final" marker last: the worst order a listing can give.
class FInterruptedRemovals : public FForwardingFileManager
{
public:
    // The budget must not be negative: Spend stops only at exactly zero, so a negative one would
    // go on counting down without refusing.
    explicit FInterruptedRemovals(int32 InBudget) : Budget(InBudget) {}

    // Spend comes first, so a refused removal does not reach the disk, while one that the platform
    // itself fails still uses up budget.
    bool Delete(const TCHAR* Filename) override { return Spend() && Platform.Delete(Filename); }
    bool DeleteDirectory(const TCHAR* Path, bool bRequireExists, bool bTree) override
    {
        // symlink_status looks at the link and not at its target, so a link to a folder is removed
        // as a single entry and the tree behind it is not walked.
        const std::filesystem::path Folder(FString(Path).ToUtf8());
        if (!bTree || !std::filesystem::is_directory(std::filesystem::symlink_status(Folder)))
        {
            return Spend() && Platform.DeleteDirectory(Path, bRequireExists, bTree);
        }
        return RemoveTree(Folder);
    }

private:
    bool Spend()
    {
        if (Budget == 0)
        {
            return false;
        }
        --Budget;
        return true;
    }

    // Removes depth first and the folder itself last, one unit of budget for each entry. A folder
    // with two files and a marker costs four: the two files, the marker, then the folder. With a
    // budget of three the empty folder is left.
    bool RemoveTree(const std::filesystem::path& Folder)
    {
        // The listing is copied into a vector before anything is removed, so the removals cannot
        // disturb a running directory iterator.
        std::vector<std::filesystem::path> Entries(std::filesystem::directory_iterator(Folder), {});
        std::stable_partition(Entries.begin(), Entries.end(),
                              [](const std::filesystem::path& Entry)
                              { return Entry.extension() != ".final"; });
        for (const std::filesystem::path& Entry : Entries)
        {
            const bool bRemoved = std::filesystem::is_directory(std::filesystem::symlink_status(Entry))
                                      ? RemoveTree(Entry)
                                      : Spend() && std::filesystem::remove(Entry);
            // The first refusal ends the walk at every level, which leaves the rest of the tree as
            // it was.
            if (!bRemoved)
            {
                return false;
            }
        }
        return Spend() && std::filesystem::remove(Folder);
    }

    int32 Budget;
};

// Every file below Folder but the lock file (whose holder text each lock rewrites), with its bytes.
std::map<std::string, std::string> FilesBelow(const std::string& Folder)
{
    // Keys are paths relative to Folder, so subfolders are covered too. The iterator throws if
    // Folder does not exist, so callers check that first.
    std::map<std::string, std::string> Files;
    for (const auto& Entry : std::filesystem::recursive_directory_iterator(Folder))
    {
        if (Entry.is_regular_file() && Entry.path().extension() != ".lock")
        {
            Files[std::filesystem::relative(Entry.path(), Folder).string()] =
                ReadFileBytes(Entry.path().string());
        }
    }
    return Files;
}

TEST_F(FCatalogueTest, FiltersByNetworkVersionAndChangelist)
{
    Record("a", 5, 100);
    Record("b", 6, 100);
    // Both fields must match when both are set: 6 / 101 finds nothing although "b" has network
    // version 6.
    const struct
    {
        uint32 NetworkVersion;
        uint32 Changelist;
        std::vector<std::string> Expected;
    } Cases[] = {
        {0, 0, {"a", "b"}}, {5, 0, {"a"}}, {0, 100, {"a", "b"}}, {6, 101, {}}, {6, 100, {"b"}}, {7, 0, {}},
    };
    for (const auto& Case : Cases)
    {
        EXPECT_EQ(Names(List(Case.NetworkVersion, Case.Changelist)), Case.Expected)
            << "filter " << Case.NetworkVersion << " / " << Case.Changelist;
    }
}

// The result codes stay as the interface has them: a replay root that is missing or cannot be read
// answers Success with no replays. Only the one that cannot be read is logged, naming the folder and why.
TEST_F(FCatalogueTest, AnUnreadableReplayRootListsNothingAndIsLogged)
{
    // The text stops before the reason, so the first count below would catch a message with any
    // cause, while the second adds the exact reason.
    const std::string Message =
        "FNullNetworkReplayStreamer::EnumerateStreams. Couldn't list the replay folder " +
        ReplayLayout::GetDemosPath().ToUtf8();
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(Log.CountContaining(FString::FromUtf8(Message)), 0);

    // Nothing has been recorded yet, so the root's path is still free for a plain file, which
    // makes the listing fail.
    WriteFileBytes(Saved.DemosPath(), "a file in the replay root's place");
    EXPECT_TRUE(List().empty());
    EXPECT_EQ(Log.CountExact(FString::FromUtf8(Message + ": Not a directory"), TEXT("LogNullReplay")), 1);
}

TEST_F(FCatalogueTest, EntriesCarryTheInfoRecordAndTheStreamFile)
{
    Record("a", 5, 100);
    const std::vector<FStoredReplayEntry> Entries = List();
    ASSERT_EQ(Entries.size(), 1u);
    const FStoredReplayEntry& Entry = Entries.front();
    EXPECT_EQ(Entry.Name, FString(TEXT("a")));
    EXPECT_EQ(Entry.FriendlyName, FString(TEXT("friendly a")));
    EXPECT_EQ(Entry.SizeInBytes, 321);
    EXPECT_EQ(Entry.LengthInMS, 4000);
    EXPECT_EQ(Entry.Changelist, 100u);
    EXPECT_EQ(Entry.TimeStamp,
              IFileManager::Get().GetTimeStamp(*FString::FromUtf8(ReplayFile("a", ".demo"))));
    // Without this, the comparison above would also pass if both times were zero.
    EXPECT_NE(Entry.TimeStamp.GetTicks(), 0);
    EXPECT_FALSE(Entry.bLive);
    EXPECT_EQ(Entry.NumViewers, 0);
    EXPECT_FALSE(Entry.bShouldKeep);
}

TEST_F(FCatalogueTest, LiveReplaysAreListedAsLiveUntilStopped)
{
    Record("live", 1, 1, true);
    std::vector<FStoredReplayEntry> Entries = List();
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_TRUE(Entries.front().bLive);
    // The same Lister is asked before and after the stop, so the live state has to be read anew
    // for each listing.
    Recorders.back()->StopStreaming();
    Entries = List();
    ASSERT_EQ(Entries.size(), 1u);
    EXPECT_FALSE(Entries.front().bLive);
}

TEST_F(FCatalogueTest, OnlyFoldersWithAnInfoRecordAreListed)
{
    Record("good", 1, 1);
    // Three folders differ only in their info record: absent, empty, and present but not
    // parseable. Only the last counts as having a record and is listed.
    std::filesystem::create_directories(ReplayFolder("no_info"));
    WriteFileBytes(ReplayFile("no_info", ".demo"), "data");
    std::filesystem::create_directories(ReplayFolder("empty_info"));
    WriteFileBytes(ReplayFile("empty_info", ".replayinfo"), "");
    std::filesystem::create_directories(ReplayFolder("damaged"));
    WriteArchiveStringFile(ReplayFile("damaged", ".replayinfo"), TEXT("{broken"));
    WriteFileBytes(Saved.DemosPath() + "/loose_file", "not a folder");

    EXPECT_EQ(Names(List()), (std::vector<std::string>{"damaged", "good"}));
    // A filter for version 1 drops the damaged replay, whose record gives no version that could
    // match.
    EXPECT_EQ(Names(List(1, 0)), std::vector<std::string>{"good"});
    const std::vector<FStoredReplayEntry> All = List();
    // "damaged" sorts before "good", so it is the front entry.
    EXPECT_EQ(All.front().SizeInBytes, -1) << "the damaged replay has no stream file";
    EXPECT_TRUE(All.front().bLive);
}

TEST_F(FCatalogueTest, NoReplayRootListsNothing)
{
    EXPECT_TRUE(List().empty());
    // Listing must not create the root as a side effect.
    EXPECT_FALSE(PathExists(Saved.DemosPath()));
}

TEST_F(FCatalogueTest, DeletesFinishedReplaysOnly)
{
    Record("done", 1, 1);
    // This replay also has a checkpoint, so its delete has more than the stream files to clear
    // away.
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("done2"));
    WriteBytes(*Recorder->GetCheckpointArchive(), "snap");
    Recorder->FlushCheckpoint(10);
    Recorder->StopStreaming();
    Record("live", 1, 1, true);
    const FString LiveMessage(TEXT("Can't delete network replay stream live because it is live!"));

    EXPECT_EQ(Delete(TEXT("done")).Result, EReplayOperationResult::Success);
    EXPECT_FALSE(PathExists(ReplayFolder("done")));

    // The overload that takes an extra number must delete just as the short one does.
    TResultLog<FDeleteFinishedStreamResult> SecondForm;
    Lister->DeleteFinishedStream(TEXT("done2"), 3, SecondForm.Bind());
    EXPECT_EQ(SecondForm.Only().Result, EReplayOperationResult::Success);
    EXPECT_FALSE(PathExists(ReplayFolder("done2")));

    EXPECT_EQ(Delete(TEXT("live")).Result, EReplayOperationResult::Unspecified);
    EXPECT_EQ(Log.CountExact(LiveMessage, TEXT("LogNullReplay")), 1);
    EXPECT_TRUE(PathExists(ReplayFile("live", ".demo")));

    Log.Clear();
    // A name that is already gone gets the same result and the same message as a live replay.
    EXPECT_EQ(Delete(TEXT("done")).Result, EReplayOperationResult::Unspecified);
    EXPECT_EQ(Log.CountExact(TEXT("Can't delete network replay stream done because it is live!")), 1);
    EXPECT_EQ(Names(List()), std::vector<std::string>{"live"});
}

TEST_F(FCatalogueTest, ADeleteStoppedAtAnyPointNeverLeavesADamagedReplayLookingFinished)
{
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("done"));
    // Three checkpoints give the replay more files, and so more points at which the delete can be
    // stopped.
    for (uint32 Checkpoint = 0; Checkpoint < 3; ++Checkpoint)
    {
        WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(Checkpoint * 100, 100));
        WriteBytes(*Recorder->GetCheckpointArchive(), "snap");
        Recorder->FlushCheckpoint(Checkpoint * 1000);
    }
    Recorder->StopStreaming();
    const std::map<std::string, std::string> Whole = FilesBelow(ReplayFolder("done"));
    const std::string Kept = Saved.Dir() / "kept";
    std::filesystem::copy(ReplayFolder("done"), Kept, std::filesystem::copy_options::recursive);

    // Counts the stops that left a folder without its marker. If the marker goes first and there
    // are N files, budgets 1 to N each leave such a folder, which is why the final check asks for
    // at least N.
    int32 StoppedUnfinished = 0;
    // Each round restores the full replay and allows one more removal than the last; the loop ends
    // once a delete gets through and the folder is gone.
    for (int32 Budget = 0; PathExists(ReplayFolder("done")); ++Budget)
    {
        SCOPED_TRACE("stopped after " + std::to_string(Budget) + " removals");
        // What the last round left is cleared first, since copying onto files that still exist
        // would fail.
        std::filesystem::remove_all(ReplayFolder("done"));
        std::filesystem::copy(Kept, ReplayFolder("done"), std::filesystem::copy_options::recursive);
        {
            // The manager is in force only while it exists, so this block ends its effect before
            // the folder is inspected and restored.
            const FInterruptedRemovals Removals(Budget);
            Delete(TEXT("done"));
        }
        // While the marker is there the replay counts as finished, so every file must still be
        // present with its original bytes.
        if (PathExists(ReplayFile("done", ".final")))
        {
            EXPECT_EQ(FilesBelow(ReplayFolder("done")), Whole);
        }
        else if (PathExists(ReplayFolder("done")))
        {
            ++StoppedUnfinished;
        }
        // Makes a delete that can't finish fail the test instead of looping for ever.
        ASSERT_LT(Budget, 100);
    }
    // The delete was stopped part-way at every one of its removals.
    EXPECT_GE(StoppedUnfinished, static_cast<int32>(Whole.size()));
}

TEST_F(FCatalogueTest, DeleteUsesTheNameAsTheCallerGaveIt)
{
    // The folder on disk is Match_7_2, yet the log message must show the name as it was passed in.
    Record("Match 7.2", 1, 1, true);
    EXPECT_EQ(Delete(TEXT("Match 7.2")).Result, EReplayOperationResult::Unspecified);
    EXPECT_EQ(Log.CountExact(TEXT("Can't delete network replay stream Match 7.2 because it is live!")), 1);
    Recorders.back()->StopStreaming();
    EXPECT_EQ(Delete(TEXT("Match 7.2")).Result, EReplayOperationResult::Success);
    EXPECT_FALSE(PathExists(ReplayFolder("Match_7_2")));
}

TEST_F(FCatalogueTest, AFailedDeleteIsUnspecified)
{
    Record("done", 1, 1);
    FRecordingFileManager FileManager;
    // Only the removal of the folder is made to fail, so the result must come from that step and
    // not from the live check.
    FileManager.ShouldFail = [](const std::string& Operation, const std::string&)
    { return Operation == "DeleteDirectory"; };
    EXPECT_EQ(Delete(TEXT("done")).Result, EReplayOperationResult::Unspecified);
    EXPECT_TRUE(PathExists(ReplayFolder("done")));
}

TEST_F(FCatalogueTest, AnEmptyNameIsNoReplay)
{
    Record("done", 1, 1);
    // Even a marker at the root's own derived path must not make the root deletable.
    WriteFileBytes(Saved.DemosPath() + "/.final", "");
    // Created after the setup, so it records only what the two calls below do. An empty record
    // shows that the name is refused before the file manager is asked for anything.
    FRecordingFileManager FileManager;
    EXPECT_EQ(Delete(FString()).Result, EReplayOperationResult::ReplayNotFound);
    TResultLog<FKeepReplayResult> Kept;
    Lister->KeepReplay(FString(), true, Kept.Bind());
    EXPECT_EQ(Kept.Only().Result, EReplayOperationResult::ReplayNotFound);
    EXPECT_TRUE(Kept.Only().ReplayName.IsEmpty());
    EXPECT_TRUE(FileManager.Operations().empty()) << ::testing::PrintToString(FileManager.Operations());
    EXPECT_TRUE(PathExists(ReplayFile("done", ".demo")));
}

TEST_F(FCatalogueTest, ALinkInsideTheRootNeverLeadsOutsideIt)
{
    Record("inside", 1, 1);
    // A complete, finished replay outside the root, linked in under the name "escape".
    const FTempDir Outside;
    const std::string Target = Outside / "escape";
    std::filesystem::create_directories(Target);
    // The target has all the files of a finished replay, so being reached through a link is the
    // only thing that keeps it out of the list.
    for (const char* Extension : {".demo", ".header", ".final"})
    {
        WriteFileBytes(Target + "/escape" + Extension, "outside");
    }
    WriteArchiveStringFile(Target + "/escape.replayinfo", TEXT("{\"FriendlyName\": \"outside\"}"));
    std::filesystem::create_directory_symlink(Target, ReplayFolder("escape"));

    EXPECT_EQ(Names(List()), std::vector<std::string>{"inside"});
    // The result is not checked here; what matters is which files are left on each side of the
    // link.
    Delete(TEXT("escape"));
    EXPECT_FALSE(PathExists(ReplayFolder("escape"))) << "the link itself goes";
    for (const char* Extension : {".demo", ".header", ".final", ".replayinfo"})
    {
        EXPECT_TRUE(PathExists(Target + "/escape" + Extension)) << Extension;
    }
    EXPECT_TRUE(PathExists(ReplayFile("inside", ".demo")));
}

TEST_F(FCatalogueTest, KeepReplayConfirmsThatTheReplayExists)
{
    Record("Match 7.2", 1, 1);
    // The first two names lead to the same folder, and each must come back in the result just as
    // the caller wrote it.
    const struct
    {
        const char* Name;
        bool bExists;
    } Cases[] = {{"Match 7.2", true}, {"Match_7_2", true}, {"missing", false}};
    for (const auto& Case : Cases)
    {
        TResultLog<FKeepReplayResult> First;
        TResultLog<FKeepReplayResult> Second;
        Lister->KeepReplay(FString::FromUtf8(Case.Name), true, First.Bind());
        // The second form is called with the opposite keep flag and must give the same answer.
        Lister->KeepReplay(FString::FromUtf8(Case.Name), false, 2, Second.Bind());
        for (const FKeepReplayResult& Result : {First.Only(), Second.Only()})
        {
            EXPECT_EQ(Result.Result,
                      Case.bExists ? EReplayOperationResult::Success : EReplayOperationResult::ReplayNotFound)
                << Case.Name;
            EXPECT_EQ(Result.ReplayName, Case.bExists ? FString::FromUtf8(Case.Name) : FString())
                << Case.Name;
        }
    }
}

TEST_F(FCatalogueTest, DownloadHeaderSucceedsInEveryState)
{
    Record("live", 1, 1, true);
    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    StartPlayback(*Player, TEXT("live"));
    // Covers a streamer that has started nothing, one that is recording and one that is playing.
    for (INetworkReplayStreamer* Streamer : {Lister.Get(), Recorders.back().Get(), Player.Get()})
    {
        TResultLog<FDownloadHeaderResult> Results;
        Streamer->DownloadHeader(Results.Bind());
        EXPECT_EQ(Results.Only().Result, EReplayOperationResult::Success);
    }
}

TEST_F(FCatalogueTest, CatalogueOperationsLeaveTheStreamerAlone)
{
    Record("done", 1, 1);
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    StartRecording(*Recorder, TEXT("current"));
    // The callbacks in these three calls are left unbound, so the operations must also cope with
    // having nobody to report to.
    Recorder->EnumerateStreams(FNetworkReplayVersion(), 0, FString(), TArray<FString>(),
                               FEnumerateStreamsCallback());
    Recorder->DeleteFinishedStream(TEXT("done"), FDeleteFinishedStreamCallback());
    Recorder->KeepReplay(TEXT("current"), true, FKeepReplayCallback());
    EXPECT_EQ(Recorder->GetStreamerState(), EReplayStreamerState::Recording);
    EXPECT_EQ(Recorder->GetCurrentStreamName(), FString(TEXT("current")));
    EXPECT_NE(Recorder->GetStreamArchive(), nullptr);
    // Shows that the delete really ran, so the unchanged recording state above is not just the
    // result of a call that did nothing.
    EXPECT_FALSE(PathExists(ReplayFolder("done")));
}

} // namespace
} // namespace ReplayTest
