// Bad answers from the server read as a missing or unreadable file, with one log line naming the URL
// and the status: a refused connection, error statuses, truncated or oversized bodies, a wrong
// Content-Range, listings that are not JSON, a redirect loop and a server that stops answering.
#include "tests/common/FaultyHttpServer.h"
#include "tests/common/NginxServer.h"
#include "tests/host/HttpTestSupport.h"

#include "Runtime/HttpFileManager/Public/HttpSavedDirScope.h"

#include <sys/socket.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>

namespace ReplayTest
{
namespace
{

constexpr int64 Window = 64 * 1024;

class HttpFaults : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string Missing = MissingHttpFileManager();
        if (!Missing.empty())
        {
            GTEST_SKIP() << Missing;
        }
        std::filesystem::create_directories(Saved / "Demos/match");
        WriteFileBytes(Saved / "Demos/match/match.replayinfo", "{\"DemoFileLastOffset\":4}");
        WriteFileBytes(Saved / "Demos/match/match.stream", PatternBytes(200 * 1024));
        Server = std::make_unique<FFaultyHttpServer>(Saved.Path());
        Manager = MakeHttpManager(Server->FolderUrl(), 1);
        ASSERT_TRUE(Manager);
    }

    FString UrlPath(const std::string& Name) const
    {
        return FString::FromUtf8(Server->FolderUrl() + "/" + Name);
    }

    // The log lines that name the URL of Name, with the words Expected in them.
    int CountLines(const std::string& Name, const std::string& Expected) const
    {
        const std::string Url = Server->FolderUrl() + "/" + Name;
        int Count = 0;
        for (const FCapturedLog& Line : Log.Lines())
        {
            const std::string Text = Line.Message.ToUtf8();
            Count += Text.find(Url) != std::string::npos && Text.find(Expected) != std::string::npos ? 1 : 0;
        }
        return Count;
    }

    FTempDir Saved;
    std::unique_ptr<FFaultyHttpServer> Server;
    TUniquePtr<IFileManager> Manager;
    FLogCapture Log;
};

// The file answers a local folder gives for a file that is not there.
void ExpectMissingFile(IFileManager& Manager, const FString& Path)
{
    EXPECT_EQ(Manager.CreateFileReader(*Path), nullptr);
    EXPECT_EQ(Manager.FileSize(*Path), -1);
    EXPECT_FALSE(Manager.FileExists(*Path));
    EXPECT_EQ(Manager.GetTimeStamp(*Path), FDateTime(0));
    EXPECT_EQ(Manager.GetStatData(*Path).FileSize, -1);
}

TEST_F(HttpFaults, TheServerWorksWithoutAFault)
{
    const TUniquePtr<FArchive> Reader(Manager->CreateFileReader(*UrlPath("Demos/match/match.stream")));
    ASSERT_TRUE(Reader);
    EXPECT_EQ(ReadRest(*Reader), PatternBytes(200 * 1024));
    EXPECT_EQ(Manager->FileSize(*UrlPath("Demos/match/match.replayinfo")), 24);
    TArray<FString> Found;
    Manager->FindFiles(Found, *UrlPath("Demos/match/*"), true, false);
    EXPECT_EQ(Found.Num(), 2);
    EXPECT_TRUE(Log.Lines().empty());
}

TEST_F(HttpFaults, EachBadAnswerToAFileIsAMissingFileAndALogLine)
{
    struct FCase
    {
        EHttpFault Fault;
        // What the line says besides the URL.
        const char* Logged;
    };
    const FCase Cases[] = {
        {EHttpFault::ServerError, "HTTP status 500"},
        {EHttpFault::RedirectToSelf, "HTTP status 302, a redirect"},
        {EHttpFault::TruncatedBody, "HTTP status 206"},
        {EHttpFault::WrongContentRange, "HTTP status 206, Content-Range \"bytes 1-23/24\""},
        {EHttpFault::BodyLargerThanAnnounced,
         "HTTP status 206, Content-Range \"bytes 0-23/24\" and 48 body bytes"},
        {EHttpFault::StallBeforeAnswer, "no HTTP status"},
        {EHttpFault::StallMidBody, "HTTP status 206"},
        // The server's text, escaped.
        {EHttpFault::EscapeCodesInHeader,
         "HTTP status 206, Content-Range \"bytes 0-9/10\\e[2J\\e]0;owned\\x07\\u009b31m\\xff\""},
    };
    const std::string Name = "Demos/match/match.replayinfo";
    for (const FCase& Case : Cases)
    {
        Server->SetFault(Case.Fault);
        Log.Clear();
        EXPECT_EQ(Manager->CreateFileReader(*UrlPath(Name)), nullptr) << Case.Logged;
        EXPECT_EQ(CountLines(Name, Case.Logged), 1) << Case.Logged;
    }
}

TEST_F(HttpFaults, StatOfABadAnswerIsAMissingFile)
{
    const EHttpFault Faults[] = {EHttpFault::ServerError, EHttpFault::RedirectToSelf, EHttpFault::NotFound};
    for (const EHttpFault Fault : Faults)
    {
        Server->SetFault(Fault);
        ExpectMissingFile(*Manager, UrlPath("Demos/match/match.replayinfo"));
        EXPECT_FALSE(Manager->DirectoryExists(*UrlPath("Demos/match")));
    }
}

TEST_F(HttpFaults, AMissingFileIsLoggedOnlyVerbosely)
{
    Server->SetFault(EHttpFault::NotFound);
    ExpectMissingFile(*Manager, UrlPath("Demos/match/match.replayinfo"));
    EXPECT_TRUE(Log.Lines().empty());

    LogHttp.SetVerbosity(ELogVerbosity::Verbose);
    EXPECT_EQ(Manager->CreateFileReader(*UrlPath("Demos/match/match.replayinfo")), nullptr);
    LogHttp.SetVerbosity(ELogVerbosity::Log);
    EXPECT_EQ(CountLines("Demos/match/match.replayinfo", "HTTP status 404"), 1);
}

TEST_F(HttpFaults, BadListingsListNothing)
{
    struct FCase
    {
        EHttpFault Fault;
        const char* Logged;
    };
    const FCase Cases[] = {
        {EHttpFault::NotJsonListing, "HTTP status 200, a folder listing that is not a JSON array"},
        {EHttpFault::MalformedJsonListing, "HTTP status 200, a folder listing that is not a JSON array"},
        {EHttpFault::ServerError, "HTTP status 500"},
        {EHttpFault::TruncatedBody, "HTTP status 200"},
        {EHttpFault::RedirectToSelf, "HTTP status 302"},
        {EHttpFault::StallMidBody, "HTTP status 200"},
    };
    for (const FCase& Case : Cases)
    {
        Server->SetFault(Case.Fault);
        Log.Clear();
        TArray<FString> Found;
        Manager->FindFiles(Found, *UrlPath("Demos/*"), true, true);
        EXPECT_EQ(Found.Num(), 0) << Case.Logged;
        EXPECT_EQ(CountLines("Demos/", Case.Logged), 1) << Case.Logged;
    }
}

// A listing says whether the folder could be read: a 404 is a missing folder, every other bad answer an
// unreadable one, never an empty one.
TEST_F(HttpFaults, ListingsTellAMissingFolderFromAnUnreadableOne)
{
    const std::pair<EHttpFault, EFolderListing> Cases[] = {
        {EHttpFault::None, EFolderListing::Listed},
        {EHttpFault::NotFound, EFolderListing::Missing},
        {EHttpFault::NotJsonListing, EFolderListing::Unreadable},
        {EHttpFault::MalformedJsonListing, EFolderListing::Unreadable},
        {EHttpFault::ServerError, EFolderListing::Unreadable},
        {EHttpFault::TruncatedBody, EFolderListing::Unreadable},
        {EHttpFault::RedirectToSelf, EFolderListing::Unreadable},
        {EHttpFault::OversizedListing, EFolderListing::Unreadable},
    };
    for (const auto& [Fault, Outcome] : Cases)
    {
        Server->SetFault(Fault);
        TArray<FString> Found;
        const FFolderListingResult Result = Manager->TryFindFiles(Found, *UrlPath("Demos/*"), true, true);
        EXPECT_EQ(Result.Outcome, Outcome) << static_cast<int>(Fault);
        EXPECT_EQ(Found.Num(), Outcome == EFolderListing::Listed ? 1 : 0) << static_cast<int>(Fault);
        EXPECT_EQ(Result.Reason.IsEmpty(), Outcome == EFolderListing::Listed) << static_cast<int>(Fault);
    }
    const std::string Closed = "http://127.0.0.1:" + std::to_string(FindClosedPort()) + "/Saved";
    TArray<FString> Found;
    const FFolderListingResult Refused =
        MakeHttpManager(Closed)->TryFindFiles(Found, *FString::FromUtf8(Closed + "/Demos/*"), true, true);
    EXPECT_EQ(Refused.Outcome, EFolderListing::Unreadable);
    EXPECT_NE(Refused.Reason.ToUtf8().find("no HTTP status"), std::string::npos) << Refused.Reason.ToUtf8();
}

// Names that no folder can hold are left out of a listing with one log line; "%2e%2e" is a name like any
// other, which reaches the server percent-encoded as itself.
TEST_F(HttpFaults, AListingHoldsOnlyNamesAFolderCanHold)
{
    Server->SetFault(EHttpFault::HostileNamesListing);
    TArray<FString> Found;
    ASSERT_TRUE(Manager->TryFindFiles(Found, *UrlPath("Demos/*"), false, true).IsListed());
    std::vector<std::string> Names;
    for (const FString& Name : Found)
    {
        Names.push_back(Name.ToUtf8());
    }
    std::sort(Names.begin(), Names.end());
    EXPECT_EQ(Names, (std::vector<std::string>{"%2e%2e", "match"}));
    EXPECT_EQ(CountLines("Demos/", "6 entries left out"), 1);
}

// Nothing is sent for a path that a dot segment, plain or percent-encoded, could lead outside the base.
TEST_F(HttpFaults, APathWithADotSegmentBelowTheBaseSendsNothing)
{
    const char* const Refused[] = {
        "..",
        "Demos/../../etc/passwd",
        "Demos/%2e%2e/x",
        "Demos/%2E%2e/x",
        "Demos/.%2e/x",
        "Demos/./x",
        "Demos/%2e/x",
        "Demos/match/..",
        "Demos/match/.",
    };
    for (const char* Name : Refused)
    {
        ExpectMissingFile(*Manager, UrlPath(Name));
        EXPECT_FALSE(Manager->DirectoryExists(*UrlPath(Name))) << Name;
        TArray<FString> Found;
        const FFolderListingResult Listed =
            Manager->TryFindFiles(Found, *UrlPath(std::string(Name) + "/*"), true, true);
        EXPECT_EQ(Listed.Outcome, EFolderListing::Unreadable) << Name;
    }
    EXPECT_TRUE(Server->Requests().empty());
    // Dots that are not a whole segment are a name's own.
    for (const char* Name : {"Demos/...", "Demos/a..b", "Demos/%2e%2e%2e", "Demos/.hidden"})
    {
        Server->ClearRequests();
        EXPECT_EQ(Manager->CreateFileReader(*UrlPath(Name)), nullptr) << Name;
        EXPECT_EQ(Server->Requests().size(), 1U) << Name;
    }
}

TEST_F(HttpFaults, AServerIgnoringRangeServesOnlyFilesThatFitAWindow)
{
    WriteFileBytes(Saved / "Demos/match/huge.replayinfo", std::string(2 * 1024 * 1024, ' '));
    Server->SetFault(EHttpFault::IgnoresRange);
    const TUniquePtr<FArchive> Small(Manager->CreateFileReader(*UrlPath("Demos/match/match.replayinfo")));
    ASSERT_TRUE(Small);
    EXPECT_EQ(ReadRest(*Small), "{\"DemoFileLastOffset\":4}");
    EXPECT_EQ(Manager->CreateFileReader(*UrlPath("Demos/match/huge.replayinfo")), nullptr);
    EXPECT_EQ(CountLines("Demos/match/huge.replayinfo", "longer than the 65536 bytes asked for"), 1);
    // A later window of a file opened before answered whole instead of in part.
    Server->SetFault(EHttpFault::None);
    const TUniquePtr<FArchive> Stream(Manager->CreateFileReader(*UrlPath("Demos/match/match.stream")));
    ASSERT_TRUE(Stream);
    Server->SetFault(EHttpFault::IgnoresRange);
    Stream->Seek(Window);
    EXPECT_EQ(ReadRest(*Stream), std::string(static_cast<size_t>(200 * 1024 - Window), '\0'));
    EXPECT_TRUE(Stream->IsError());
}

TEST_F(HttpFaults, AReaderWhoseLaterWindowFailsIsInError)
{
    const std::string Bytes = PatternBytes(200 * 1024);
    const EHttpFault Faults[] = {EHttpFault::ServerError, EHttpFault::TruncatedBody,
                                 EHttpFault::WrongContentRange, EHttpFault::NotFound,
                                 EHttpFault::StallMidBody};
    for (const EHttpFault Fault : Faults)
    {
        Server->SetFault(EHttpFault::None);
        const TUniquePtr<FArchive> Reader(Manager->CreateFileReader(*UrlPath("Demos/match/match.stream")));
        ASSERT_TRUE(Reader);
        Server->SetFault(Fault);
        char Got[16];
        Reader->Serialize(Got, sizeof(Got));
        EXPECT_EQ(std::string(Got, sizeof(Got)), Bytes.substr(0, sizeof(Got)));
        Reader->Seek(Window + 10);
        Reader->Serialize(Got, sizeof(Got));
        EXPECT_EQ(std::string(Got, sizeof(Got)), std::string(sizeof(Got), '\0'));
        EXPECT_TRUE(Reader->IsError());
        EXPECT_FALSE(Reader->Close());
    }
}

TEST_F(HttpFaults, ARefusedConnectionIsAMissingFileAndALogLine)
{
    const std::string Url = "http://127.0.0.1:" + std::to_string(FindClosedPort()) + "/Saved";
    const TUniquePtr<IFileManager> Closed = MakeHttpManager(Url);
    const FString File = FString::FromUtf8(Url + "/Demos/match/match.replayinfo");
    ExpectMissingFile(*Closed, File);
    EXPECT_FALSE(Closed->DirectoryExists(*FString::FromUtf8(Url + "/Demos")));
    TArray<FString> Found;
    Closed->FindFiles(Found, *FString::FromUtf8(Url + "/Demos/*"), true, true);
    EXPECT_EQ(Found.Num(), 0);
    int Refused = 0;
    for (const FCapturedLog& Line : Log.Lines())
    {
        const std::string Text = Line.Message.ToUtf8();
        Refused += Text.find(Url) != std::string::npos && Text.find("no HTTP status") != std::string::npos;
    }
    // One line per operation: five on the file, the folder, the listing.
    EXPECT_EQ(Refused, 7);
}

// A loopback socket that listens with a full queue and never accepts, so a connection to it is never
// established.
class FFullListenQueue
{
public:
    FFullListenQueue()
    {
        Listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in Address{};
        Address.sin_family = AF_INET;
        Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t Length = sizeof(Address);
        ::bind(Listener, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
        ::listen(Listener, 0);
        ::getsockname(Listener, reinterpret_cast<sockaddr*>(&Address), &Length);
        Port = ntohs(Address.sin_port);
        for (int& Filler : Fillers)
        {
            Filler = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
            ::connect(Filler, reinterpret_cast<sockaddr*>(&Address), sizeof(Address));
        }
    }
    ~FFullListenQueue()
    {
        for (const int Filler : Fillers)
        {
            ::close(Filler);
        }
        ::close(Listener);
    }

    int Port = 0;

private:
    int Listener = -1;
    int Fillers[4] = {-1, -1, -1, -1};
};

TEST_F(HttpFaults, TheConnectTimeoutIsSettable)
{
    const FFullListenQueue Queue;
    FHttpFileManagerSettings Settings;
    Settings.BaseUrl = FString::FromUtf8("http://127.0.0.1:" + std::to_string(Queue.Port) + "/Saved");
    Settings.ConnectTimeoutSeconds = 0.5;
    const TUniquePtr<IFileManager> Stuck = CreateHttpFileManager(Settings);
    const auto Start = std::chrono::steady_clock::now();
    EXPECT_EQ(Stuck->CreateFileReader(*(Settings.BaseUrl + TEXT("/file"))), nullptr);
    // A bound on giving up, far above the setting and far below the default of 5 s times the retries.
    EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(4));
    EXPECT_EQ(Log.CountContaining(TEXT("no HTTP status")), 1);
}

TEST_F(HttpFaults, AStalledServerIsGivenUpAfterTheLowSpeedTime)
{
    // The fixture's manager gives a transfer 1 s below one byte a second; the default is 10 s.
    const std::string Name = "Demos/match/match.stream";
    for (const EHttpFault Fault : {EHttpFault::StallBeforeAnswer, EHttpFault::StallMidBody})
    {
        Server->SetFault(Fault);
        const auto Start = std::chrono::steady_clock::now();
        EXPECT_EQ(Manager->CreateFileReader(*UrlPath(Name)), nullptr);
        // libcurl's own check averages the speed over several seconds and would wait about 6 s for a
        // body that stopped; the bound is far above the 1 s set.
        EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(5));
    }
}

TEST_F(HttpFaults, ATrickleIsGivenUpAtTheSlowestRateOrAtTheBoundOnARequest)
{
    // 400 body bytes at 2 bytes a second: above the bound on a request and below the slowest rate.
    WriteFileBytes(Saved / "Demos/match/trickle.bin", PatternBytes(400));
    Server->SetFault(EHttpFault::Trickle, "trickle.bin");
    struct FCase
    {
        double RequestTimeoutSeconds;
        int64 LowSpeedLimitBytesPerSecond;
        const char* Logged;
    };
    const FHttpFileManagerSettings Defaults;
    const FCase Cases[] = {
        {Defaults.RequestTimeoutSeconds, Defaults.LowSpeedLimitBytesPerSecond,
         "HTTP status 206, slower than 1024 bytes/s for 1 s"},
        {1, 1, "HTTP status 206, not complete after 1 s, the longest a request may take"},
    };
    for (const FCase& Case : Cases)
    {
        FHttpFileManagerSettings Settings;
        Settings.BaseUrl = FString::FromUtf8(Server->FolderUrl());
        Settings.RequestTimeoutSeconds = Case.RequestTimeoutSeconds;
        Settings.LowSpeedLimitBytesPerSecond = Case.LowSpeedLimitBytesPerSecond;
        Settings.LowSpeedTimeSeconds = 1;
        const TUniquePtr<IFileManager> Patient = CreateHttpFileManager(Settings);
        Log.Clear();
        const auto Start = std::chrono::steady_clock::now();
        EXPECT_EQ(Patient->CreateFileReader(*UrlPath("Demos/match/trickle.bin")), nullptr) << Case.Logged;
        // A bound far above the 1 s set and far below the 200 s the whole body takes.
        EXPECT_LT(std::chrono::steady_clock::now() - Start, std::chrono::seconds(20)) << Case.Logged;
        EXPECT_EQ(CountLines("Demos/match/trickle.bin", Case.Logged), 1) << Case.Logged;
    }
}

TEST_F(HttpFaults, CredentialsInTheUrlAreSentWithEveryRequestAndNeverShown)
{
    Server->RequireCredentials("viewer", "p@ss word");
    const std::string Credentials = "viewer:p%40ss%20word@";
    FHttpFileManagerSettings Settings;
    Settings.BaseUrl = FString::FromUtf8("http://" + Credentials + Server->FolderUrl().substr(7));
    {
        const FHttpSavedDirScope Scope(Settings);
        EXPECT_EQ(FPaths::ProjectSavedDir().ToUtf8(), Server->FolderUrl() + "/");
        IFileManager& Remote = IFileManager::Get();
        // Paths under the URL as given are served too.
        for (const FString& Base : {FString::FromUtf8(Server->FolderUrl()), Settings.BaseUrl})
        {
            const TUniquePtr<FArchive> Reader(
                Remote.CreateFileReader(*(Base + TEXT("/Demos/match/match.replayinfo"))));
            ASSERT_TRUE(Reader);
            EXPECT_EQ(ReadRest(*Reader), "{\"DemoFileLastOffset\":4}");
        }
        // Every kind of log line the manager writes: a failed request, a refused change, a foreign path.
        Server->SetFault(EHttpFault::ServerError);
        EXPECT_EQ(Remote.FileSize(*(Settings.BaseUrl + TEXT("/Demos/match/match.stream"))), -1);
        EXPECT_FALSE(Remote.Delete(*(Settings.BaseUrl + TEXT("/Demos/match/match.stream"))));
        LogHttp.SetVerbosity(ELogVerbosity::Verbose);
        EXPECT_EQ(Remote.FileSize(*FString::FromUtf8("http://" + Credentials + "elsewhere/x")), -1);
        LogHttp.SetVerbosity(ELogVerbosity::Log);
    }
    EXPECT_EQ(CountLines("Demos/match/match.stream", "HTTP status 500"), 1);
    EXPECT_EQ(Log.CountContaining(TEXT("is read-only: deleting ")), 1);
    EXPECT_EQ(Log.CountContaining(TEXT("http://elsewhere/x is not under")), 1);
    for (const FCapturedLog& Line : Log.Lines())
    {
        EXPECT_EQ(Line.Message.ToUtf8().find("viewer"), std::string::npos) << Line.Message.ToUtf8();
    }
    for (const FSeenRequest& Request : Server->Requests())
    {
        EXPECT_EQ(Request.Header("authorization"), "Basic dmlld2VyOnBAc3Mgd29yZA==") << Request.Target;
    }
    // Without them, the server refuses.
    Server->SetFault(EHttpFault::None);
    EXPECT_EQ(Manager->CreateFileReader(*UrlPath("Demos/match/match.replayinfo")), nullptr);
    EXPECT_EQ(CountLines("Demos/match/match.replayinfo", "HTTP status 401"), 1);
}

} // namespace
} // namespace ReplayTest
