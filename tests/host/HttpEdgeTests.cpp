// The HTTP file manager through an edge cache (nginx with docs/nginx/edge.conf in front of nginx with
// docs/nginx/origin.conf): a burst of readers costs the origin one request, and a growing stream read on
// as it grows is read whole and stays one file, though the edge keeps it in slices cached at different
// lengths and may answer with an older, shorter copy than the one the reader saw last.
#include "tests/common/NginxServer.h"
#include "tests/host/HttpTestSupport.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace ReplayTest
{
namespace
{

class HttpThroughEdge : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string Missing = MissingHttpPrerequisite();
        if (!Missing.empty())
        {
            GTEST_SKIP() << Missing;
        }
        std::filesystem::create_directories(Saved / "Demos/m");
        Origin = FNginxServer::StartOrigin(Saved.Path());
        ASSERT_TRUE(Origin->IsRunning()) << Origin->Error();
        Edge = FNginxServer::StartEdge(*Origin);
        ASSERT_TRUE(Edge->IsRunning()) << Edge->Error();
        Manager = MakeHttpManager(Edge->FolderUrl());
        ASSERT_TRUE(Manager);
    }

    FString EdgePath(const std::string& Name) const
    {
        return FString::FromUtf8(Edge->FolderUrl() + "/" + Name);
    }

    // The origin's requests for the file Name (its target ends with it).
    size_t OriginRequestsFor(const std::string& Name) const
    {
        size_t Count = 0;
        for (const FNginxRequest& Request : Origin->Requests())
        {
            Count += Request.Target.ends_with(Name) ? 1 : 0;
        }
        return Count;
    }

    FTempDir Saved;
    std::unique_ptr<FNginxServer> Origin;
    std::unique_ptr<FNginxServer> Edge;
    TUniquePtr<IFileManager> Manager;
};

TEST_F(HttpThroughEdge, ABurstOfReadersCostsTheOriginOneRequest)
{
    WriteFileBytes(Saved / "Demos/m/m.replayinfo", "{\"DemoFileLastOffset\":4}");
    constexpr int Readers = 16;
    std::atomic<int> Waiting{Readers};
    std::atomic<int> Right{0};
    std::vector<std::thread> Threads;
    for (int Index = 0; Index < Readers; ++Index)
    {
        // Each thread has a connection of its own, and all of them ask at once.
        Threads.emplace_back(
            [&]
            {
                --Waiting;
                while (Waiting > 0)
                {
                    std::this_thread::yield();
                }
                const TUniquePtr<FArchive> Reader(
                    Manager->CreateFileReader(*EdgePath("Demos/m/m.replayinfo")));
                Right += Reader && ReadRest(*Reader) == "{\"DemoFileLastOffset\":4}" ? 1 : 0;
            });
    }
    for (std::thread& Thread : Threads)
    {
        Thread.join();
    }
    EXPECT_EQ(Right, Readers);
    EXPECT_EQ(Edge->Requests(Readers).size(), static_cast<size_t>(Readers));
    EXPECT_EQ(OriginRequestsFor("/m.replayinfo"), 1u);
    EXPECT_EQ(OriginRequestsFor("/m.final"), 1u);
}

TEST_F(HttpThroughEdge, AGrowingStreamIsReadWholeAndStaysOneFile)
{
    // A stream that grows by 40 KB every 20 ms past two slice boundaries (1 MiB each), reopened and read on
    // from where the last reader was, as a follower does, until it holds every byte.
    const std::string Path = Saved / "Demos/m/m.demo";
    constexpr size_t FinalBytes = 2600 * 1024;
    const std::string Bytes = PatternBytes(FinalBytes);
    WriteFileBytes(Path, Bytes.substr(0, 40000));
    std::atomic<bool> bWritten{false};
    std::thread Writer(
        [&]
        {
            std::ofstream Stream(Path, std::ios::binary | std::ios::app);
            for (size_t Done = 40000; Done < FinalBytes; Done += 40000)
            {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
                Stream.write(Bytes.data() + Done,
                             static_cast<std::streamsize>(std::min<size_t>(40000, FinalBytes - Done)));
                Stream.flush();
            }
            bWritten = true;
        });
    std::string Read;
    FFileIdentity First;
    bool bOneFile = true;
    int ShorterCopies = 0;
    int64 LastSize = 0;
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (Read.size() < FinalBytes && std::chrono::steady_clock::now() < Deadline)
    {
        const TUniquePtr<FArchive> Reader(
            Manager->CreateFileReader(*EdgePath("Demos/m/m.demo"), FILEREAD_AllowWrite));
        if (Reader)
        {
            First = First.IsKnown() ? First : Reader->GetFileIdentity();
            bOneFile &= !Reader->GetFileIdentity().DiffersFrom(First);
            ShorterCopies += Reader->TotalSize() < LastSize ? 1 : 0;
            LastSize = std::max(LastSize, Reader->TotalSize());
            // As a player does: only the bytes the reader's size holds, and those it could read.
            Reader->Seek(static_cast<int64>(Read.size()));
            std::string More(static_cast<size_t>(std::max<int64>(Reader->TotalSize() - Reader->Tell(), 0)),
                             '\0');
            Reader->Serialize(More.data(), static_cast<int64>(More.size()));
            More.resize(static_cast<size_t>(
                std::max<int64>(Reader->TotalSize() - static_cast<int64>(Read.size()), 0)));
            Read += More;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(15));
    }
    Writer.join();
    EXPECT_TRUE(bWritten);
    EXPECT_TRUE(bOneFile) << "the stream was taken for another file";
    ASSERT_EQ(Read.size(), FinalBytes);
    EXPECT_TRUE(Read == Bytes) << "bytes read differ from the stream's";
    for (const FNginxRequest& Request : Edge->Requests())
    {
        // No request asks for bytes on both sides of a slice boundary.
        const size_t Dash = Request.Range.find('-');
        if (Request.Range.starts_with("bytes=") && Dash != std::string::npos)
        {
            const int64 From = std::stoll(Request.Range.substr(6, Dash - 6));
            const int64 To = std::stoll(Request.Range.substr(Dash + 1));
            EXPECT_EQ(From / (1024 * 1024), To / (1024 * 1024)) << Request.Range;
        }
    }
    std::printf("older, shorter copies served by the edge: %d\n", ShorterCopies);
}

} // namespace
} // namespace ReplayTest
