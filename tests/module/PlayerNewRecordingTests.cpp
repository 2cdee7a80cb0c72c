// A player follows a live replay whose recorder dies, and a new recorder records the name again: the
// player must never hand on bytes of the second recording as if they followed the first, on the local
// folder and over HTTP. It stops delivering data, is no longer live, and says why.

#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"
#include "host/Core/Files/Paths.h"
#include "tests/common/NginxServer.h"
#include "tests/module/StreamerTestSupport.h"

#include <functional>
#include <memory>
#include <string>

namespace ReplayTest
{
namespace
{

// The error messages a streamer holds, taken out of it.
std::string TakeErrors(INetworkReplayStreamer& Streamer)
{
    class FCollector final : public FNetResultManager
    {
    public:
        void HandleNetResult(const FNetResult& Result) override { Text += Result.Message.ToUtf8() + "\n"; }
        std::string Text;
    } Collector;
    Streamer.HandleLastError(Collector);
    return Collector.Text;
}

// Every byte the player makes available from its position on.
std::string ReadAvailable(INetworkReplayStreamer& Player)
{
    std::string Bytes;
    while (Player.GetStreamArchive() && Player.IsDataAvailable())
    {
        Bytes += ReadBytes(*Player.GetStreamArchive(), 1);
    }
    return Bytes;
}

// How the second recording shows itself to the player at its first tick after the first recorder died.
struct FSecondRecording
{
    const char* What;
    // Bytes the second recorder has published before the player's next tick.
    int64 PublishedBeforeLook;
    const char* Reason;
};

const FSecondRecording SecondRecordings[] = {
    {"published offset went back", 100, "its published offset went back from 300 to 100"},
    {"grew past the old end unseen", 1000, "its stream file is not the one this playback opened"},
};

// Where the player's files are read: the local folder, or over HTTP the same folder served by nginx.
class FPlayerSide
{
public:
    virtual ~FPlayerSide() = default;
    // Runs one call of the player's with its files where they are read from.
    virtual void AsPlayer(const std::function<void()>& Call) { Call(); }
};

class FHttpPlayerSide final : public FPlayerSide
{
public:
    explicit FHttpPlayerSide(const std::string& SavedDir) : Server(SavedDir)
    {
        FHttpFileManagerSettings Settings;
        Settings.BaseUrl = FString::FromUtf8(Server.FolderUrl());
        Url = Settings.BaseUrl;
        Manager = CreateHttpFileManager(Settings);
    }

    bool IsRunning() const { return Server.IsRunning() && Manager.IsValid(); }

    void AsPlayer(const std::function<void()>& Call) override
    {
        const FString LocalSavedDir = FPaths::ProjectSavedDir();
        IFileManager* const Local = IFileManager::Install(Manager.Get());
        FPaths::SetProjectSavedDir(Url);
        Call();
        FPaths::SetProjectSavedDir(LocalSavedDir);
        IFileManager::Install(Local);
    }

private:
    FNginxServer Server;
    FString Url;
    TUniquePtr<IFileManager> Manager;
};

class FPlayerNewRecordingTest : public FStreamerTest
{
protected:
    // The first recorder publishes 300 bytes and dies; the player reads them; a second recorder of the same
    // name publishes PublishedBeforeLook bytes, then 2000 more, the player ticking after each.
    void FollowIntoSecondRecording(FPlayerSide& Side, const FSecondRecording& Case)
    {
        const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
        TSharedPtr<INetworkReplayStreamer> First = CreateStreamer();
        const TSharedPtr<INetworkReplayStreamer> Second = CreateStreamer();
        Log.Clear();
        ASSERT_EQ(StartRecording(*First, TEXT("again")).Result, EReplayOperationResult::Success);
        const std::string Where = Case.What;
        WriteBytes(*First->GetStreamArchive(), PatternBytes(0, 300));
        AsNull(First).Tick(0.0f);
        std::string Played;
        Side.AsPlayer(
            [&]
            {
                ASSERT_EQ(StartPlayback(*Player, TEXT("again")).Result, EReplayOperationResult::Success);
                Played = ReadAvailable(*Player);
            });
        EXPECT_EQ(Played, PatternBytes(0, 300)) << Where;

        // The first recorder dies: no stop, no marker; its lock goes with it.
        First.Reset();
        ASSERT_EQ(StartRecording(*Second, TEXT("again")).Result, EReplayOperationResult::Success);
        const std::string SecondBytes(3000, 'S');
        WriteBytes(*Second->GetStreamArchive(),
                   SecondBytes.substr(0, static_cast<size_t>(Case.PublishedBeforeLook)));
        AsNull(Second).Tick(0.0f);
        Side.AsPlayer(
            [&]
            {
                AsNull(Player).Tick(0.0f);
                Played += ReadAvailable(*Player);
            });
        WriteBytes(*Second->GetStreamArchive(), SecondBytes.substr(0, 2000));
        AsNull(Second).Tick(0.0f);
        bool bLive = true;
        Side.AsPlayer(
            [&]
            {
                AsNull(Player).Tick(0.0f);
                Played += ReadAvailable(*Player);
                bLive = Player->IsLive();
            });

        EXPECT_EQ(Played, PatternBytes(0, 300)) << Where;
        EXPECT_FALSE(bLive) << Where;
        EXPECT_TRUE(AsNull(Player).IsFollowingStopped()) << Where;
        EXPECT_TRUE(Player->HasError()) << Where;
        EXPECT_NE(
            TakeErrors(*Player).find(std::string("replay again was recorded again while it was played (") +
                                     Case.Reason + "); playback stopped at stream position 300"),
            std::string::npos)
            << Where;
        EXPECT_EQ(
            Log.CountExact(FString::FromUtf8(std::string("FNullNetworkReplayStreamer::Tick. Replay again was "
                                                         "recorded again (") +
                                             Case.Reason + "); playback stops at stream position 300.")),
            1)
            << Where;
        // The second recording itself plays from its start.
        const TSharedPtr<INetworkReplayStreamer> Fresh = CreateStreamer();
        Side.AsPlayer(
            [&]
            {
                ASSERT_EQ(StartPlayback(*Fresh, TEXT("again")).Result, EReplayOperationResult::Success);
                EXPECT_EQ(static_cast<int64>(ReadAvailable(*Fresh).size()), Case.PublishedBeforeLook + 2000)
                    << Where;
            });
    }
};

TEST_F(FPlayerNewRecordingTest, APlayerStopsWhereTheRecordingItFollowedEnds)
{
    FPlayerSide Local;
    for (const FSecondRecording& Case : SecondRecordings)
    {
        FollowIntoSecondRecording(Local, Case);
    }
}

TEST_F(FPlayerNewRecordingTest, APlayerOverHttpStopsWhereTheRecordingItFollowedEnds)
{
    const std::string Missing = MissingHttpPrerequisite();
    if (!Missing.empty())
    {
        GTEST_SKIP() << Missing;
    }
    for (const FSecondRecording& Case : SecondRecordings)
    {
        // A server of its own per case, so no reader of the thread remembers the file from a case before.
        FHttpPlayerSide Http(Saved.Dir().Path());
        ASSERT_TRUE(Http.IsRunning());
        FollowIntoSecondRecording(Http, Case);
    }
}

TEST_F(FPlayerNewRecordingTest, APlayerOfOneRecordingFollowsItToItsEnd)
{
    // The same steps with one recorder throughout: the player keeps following and delivers every byte.
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    ASSERT_EQ(StartRecording(*Recorder, TEXT("once")).Result, EReplayOperationResult::Success);
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 300));
    AsNull(Recorder).Tick(0.0f);
    ASSERT_EQ(StartPlayback(*Player, TEXT("once")).Result, EReplayOperationResult::Success);
    std::string Played = ReadAvailable(*Player);
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(300, 700));
    AsNull(Recorder).Tick(0.0f);
    AsNull(Player).Tick(0.0f);
    Played += ReadAvailable(*Player);
    EXPECT_EQ(Played, PatternBytes(0, 1000));
    EXPECT_TRUE(Player->IsLive());
    EXPECT_FALSE(Player->HasError());
    EXPECT_FALSE(AsNull(Player).IsFollowingStopped());
}

TEST_F(FPlayerNewRecordingTest, APlayerOverHttpWaitsOutAnOlderShorterCopyOfTheStream)
{
    // A cache between player and recorder may serve an info file newer than its copy of the stream, and a
    // copy older than one the player has read: the player has data available only as far as the copy
    // holds, waits, and reads on once the stream it gets is whole, without taking the shorter copy for a
    // new recording.
    const std::string Missing = MissingHttpPrerequisite();
    if (!Missing.empty())
    {
        GTEST_SKIP() << Missing;
    }
    FHttpPlayerSide Http(Saved.Dir().Path());
    ASSERT_TRUE(Http.IsRunning());
    const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
    const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
    ASSERT_EQ(StartRecording(*Recorder, TEXT("lag")).Result, EReplayOperationResult::Success);
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(0, 1000));
    AsNull(Recorder).Tick(0.0f);
    std::string Played;
    Http.AsPlayer(
        [&]
        {
            ASSERT_EQ(StartPlayback(*Player, TEXT("lag")).Result, EReplayOperationResult::Success);
            Played = ReadAvailable(*Player);
        });
    WriteBytes(*Recorder->GetStreamArchive(), PatternBytes(1000, 500));
    AsNull(Recorder).Tick(0.0f);
    const std::string Stream = ReplayFile("lag", ".demo");
    const std::string Whole = ReadFileBytes(Stream);
    ASSERT_EQ(Whole, PatternBytes(0, 1500));
    // What a lagging cache serves: the info file publishing 1500 bytes, the stream as it was at 600.
    WriteFileBytes(Stream, Whole.substr(0, 600));
    Http.AsPlayer(
        [&]
        {
            AsNull(Player).Tick(0.0f);
            Played += ReadAvailable(*Player);
            EXPECT_EQ(Player->GetStreamArchive()->Tell(), 1000);
        });
    EXPECT_EQ(Played, PatternBytes(0, 1000));
    WriteFileBytes(Stream, Whole);
    Http.AsPlayer(
        [&]
        {
            AsNull(Player).Tick(0.0f);
            Played += ReadAvailable(*Player);
            EXPECT_TRUE(Player->IsLive());
        });
    EXPECT_EQ(Played, PatternBytes(0, 1500));
    EXPECT_FALSE(AsNull(Player).IsFollowingStopped());
    EXPECT_FALSE(Player->HasError()) << TakeErrors(*Player);
}

} // namespace
} // namespace ReplayTest
