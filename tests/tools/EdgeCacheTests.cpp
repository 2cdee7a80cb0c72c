// Viewers read the recorder's folder through an edge cache: the recorder's nginx (the origin) and one
// edge nginx in front of it, both run with the configurations docs/remote.md ships. A follower through
// the edge plays exactly what was recorded and finishes with the recording; listings and reports through
// the edge agree with the origin's once the edge's copies have aged out; a name recorded again is never
// served from the copies of its first recording, nor a deleted one at all.
#include "tests/tools/ToolTestSupport.h"

#include <chrono>
#include <thread>

namespace ReplayToolTest
{
namespace
{

// The edge keeps a live replay's files and the listings a second, counted in whole seconds by nginx: a
// copy is at most two seconds old.
constexpr auto EdgeCopyLifetime = std::chrono::milliseconds(2100);

class EdgeCache : public FReplayToolTest
{
protected:
    void SetUp() override
    {
        const std::string Missing = ReplayTest::MissingHttpPrerequisite();
        if (!Missing.empty())
        {
            GTEST_SKIP() << Missing;
        }
        std::filesystem::create_directories(SavedDir() + "/Demos");
        Origin = ReplayTest::FNginxServer::StartOrigin(SavedDir());
        ASSERT_TRUE(Origin->IsRunning()) << Origin->Error();
        Edge = ReplayTest::FNginxServer::StartEdge(*Origin);
        ASSERT_TRUE(Edge->IsRunning()) << Edge->Error();
    }

    FProcessResult Through(const ReplayTest::FNginxServer& Server, std::vector<std::string> Args) const
    {
        Args.insert(Args.begin(), {"--saved-dir", Server.FolderUrl()});
        return RunReplay(Args, CaptureDir());
    }

    // What list and info print through the edge and on the origin, once the edge's copies are older than
    // the recorder's last change.
    void ExpectEdgeAgreesWithOrigin(const std::string& Name) const
    {
        std::this_thread::sleep_for(EdgeCopyLifetime);
        for (const std::vector<std::string>& Args :
             {std::vector<std::string>{"--json", "list"}, std::vector<std::string>{"--json", "info", Name}})
        {
            const FProcessResult AtEdge = Through(*Edge, Args);
            const FProcessResult AtOrigin = Through(*Origin, Args);
            EXPECT_EQ(AtEdge.ExitCode, 0) << AtEdge.Err;
            EXPECT_EQ(AtEdge.Out, AtOrigin.Out) << Args[1];
        }
    }

    std::unique_ptr<ReplayTest::FNginxServer> Origin;
    std::unique_ptr<ReplayTest::FNginxServer> Edge;
};

std::string MakeInput(const ReplayTest::FTempDir& Folder, const std::string& Name, int Salt)
{
    std::string Bytes;
    for (int Index = 0; Index < 300000; ++Index)
    {
        Bytes += static_cast<char>((Index * 131 + Salt) ^ (Index >> 7));
    }
    ReplayTest::WriteFileBytes(Folder / Name, Bytes);
    return Bytes;
}

} // namespace

TEST_F(EdgeCache, AFollowerThroughAnEdgePlaysTheRecordingAndFinishesWithIt)
{
    FReplayProcess Recorder(WithSavedDir({"--json", "record", "live", "--realtime", "--duration", "3000",
                                          "--tick-hz", "30", "--checkpoint-every", "500"}),
                            CaptureDir());
    ASSERT_TRUE(WaitForRecordingToStart(Recorder, "live"));
    const std::string Followed = Temp / "followed.bin";
    const FProcessResult Follow = Through(*Edge, {"--json", "play", "live", "--follow", "--out", Followed});
    ASSERT_NO_FATAL_FAILURE(ExpectFollowedWholeRecording(Recorder.Wait(), Follow, "live", Followed));
    ExpectEdgeAgreesWithOrigin("live");

    // The follower read through the edge only: every one of its requests went to the edge, and the edge
    // asked the origin for much less.
    EXPECT_LT(Origin->Requests().size(), Edge->Requests().size());
}

TEST_F(EdgeCache, ANameRecordedAgainIsNeverServedFromTheCopiesOfItsFirstRecording)
{
    // A finished replay's files are kept a day at the edge, under the key of its finish: a new recording
    // of the name removes the marker, and the edge asks again.
    const std::string First = MakeInput(Temp, "first.bin", 1);
    const std::string Second = MakeInput(Temp, "second.bin", 2);
    ASSERT_EQ(Replay({"record", "cup", "--duration", "1000", "--input", Temp / "first.bin"}).ExitCode, 0);
    const std::string Played = Temp / "played.bin";
    ASSERT_EQ(Through(*Edge, {"play", "cup", "--out", Played}).ExitCode, 0);
    ASSERT_EQ(ReplayTest::ReadFileBytes(Played), First);

    // Another second, so that the second recording's marker cannot have the first one's time stamp.
    std::this_thread::sleep_for(std::chrono::milliseconds(1100));
    ASSERT_EQ(
        Replay({"record", "cup", "--force", "--duration", "1000", "--input", Temp / "second.bin"}).ExitCode,
        0);
    std::this_thread::sleep_for(EdgeCopyLifetime);
    const FProcessResult Again = Through(*Edge, {"play", "cup", "--out", Played});
    ASSERT_EQ(Again.ExitCode, 0) << Again.Err;
    EXPECT_EQ(ReplayTest::ReadFileBytes(Played), Second);
    const FProcessResult Verified = Through(*Edge, {"verify", "cup"});
    EXPECT_EQ(Verified.ExitCode, 0) << Verified.Out << Verified.Err;
    ExpectEdgeAgreesWithOrigin("cup");

    // Deleted, it is gone through the edge too.
    ASSERT_EQ(Replay({"delete", "cup"}).ExitCode, 0);
    std::this_thread::sleep_for(EdgeCopyLifetime);
    const FProcessResult Gone = Through(*Edge, {"play", "cup", "--out", Played});
    EXPECT_EQ(Gone.ExitCode, Through(*Origin, {"play", "cup", "--out", Played}).ExitCode);
    EXPECT_NE(Gone.ExitCode, 0) << Gone.Out;
}

} // namespace ReplayToolTest
