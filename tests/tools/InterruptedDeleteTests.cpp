// delete and prune killed at random moments: a replay that is left with its finished marker is whole.
#include "tests/tools/ToolTestSupport.h"

#include <chrono>
#include <csignal>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

namespace ReplayToolTest
{

namespace
{
namespace fs = std::filesystem;

// Every file below Folder but the lock file (whose holder text each lock rewrites), with its bytes.
std::map<std::string, std::string> FilesBelow(const fs::path& Folder)
{
    std::map<std::string, std::string> Files;
    for (const auto& Entry : fs::recursive_directory_iterator(Folder))
    {
        if (Entry.is_regular_file() && Entry.path().extension() != ".lock")
        {
            // Keys are paths relative to Folder, so the maps of a replay and of its library copy
            // compare equal although their roots differ.
            Files[fs::relative(Entry.path(), Folder).string()] =
                ReplayTest::ReadFileBytes(Entry.path().string());
        }
    }
    return Files;
}

// SetUp records twelve replays once per test and puts a pristine copy aside; a round starts from
// that copy and is compared with it afterwards.
class InterruptedDelete : public FReplayToolTest
{
protected:
    static constexpr int ReplayCount = 12;

    void SetUp() override
    {
        for (int Index = 0; Index < ReplayCount; ++Index)
        {
            ASSERT_TRUE(RecordShortMatch("match" + std::to_string(Index)));
        }
        fs::copy(SavedDir() + "/Demos", Library(), fs::copy_options::recursive);
        // The count of match0 stands for all twelve replays, which are recorded in the same way.
        // It includes subfolders as single entries.
        EntriesPerReplay =
            std::distance(fs::directory_iterator(Library() + "/match0"), fs::directory_iterator());
    }

    std::string Library() const { return Temp / "library"; }

    void RestoreLibrary() const
    {
        // The remains of the last round must go first: fs::copy without an overwrite option throws
        // on a file that already exists.
        fs::remove_all(SavedDir() + "/Demos");
        fs::copy(Library(), SavedDir() + "/Demos", fs::copy_options::recursive);
    }

    // Whether a replay has lost an entry of its folder: the deleter is at work.
    bool IsAnyReplayTouched() const
    {
        for (int Index = 0; Index < ReplayCount; ++Index)
        {
            const fs::path Folder = ReplayFolder("match" + std::to_string(Index));
            std::error_code Error;
            // A folder that is already gone sets Error and yields an end iterator instead of
            // throwing, so a fully removed replay counts as touched too.
            const auto Entries =
                std::distance(fs::directory_iterator(Folder, Error), fs::directory_iterator());
            if (Error || Entries < EntriesPerReplay)
            {
                return true;
            }
        }
        return false;
    }

    // Waits, without a time limit of its own, until the deleter has begun to remove or has ended.
    void WaitForTheDeleteToBegin(FReplayProcess& Deleter) const
    {
        // The check for a running process ends the loop when the deleter finishes or fails before
        // a missing entry is seen.
        while (Deleter.IsRunning() && !IsAnyReplayTouched())
        {
            std::this_thread::yield();
        }
    }

    long EntriesPerReplay = 0;
};
} // namespace

TEST_F(InterruptedDelete, NeverLeavesADamagedReplayLookingFinished)
{
    const std::vector<std::vector<std::string>> Commands = {
        {"prune", "--keep-last", "0"},
        {"delete", "match5"},
    };
    const int Signals[] = {SIGKILL, SIGTERM, SIGINT};
    // The fixed seed gives the same sequence of delays in each run; where a signal lands still
    // depends on scheduling.
    std::mt19937 Random(20270104);
    int Interrupted = 0;
    int DamagedButFinished = 0;
    for (int Round = 0; Round < 30; ++Round)
    {
        // Two commands and three signals pair up over six rounds: round 0 is prune with SIGKILL,
        // round 1 delete with SIGTERM, round 3 delete with SIGKILL. Thirty rounds run each pair
        // five times.
        const std::vector<std::string>& Command = Commands[Round % Commands.size()];
        SCOPED_TRACE("round " + std::to_string(Round) + ": " + DescribeArgs(Command));
        RestoreLibrary();
        FReplayProcess Deleter(WithSavedDir(Command), CaptureDir());
        WaitForTheDeleteToBegin(Deleter);
        // The delay is 0 to 1499 microseconds, counted from the first removal seen, which spreads
        // the signals over the deletion.
        std::this_thread::sleep_for(std::chrono::microseconds(Random() % 1500));
        Deleter.Signal(Signals[Round % 3]);
        // The deleter must have ended before the folders are read, or they could change during the
        // comparison.
        Deleter.Wait();
        for (const auto& Entry : fs::directory_iterator(SavedDir() + "/Demos"))
        {
            const std::string Name = Entry.path().filename().string();
            // Only a replay that still has its marker must be whole. One whose folder has gone is
            // not visited by this loop at all.
            if (fs::exists(Entry.path() / (Name + ".final")))
            {
                const bool bWhole = FilesBelow(Entry.path()) == FilesBelow(fs::path(Library()) / Name);
                EXPECT_TRUE(bWhole) << Name << " is damaged but has its finished marker";
                DamagedButFinished += bWhole ? 0 : 1;
            }
            else
            {
                // A replay without its marker is an allowed outcome, so it is counted for the
                // printed summary and not checked.
                ++Interrupted;
            }
        }
    }
    std::printf("[ interrupted deletes ] 30 rounds: %d replays left part-deleted without their marker, %d "
                "damaged with it\n",
                Interrupted, DamagedButFinished);
}

} // namespace ReplayToolTest
