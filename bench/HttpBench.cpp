// Replays read over HTTP from nginx on loopback: a player's tick on an idle live replay against the same
// tick on the local folder, and many viewers following one live recording, each seeing every byte.
#include "bench/BenchSupport.h"
#include "bench/StreamerFixtures.h"

#include "Runtime/HttpFileManager/Private/HttpListing.h"
#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"
#include "Runtime/HttpFileManager/Public/HttpSavedDirScope.h"
#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "host/Core/Files/Paths.h"

#include <benchmark/benchmark.h>

#include <arpa/inet.h>
#include <atomic>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <functional>
#include <netinet/in.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

// Measures replay playback through nginx servers that each benchmark starts for itself, reading
// the traffic from their access logs. The binary plays several roles: main checks for a flag
// first, so a benchmark can start the same program again as the live recorder or as a group of
// followers. A live run starts the server, then the recorder, waits until the recording's files
// exist, and then lets followers tick and compare each byte with a pattern computed from its
// position. Results count only if the byte totals and the exit codes are right; otherwise the case
// is skipped with an error.
extern char** environ;

namespace ReplayBench
{
namespace
{

// Recorder and followers share these values: 240 frames of 1024 bytes make a recording of 245760
// bytes over about four seconds, and that total is what a follower must have read.
constexpr int64_t FrameBytes = 1024;
constexpr int FramesPerSecond = 60;
// Integer division gives 16666 microseconds.
constexpr auto FramePeriod = std::chrono::microseconds(1000000 / FramesPerSecond);
// The live recording the viewers follow: long enough that every viewer joins while it is live.
constexpr int LiveRecordingFrames = 4 * FramesPerSecond;
const char* const LiveRecorderFlag = "--record-live";

// The byte at a stream position: recognisable, and different in every frame.
uint8 StreamByteAt(int64_t Position)
{
    // Position 1 gives 131. Position 1024 gives 7, because 1024 * 131 is a multiple of 256 and
    // only the frame term remains. Frame k therefore starts with 7 * k modulo 256, which differs
    // for all 240 frames, so a skipped or repeated frame shows up at its first byte.
    return static_cast<uint8>(Position * 131 + Position / FrameBytes * 7);
}

bool StartProcess(const std::vector<std::string>& Arguments, pid_t& Pid)
{
    // The pointers borrow the strings of Arguments, which must outlive the call. The list ends in
    // a null pointer, as exec requires, and Arguments must hold at least the program name. True
    // means that the process was created, not that it is ready for work.
    std::vector<char*> Pointers;
    for (const std::string& Argument : Arguments)
    {
        Pointers.push_back(const_cast<char*>(Argument.c_str()));
    }
    Pointers.push_back(nullptr);
    return posix_spawnp(&Pid, Pointers[0], nullptr, nullptr, Pointers.data(), environ) == 0;
}

int FreeLoopbackPort()
{
    // The port in Address stays 0, so bind lets the kernel choose a free one and getsockname reads
    // the choice back. The socket is closed before returning so that nginx can bind the port. Any
    // failure returns 0, which the server's constructor treats as no port.
    const int Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof(Address);
    const bool bBound = Socket >= 0 && bind(Socket, reinterpret_cast<sockaddr*>(&Address), Length) == 0 &&
                        getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length) == 0;
    if (Socket >= 0)
    {
        close(Socket);
    }
    return bBound ? ntohs(Address.sin_port) : 0;
}

bool Answers(int Port)
{
    // A completed connect shows that something is listening on the port. Nothing is sent, and each
    // probe uses a new socket, so the function can be called repeatedly while a server starts.
    const int Socket = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    Address.sin_port = htons(static_cast<uint16_t>(Port));
    const bool bConnected =
        Socket >= 0 && connect(Socket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) == 0;
    if (Socket >= 0)
    {
        close(Socket);
    }
    return bConnected;
}

std::string FindNginx()
{
    // The first executable candidate wins; an empty string means that none was found.
    for (const char* Candidate : {"/usr/sbin/nginx", "/usr/local/sbin/nginx", "/usr/bin/nginx"})
    {
        if (access(Candidate, X_OK) == 0)
        {
            return Candidate;
        }
    }
    return std::string();
}

// Running totals since a server's start. Traffic for a stretch of time is the difference between
// two snapshots.
struct FServedTotals
{
    int64_t Requests = 0;
    int64_t RequestBytes = 0;
    int64_t AnswerBytes = 0;
};

// Adds the server's traffic per tick to the benchmark's counters.
void CountPerTick(benchmark::State& State, const FServedTotals& Before, const FServedTotals& After,
                  double Ticks, const std::string& Per)
{
    // Ticks must not be zero. With 10 requests before, 310 after and 600 ticks, the counter shows
    // 0.5 requests per tick.
    State.counters["requests_per_" + Per] = static_cast<double>(After.Requests - Before.Requests) / Ticks;
    State.counters["request_bytes_per_" + Per] =
        static_cast<double>(After.RequestBytes - Before.RequestBytes) / Ticks;
    State.counters["answer_bytes_per_" + Per] =
        static_cast<double>(After.AnswerBytes - Before.AnswerBytes) / Ticks;
}

// nginx serving a folder on a free loopback port, as docs/remote.md configures it, with an access log
// that records the bytes of every request and answer. Stopped by its process id on destruction.
class FBenchNginx
{
public:
    // Root must be the parent of the Saved folder, since SavedDirUrl appends /Saved to the
    // server's address. The lambda keeps its own copy of Root.
    FBenchNginx(const std::string& Root, const FWorkDir& Work)
        : FBenchNginx(Work, "nginx", [Root](int Port) { return RootServer(Root, Port); })
    {
    }

    // nginx in the folder Name of Work, running the server configuration that MakeServers gives for its
    // port.
    FBenchNginx(const FWorkDir& Work, const std::string& Name,
                const std::function<std::string(int)>& MakeServers)
        : Folder(Work / Name)
    {
        const std::string Program = FindNginx();
        // The port is chosen before the configuration is written, because MakeServers needs it.
        // Returning early leaves Pid at -1 and bReady false, so the destructor has nothing to
        // stop.
        Port = FreeLoopbackPort();
        if (Program.empty() || Port == 0)
        {
            return;
        }
        mkdir(Folder.c_str(), 0755);
        mkdir((Folder + "/tmp").c_str(), 0755);
        // The temporary stream is destroyed at the end of this statement, which flushes and closes
        // the file before nginx is started to read it.
        std::ofstream(Folder + "/nginx.conf") << MakeConfig(MakeServers(Port));
        if (!StartProcess({Program, "-p", Folder, "-c", Folder + "/nginx.conf", "-e", Folder + "/error.log"},
                          Pid))
        {
            Pid = -1;
            return;
        }
        // The spawn returns before nginx listens, so the port is polled every 5 ms for up to 10
        // seconds.
        const Clock::time_point Start = Clock::now();
        while (!Answers(Port) && SecondsSince(Start) < 10.0)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        // Asked once more because the loop may have ended on its time limit rather than on an
        // answer.
        bReady = Answers(Port);
    }
    // Pid is the nginx master itself, since the configuration turns daemon mode off. Waiting for
    // it keeps destruction from finishing while the master still runs, and leaves no zombie
    // behind.
    ~FBenchNginx()
    {
        if (Pid > 0)
        {
            kill(Pid, SIGTERM);
            waitpid(Pid, nullptr, 0);
        }
    }
    // A copy would make two objects signal and wait for the same process.
    FBenchNginx(const FBenchNginx&) = delete;
    FBenchNginx& operator=(const FBenchNginx&) = delete;

    bool IsReady() const { return bReady; }
    int GetPort() const { return Port; }
    const std::string& GetFolder() const { return Folder; }
    std::string SavedDirUrl() const { return "http://127.0.0.1:" + std::to_string(Port) + "/Saved"; }

    // Requests logged so far, the bytes of the requests and of their answers (headers included).
    FServedTotals CountRequests() const
    {
        // Each log line starts with the answer's bytes and then the request's, the order set by
        // log_format in MakeConfig; the two must change together. A line starting "812 143 200"
        // adds 812 to AnswerBytes and 143 to RequestBytes. Answers of any status count, and a log
        // that cannot be opened gives zeros.
        FServedTotals Totals;
        std::ifstream Log(Folder + "/access.log");
        for (std::string Line; std::getline(Log, Line);)
        {
            char* Rest = nullptr;
            ++Totals.Requests;
            // strtoll leaves Rest just behind the first number, where the next call continues.
            Totals.AnswerBytes += std::strtoll(Line.c_str(), &Rest, 10);
            Totals.RequestBytes += std::strtoll(Rest, nullptr, 10);
        }
        return Totals;
    }

private:
    static std::string RootServer(const std::string& Root, int Port)
    {
        return "    server {\n        listen 127.0.0.1:" + std::to_string(Port) + ";\n        root " + Root +
               ";\n        location / { autoindex on; autoindex_format json; etag on; }\n    }\n";
    }

    // Wraps the given server blocks in the settings shared by origin, edge and plain servers. The
    // pid file, logs and temporary folders all lie in this instance's own folder, so several
    // servers can run side by side.
    std::string MakeConfig(const std::string& Servers) const
    {
        // A master started as root runs its workers as another user, which may not read the folder.
        const std::string User = geteuid() == 0 ? "user root;\n" : "";
        // With "daemon off" the spawned process stays the master, so the stored Pid remains the
        // right one to signal and wait for.
        return User + "daemon off;\nworker_processes auto;\npid " + Folder + "/nginx.pid;\nerror_log " +
               Folder +
               "/error.log;\nevents { worker_connections 1024; }\nhttp {\n"
               "    log_format sizes '$bytes_sent $request_length $status \"$request\"';\n"
               "    access_log " +
               Folder + "/access.log sizes;\n    client_body_temp_path " + Folder +
               "/tmp;\n    proxy_temp_path " + Folder + "/tmp;\n    fastcgi_temp_path " + Folder +
               "/tmp;\n    uwsgi_temp_path " + Folder + "/tmp;\n    scgi_temp_path " + Folder + "/tmp;\n" +
               Servers + "}\n";
    }

    std::string Folder;
    int Port = 0;
    pid_t Pid = -1;
    bool bReady = false;
};

// Why the HTTP cases cannot run here, or empty when they can.
std::string FindWhatIsMissing()
{
    if (!IsHttpFileManagerAvailable())
    {
        return "this build has no HTTP file manager (libcurl was not found)";
    }
    // An empty result means that the requirements are met, so callers test for a non-empty string
    // before they skip.
    if (FindNginx().empty())
    {
        return "nginx is not installed";
    }
    return std::string();
}

// Shifts the file's own modification time rather than setting one relative to now, so files moved
// by the same amount keep their order and their distance to the nanosecond. The access time is set
// to the same value. Returns false if the file cannot be read or changed.
bool MoveModificationTimeBack(const std::string& Path, int Seconds)
{
    struct stat Status;
    if (stat(Path.c_str(), &Status) != 0)
    {
        return false;
    }
    timespec Times[2] = {Status.st_mtim, Status.st_mtim};
    Times[0].tv_sec -= Seconds;
    Times[1].tv_sec -= Seconds;
    return utimensat(AT_FDCWD, Path.c_str(), Times, 0) == 0;
}

// A replay left live and idle for IdleSeconds, below the minute after which it would count as dead:
// some data published, then its recorder gone without finishing it. (A server's validators tell a
// change only to the second, so a file is re-validated by them once it has been left alone a while.)
bool RecordIdleLiveReplay(FStreamerFactory& Factory, const FString& StreamName, int IdleSeconds)
{
    const TSharedPtr<INetworkReplayStreamer> Recorder = Factory.CreateStreamer();
    if (!Recorder || !StartRecording(*Recorder, StreamName))
    {
        return false;
    }
    // Writes 64 KiB and announces a length of 60000 ms, the value PlayerTick later expects the
    // player to report. The tick then publishes both.
    WriteStreamBytes(*Recorder->GetStreamArchive(), 64 * 1024, FrameBytes);
    Recorder->SetLengthInMS(60000);
    AsTickable(*Recorder).Tick(0.0f);
    // StopStreaming is not called here, unlike in RecordLive, because that would finish the replay
    // and it would no longer open as live. Both files are aged by the same amount.
    const FString Base = ReplayLayout::GetDemoFileBase(StreamName);
    return MoveModificationTimeBack((Base + TEXT(".replayinfo")).ToUtf8(), IdleSeconds) &&
           MoveModificationTimeBack((Base + TEXT(".demo")).ToUtf8(), IdleSeconds);
}

// --- a player's tick on an idle live replay ------------------------------------------------------------

void PlayerTick(benchmark::State& State, bool bOverHttp)
{
    // The local case needs neither libcurl nor nginx, so it runs even where the HTTP case is
    // skipped.
    const std::string Missing = bOverHttp ? FindWhatIsMissing() : std::string();
    if (!Missing.empty())
    {
        State.SkipWithError(Missing.c_str());
        return;
    }
    const FWorkDir Work("http-player-tick");
    const FSavedDirScope Saved(Work);
    {
        // The recording is made before the HTTP scope is installed, so it is written to the local
        // folder. The inner block destroys the recording factory before playback begins.
        FStreamerFactory Recording;
        if (!RecordIdleLiveReplay(Recording, TEXT("idle"), 10))
        {
            State.SkipWithError("the live replay could not be recorded");
            return;
        }
    }
    // Declared ahead of the player so that destruction runs in the reverse order: player and
    // factory first, then the HTTP scope, and the server last.
    std::unique_ptr<FBenchNginx> Server;
    std::unique_ptr<FHttpSavedDirScope> Remote;
    if (bOverHttp)
    {
        Server = std::make_unique<FBenchNginx>(Work.Path(), Work);
        Remote = Server->IsReady()
                     ? std::make_unique<FHttpSavedDirScope>(FString::FromUtf8(Server->SavedDirUrl()))
                     : nullptr;
        if (!Remote || !Remote->IsInstalled())
        {
            State.SkipWithError("nginx did not start, or the HTTP file manager did not");
            return;
        }
    }
    FStreamerFactory Factory;
    const TSharedPtr<INetworkReplayStreamer> Player = Factory.CreateStreamer();
    // IsLive is checked because a replay that counts as finished would not exercise the live tick
    // this case measures.
    if (!Player || !StartPlayback(*Player, TEXT("idle")) || !Player->IsLive())
    {
        State.SkipWithError("the live replay could not be opened for playback");
        return;
    }
    Work.Settle();
    FTickableGameObject& Tickable = AsTickable(*Player);
    // The snapshot is taken after the replay was opened, so the requests of opening it are left
    // out of the per-tick counters.
    const FServedTotals Before = Server ? Server->CountRequests() : FServedTotals();
    for (auto _ : State)
    {
        Tickable.Tick(1.0f / 60.0f);
    }
    if (Server)
    {
        // Counted before StopStreaming, so whatever stopping does stays out of the figures.
        CountPerTick(State, Before, Server->CountRequests(), static_cast<double>(State.iterations()), "tick");
    }
    // 60000 is the length that RecordIdleLiveReplay published. Another value means the ticks
    // worked on something else, and their times are discarded.
    if (Player->GetLengthInMS() != 60000)
    {
        State.SkipWithError("the player did not take the published record over");
    }
    Player->StopStreaming();
}

// --- viewers following one live recording ---------------------------------------------------------------

// The recorder of the live replay, in a process of its own (a viewer's file manager is the HTTP one):
// one frame of FrameBytes per frame period, published by its tick, then finished.
int RecordLive(const std::string& WorkPath)
{
    // The saved folder set below is relative, so it resolves inside the parent's work folder only
    // after this change of directory. Exit code 2 stands for a failed change, 1 for a recording
    // that did not start, and 0 for a finished one.
    if (chdir(WorkPath.c_str()) != 0)
    {
        return 2;
    }
    FPaths::SetProjectSavedDir(FString(TEXT("Saved/")));
    FStreamerFactory Factory;
    const TSharedPtr<INetworkReplayStreamer> Recorder = Factory.CreateStreamer();
    if (!Recorder || !StartRecording(*Recorder, TEXT("live")))
    {
        return 1;
    }
    std::vector<uint8> Frame(static_cast<size_t>(FrameBytes));
    Clock::time_point Next = Clock::now();
    for (int64_t Index = 0; Index < LiveRecordingFrames; ++Index)
    {
        for (int64_t Offset = 0; Offset < FrameBytes; ++Offset)
        {
            Frame[static_cast<size_t>(Offset)] = StreamByteAt(Index * FrameBytes + Offset);
        }
        Recorder->GetStreamArchive()->Serialize(Frame.data(), FrameBytes);
        // The length covers the frames written so far, rounded down: 16 ms after the first frame,
        // 1000 after the sixtieth and 4000 after the last.
        Recorder->SetLengthInMS(static_cast<uint32>((Index + 1) * 1000 / FramesPerSecond));
        AsTickable(*Recorder).Tick(1.0f / FramesPerSecond);
        // The deadline advances from the previous deadline, not from the current time, so a slow
        // frame does not delay all later ones. If the deadline has already passed, the sleep
        // returns at once.
        Next += FramePeriod;
        std::this_thread::sleep_until(Next);
    }
    // Finishing the replay is what ends its live state and lets the followers leave their loops.
    Recorder->StopStreaming();
    return 0;
}

// Filled by one follower thread and read by the starting thread after the join. bEveryByteRight
// starts true and says nothing about quantity, so readers must also compare Bytes with the length
// of the recording.
struct FViewerResult
{
    int64_t Ticks = 0;
    double TickSeconds = 0.0;
    int64_t Bytes = 0;
    bool bEveryByteRight = true;
    bool bJoinedLive = false;
};

// One viewer on its own thread, ticking its own streamer once per frame like a game's player, and
// reading every byte published until the replay is finished. Viewers on different machines tick at
// frames of their own, so each starts at its own point of the frame period (Phase, from 0 to 1).
void FollowLive(FStreamerFactory& Factory, double Phase, FViewerResult& Result)
{
    // With 64 viewers, the one at index 16 has phase 0.25 and starts about 4.17 ms late.
    std::this_thread::sleep_for(std::chrono::duration_cast<Clock::duration>(FramePeriod * Phase));
    const TSharedPtr<INetworkReplayStreamer> Player = Factory.CreateStreamer();
    if (!Player || !StartPlayback(*Player, TEXT("live")))
    {
        // Marks a failed start as an error, so the caller rejects the whole run.
        Result.bEveryByteRight = false;
        return;
    }
    FTickableGameObject& Tickable = AsTickable(*Player);
    FArchive* Stream = Player->GetStreamArchive();
    Result.bJoinedLive = Player->IsLive();
    uint8 Byte = 0;
    Clock::time_point Next = Clock::now();
    while (true)
    {
        // Sampled before the tick on purpose. If this tick is the one that learns of the end, the
        // loop runs once more, so the last bytes are read after a tick that began with the replay
        // already finished. Testing the state after the tick could leave early and lose them.
        const bool bWasLive = Player->IsLive();
        const Clock::time_point TickStart = Clock::now();
        Tickable.Tick(1.0f / FramesPerSecond);
        // Only the tick is timed; reading and checking the bytes below is not.
        Result.TickSeconds += SecondsSince(TickStart);
        ++Result.Ticks;
        // The module reopens the stream archive when it grows.
        Stream = Player->GetStreamArchive();
        while (Stream && Player->IsDataAvailable())
        {
            Stream->Serialize(&Byte, 1);
            // Result.Bytes is both the count so far and the position of the byte just read, so it
            // is compared before it is incremented. One wrong byte or archive error keeps the flag
            // false for good.
            Result.bEveryByteRight &= !Stream->IsError() && Byte == StreamByteAt(Result.Bytes);
            ++Result.Bytes;
        }
        if (!bWasLive)
        {
            break;
        }
        Next += FramePeriod;
        std::this_thread::sleep_until(Next);
    }
    Player->StopStreaming();
}

// Looks at the work folder directly rather than over HTTP, so it adds nothing to the server's
// request counts. On true the recorder has not been reaped, and the caller must still wait for it.
bool WaitForRecordingToStart(const FWorkDir& Work, pid_t Recorder)
{
    const std::string Info = Work / "Saved/Demos/live/live.replayinfo";
    const std::string Header = Work / "Saved/Demos/live/live.header";
    const Clock::time_point Start = Clock::now();
    struct stat Status;
    // With WNOHANG, waitpid returns 0 while the child runs. A recorder that exits early ends the
    // wait at once instead of using up the 10 seconds.
    while (SecondsSince(Start) < 10.0 && waitpid(Recorder, nullptr, WNOHANG) == 0)
    {
        // Both files must exist before a viewer tries to open the replay.
        if (stat(Info.c_str(), &Status) == 0 && stat(Header.c_str(), &Status) == 0)
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
}

void Viewers(benchmark::State& State)
{
    const std::string Missing = FindWhatIsMissing();
    if (!Missing.empty())
    {
        State.SkipWithError(Missing.c_str());
        return;
    }
    const int ViewerCount = static_cast<int>(State.range(0));
    // Starts this same binary again as the recorder, whatever path it was launched from.
    const std::string Self = "/proc/self/exe";
    for (auto _ : State)
    {
        const FWorkDir Work("http-viewers");
        FBenchNginx Server(Work.Path(), Work);
        FHttpSavedDirScope Remote(FString::FromUtf8(Server.SavedDirUrl()));
        pid_t Recorder = -1;
        // The checks short-circuit, so no recorder is started unless the server answers and the
        // HTTP file manager is installed. The recording lasts only about four seconds, so it
        // starts last.
        if (!Server.IsReady() || !Remote.IsInstalled() ||
            !StartProcess({Self, LiveRecorderFlag, Work.Path()}, Recorder) ||
            !WaitForRecordingToStart(Work, Recorder))
        {
            State.SkipWithError("nginx, the HTTP file manager or the live recorder did not start");
            return;
        }
        FStreamerFactory Factory;
        // Sized before the first thread starts and never resized, because each thread holds a
        // reference to its element.
        std::vector<FViewerResult> Results(static_cast<size_t>(ViewerCount));
        std::vector<std::thread> Threads;
        for (size_t Index = 0; Index < Results.size(); ++Index)
        {
            const double Phase = static_cast<double>(Index) / static_cast<double>(Results.size());
            Threads.emplace_back([&Factory, Phase, &Result = Results[Index]]
                                 { FollowLive(Factory, Phase, Result); });
        }
        for (std::thread& Thread : Threads)
        {
            Thread.join();
        }
        int Status = 0;
        waitpid(Recorder, &Status, 0);
        int64_t Ticks = 0;
        double TickSeconds = 0.0;
        // The recorder must have exited normally with code 0; a crash or a failed start
        // invalidates the run even if the viewers are satisfied.
        bool bAllRight = WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
        for (const FViewerResult& Result : Results)
        {
            Ticks += Result.Ticks;
            TickSeconds += Result.TickSeconds;
            bAllRight &= Result.bEveryByteRight && Result.bJoinedLive &&
                         Result.Bytes == LiveRecordingFrames * FrameBytes;
        }
        if (!bAllRight || Ticks == 0)
        {
            State.SkipWithError("a viewer missed bytes, read wrong ones or joined after the recording ended");
            return;
        }
        // The reported time is the mean of one tick over all viewers. If 64 viewers make 300 ticks
        // each and spend 0.96 s in them, that is 0.96 / 19200, or 50 microseconds. The check above
        // rules out a division by zero.
        State.SetIterationTime(TickSeconds / static_cast<double>(Ticks));
        State.counters["ticks_per_viewer"] = static_cast<double>(Ticks) / ViewerCount;
        // The server is new in each iteration, so its traffic is counted from zero. Unlike in
        // PlayerTick, the requests that open the replay are included.
        CountPerTick(State, FServedTotals(), Server.CountRequests(), static_cast<double>(Ticks),
                     "viewer_frame");
        State.counters["bytes_per_viewer"] = static_cast<double>(LiveRecordingFrames * FrameBytes);
    }
}

// --- followers through edge caches ----------------------------------------------------------------------

const char* const FollowersFlag = "--follow-live";

// A configuration shipped in docs/nginx/, with its words replaced.
std::string ShippedNginxConfig(const std::string& Name,
                               const std::vector<std::pair<std::string, std::string>>& Words)
{
    // The folder comes from a macro that the build must define. A file that cannot be read gives
    // an empty configuration.
    std::ifstream File(std::string(REPLAY_SHIPPED_NGINX_DIR) + "/" + Name);
    std::stringstream Text;
    Text << File.rdbuf();
    std::string Config = Text.str();
    for (const auto& [Word, Value] : Words)
    {
        for (size_t Found = Config.find(Word); Found != std::string::npos; Found = Config.find(Word, Found))
        {
            Config.replace(Found, Word.size(), Value);
            // The search goes on behind the inserted value, so a value that contains its own word
            // is not replaced again without end. Words are handled in the given order, and a later
            // one also sees values inserted earlier.
            Found += Value.size();
        }
    }
    return Config;
}

// In a process of its own (a process has one saved-data folder): Count viewers following the live
// replay through the server at Url, as FollowLive does. Exits with 0 when every viewer joined live and
// read every byte right, and prints how many bytes each read.
int FollowThrough(const std::string& Url, int Count)
{
    const FHttpSavedDirScope Remote(FString::FromUtf8(Url));
    if (!Remote.IsInstalled())
    {
        return 2;
    }
    FStreamerFactory Factory;
    std::vector<FViewerResult> Results(static_cast<size_t>(Count));
    std::vector<std::thread> Threads;
    for (size_t Index = 0; Index < Results.size(); ++Index)
    {
        const double Phase = static_cast<double>(Index) / static_cast<double>(Results.size());
        Threads.emplace_back([&Factory, Phase, &Result = Results[Index]]
                             { FollowLive(Factory, Phase, Result); });
    }
    bool bAllRight = true;
    for (size_t Index = 0; Index < Results.size(); ++Index)
    {
        // The join comes before the result is read, since the thread writes to it until it ends.
        Threads[Index].join();
        const FViewerResult& Result = Results[Index];
        const bool bRight =
            Result.bEveryByteRight && Result.bJoinedLive && Result.Bytes == LiveRecordingFrames * FrameBytes;
        if (!bRight)
        {
            // Only a follower that failed is reported; the parent learns the outcome from the exit
            // code.
            std::fprintf(stderr, "follower %zu through %s: %lld bytes, %s, %s\n", Index, Url.c_str(),
                         static_cast<long long>(Result.Bytes),
                         Result.bEveryByteRight ? "all right" : "wrong bytes",
                         Result.bJoinedLive ? "joined live" : "joined after the end");
        }
        bAllRight &= bRight;
    }
    return bAllRight ? 0 : 1;
}

// Followers of one live recording, State.range(1) per edge through State.range(0) edge caches (0: all of
// them on the origin itself), the origin and the edges run with the configurations docs/remote.md ships.
// Counts the requests that reach the origin, from its access log, per second of following.
void EdgeFollowers(benchmark::State& State)
{
    const std::string Missing = FindWhatIsMissing();
    if (!Missing.empty())
    {
        State.SkipWithError(Missing.c_str());
        return;
    }
    const int EdgeCount = static_cast<int>(State.range(0));
    const int PerEdge = static_cast<int>(State.range(1));
    for (auto _ : State)
    {
        const FWorkDir Work("http-edges");
        mkdir((Work / "Saved").c_str(), 0755);
        mkdir((Work / "Saved/Demos").c_str(), 0755);
        const std::string Saved = Work / "Saved";
        // The lambda may capture by reference because the constructor calls it before returning.
        // Origin is declared ahead of the edges, so they know its port and are destroyed before
        // it.
        FBenchNginx Origin(Work, "origin",
                           [&Saved](int Port)
                           {
                               return ShippedNginxConfig(
                                   "origin.conf", {{"@SAVED_DIR@", Saved},
                                                   {"@ORIGIN_LISTEN@", "127.0.0.1:" + std::to_string(Port)}});
                           });
        std::vector<std::unique_ptr<FBenchNginx>> Edges;
        std::vector<std::string> Urls;
        bool bReady = Origin.IsReady();
        // Stops at the first server that is not ready; the check below then skips the case.
        for (int Index = 0; Index < EdgeCount && bReady; ++Index)
        {
            const std::string Name = "edge" + std::to_string(Index);
            Edges.push_back(std::make_unique<FBenchNginx>(
                Work, Name,
                [&Work, &Origin, &Name](int Port)
                {
                    return ShippedNginxConfig("edge.conf",
                                              {{"@CACHE_DIR@", Work / Name + "/cache"},
                                               {"@ORIGIN@", "127.0.0.1:" + std::to_string(Origin.GetPort())},
                                               {"@EDGE_LISTEN@", "127.0.0.1:" + std::to_string(Port)}});
                }));
            bReady &= Edges.back()->IsReady();
            Urls.push_back(Edges.back()->SavedDirUrl());
        }
        // Without edges the followers read from the origin, which gives the baseline. Urls then
        // holds one entry, so one follower process is started.
        if (EdgeCount == 0)
        {
            Urls.push_back(Origin.SavedDirUrl());
        }
        pid_t Recorder = -1;
        if (!bReady || !StartProcess({"/proc/self/exe", LiveRecorderFlag, Work.Path()}, Recorder) ||
            !WaitForRecordingToStart(Work, Recorder))
        {
            State.SkipWithError("nginx or the live recorder did not start");
            return;
        }
        const Clock::time_point Start = Clock::now();
        std::vector<pid_t> Followers;
        for (const std::string& Url : Urls)
        {
            pid_t Pid = -1;
            // A process that could not be started is left out of the list, and the size comparison
            // below turns that into a failure.
            if (StartProcess({"/proc/self/exe", FollowersFlag, Url, std::to_string(PerEdge)}, Pid))
            {
                Followers.push_back(Pid);
            }
        }
        bool bAllRight = Followers.size() == Urls.size();
        for (const pid_t Pid : Followers)
        {
            int Status = 0;
            waitpid(Pid, &Status, 0);
            // Each follower is waited for even after one has failed, so none is left unreaped.
            bAllRight &= WIFEXITED(Status) && WEXITSTATUS(Status) == 0;
        }
        // Taken before waiting for the recorder, so the rates cover only the time the followers
        // needed, including their start.
        const double Seconds = SecondsSince(Start);
        int Status = 0;
        waitpid(Recorder, &Status, 0);
        if (!bAllRight || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
        {
            State.SkipWithError(
                "a follower missed bytes, read wrong ones or joined after the recording ended");
            return;
        }
        State.SetIterationTime(Seconds);
        const double OriginRequests = static_cast<double>(Origin.CountRequests().Requests);
        State.counters["origin_requests_per_second"] = OriginRequests / Seconds;
        // Counting at least one edge avoids dividing by zero in the baseline. With 4 edges and 400
        // origin requests in 4 seconds, the total is 100 per second and the share of each edge 25.
        State.counters["origin_requests_per_second_per_edge"] =
            OriginRequests / Seconds / static_cast<double>(std::max(EdgeCount, 1));
        double EdgeRequests = 0;
        for (const std::unique_ptr<FBenchNginx>& Edge : Edges)
        {
            EdgeRequests += static_cast<double>(Edge->CountRequests().Requests);
        }
        State.counters["edge_requests_per_second"] = EdgeRequests / Seconds;
        // The baseline of 0 edges and 64 per edge gives 64 followers; 4 edges with 64 each give
        // 256.
        State.counters["followers"] = static_cast<double>(PerEdge * std::max(EdgeCount, 1));
    }
}

// A replay root's listing as nginx writes it (autoindex_format json): Count folders with names like the
// automatic ones, each with its modification time.
std::string MakeNginxListing(int64_t Count)
{
    std::string Listing = "[\n";
    for (int64_t Index = 0; Index < Count; ++Index)
    {
        // Starting at 100000 keeps the names distinct and equally long: 10000 entries run from
        // 100000 to 109999.
        Listing += "{ \"name\":\"demo-2026.12.30-19.57." + std::to_string(100000 + Index) +
                   "\", \"type\":\"directory\", \"mtime\":\"Wed, 30 Dec 2026 19:57:14 GMT\" }";
        // JSON allows no comma after the last entry. A count of 0 gives an empty array.
        Listing += Index + 1 < Count ? ",\n" : "\n";
    }
    return Listing + "]\n";
}

// The folder-listing reader alone on a listing of State.range(0) replays, as FindFiles takes it.
void ListingParse(benchmark::State& State)
{
    const std::string Listing = MakeNginxListing(State.range(0));
    std::vector<FHttpListingEntry> Entries;
    for (auto _ : State)
    {
        // Clearing keeps the vector's capacity, so later iterations do not pay for growing it
        // again.
        Entries.clear();
        // The size check catches a reader that reports success but drops entries.
        if (!ParseHttpListing(Listing, Entries) || Entries.size() != static_cast<size_t>(State.range(0)))
        {
            State.SkipWithError("the listing was not read");
            return;
        }
        benchmark::DoNotOptimize(Entries.data());
    }
    State.SetBytesProcessed(static_cast<int64_t>(State.iterations()) * static_cast<int64_t>(Listing.size()));
}

void RegisterHttpBenchmarks()
{
    benchmark::RegisterBenchmark("HttpListingParse", ListingParse)->Arg(10000)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("HttpPlayerTick/Local", PlayerTick, false)->Unit(benchmark::kMicrosecond);
    benchmark::RegisterBenchmark("HttpPlayerTick/Http", PlayerTick, true)->Unit(benchmark::kMicrosecond);
    // The first pair is the baseline without edges. The two others keep 4 edges and raise the
    // followers per edge from 1 to 64, which shows whether the origin's load depends on the
    // followers or on the edges.
    for (const auto& [Edges, PerEdge] : {std::pair<int64_t, int64_t>{0, 64}, {4, 1}, {4, 64}})
    {
        // One iteration already lasts as long as a recording, so it is not repeated. Manual time
        // makes the library report what SetIterationTime was given instead of the whole setup.
        benchmark::RegisterBenchmark("HttpEdgeFollowers", EdgeFollowers)
            ->Args({Edges, PerEdge})
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
    for (const int64_t ViewerCount : {int64_t{1}, int64_t{64}})
    {
        benchmark::RegisterBenchmark("HttpViewers", Viewers)
            ->Arg(ViewerCount)
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMicrosecond);
    }
}

} // namespace
} // namespace ReplayBench

int main(int argc, char** argv)
{
    // The child roles are handled before any benchmark setup, so a recorder or follower never
    // prepares the work root its parent is using. The argument counts must match those passed to
    // StartProcess.
    if (argc == 3 && std::string(argv[1]) == ReplayBench::LiveRecorderFlag)
    {
        return ReplayBench::RecordLive(argv[2]);
    }
    if (argc == 4 && std::string(argv[1]) == ReplayBench::FollowersFlag)
    {
        return ReplayBench::FollowThrough(argv[2], std::atoi(argv[3]));
    }
    ReplayBench::PrepareWorkRoot();
    ReplayBench::RegisterHttpBenchmarks();
    return ReplayBench::RunBenchmarks(argc, argv);
}
