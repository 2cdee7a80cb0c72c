// The HTTP file manager against nginx serving a temporary folder: reads fetch only what is read, stat
// data and listings agree with the POSIX manager on the same folder, writes are refused without a
// request, and a re-read of an unchanged small file costs a 304.
#include "tests/common/NginxServer.h"
#include "tests/host/HttpTestSupport.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

namespace ReplayTest
{
namespace
{

constexpr int64 Window = 64 * 1024;

TEST(HttpUrl, OnlyHttpAndHttpsUrlsAreHttpUrls)
{
    const std::pair<const char*, bool> Cases[] = {
        {"http://127.0.0.1:8080/Saved", true},
        {"HTTP://host/Saved/", true},
        {"https://host", true},
        {"Https://host/x", true},
        {"http:/host", false},
        {"http:host", false},
        {"ftp://host/Saved", false},
        {"/tmp/http://x", false},
        {"Saved/", false},
        {"", false},
    };
    for (const auto& [Path, bExpected] : Cases)
    {
        EXPECT_EQ(IsHttpUrl(FString::FromUtf8(Path)), bExpected) << Path;
    }
}

TEST(HttpUrl, CredentialsAreLeftOutOfTheShownUrl)
{
    const std::pair<const char*, const char*> Cases[] = {
        {"http://viewer:secret@127.0.0.1:8080/Saved", "http://127.0.0.1:8080/Saved"},
        {"HTTPS://token@host/Saved/", "HTTPS://host/Saved/"},
        {"http://viewer:p@ss@host?x", "http://host?x"},
        {"http://viewer:secret@host", "http://host"},
        {"http://@host/x", "http://host/x"},
        {"http://host/Saved/a@b", "http://host/Saved/a@b"},
        {"http://host#a@b", "http://host#a@b"},
        {"Saved/viewer:secret@host", "Saved/viewer:secret@host"},
        {"ftp://viewer:secret@host/", "ftp://viewer:secret@host/"},
    };
    for (const auto& [Url, Shown] : Cases)
    {
        EXPECT_EQ(RemoveUrlCredentials(FString::FromUtf8(Url)).ToUtf8(), Shown) << Url;
    }
}

class HttpFileManager : public testing::Test
{
protected:
    void SetUp() override
    {
        const std::string Missing = MissingHttpPrerequisite();
        if (!Missing.empty())
        {
            GTEST_SKIP() << Missing;
        }
        Server = std::make_unique<FNginxServer>(Saved.Path());
        ASSERT_TRUE(Server->IsRunning()) << Server->Error();
        Manager = MakeHttpManager(Server->FolderUrl());
        ASSERT_TRUE(Manager);
    }

    // The path the manager is given for a name under the saved-data folder.
    FString UrlPath(const std::string& Name) const
    {
        return FString::FromUtf8(Server->FolderUrl() + "/" + Name);
    }
    FString LocalPath(const std::string& Name) const { return FString::FromUtf8(Saved / Name); }

    std::vector<FNginxRequest> RequestsAfter(size_t Expected) const { return Server->Requests(Expected); }

    FTempDir Saved;
    std::unique_ptr<FNginxServer> Server;
    TUniquePtr<IFileManager> Manager;
    FLogCapture Log;
};

TEST_F(HttpFileManager, AReaderFetchesOnlyTheWindowsItReads)
{
    const std::string Bytes = PatternBytes(300 * 1024);
    WriteFileBytes(Saved / "Demos.stream", Bytes);
    struct FRead
    {
        int64 Offset;
        int64 Count;
        // The Range header of the request the read sends, or empty when the window it has holds it.
        const char* Range;
    };
    const FRead Reads[] = {
        {0, 100, nullptr},                     // inside the window fetched at open
        {100, Window - 100, nullptr},          // the rest of that window
        {0, 150000, "bytes=65536-149999"},     // a large read takes what the window lacks, in one request
        {200000, 10, "bytes=200000-265535"},   // a new window where the read falls
        {200010, 1000, nullptr},               // inside it
        {300000, 7200, "bytes=300000-307199"}, // the last window ends with the file
    };
    const TUniquePtr<FArchive> Reader(Manager->CreateFileReader(*UrlPath("Demos.stream")));
    ASSERT_TRUE(Reader);
    EXPECT_EQ(Reader->TotalSize(), static_cast<int64>(Bytes.size()));
    std::vector<std::string> ExpectedRanges = {"bytes=0-65535"};
    for (const FRead& Read : Reads)
    {
        std::string Got(static_cast<size_t>(Read.Count), '\0');
        Reader->Seek(Read.Offset);
        Reader->Serialize(Got.data(), Read.Count);
        EXPECT_EQ(Got, Bytes.substr(static_cast<size_t>(Read.Offset), static_cast<size_t>(Read.Count)))
            << "read at " << Read.Offset;
        if (Read.Range)
        {
            ExpectedRanges.push_back(Read.Range);
        }
    }
    EXPECT_FALSE(Reader->IsError());
    const std::vector<FNginxRequest> Requests = RequestsAfter(ExpectedRanges.size());
    ASSERT_EQ(Requests.size(), ExpectedRanges.size());
    int64 Fetched = 0;
    for (size_t Index = 0; Index < Requests.size(); ++Index)
    {
        EXPECT_EQ(Requests[Index].Method, "GET");
        EXPECT_EQ(Requests[Index].Status, 206);
        EXPECT_EQ(Requests[Index].Range, ExpectedRanges[Index]);
        // Every request came on the one connection of this thread.
        EXPECT_EQ(Requests[Index].Connection, Requests[0].Connection);
        Fetched += Requests[Index].BodyBytes;
    }
    EXPECT_EQ(Fetched, Window + (150000 - Window) + Window + 7200);
}

TEST_F(HttpFileManager, AReopenedSharedFileIsReadOnFromItsLastEndInOneRequest)
{
    // A player reopens a growing stream and reads on from where it was: each open brings the new bytes,
    // and the start of the file is never fetched again.
    const std::string Bytes = PatternBytes(300 * 1024);
    const std::string Path = Saved / "live.demo";
    const size_t Sizes[] = {100000, 100000 + 700, 250000, 300 * 1024};
    int64 Position = 0;
    std::string Seen;
    for (const size_t Size : Sizes)
    {
        WriteFileBytes(Path, Bytes.substr(0, Size));
        const TUniquePtr<FArchive> Reader(
            Manager->CreateFileReader(*UrlPath("live.demo"), FILEREAD_AllowWrite));
        ASSERT_TRUE(Reader);
        EXPECT_EQ(Reader->TotalSize(), static_cast<int64>(Size));
        Reader->Seek(Position);
        Seen += ReadRest(*Reader);
        Position = Reader->Tell();
    }
    EXPECT_EQ(Seen, Bytes);
    const std::vector<FNginxRequest> Requests = RequestsAfter(6);
    std::vector<std::string> Ranges;
    for (const FNginxRequest& Request : Requests)
    {
        Ranges.push_back(Request.Range);
    }
    // The first open reads from the start; a reopen that found 150,000 new bytes reads the rest of them
    // in one large read. A reopen after a window that reached the end fetches that end's last 32 bytes
    // again, to tell the file from another put in its place.
    const std::vector<std::string> Expected = {"bytes=0-65535",       "bytes=65536-99999",
                                               "bytes=100000-165535", "bytes=100668-166203",
                                               "bytes=166204-249999", "bytes=250000-315535"};
    EXPECT_EQ(Ranges, Expected);
}

TEST_F(HttpFileManager, ASharedFileFoundShorterThanItsLastEndIsReadFromItsStart)
{
    // A replay recorded again under its name: the window at the old end is past the new file's end.
    const std::string Path = Saved / "again.demo";
    WriteFileBytes(Path, PatternBytes(1000));
    TUniquePtr<FArchive> Reader(Manager->CreateFileReader(*UrlPath("again.demo"), FILEREAD_AllowWrite));
    ASSERT_TRUE(Reader);
    EXPECT_EQ(ReadRest(*Reader), PatternBytes(1000));
    WriteFileBytes(Path, "shorter");
    Reader.Reset(Manager->CreateFileReader(*UrlPath("again.demo"), FILEREAD_AllowWrite));
    ASSERT_TRUE(Reader);
    EXPECT_EQ(Reader->TotalSize(), 7);
    EXPECT_EQ(ReadRest(*Reader), "shorter");
    EXPECT_FALSE(Reader->IsError());
    const std::vector<FNginxRequest> Requests = RequestsAfter(3);
    ASSERT_EQ(Requests.size(), 3u);
    EXPECT_EQ(Requests[1].Status, 416);
    EXPECT_TRUE(Log.Lines().empty());
}

TEST_F(HttpFileManager, ASharedFileReplacedUnderItsNameHasAnotherIdentity)
{
    // The second version of the file at each reopen, and whether it is the same file as the first.
    struct FCase
    {
        const char* What;
        std::string Second;
        bool bSameFile;
    };
    const std::string First = PatternBytes(1000);
    const FCase Cases[] = {
        {"grown", PatternBytes(3000), true},
        {"unchanged", First, true},
        {"longer, other bytes", std::string(3000, 'x'), false},
        {"longer, other bytes only before the old end",
         std::string(990, 'x') + PatternBytes(3000).substr(990), false},
        // A cache between the reader and the file may serve an older copy of a growing file: a shorter
        // file whose bytes agree with those seen is taken for one.
        {"shorter, the same bytes", First.substr(0, 500), true},
        {"shorter, other bytes before the old end", First.substr(0, 980) + std::string(10, 'x'), false},
    };
    int Number = 0;
    for (const FCase& Case : Cases)
    {
        const std::string Name = "file" + std::to_string(Number++) + ".demo";
        WriteFileBytes(Saved / Name, First);
        const TUniquePtr<FArchive> Before(Manager->CreateFileReader(*UrlPath(Name), FILEREAD_AllowWrite));
        ASSERT_TRUE(Before) << Case.What;
        WriteFileBytes(Saved / Name, Case.Second);
        const TUniquePtr<FArchive> After(Manager->CreateFileReader(*UrlPath(Name), FILEREAD_AllowWrite));
        ASSERT_TRUE(After) << Case.What;
        EXPECT_TRUE(Before->GetFileIdentity().IsKnown()) << Case.What;
        EXPECT_EQ(After->GetFileIdentity().DiffersFrom(Before->GetFileIdentity()), !Case.bSameFile)
            << Case.What;
        After->Seek(0);
        EXPECT_EQ(ReadRest(*After), Case.Second) << Case.What;
    }
}

TEST_F(HttpFileManager, ThreadsReadAtOnceEachOnAConnectionOfItsOwn)
{
    std::filesystem::create_directories(Saved / "Demos/m");
    WriteFileBytes(Saved / "Demos/m/m.replayinfo", "{\"DemoFileLastOffset\":4}");
    SetModifiedSecondsAgo(Saved / "Demos/m/m.replayinfo", 10);
    const std::string Stream = PatternBytes(100 * 1024);
    WriteFileBytes(Saved / "Demos/m/m.demo", Stream);
    constexpr int Threads = 8;
    constexpr int Rounds = 20;
    std::atomic<int> Wrong{0};
    std::vector<std::thread> Readers;
    for (int Thread = 0; Thread < Threads; ++Thread)
    {
        Readers.emplace_back(
            [&]
            {
                for (int Round = 0; Round < Rounds; ++Round)
                {
                    const TUniquePtr<FArchive> Info(
                        Manager->CreateFileReader(*UrlPath("Demos/m/m.replayinfo")));
                    const TUniquePtr<FArchive> Demo(Manager->CreateFileReader(*UrlPath("Demos/m/m.demo")));
                    TArray<FString> Found;
                    Manager->FindFiles(Found, *UrlPath("Demos/m/*"), true, false);
                    const bool bRight = Info && Demo && ReadRest(*Info) == "{\"DemoFileLastOffset\":4}" &&
                                        ReadRest(*Demo) == Stream && Found.Num() == 2 &&
                                        Manager->FileSize(*UrlPath("Demos/m/m.demo")) == 100 * 1024;
                    Wrong += bRight ? 0 : 1;
                }
            });
    }
    for (std::thread& Reader : Readers)
    {
        Reader.join();
    }
    EXPECT_EQ(Wrong.load(), 0);
    // Each round: the info file, two windows of the stream, the listing and a HEAD.
    const std::vector<FNginxRequest> Requests = RequestsAfter(Threads * Rounds * 5);
    ASSERT_EQ(Requests.size(), static_cast<size_t>(Threads * Rounds * 5));
    std::set<int64_t> Connections;
    for (const FNginxRequest& Request : Requests)
    {
        Connections.insert(Request.Connection);
    }
    EXPECT_EQ(Connections.size(), static_cast<size_t>(Threads));
    EXPECT_TRUE(Log.Lines().empty());
}

TEST_F(HttpFileManager, ReadsPastTheEndFailAsOnALocalFile)
{
    WriteFileBytes(Saved / "small", "0123456789");
    const TUniquePtr<FArchive> Http(Manager->CreateFileReader(*UrlPath("small")));
    const TUniquePtr<FArchive> Local(
        IFileManager::GetPlatformFileManager().CreateFileReader(*LocalPath("small")));
    ASSERT_TRUE(Http && Local);
    for (FArchive* Reader : {Http.Get(), Local.Get()})
    {
        char Got[8];
        Reader->Seek(6);
        Reader->Serialize(Got, sizeof(Got));
        EXPECT_TRUE(Reader->IsError());
        EXPECT_EQ(std::string(Got, sizeof(Got)), std::string(8, '\0'));
        EXPECT_FALSE(Reader->Close());
    }
    // The small file came whole with the first request; the failed read sent none.
    EXPECT_EQ(RequestsAfter(1).size(), 1u);
}

TEST_F(HttpFileManager, SmallEmptyMissingAndFolderPathsOpenAsLocally)
{
    WriteFileBytes(Saved / "name with spaces #1 %.replayinfo", "{\"x\":1}");
    WriteFileBytes(Saved / "empty", "");
    WriteFileBytes(Saved / "one", "1");
    std::filesystem::create_directories(Saved / "Demos/match");
    for (const uint32 Flags : {FILEREAD_None, FILEREAD_AllowWrite})
    {
        for (const std::string Name :
             {"name with spaces #1 %.replayinfo", "empty", "one", "missing", "Demos", "Demos/match"})
        {
            const TUniquePtr<FArchive> Http(Manager->CreateFileReader(*UrlPath(Name), Flags));
            const TUniquePtr<FArchive> Local(
                IFileManager::GetPlatformFileManager().CreateFileReader(*LocalPath(Name), Flags));
            ASSERT_EQ(Http.IsValid(), Local.IsValid()) << Name << " flags " << Flags;
            if (Local)
            {
                EXPECT_EQ(ReadRest(*Http), ReadRest(*Local)) << Name << " flags " << Flags;
                EXPECT_EQ(Http->TotalSize(), Local->TotalSize()) << Name << " flags " << Flags;
            }
        }
    }
    // Missing files and folders are ordinary answers: nothing is logged at the default verbosity.
    EXPECT_TRUE(Log.Lines().empty());
}

TEST_F(HttpFileManager, StatDataComesFromOneHeadRequest)
{
    WriteFileBytes(Saved / "file", PatternBytes(12345));
    SetModifiedSecondsAgo(Saved / "file", 3600);
    std::filesystem::create_directories(Saved / "folder");
    IFileManager& Local = IFileManager::GetPlatformFileManager();
    for (const std::string Name : {"file", "missing", "folder"})
    {
        Server->ClearRequests();
        const FFileStatData Http = Manager->GetStatData(*UrlPath(Name));
        const FFileStatData Expected = Local.GetStatData(*LocalPath(Name));
        EXPECT_EQ(Http.FileSize, Expected.FileSize) << Name;
        EXPECT_EQ(Manager->FileSize(*UrlPath(Name)), Expected.FileSize) << Name;
        EXPECT_EQ(Manager->FileExists(*UrlPath(Name)), Local.FileExists(*LocalPath(Name))) << Name;
        const std::vector<FNginxRequest> Requests = RequestsAfter(3);
        ASSERT_EQ(Requests.size(), 3u) << Name;
        EXPECT_TRUE(
            std::all_of(Requests.begin(), Requests.end(), [](const auto& R) { return R.Method == "HEAD"; }));
    }
    // Servers give whole seconds.
    EXPECT_EQ(Manager->GetTimeStamp(*UrlPath("file")).ToUnixTimestamp(),
              Local.GetTimeStamp(*LocalPath("file")).ToUnixTimestamp());
    EXPECT_EQ(Manager->GetTimeStamp(*UrlPath("missing")), FDateTime(0));
}

TEST_F(HttpFileManager, ListingsAndWildcardsAgreeWithThePosixManager)
{
    std::filesystem::create_directories(Saved / "Demos/match one");
    std::filesystem::create_directories(Saved / "Demos/match_2");
    std::filesystem::create_directories(Saved / "Demos/Ünïcode");
    for (const std::string Name :
         {"a.replayinfo", "abc", "a c", "b.stream", "noext", "100%", "q\"uote", "Ünï.txt"})
    {
        WriteFileBytes(Saved / ("Demos/" + Name), "x");
    }
    struct FCase
    {
        const char* Wildcard;
        bool bFiles;
        bool bDirectories;
    };
    const FCase Cases[] = {
        {"Demos/*", true, true},       {"Demos/*", true, false},   {"Demos/*", false, true},
        {"Demos/*.*", true, false},    {"Demos/a?c", true, false}, {"Demos/*.replayinfo", true, false},
        {"Demos/match*", false, true}, {"Demos/Ün?*", true, true}, {"Demos/", true, true},
        {"Demos/[ab]*", true, true},   {"missing/*", true, true},
    };
    IFileManager& Local = IFileManager::GetPlatformFileManager();
    for (const FCase& Case : Cases)
    {
        TArray<FString> FromHttp;
        TArray<FString> FromDisk;
        Manager->FindFiles(FromHttp, *UrlPath(Case.Wildcard), Case.bFiles, Case.bDirectories);
        Local.FindFiles(FromDisk, *LocalPath(Case.Wildcard), Case.bFiles, Case.bDirectories);
        std::vector<std::string> Http;
        std::vector<std::string> Disk;
        std::transform(FromHttp.begin(), FromHttp.end(), std::back_inserter(Http),
                       [](auto& N) { return N.ToUtf8(); });
        std::transform(FromDisk.begin(), FromDisk.end(), std::back_inserter(Disk),
                       [](auto& N) { return N.ToUtf8(); });
        std::sort(Http.begin(), Http.end());
        std::sort(Disk.begin(), Disk.end());
        EXPECT_EQ(Http, Disk) << Case.Wildcard << " files " << Case.bFiles << " folders "
                              << Case.bDirectories;
    }
    EXPECT_FALSE(Manager->DirectoryExists(*UrlPath("missing")));
    EXPECT_FALSE(Manager->DirectoryExists(*UrlPath("Demos/abc")));
    for (const std::string Folder : {"Demos", "Demos/", "Demos/match one", "Demos/Ünïcode"})
    {
        EXPECT_TRUE(Manager->DirectoryExists(*UrlPath(Folder))) << Folder;
    }
    // The saved-data folder itself, with or without its "/".
    EXPECT_TRUE(Manager->DirectoryExists(*FString::FromUtf8(Server->FolderUrl())));
    EXPECT_TRUE(Manager->DirectoryExists(*FString::FromUtf8(Server->FolderUrl() + "/")));
    // Every listing asked for the folder with its "/".
    for (const FNginxRequest& Request : Server->Requests())
    {
        EXPECT_EQ(Request.Target.back(), '/') << Request.Target;
    }
}

TEST_F(HttpFileManager, EveryChangeIsRefusedWithoutARequestAndLoggedOnce)
{
    WriteFileBytes(Saved / "file", "kept");
    std::filesystem::create_directories(Saved / "folder");
    const FString File = UrlPath("file");
    const FString Folder = UrlPath("folder");
    EXPECT_EQ(Manager->CreateFileWriter(*File), nullptr);
    EXPECT_EQ(Manager->CreateFileWriter(*UrlPath("new"), FILEWRITE_Append), nullptr);
    EXPECT_FALSE(Manager->MakeDirectory(*UrlPath("made"), true));
    EXPECT_FALSE(Manager->MakeDirectory(*Folder));
    EXPECT_FALSE(Manager->DeleteDirectory(*Folder, false, true));
    EXPECT_FALSE(Manager->Delete(*File));
    EXPECT_FALSE(Manager->ReplaceFile(*File, *UrlPath("other")));
    EXPECT_FALSE(Manager->FlushDirectoryToDisk(*Folder));
    EXPECT_EQ(Manager->TryLockFile(*UrlPath("file.lock")), nullptr);
    EXPECT_EQ(Manager->GetFileLockStatus(*File).State, EFileLockState::Missing);
    // A folder of the manager refuses the same changes below it.
    WriteFileBytes(Saved / "folder/inside", "kept inside");
    const TUniquePtr<IFileFolder> Opened(Manager->OpenFolder(*Folder));
    ASSERT_TRUE(Opened);
    EXPECT_EQ(Opened->CreateFileWriter(TEXT("inside")), nullptr);
    EXPECT_EQ(Opened->CreateFileWriter(TEXT("new"), FILEWRITE_Append), nullptr);
    EXPECT_FALSE(Opened->ReplaceFile(TEXT("inside"), TEXT("other")));
    EXPECT_FALSE(Opened->Delete(TEXT("inside")));

    EXPECT_TRUE(Server->Requests().empty());
    EXPECT_EQ(ReadFileBytes(Saved / "folder/inside"), "kept inside");
    EXPECT_FALSE(PathExists(Saved / "folder/new"));
    EXPECT_EQ(ReadFileBytes(Saved / "file"), "kept");
    EXPECT_TRUE(std::filesystem::is_directory(Saved / "folder"));
    EXPECT_FALSE(PathExists(Saved / "made"));
    const std::vector<FCapturedLog> Lines = Log.Lines();
    ASSERT_EQ(Lines.size(), 1u);
    EXPECT_EQ(Lines[0].Verbosity, ELogVerbosity::Warning);
    EXPECT_TRUE(Lines[0].Message.Contains(FString::FromUtf8(Server->FolderUrl() + "/ is read-only"),
                                          ESearchCase::CaseSensitive))
        << Lines[0].Message.ToUtf8();
}

TEST_F(HttpFileManager, PathsOutsideTheFolderAreMissingWithoutARequest)
{
    WriteFileBytes(Saved / "file", "x");
    const FString Outside[] = {LocalPath("file"), FString::FromUtf8(Server->Origin() + "/file"),
                               FString::FromUtf8(Server->Origin() + "/Saved2/file"), FString(TEXT("file"))};
    for (const FString& Path : Outside)
    {
        EXPECT_EQ(Manager->CreateFileReader(*Path), nullptr) << Path.ToUtf8();
        EXPECT_EQ(Manager->FileSize(*Path), -1) << Path.ToUtf8();
        EXPECT_FALSE(Manager->DirectoryExists(*Path)) << Path.ToUtf8();
        TArray<FString> Found;
        Manager->FindFiles(Found, *(Path + TEXT("/*")), true, true);
        EXPECT_EQ(Found.Num(), 0) << Path.ToUtf8();
    }
    EXPECT_TRUE(Server->Requests().empty());
}

TEST_F(HttpFileManager, ARereadOfAnUnchangedSmallFileCostsA304)
{
    const std::string Info = Saved / "match.replayinfo";
    WriteFileBytes(Info, "{\"DemoFileLastOffset\":100}");
    SetModifiedSecondsAgo(Info, 10);
    for (int Tick = 0; Tick < 3; ++Tick)
    {
        const TUniquePtr<FArchive> Reader(Manager->CreateFileReader(*UrlPath("match.replayinfo")));
        ASSERT_TRUE(Reader);
        EXPECT_EQ(ReadRest(*Reader), "{\"DemoFileLastOffset\":100}");
    }
    // A new file in its place, of the same size, is read whole again.
    WriteFileBytes(Info + ".tmp", "{\"DemoFileLastOffset\":200}");
    SetModifiedSecondsAgo(Info + ".tmp", 5);
    std::filesystem::rename(Info + ".tmp", Info);
    const TUniquePtr<FArchive> Reader(Manager->CreateFileReader(*UrlPath("match.replayinfo")));
    ASSERT_TRUE(Reader);
    EXPECT_EQ(ReadRest(*Reader), "{\"DemoFileLastOffset\":200}");

    const std::vector<FNginxRequest> Requests = RequestsAfter(4);
    ASSERT_EQ(Requests.size(), 4u);
    const int Statuses[] = {206, 304, 304, 206};
    for (size_t Index = 0; Index < Requests.size(); ++Index)
    {
        EXPECT_EQ(Requests[Index].Status, Statuses[Index]) << Index;
        EXPECT_EQ(Requests[Index].IfNoneMatch.empty(), Index == 0) << Index;
    }
    EXPECT_EQ(Requests[1].BodyBytes, 0);
}

TEST_F(HttpFileManager, AFileChangedInTheLastSecondsIsReadWholeAgain)
{
    // Its validators have whole-second precision, so a copy of a file modified just now could stand for
    // a successor written within the same second.
    const std::string Info = Saved / "live.replayinfo";
    WriteFileBytes(Info, "{}");
    for (int Tick = 0; Tick < 2; ++Tick)
    {
        const TUniquePtr<FArchive> Reader(Manager->CreateFileReader(*UrlPath("live.replayinfo")));
        ASSERT_TRUE(Reader);
        EXPECT_EQ(ReadRest(*Reader), "{}");
    }
    const std::vector<FNginxRequest> Requests = RequestsAfter(2);
    ASSERT_EQ(Requests.size(), 2u);
    for (const FNginxRequest& Request : Requests)
    {
        EXPECT_EQ(Request.Status, 206);
        EXPECT_TRUE(Request.IfNoneMatch.empty());
    }
}

TEST_F(HttpFileManager, AFileOverTheRecordBoundIsSizedFromOneWindow)
{
    // The record readers refuse a file larger than 1 MiB by its size; the manager fetches one window
    // to tell it.
    WriteFileBytes(Saved / "huge.replayinfo", std::string(2 * 1024 * 1024, ' '));
    const TUniquePtr<FArchive> Reader(Manager->CreateFileReader(*UrlPath("huge.replayinfo")));
    ASSERT_TRUE(Reader);
    EXPECT_EQ(Reader->TotalSize(), 2 * 1024 * 1024);
    const std::vector<FNginxRequest> Requests = RequestsAfter(1);
    ASSERT_EQ(Requests.size(), 1u);
    EXPECT_EQ(Requests[0].BodyBytes, Window);
}

TEST_F(HttpFileManager, PathsBuiltUnderAUrlSavedDirAreTheFilesUrls)
{
    std::filesystem::create_directories(Saved / "Demos/m");
    WriteFileBytes(Saved / "Demos/m/m.replayinfo", "info");
    const FString Previous = FPaths::ProjectSavedDir();
    FPaths::SetProjectSavedDir(FString::FromUtf8(Server->FolderUrl()));
    const FString Path =
        FPaths::Combine(FPaths::ProjectSavedDir(), TEXT("Demos"), TEXT("m"), TEXT("m.replayinfo"));
    FPaths::SetProjectSavedDir(Previous);
    EXPECT_EQ(Path.ToUtf8(), Server->FolderUrl() + "/Demos/m/m.replayinfo");
    const TUniquePtr<FArchive> Reader(Manager->CreateFileReader(*Path));
    ASSERT_TRUE(Reader);
    EXPECT_EQ(ReadRest(*Reader), "info");
}

TEST_F(HttpFileManager, FoldersOpenedByPathReadTheirFiles)
{
    std::filesystem::create_directories(Saved / "Demos/m/events");
    WriteFileBytes(Saved / "Demos/m/events/event0", "first");
    const TUniquePtr<IFileFolder> Folder(Manager->OpenFolder(*UrlPath("Demos/m/events")));
    ASSERT_TRUE(Folder);
    const TUniquePtr<FArchive> Reader(Folder->CreateFileReader(TEXT("event0")));
    ASSERT_TRUE(Reader);
    EXPECT_EQ(ReadRest(*Reader), "first");
    EXPECT_EQ(Folder->CreateFileReader(TEXT("event1")), nullptr);
}

// A folder of more entries than a listing takes is unreadable, so a listing never costs the requests of a
// million replays; one entry fewer is listed whole.
TEST_F(HttpFileManager, AFolderOfMoreThanTenThousandEntriesIsUnreadable)
{
    for (int Index = 0; Index < 10000; ++Index)
    {
        std::filesystem::create_directories(Saved / ("Demos/r" + std::to_string(Index)));
    }
    TArray<FString> Found;
    EXPECT_TRUE(Manager->TryFindFiles(Found, *UrlPath("Demos/*"), false, true).IsListed());
    EXPECT_EQ(Found.Num(), 10000);
    std::filesystem::create_directories(Saved / "Demos/one-more");
    Found.Reset();
    const FFolderListingResult Over = Manager->TryFindFiles(Found, *UrlPath("Demos/*"), false, true);
    EXPECT_EQ(Over.Outcome, EFolderListing::Unreadable);
    EXPECT_EQ(Over.Reason.ToUtf8(), "a folder listing of 10001 entries, more than the 10000 taken");
    EXPECT_EQ(Found.Num(), 0);
}

} // namespace
} // namespace ReplayTest
