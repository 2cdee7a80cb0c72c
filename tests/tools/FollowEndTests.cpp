// How a follower ends when its replay does not end well: removed, unreadable at the end, recorded again,
// or the follower stopped by Ctrl-C. It never hangs, its exit code and its JSON document agree, and it
// says what happened. On the local folder and over HTTP.
#include "tests/common/FaultyHttpServer.h"
#include "tests/common/NginxServer.h"
#include "tests/tools/ToolTestSupport.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <thread>
#include <utility>

namespace ReplayToolTest
{

namespace
{
using namespace std::chrono_literals;

class FollowEnd : public FReplayToolTest
{
public:
    std::string Folder(const std::string& Name) const { return ReplayFolder(Name); }
    std::string File(const std::string& Name, const std::string& Extension) const
    {
        return ReplayFile(Name, Extension);
    }
    void MakeInfoFileHuge(const std::string& Name)
    {
        std::filesystem::resize_file(ReplayFile(Name, ".replayinfo"), 1024LL * 1024 * 1024);
    }
    void MarkFinished(const std::string& Name) { ReplayTest::WriteFileBytes(ReplayFile(Name, ".final"), ""); }

protected:
    // A finished short match made live again, without a lock file and with young files: a follower reads
    // all of it and then waits, judging its recorder by the files' age.
    void MakeQuietLiveReplay(const std::string& Name)
    {
        ASSERT_TRUE(RecordShortMatch(Name));
        ASSERT_EQ(std::remove(ReplayFile(Name, ".final").c_str()), 0);
        ASSERT_EQ(std::remove(ReplayFile(Name, ".lock").c_str()), 0);
    }

    // Waits until the follower has written Bytes bytes to OutPath.
    static bool WaitUntilCaughtUp(FReplayProcess& Follower, const std::string& OutPath, size_t Bytes)
    {
        const auto Deadline = std::chrono::steady_clock::now() + 30s;
        while (std::chrono::steady_clock::now() < Deadline && Follower.IsRunning())
        {
            if (ReplayTest::ReadFileBytes(OutPath).size() >= Bytes)
            {
                return true;
            }
            std::this_thread::sleep_for(5ms);
        }
        return false;
    }

    // The follower's end; one that has not ended after a minute is a hang, stopped and failed.
    static FProcessResult WaitWithoutHanging(FReplayProcess& Follower)
    {
        const auto Deadline = std::chrono::steady_clock::now() + 60s;
        while (Follower.IsRunning() && std::chrono::steady_clock::now() < Deadline)
        {
            std::this_thread::sleep_for(10ms);
        }
        if (Follower.IsRunning())
        {
            ADD_FAILURE() << "the follower still runs after a minute";
            Follower.Signal(SIGKILL);
        }
        return Follower.Wait();
    }

    // Checks a failed follow's exit code and JSON document: "ok" false, Expected among its problems.
    static void ExpectFailedFollow(const FProcessResult& Result, int ExitCode, const std::string& Expected,
                                   const std::string& Where)
    {
        EXPECT_EQ(Result.ExitCode, ExitCode) << Where << "\n" << Result.Out << Result.Err;
        const TSharedPtr<FJsonObject> Json = ParseJsonObject(Result.Out);
        ASSERT_TRUE(Json) << Where << "\n" << Result.Out;
        EXPECT_FALSE(BoolMember(*Json, "ok")) << Where;
        const std::vector<std::string> Problems = StringArrayMember(*Json, "problems");
        ASSERT_FALSE(Problems.empty()) << Where;
        EXPECT_NE(Problems.front().find(Expected), std::string::npos) << Where << ": " << Problems.front();
    }

    // Follows the quiet live replay Name through SavedDirArgs, applies Change once the follower has read
    // every byte, and answers how the follower ended.
    FProcessResult FollowThrough(const std::vector<std::string>& SavedDirArgs, const std::string& Name,
                                 const std::function<void()>& Change)
    {
        const std::string Out = Temp / (Name + ".bin");
        std::vector<std::string> Args = SavedDirArgs;
        Args.insert(Args.end(), {"--json", "play", Name, "--follow", "--out", Out});
        FReplayProcess Follower(Args, CaptureDir());
        const size_t Bytes = ReplayTest::ReadFileBytes(ReplayFile(Name, ".demo")).size();
        EXPECT_TRUE(WaitUntilCaughtUp(Follower, Out, Bytes)) << Name;
        Change();
        FProcessResult Result = WaitWithoutHanging(Follower);
        EXPECT_EQ(ReplayTest::ReadFileBytes(Out).size(), Bytes) << Name;
        return Result;
    }
};

// The ways a quiet live replay ends under its follower, and the problem the follower must name.
struct FBadEnd
{
    const char* Name;
    std::function<void(FollowEnd&, const std::string&)> Apply;
    const char* Problem;
};

const std::vector<FBadEnd> BadEnds = {
    {"gone", [](FollowEnd& Test, const std::string& Name) { std::filesystem::remove_all(Test.Folder(Name)); },
     "the replay is gone"},
    {"huge",
     [](FollowEnd& Test, const std::string& Name)
     {
         Test.MakeInfoFileHuge(Name);
         Test.MarkFinished(Name);
     },
     "the final published offset could not be read: the info file is damaged: it is larger than 1 MiB"},
    {"noinfo",
     [](FollowEnd& Test, const std::string& Name)
     {
         std::filesystem::remove(Test.File(Name, ".replayinfo"));
         Test.MarkFinished(Name);
     },
     "the final published offset could not be read: the info file is missing"},
};
// Two inputs of 60,000 bytes that differ from their first byte on, "first.bin" and "second.bin" in
// Folder, for a name recorded twice.
std::pair<std::string, std::string> WriteTwoRecordingInputs(const ReplayTest::FTempDir& Folder)
{
    std::string First;
    std::string Second;
    for (int Index = 0; Index < 60000; ++Index)
    {
        First += static_cast<char>((Index * 131) ^ (Index >> 5));
        Second += static_cast<char>((Index * 71) ^ 0x5a);
    }
    ReplayTest::WriteFileBytes(Folder / "first.bin", First);
    ReplayTest::WriteFileBytes(Folder / "second.bin", Second);
    return {First, Second};
}

} // namespace

TEST_F(FollowEnd, AFollowerOfAReplayThatEndsBadlyFailsAndSaysWhy)
{
    for (const FBadEnd& End : BadEnds)
    {
        MakeQuietLiveReplay(End.Name);
        const FProcessResult Result =
            FollowThrough({"--saved-dir", SavedDir()}, End.Name, [&] { End.Apply(*this, End.Name); });
        ExpectFailedFollow(Result, 1, End.Problem, End.Name);
        EXPECT_NE(Result.Err.find(std::string("replay play: ") + End.Name + ": " + End.Problem),
                  std::string::npos)
            << Result.Err;
    }
}

TEST_F(FollowEnd, CtrlCStopsAFollowerWithItsSummary)
{
    for (const bool bJson : {true, false})
    {
        const std::string Name = bJson ? "json" : "human";
        MakeQuietLiveReplay(Name);
        const std::string Out = Temp / (Name + ".bin");
        std::vector<std::string> Args = {"--saved-dir", SavedDir(), "play", Name, "--follow", "--out", Out};
        if (bJson)
        {
            Args.insert(Args.begin(), "--json");
        }
        FReplayProcess Follower(Args, CaptureDir());
        const size_t Bytes = ReplayTest::ReadFileBytes(ReplayFile(Name, ".demo")).size();
        ASSERT_TRUE(WaitUntilCaughtUp(Follower, Out, Bytes));
        ASSERT_TRUE(Follower.Signal(SIGINT));
        const FProcessResult Result = WaitWithoutHanging(Follower);
        if (bJson)
        {
            ExpectFailedFollow(Result, 130, "stopped by SIGINT before the replay was finished", Name);
            const TSharedPtr<FJsonObject> Json = ParseJsonObject(Result.Out);
            ASSERT_TRUE(Json);
            EXPECT_EQ(StringMember(*Json, "stoppedBy"), "SIGINT");
            EXPECT_EQ(NumberMember(*Json, "bytes"), static_cast<int64>(Bytes));
            EXPECT_TRUE(BoolMember(*Json, "live"));
            continue;
        }
        EXPECT_EQ(Result.ExitCode, 130) << Result.Err;
        EXPECT_NE(Result.Out.find("Played human: " + std::to_string(Bytes) +
                                  " stream bytes from position 0 to " + std::to_string(Bytes) +
                                  ", header 48 bytes, 60 frames checked (stopped by "
                                  "SIGINT) (still live)\n  problem: stopped by SIGINT "
                                  "before the replay was finished\n"),
                  std::string::npos)
            << Result.Out;
    }
}

TEST_F(FollowEnd, FollowersOfANameRecordedAgainNeverSpliceTheTwo)
{
    // The first recorder is killed and its name recorded again from another input at once. A follower may
    // see the dead recorder's free lock first, or the new recording; either way it fails, and never takes
    // a byte of the second recording.
    const auto [First, Second] = WriteTwoRecordingInputs(Temp);
    FReplayProcess Recorder(WithSavedDir({"record", "live", "--realtime", "--duration", "20000", "--tick-hz",
                                          "30", "--input", Temp / "first.bin"}),
                            CaptureDir());
    ASSERT_TRUE(WaitForRecordingToStart(Recorder, "live"));
    constexpr int Followers = 4;
    std::vector<std::unique_ptr<FReplayProcess>> Running;
    for (int Index = 0; Index < Followers; ++Index)
    {
        const std::string Out = Temp / ("followed" + std::to_string(Index) + ".bin");
        Running.push_back(std::make_unique<FReplayProcess>(
            WithSavedDir({"--json", "play", "live", "--follow", "--out", Out}), CaptureDir()));
        ASSERT_TRUE(WaitUntilCaughtUp(*Running.back(), Out, 1000));
    }
    ASSERT_TRUE(Recorder.Signal(SIGKILL));
    Recorder.Wait();
    const FProcessResult Again =
        Replay({"record", "live", "--force", "--duration", "1000", "--input", Temp / "second.bin"});
    ASSERT_EQ(Again.ExitCode, 0) << Again.Err;

    for (int Index = 0; Index < Followers; ++Index)
    {
        const FProcessResult Result = WaitWithoutHanging(*Running[static_cast<size_t>(Index)]);
        EXPECT_EQ(Result.ExitCode, 1) << Result.Out << Result.Err;
        const TSharedPtr<FJsonObject> Json = ParseJsonObject(Result.Out);
        ASSERT_TRUE(Json) << Result.Out;
        EXPECT_FALSE(BoolMember(*Json, "ok"));
        const std::string Followed =
            ReplayTest::ReadFileBytes(Temp / ("followed" + std::to_string(Index) + ".bin"));
        EXPECT_EQ(Followed, First.substr(0, Followed.size()))
            << "follower " << Index << " took bytes of the second";
    }
    const std::string Replayed = Temp / "replayed.bin";
    ASSERT_EQ(Replay({"play", "live", "--out", Replayed}).ExitCode, 0);
    EXPECT_EQ(ReplayTest::ReadFileBytes(Replayed), Second);
}

namespace
{
using RemoteFollowEnd = TServedSavedDirTest<FollowEnd>;
} // namespace

TEST_F(RemoteFollowEnd, AFollowerOverHttpOfAReplayThatEndsBadlyFailsAndSaysWhy)
{
    ReplayTest::FFaultyHttpServer Server(SavedDir());
    const std::vector<FBadEnd> OverHttp = {
        BadEnds[0],
        {"refused",
         [&Server](FollowEnd& Test, const std::string& Name)
         {
             Server.SetFault(ReplayTest::EHttpFault::ServerError, Name + ".replayinfo");
             Test.MarkFinished(Name);
         },
         "the final published offset could not be read: the info file is"},
    };
    for (const FBadEnd& End : OverHttp)
    {
        MakeQuietLiveReplay(End.Name);
        const FProcessResult Result =
            FollowThrough({"--saved-dir", Server.FolderUrl()}, End.Name, [&] { End.Apply(*this, End.Name); });
        ExpectFailedFollow(Result, 1, End.Problem, End.Name);
    }
}

TEST_F(RemoteFollowEnd, AFollowerOverHttpTicksOncePerFrame)
{
    // A live recording at 60 Hz, followed over HTTP: a tick reads the info file once, so its GETs count
    // the follower's ticks. Each tick costs at most the info file, the stream's new bytes and the marker;
    // and ticks come at most once per frame of 60 Hz, as the server's clock sees them.
    ReplayTest::FFaultyHttpServer Server(SavedDir());
    FReplayProcess Recorder(
        WithSavedDir({"record", "live", "--realtime", "--duration", "3000", "--tick-hz", "60"}),
        CaptureDir());
    ASSERT_TRUE(WaitForRecordingToStart(Recorder, "live"));
    const FProcessResult Follow =
        RunReplay({"--saved-dir", Server.FolderUrl(), "play", "live", "--follow", "--out", Temp / "live.bin"},
                  CaptureDir());
    EXPECT_EQ(Recorder.Wait().ExitCode, 0);
    ASSERT_EQ(Follow.ExitCode, 0) << Follow.Err;

    const std::vector<ReplayTest::FSeenRequest> Requests = Server.Requests();
    std::vector<std::chrono::steady_clock::time_point> Ticks;
    for (const ReplayTest::FSeenRequest& Request : Requests)
    {
        if (Request.Method == "GET" && Request.Target.ends_with("/live.replayinfo"))
        {
            Ticks.push_back(Request.Arrived);
        }
    }
    ASSERT_GE(Ticks.size(), 60u);
    const double Seconds = std::chrono::duration<double>(Ticks.back() - Ticks.front()).count();
    const double TicksPerSecond = static_cast<double>(Ticks.size() - 1) / Seconds;
    const double RequestsPerTick = static_cast<double>(Requests.size()) / static_cast<double>(Ticks.size());
    // A tick may be late (the machine is busy) but never early: at most 60 of them a second, with the
    // arrival of the first request late by up to a frame.
    // The replay's opening and the follower's last look read the info file a few times more.
    EXPECT_LE(static_cast<double>(Ticks.size() - 6), Seconds * 60.0 * 1.02)
        << TicksPerSecond << " ticks a second";
    // 3 a tick, the few of opening the replay and of the last look, and 4 a second to look at the recorder.
    EXPECT_LE(RequestsPerTick, 3.2) << Requests.size() << " requests in " << Ticks.size() << " ticks";
    std::printf("follower over HTTP: %.1f ticks and %.1f requests a second, %.2f requests a tick\n",
                TicksPerSecond, TicksPerSecond * RequestsPerTick, RequestsPerTick);
}

TEST_F(RemoteFollowEnd, AFollowerOverHttpOfANameRecordedAgainNeverSplicesTheTwo)
{
    // The first recorder dies; its name is recorded again from another input while the follower waits
    // (over HTTP it cannot see the lock, so it waits for the files' age).
    ReplayTest::FNginxServer Server(SavedDir());
    ASSERT_TRUE(Server.IsRunning()) << Server.Error();
    const auto [First, Second] = WriteTwoRecordingInputs(Temp);
    FReplayProcess Recorder(WithSavedDir({"record", "live", "--realtime", "--duration", "20000", "--tick-hz",
                                          "30", "--input", Temp / "first.bin"}),
                            CaptureDir());
    ASSERT_TRUE(WaitForRecordingToStart(Recorder, "live"));
    const std::string Out = Temp / "followed.bin";
    FReplayProcess Follower(
        {"--saved-dir", Server.FolderUrl(), "--json", "play", "live", "--follow", "--out", Out},
        CaptureDir());
    ASSERT_TRUE(WaitUntilCaughtUp(Follower, Out, 1000));
    ASSERT_TRUE(Recorder.Signal(SIGKILL));
    Recorder.Wait();
    const FProcessResult Again =
        Replay({"record", "live", "--force", "--duration", "1000", "--input", Temp / "second.bin"});
    ASSERT_EQ(Again.ExitCode, 0) << Again.Err;

    const FProcessResult Result = WaitWithoutHanging(Follower);
    // The new recorder empties the folder before it writes: a follower that looks in that moment finds the
    // replay gone, which is as true.
    const bool bGoneFirst = Result.Out.find("the replay is gone") != std::string::npos;
    ExpectFailedFollow(Result, 1, bGoneFirst ? "the replay is gone" : "was recorded again", "recorded again");
    const std::string Followed = ReplayTest::ReadFileBytes(Out);
    EXPECT_EQ(Followed, First.substr(0, Followed.size()))
        << "the follower took bytes of the second recording";
}

} // namespace ReplayToolTest
