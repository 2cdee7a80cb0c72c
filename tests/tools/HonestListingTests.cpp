// Folder listings tell the truth: a saved-data folder that does not exist or cannot be read is an error
// naming it and why, never "No replays."; only names a command can address are listed; and nothing
// outside the served folder is ever requested, whatever names a server lists.
#include "tests/common/FaultyHttpServer.h"
#include "tests/common/NginxServer.h"
#include "tests/tools/ToolTestSupport.h"

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <sstream>

namespace ReplayToolTest
{

namespace
{

bool Contains(const std::string& Text, const std::string& Fragment)
{
    return Text.find(Fragment) != std::string::npos;
}

// Whether a request target, percent-decoded once as a server reads it, has a "." or ".." segment.
bool HasDotSegment(const std::string& Target)
{
    std::string Decoded;
    for (size_t Index = 0; Index < Target.size(); ++Index)
    {
        if (Target[Index] == '%' && Index + 2 < Target.size())
        {
            Decoded.push_back(static_cast<char>(std::stoi(Target.substr(Index + 1, 2), nullptr, 16)));
            Index += 2;
            continue;
        }
        Decoded.push_back(Target[Index]);
    }
    std::istringstream Segments(Decoded.substr(0, Decoded.find('?')));
    std::string Segment;
    while (std::getline(Segments, Segment, '/'))
    {
        if (Segment == "." || Segment == "..")
        {
            return true;
        }
    }
    return false;
}

class HonestListing : public FReplayToolTest
{
protected:
    // Runs each reading command that enumerates against SavedDir and expects it to fail with Fragment.
    void ExpectEveryListingFails(const std::string& SavedDirOrUrl, const std::string& Fragment,
                                 bool bWithPrune) const
    {
        std::vector<std::vector<std::string>> Commands = {{"list"}, {"--json", "list"}};
        if (bWithPrune)
        {
            Commands.push_back({"prune", "--keep-last", "1"});
        }
        for (std::vector<std::string> Command : Commands)
        {
            Command.insert(Command.begin(), {"--saved-dir", SavedDirOrUrl});
            const FProcessResult Result = RunReplay(Command, CaptureDir());
            EXPECT_EQ(Result.ExitCode, 1) << DescribeArgs(Command) << "\n" << Result.Out << Result.Err;
            EXPECT_TRUE(Contains(Result.Err, Fragment)) << DescribeArgs(Command) << "\n" << Result.Err;
            EXPECT_FALSE(Contains(Result.Out, "No replays.")) << DescribeArgs(Command);
            EXPECT_NE(Result.Out, "[]\n") << DescribeArgs(Command);
        }
    }

    // A copy of the finished replay From under the folder name To, its files renamed to match.
    void CopyReplayAs(const std::string& From, const std::string& To) const
    {
        std::filesystem::copy(ReplayFolder(From), ReplayFolder(To), std::filesystem::copy_options::recursive);
        for (const char* Extension : {".replayinfo", ".header", ".demo", ".final", ".lock"})
        {
            std::filesystem::rename(ReplayFolder(To) + "/" + From + Extension,
                                    ReplayFolder(To) + "/" + To + Extension);
        }
    }
};

} // namespace

TEST_F(HonestListing, AMissingOrUnreadableLocalFolderIsAnErrorNamingIt)
{
    ExpectEveryListingFails("/nonexistent/x",
                            "cannot list the replays in /nonexistent/x/Demos/: the saved-data folder "
                            "/nonexistent/x/ does not exist",
                            true);
    std::filesystem::create_directories(SavedDir());
    ReplayTest::WriteFileBytes(SavedDir() + "/Demos", "a file where the replay folder belongs");
    ExpectEveryListingFails(SavedDir(),
                            "cannot read the replay folder " + SavedDir() + "/Demos/: Not a directory", true);
}

TEST_F(HonestListing, ASavedDataFolderWithoutAReplayFolderHoldsNoReplays)
{
    std::filesystem::create_directories(SavedDir());
    const FProcessResult Table = Replay({"list"});
    EXPECT_EQ(Table.ExitCode, 0) << Table.Err;
    EXPECT_EQ(Table.Out, "No replays.\n");
    const FProcessResult Json = Replay({"--json", "list"});
    EXPECT_EQ(Json.ExitCode, 0) << Json.Err;
    EXPECT_EQ(Json.Out, "[]\n");
    EXPECT_EQ(Replay({"prune", "--keep-last", "1"}).ExitCode, 0);

    const std::string Missing = ReplayTest::MissingHttpPrerequisite();
    if (!Missing.empty())
    {
        GTEST_SKIP() << Missing;
    }
    const ReplayTest::FNginxServer Server(SavedDir());
    ASSERT_TRUE(Server.IsRunning()) << Server.Error();
    const FProcessResult Remote =
        RunReplay({"--saved-dir", Server.FolderUrl(), "--json", "list"}, CaptureDir());
    EXPECT_EQ(Remote.ExitCode, 0) << Remote.Err;
    EXPECT_EQ(Remote.Out, "[]\n");
}

TEST_F(HonestListing, AServerThatGivesNoListingIsAnErrorNamingTheUrl)
{
    const std::string Missing = ReplayTest::MissingHttpFileManager();
    if (!Missing.empty())
    {
        GTEST_SKIP() << Missing;
    }
    ASSERT_TRUE(RecordShortMatch("cup"));
    ReplayTest::FFaultyHttpServer Server(SavedDir());
    const std::string Demos = Server.FolderUrl() + "/Demos/";
    const struct
    {
        ReplayTest::EHttpFault Fault;
        std::string Fragment;
    } Cases[] = {
        {ReplayTest::EHttpFault::NotFound,
         "the saved-data folder " + Server.FolderUrl() + "/ does not exist"},
        {ReplayTest::EHttpFault::ServerError, "cannot read the replay folder " + Demos + ": HTTP status 500"},
        {ReplayTest::EHttpFault::RedirectToSelf,
         "cannot read the replay folder " + Demos + ": HTTP status 302"},
        {ReplayTest::EHttpFault::NotJsonListing,
         "cannot read the replay folder " + Demos + ": the server's answer is not a JSON folder listing"},
        {ReplayTest::EHttpFault::MalformedJsonListing,
         "cannot read the replay folder " + Demos + ": the server's answer is not a JSON folder listing"},
        {ReplayTest::EHttpFault::OversizedListing,
         "cannot read the replay folder " + Demos + ": HTTP status 200"},
    };
    for (const auto& Case : Cases)
    {
        Server.SetFault(Case.Fault);
        ExpectEveryListingFails(Server.FolderUrl(), Case.Fragment, false);
    }

    const std::string Closed = "http://127.0.0.1:" + std::to_string(ReplayTest::FindClosedPort()) + "/Saved";
    ExpectEveryListingFails(Closed, "cannot read the replay folder " + Closed + "/Demos/: no HTTP status",
                            false);
    for (const char* Command : {"info", "play", "verify"})
    {
        const FProcessResult Result = RunReplay({"--saved-dir", Closed, Command, "cup"}, CaptureDir());
        EXPECT_EQ(Result.ExitCode, 1) << Command;
        EXPECT_TRUE(Contains(Result.Err, "replay " + std::string(Command) +
                                             ": cannot read the replay folder " + Closed +
                                             "/Demos/cup: no HTTP status"))
            << Result.Err;
        EXPECT_FALSE(Contains(Result.Err, "no replay named")) << Result.Err;
    }
}

TEST_F(HonestListing, OnlyNamesACommandCanAddressAreListed)
{
    ASSERT_TRUE(RecordShortMatch("cup"));
    for (const char* Name : {"x.y", "a b", "%2e%2e", "100%d"})
    {
        CopyReplayAs("cup", Name);
    }
    const FProcessResult Local = Replay({"--json", "list"});
    bool bParsed = false;
    const TArray<TSharedPtr<FJsonValue>> Entries = ParseJsonArray(Local.Out, bParsed);
    ASSERT_TRUE(bParsed) << Local.Out << Local.Err;
    ASSERT_EQ(Entries.Num(), 1) << Local.Out;
    EXPECT_EQ(StringMember(*Entries[0]->AsObject(), "name"), "cup");

    const std::string Missing = ReplayTest::MissingHttpFileManager();
    if (!Missing.empty())
    {
        GTEST_SKIP() << Missing;
    }
    // A server that lists names no folder holds: none is listed, and no request leaves the served folder.
    ReplayTest::FFaultyHttpServer Server(SavedDir());
    Server.SetFault(ReplayTest::EHttpFault::HostileNamesListing);
    const FProcessResult Remote = RunReplay({"--saved-dir", Server.FolderUrl(), "list"}, CaptureDir());
    EXPECT_EQ(Remote.ExitCode, 0) << Remote.Err;
    EXPECT_TRUE(Contains(Remote.Out, "\ncup ")) << Remote.Out;
    EXPECT_EQ(std::count(Remote.Out.begin(), Remote.Out.end(), '\n'), 2) << Remote.Out;
    for (const ReplayTest::FSeenRequest& Request : Server.Requests())
    {
        EXPECT_EQ(Request.Target.rfind("/Saved/", 0), 0U) << Request.Target;
        EXPECT_FALSE(HasDotSegment(Request.Target)) << Request.Target;
    }
}

// Over HTTP a listing costs one request for the replay folder and a fixed number per replay, so its cost
// grows with the replays listed and nothing else; the folder listing's entry limit bounds it.
TEST_F(HonestListing, AListingOverHttpCostsAFixedNumberOfRequestsPerReplay)
{
    const std::string Missing = ReplayTest::MissingHttpPrerequisite();
    if (!Missing.empty())
    {
        GTEST_SKIP() << Missing;
    }
    // Each count includes the look for the replay's keep mark.
    constexpr size_t PerFinishedReplay = 6;
    constexpr size_t PerLiveReplay = 9;
    ASSERT_TRUE(RecordShortMatch("r0"));
    ReplayTest::FNginxServer Server(SavedDir());
    ASSERT_TRUE(Server.IsRunning()) << Server.Error();
    size_t Replays = 1;
    size_t LiveReplays = 0;
    for (const size_t Wanted : {1, 4, 5})
    {
        for (; Replays < Wanted; ++Replays)
        {
            ASSERT_TRUE(RecordShortMatch("r" + std::to_string(Replays)));
        }
        if (Wanted == 5)
        {
            // The last one as a recorder that took no lock leaves it while it records.
            std::filesystem::remove(ReplayFile("r4", ".final"));
            std::filesystem::remove(ReplayFile("r4", ".lock"));
            LiveReplays = 1;
        }
        Server.ClearRequests();
        const FProcessResult Listed = RunReplay({"--saved-dir", Server.FolderUrl(), "list"}, CaptureDir());
        ASSERT_EQ(Listed.ExitCode, 0) << Listed.Err;
        const size_t Expected = 1 + PerFinishedReplay * (Replays - LiveReplays) + PerLiveReplay * LiveReplays;
        const std::vector<ReplayTest::FNginxRequest> Requests = Server.Requests(Expected);
        std::string Seen;
        for (const ReplayTest::FNginxRequest& Request : Requests)
        {
            Seen += Request.Method + " " + Request.Target + " " + std::to_string(Request.Status) + "\n";
        }
        EXPECT_EQ(Requests.size(), Expected) << Replays << " replays:\n" << Seen;
    }
}

// A server listing more folders than a listing takes costs one request and an error, where every folder
// cost requests of its own.
TEST_F(HonestListing, AListingOfMoreThanTenThousandFoldersCostsOneRequestAndFails)
{
    const std::string Missing = ReplayTest::MissingHttpPrerequisite();
    if (!Missing.empty())
    {
        GTEST_SKIP() << Missing;
    }
    for (int Index = 0; Index <= 10000; ++Index)
    {
        std::filesystem::create_directories(ReplayFolder("r" + std::to_string(Index)));
    }
    ReplayTest::FNginxServer Server(SavedDir());
    ASSERT_TRUE(Server.IsRunning()) << Server.Error();
    const FProcessResult Listed = RunReplay({"--saved-dir", Server.FolderUrl(), "list"}, CaptureDir());
    EXPECT_EQ(Listed.ExitCode, 1);
    EXPECT_TRUE(
        Contains(Listed.Err, "replay list: cannot read the replay folder " + Server.FolderUrl() +
                                 "/Demos/: a folder listing of 10001 entries, more than the 10000 taken"))
        << Listed.Err;
    EXPECT_EQ(Server.Requests(1).size(), 1U);
}

// A checkpoint folder that cannot be listed hides checkpoints: info and verify say so and fail, where they
// showed a replay without checkpoints.
TEST_F(HonestListing, AnUnreadableCheckpointFolderIsAProblemNotAReplayWithoutCheckpoints)
{
    ASSERT_TRUE(RecordShortMatch("cup"));
    const std::string Events = ReplayFolder("cup") + "/events";
    std::filesystem::remove_all(Events);
    ReplayTest::WriteFileBytes(Events, "a file where the records belong");
    const std::string Expected = "cannot read the checkpoint folder " + Events + ": Not a directory";
    for (const char* Command : {"info", "verify"})
    {
        const FProcessResult Result = Replay({Command, "cup"});
        EXPECT_EQ(Result.ExitCode, 1) << Command << "\n" << Result.Out << Result.Err;
        EXPECT_TRUE(Contains(Result.Out + Result.Err, Expected)) << Command << "\n"
                                                                 << Result.Out << Result.Err;
    }

    const std::string Missing = ReplayTest::MissingHttpFileManager();
    if (!Missing.empty())
    {
        GTEST_SKIP() << Missing;
    }
    ASSERT_TRUE(RecordShortMatch("served"));
    ReplayTest::FFaultyHttpServer Server(SavedDir());
    Server.SetFault(ReplayTest::EHttpFault::ServerError, "/served/checkpoints/");
    const FProcessResult Info =
        RunReplay({"--saved-dir", Server.FolderUrl(), "info", "served"}, CaptureDir());
    EXPECT_EQ(Info.ExitCode, 1) << Info.Out << Info.Err;
    EXPECT_TRUE(Contains(Info.Err, "replay info: cannot read the checkpoint folder " + Server.FolderUrl() +
                                       "/Demos/served/checkpoints: HTTP status 500"))
        << Info.Err;
}

// A folder whose name is not in stored form names another replay: "x.y" maps to "x_y". Prune chose it as
// the oldest and deleted the newest replay, x_y, in its stead.
TEST_F(HonestListing, PruneNeverDeletesAReplayInTheSteadOfAnotherName)
{
    ASSERT_TRUE(RecordShortMatch("x_y"));
    CopyReplayAs("x_y", "x.y");
    const auto Older = std::filesystem::last_write_time(ReplayFile("x_y", ".demo")) - std::chrono::hours(1);
    std::filesystem::last_write_time(ReplayFile("x.y", ".demo"), Older);

    const FProcessResult Pruned = Replay({"prune", "--keep-last", "1"});
    EXPECT_EQ(Pruned.ExitCode, 0) << Pruned.Out << Pruned.Err;
    EXPECT_TRUE(std::filesystem::exists(ReplayFile("x_y", ".demo"))) << Pruned.Out;
    EXPECT_TRUE(std::filesystem::exists(ReplayFile("x.y", ".demo"))) << Pruned.Out;
}

} // namespace ReplayToolTest
