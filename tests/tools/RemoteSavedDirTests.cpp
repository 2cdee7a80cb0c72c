// The saved-data folder read over HTTP: nginx serves the test's folder, and the commands that read
// answer through its URL as they do on the folder itself.
#include "tests/common/FaultyHttpServer.h"
#include "tests/common/NginxServer.h"
#include "tests/tools/ToolTestSupport.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <memory>
#include <regex>
#include <sys/stat.h>
#include <thread>

namespace ReplayToolTest
{

namespace
{
class RemoteSavedDir : public FReplayToolTest
{
protected:
    void SetUp() override
    {
        const std::string Missing = ReplayTest::MissingHttpPrerequisite();
        if (!Missing.empty())
        {
            GTEST_SKIP() << Missing;
        }
        // The folder must exist for nginx to serve it; the recordings fill it.
        ASSERT_TRUE(RecordShortMatch("cup", {"--friendly-name", "Cup final", "--network-version", "3",
                                             "--changelist", "77", "--seed", "5"}));
        Server = std::make_unique<ReplayTest::FNginxServer>(SavedDir());
        ASSERT_TRUE(Server->IsRunning()) << Server->Error();
    }

    std::vector<std::string> WithUrl(const std::vector<std::string>& Args) const
    {
        std::vector<std::string> Full{"--saved-dir", Server->FolderUrl()};
        Full.insert(Full.end(), Args.begin(), Args.end());
        return Full;
    }

    FProcessResult Remote(const std::vector<std::string>& Args) const
    {
        return RunReplay(WithUrl(Args), CaptureDir());
    }

    std::unique_ptr<ReplayTest::FNginxServer> Server;
};

// A time stamp over HTTP comes to the second: the milliseconds of ISO 8601 stamps are left out.
std::string WithoutMilliseconds(const std::string& Text)
{
    return std::regex_replace(Text, std::regex(R"((\d\d:\d\d:\d\d)\.\d\d\dZ)"), "$1Z");
}

// Sets the modification time of a file.
bool SetModificationTime(const std::string& Path, const timespec& Time)
{
    const timespec Times[2] = {Time, Time};
    return utimensat(AT_FDCWD, Path.c_str(), Times, 0) == 0;
}
} // namespace

TEST_F(RemoteSavedDir, EveryReadingCommandPrintsWhatItPrintsOnTheFolderItself)
{
    std::string Input;
    for (int Index = 0; Index < 30000; ++Index)
    {
        Input += static_cast<char>((Index * 37) ^ (Index >> 4));
    }
    ReplayTest::WriteFileBytes(Temp / "input.bin", Input);
    ASSERT_TRUE(RecordShortMatch("file", {"--input", Temp / "input.bin"}));
    // Damage reads the same over HTTP: a stream cut short, and an info file that holds no JSON.
    ASSERT_TRUE(RecordShortMatch("cut"));
    std::filesystem::resize_file(ReplayFile("cut", ".demo"),
                                 std::filesystem::file_size(ReplayFile("cut", ".demo")) / 2);
    ASSERT_TRUE(RecordShortMatch("junk"));
    ReplayTest::WriteFileBytes(ReplayFile("junk", ".replayinfo"), ArchiveString("not JSON"));

    const std::vector<std::vector<std::string>> Commands = {
        {"list"},
        {"--json", "list"},
        {"list", "--network-version", "3"},
        {"info", "cup"},
        {"--json", "info", "file"},
        {"verify", "cup"},
        {"--json", "verify", "file"},
        {"play", "cup"},
        {"--json", "play", "file"},
        {"play", "cup", "--from-checkpoint", "1"},
        {"--json", "play", "cup", "--from-time", "1250"},
        {"goto", "cup", "--time", "700"},
        {"goto", "cup", "--checkpoint", "2"},
        {"--json", "goto", "cup", "--checkpoint", "-1"},
        {"--json", "goto", "cup", "--time", "99999"},
        {"goto", "cup", "--checkpoint", "9"},
        {"verify", "cut"},
        {"--json", "play", "cut"},
        {"info", "junk"},
        {"--json", "verify", "junk"},
    };
    for (const std::vector<std::string>& Command : Commands)
    {
        const FProcessResult Local = Replay(Command);
        const FProcessResult OverHttp = Remote(Command);
        EXPECT_EQ(OverHttp.ExitCode, Local.ExitCode) << DescribeArgs(Command) << "\n" << OverHttp.Err;
        EXPECT_EQ(WithoutMilliseconds(OverHttp.Out), WithoutMilliseconds(Local.Out)) << DescribeArgs(Command);
        EXPECT_EQ(OverHttp.Err, Local.Err) << DescribeArgs(Command);
    }
}

TEST_F(RemoteSavedDir, PlayCopiesTheStreamAndHeaderByteForByteIntoLocalFiles)
{
    for (const std::vector<std::string>& Seek :
         std::vector<std::vector<std::string>>{{}, {"--from-checkpoint", "1"}, {"--from-time", "1600"}})
    {
        std::vector<std::string> Local{
            "play", "cup", "--out", Temp / "local.bin", "--header-out", Temp / "local.header"};
        Local.insert(Local.end(), Seek.begin(), Seek.end());
        std::vector<std::string> OverHttp{
            "play", "cup", "--out", Temp / "remote.bin", "--header-out", Temp / "remote.header"};
        OverHttp.insert(OverHttp.end(), Seek.begin(), Seek.end());
        ASSERT_EQ(Replay(Local).ExitCode, 0) << DescribeArgs(Local);
        const FProcessResult Played = Remote(OverHttp);
        ASSERT_EQ(Played.ExitCode, 0) << DescribeArgs(OverHttp) << "\n" << Played.Err;
        const std::string Bytes = ReplayTest::ReadFileBytes(Temp / "remote.bin");
        EXPECT_FALSE(Bytes.empty()) << DescribeArgs(Seek);
        EXPECT_EQ(Bytes, ReplayTest::ReadFileBytes(Temp / "local.bin")) << DescribeArgs(Seek);
        EXPECT_EQ(ReplayTest::ReadFileBytes(Temp / "remote.header"),
                  ReplayTest::ReadFileBytes(ReplayFile("cup", ".header")));
    }
    // The last copy began at a checkpoint, past the start of the stream.
    EXPECT_LT(ReplayTest::ReadFileBytes(Temp / "remote.bin").size(),
              ReplayTest::ReadFileBytes(ReplayFile("cup", ".demo")).size());
}

TEST_F(RemoteSavedDir, AFollowerOverHttpSeesEveryByteAndEndsWhenTheRecorderStops)
{
    FReplayProcess Recorder(WithSavedDir({"--json", "record", "live", "--realtime", "--duration", "2500",
                                          "--tick-hz", "60", "--checkpoint-every", "500"}),
                            CaptureDir());
    ASSERT_TRUE(WaitForRecordingToStart(Recorder, "live"));

    // While it records, the replay is live; its lock cannot be looked at over HTTP, so its files' age tells.
    const FProcessResult Info = Remote({"info", "live"});
    EXPECT_NE(Info.Out.find("State             live (it is live, its lock cannot be looked at from here, and "
                            "its files changed "),
              std::string::npos)
        << Info.Out << Info.Err;
    bool bParsed = false;
    const TArray<TSharedPtr<FJsonValue>> Listed = ParseJsonArray(Remote({"--json", "list"}).Out, bParsed);
    ASSERT_TRUE(bParsed);
    bool bListedLive = false;
    for (const TSharedPtr<FJsonValue>& Entry : Listed)
    {
        bListedLive |= StringMember(*Entry->AsObject(), "name") == "live" &&
                       StringMember(*Entry->AsObject(), "state") == "recording";
    }
    EXPECT_TRUE(bListedLive);

    const FProcessResult Follow =
        Remote({"--json", "play", "live", "--follow", "--out", Temp / "followed.bin"});
    ExpectFollowedWholeRecording(Recorder.Wait(), Follow, "live", Temp / "followed.bin");
}

TEST_F(RemoteSavedDir, AWholeSecondTimeStampDoesNotAgeALiveReplayPastTheMinute)
{
    // A replay left without a lock file whose files changed 999 ms into the second that began 60 s before
    // this one: less than a minute ago, as long as this second lasts. The server's stamp drops the 999 ms,
    // which alone would make the files a minute old, the age at which such a replay counts as dead.
    ASSERT_TRUE(RecordShortMatch("quiet"));
    ASSERT_EQ(std::remove(ReplayFile("quiet", ".final").c_str()), 0);
    ASSERT_EQ(std::remove(ReplayFile("quiet", ".lock").c_str()), 0);
    timespec Now{};
    clock_gettime(CLOCK_REALTIME, &Now);
    std::this_thread::sleep_for(std::chrono::nanoseconds(1000000000L - Now.tv_nsec));
    clock_gettime(CLOCK_REALTIME, &Now);
    const timespec Changed{Now.tv_sec - 60, 999000000L};
    ASSERT_TRUE(SetModificationTime(ReplayFile("quiet", ".demo"), Changed));
    ASSERT_TRUE(SetModificationTime(ReplayFile("quiet", ".replayinfo"), Changed));

    const FProcessResult Listed = Remote({"--json", "list"});
    timespec After{};
    clock_gettime(CLOCK_REALTIME, &After);
    if (After.tv_sec != Now.tv_sec)
    {
        GTEST_SKIP()
            << "the listing outlasted the second in which the replay's files are not yet a minute old";
    }
    bool bParsed = false;
    const TArray<TSharedPtr<FJsonValue>> Entries = ParseJsonArray(Listed.Out, bParsed);
    ASSERT_TRUE(bParsed) << Listed.Out << Listed.Err;
    std::string State;
    for (const TSharedPtr<FJsonValue>& Entry : Entries)
    {
        if (StringMember(*Entry->AsObject(), "name") == "quiet")
        {
            State = StringMember(*Entry->AsObject(), "state");
        }
    }
    EXPECT_EQ(State, "recording");
}

TEST_F(RemoteSavedDir, AFollowerGivesUpOnAReplayWhoseFilesHaveNotChangedForAMinute)
{
    // A recorder that died 70 s ago: no marker, its lock file left behind, its files unchanged since.
    ASSERT_TRUE(RecordShortMatch("gone"));
    ASSERT_EQ(std::remove(ReplayFile("gone", ".final").c_str()), 0);
    timespec Now{};
    clock_gettime(CLOCK_REALTIME, &Now);
    const timespec Died{Now.tv_sec - 70, 0};
    ASSERT_TRUE(SetModificationTime(ReplayFile("gone", ".demo"), Died));
    ASSERT_TRUE(SetModificationTime(ReplayFile("gone", ".replayinfo"), Died));

    const FProcessResult Followed = Remote({"play", "gone", "--follow", "--out", Temp / "gone.bin"});
    EXPECT_EQ(Followed.ExitCode, 1) << Followed.Err;
    EXPECT_NE(
        Followed.Err.find("replay play: gone: the replay will not be finished: it is live, its lock cannot "
                          "be looked at from here, and its files have not changed for 7"),
        std::string::npos)
        << Followed.Err;
    // Every published byte was read before it gave up.
    EXPECT_EQ(ReplayTest::ReadFileBytes(Temp / "gone.bin"),
              ReplayTest::ReadFileBytes(ReplayFile("gone", ".demo")));
    EXPECT_NE(Remote({"list"}).Out.find("  dead  "), std::string::npos);
}

TEST_F(RemoteSavedDir, AMissingReplayIsMissingAndAnAbsentServerIsUnreadable)
{
    const FProcessResult Missing = Remote({"info", "nope"});
    EXPECT_EQ(Missing.ExitCode, 1);
    EXPECT_EQ(Missing.Err, "replay info: no replay named nope in " + Server->FolderUrl() + "/Demos/\n");
    // With -vv the server's answer for the missing folder is logged too.
    const FProcessResult Told = Remote({"-vv", "info", "nope"});
    EXPECT_EQ(Told.ExitCode, 1);
    EXPECT_NE(
        Told.Err.find("LogHttp: Verbose: HEAD " + Server->FolderUrl() + "/Demos/nope/: HTTP status 404"),
        std::string::npos)
        << Told.Err;

    const std::string Closed = "http://127.0.0.1:" + std::to_string(ReplayTest::FindClosedPort()) + "/Saved";
    const FProcessResult Listed = RunReplay({"--saved-dir", Closed, "list"}, CaptureDir());
    EXPECT_EQ(Listed.ExitCode, 1) << Listed.Err;
    EXPECT_EQ(Listed.Out, "");
    EXPECT_NE(
        Listed.Err.find("replay list: cannot read the replay folder " + Closed + "/Demos/: no HTTP status"),
        std::string::npos)
        << Listed.Err;
    const FProcessResult Played = RunReplay({"--saved-dir", Closed, "play", "cup"}, CaptureDir());
    EXPECT_EQ(Played.ExitCode, 1);
    EXPECT_NE(Played.Err.find("replay play: cannot read the replay folder " + Closed +
                              "/Demos/cup: no HTTP status"),
              std::string::npos)
        << Played.Err;
}

namespace
{
// A fault-injecting server in place of nginx, for the answers nginx cannot be made to give.
class RemotePatience : public FReplayToolTest
{
};
} // namespace

TEST_F(RemotePatience, TheLowSpeedOptionsSetHowLongAStalledServerIsWaitedFor)
{
    const std::string Missing = ReplayTest::MissingHttpFileManager();
    if (!Missing.empty())
    {
        GTEST_SKIP() << Missing;
    }
    ASSERT_TRUE(RecordShortMatch("cup"));
    ReplayTest::FFaultyHttpServer Server(SavedDir());
    Server.SetFault(ReplayTest::EHttpFault::StallBeforeAnswer, "cup.replayinfo");
    const FProcessResult Info = RunReplay({"--saved-dir", Server.FolderUrl(), "--low-speed-time", "1",
                                           "--low-speed-limit", "100", "info", "cup"},
                                          CaptureDir());
    // The stalled info file reads as a missing one, and the log line names the time given.
    EXPECT_EQ(Info.ExitCode, 1);
    EXPECT_NE(Info.Out.find("the info file is missing"), std::string::npos) << Info.Out;
    EXPECT_NE(Info.Err.find("cup.replayinfo: no HTTP status, nothing came for 1 s"), std::string::npos)
        << Info.Err;
}

} // namespace ReplayToolTest
