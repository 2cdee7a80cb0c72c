/*
 * Runs a real nginx on a free loopback port for tests and reports the requests it served. Starting
 * writes a configuration into the server's Home folder, either a built-in one or one that includes
 * a shipped file, then spawns nginx and waits until its pid file and its port both answer for that
 * process, trying another port on failure. Requests are not observed directly but parsed from the
 * access log, whose format and parser must stay in step. Failing to start throws nothing here: the
 * reason is left in StartError.
 */
#include "tests/common/NginxServer.h"

#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

// POSIX has the program declare this itself; posix_spawn hands it to nginx as its environment.
extern char** environ;

namespace ReplayTest
{
namespace
{

// The timeout below applies to each attempt, so a server that never answers can take about 50
// seconds to give up on.
constexpr int StartAttempts = 5;
constexpr auto StartTimeout = std::chrono::seconds(10);
constexpr auto LogWaitTimeout = std::chrono::seconds(5);
constexpr auto PollInterval = std::chrono::milliseconds(5);

// The access log's line: the fields FNginxRequest holds, the dated header last as it has spaces.
constexpr const char* AccessLogFormat = "'$request_method $status $connection $body_bytes_sent $bytes_sent "
                                        "$request_uri $http_range $http_if_none_match "
                                        "$http_if_modified_since'";

sockaddr_in LoopbackAddress(int Port)
{
    // Port 0 is allowed and asks bind for any free port, as FindClosedPort does.
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_port = htons(static_cast<uint16_t>(Port));
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    return Address;
}

bool CanConnect(int Port)
{
    const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (Socket < 0)
    {
        return false;
    }
    const sockaddr_in Address = LoopbackAddress(Port);
    // A probe only: the connection is closed again without sending a request.
    const bool bConnected =
        ::connect(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address)) == 0;
    ::close(Socket);
    return bConnected;
}

// nginx writes "-" for a header the request did not have.
std::string FieldOrEmpty(const std::string& Field)
{
    return Field == "-" ? std::string() : Field;
}

FNginxRequest ParseAccessLogLine(const std::string& Line)
{
    std::istringstream Fields(Line);
    FNginxRequest Request;
    std::string Range;
    std::string IfNoneMatch;
    // The order is that of AccessLogFormat. In "GET 206 7 4 250 /Saved/a.bin bytes=2-5 - -" the
    // connection is 7, the body 4 bytes and the whole answer 250.
    Fields >> Request.Method >> Request.Status >> Request.Connection >> Request.BodyBytes >>
        Request.AnswerBytes >> Request.Target >> Range >> IfNoneMatch;
    Request.Range = FieldOrEmpty(Range);
    Request.IfNoneMatch = FieldOrEmpty(IfNoneMatch);
    std::string Rest;
    std::getline(Fields, Rest);
    // The rest of the line starts with the space that separates it from the field before, which is
    // cut off; a date keeps its inner spaces.
    Request.IfModifiedSince = FieldOrEmpty(Rest.empty() ? Rest : Rest.substr(1));
    return Request;
}

std::vector<FNginxRequest> ReadAccessLog(const std::string& Path)
{
    std::vector<FNginxRequest> Requests;
    std::ifstream Log(Path);
    std::string Line;
    // A log that cannot be opened gives no lines and so an empty list.
    while (std::getline(Log, Line))
    {
        if (!Line.empty())
        {
            Requests.push_back(ParseAccessLogLine(Line));
        }
    }
    return Requests;
}

bool HasExited(pid_t Pid)
{
    int Status = 0;
    // WNOHANG returns 0 while the process runs. Once it has ended this call also reaps it, after
    // which the id may belong to another process and must not be signalled.
    return ::waitpid(Pid, &Status, WNOHANG) == Pid;
}

std::string ReadPidFile(const std::string& Path)
{
    std::string Text = ReadFileBytes(Path);
    // The pid file ends in a newline, which would make the comparison with the bare number fail.
    while (!Text.empty() && (Text.back() == '\n' || Text.back() == ' '))
    {
        Text.pop_back();
    }
    return Text;
}

} // namespace

std::string FNginxServer::FindProgram()
{
    // Fixed places are tried in this order and PATH is not searched, so an nginx installed
    // elsewhere counts as missing.
    for (const char* Candidate : {"/usr/sbin/nginx", "/usr/bin/nginx", "/usr/local/sbin/nginx"})
    {
        if (::access(Candidate, X_OK) == 0)
        {
            return Candidate;
        }
    }
    return std::string();
}

FNginxServer::FNginxServer(const std::string& Folder, const std::string& UrlPath) : ServedPath(UrlPath)
{
    StartOnFreePort(Folder);
}

FNginxServer::FNginxServer(const std::string& Folder, const std::string& UrlPath, FShippedConfig InShipped)
    : ServedPath(UrlPath), Shipped(std::move(InShipped))
{
    StartOnFreePort(Folder);
}

std::unique_ptr<FNginxServer> FNginxServer::StartOrigin(const std::string& Folder)
{
    // A non-empty file name is what makes WriteConfig include the shipped file in place of its own
    // server block.
    return std::unique_ptr<FNginxServer>(
        new FNginxServer(Folder, "/Saved", FShippedConfig{"origin.conf", Folder, std::string()}));
}

std::unique_ptr<FNginxServer> FNginxServer::StartEdge(const FNginxServer& Origin)
{
    // The origin's port is copied as text, so the origin has to be started first. The edge gets no
    // folder because the built-in server block, which would use it, is not written.
    const std::string Address = "127.0.0.1:" + std::to_string(Origin.Port());
    return std::unique_ptr<FNginxServer>(
        new FNginxServer(std::string(), "/Saved", FShippedConfig{"edge.conf", std::string(), Address}));
}

void FNginxServer::StartOnFreePort(const std::string& Folder)
{
    const std::string Program = FindProgram();
    if (Program.empty())
    {
        StartError = "nginx is not installed";
        return;
    }
    for (int Attempt = 0; Attempt < StartAttempts && !IsRunning(); ++Attempt)
    {
        // Another process may take the free port before nginx binds it: then nginx exits and a new
        // port is tried.
        ListenPort = FindClosedPort();
        Start(Program, Folder);
    }
}

FNginxServer::~FNginxServer()
{
    Stop();
}

std::string FNginxServer::Origin() const
{
    return "http://127.0.0.1:" + std::to_string(ListenPort);
}

// The shipped file with its words replaced by this server's folder, addresses and cache folder, written
// beside the configuration that includes it.
std::string FNginxServer::WriteShippedConfig() const
{
    std::string Text = ReadFileBytes(std::string(REPLAY_SHIPPED_NGINX_DIR) + "/" + Shipped.File);
    const std::string Listen = "127.0.0.1:" + std::to_string(ListenPort);
    const std::pair<std::string, std::string> Words[] = {
        {"@SAVED_DIR@", Shipped.Folder}, {"@ORIGIN_LISTEN@", Listen},     {"@EDGE_LISTEN@", Listen},
        {"@ORIGIN@", Shipped.Upstream},  {"@CACHE_DIR@", Home / "cache"},
    };
    for (const auto& [Word, Value] : Words)
    {
        // The search goes on behind the inserted value, so a value containing the same word cannot
        // loop for ever. The closing "@" keeps "@ORIGIN@" from matching inside "@ORIGIN_LISTEN@".
        for (size_t Found = Text.find(Word); Found != std::string::npos; Found = Text.find(Word, Found))
        {
            Text.replace(Found, Word.size(), Value);
            Found += Value.size();
        }
    }
    const std::string Path = Home / Shipped.File;
    // The temporary stream is closed at the end of this statement, so the file is complete before
    // nginx reads it.
    std::ofstream(Path, std::ios::trunc) << Text;
    return Path;
}

std::string FNginxServer::WriteConfig(const std::string& Folder) const
{
    const std::string Path = Home / "nginx.conf";
    std::ofstream Config(Path, std::ios::trunc);
    // Without a daemon and a master the spawned process is the one that serves, so ProcessId
    // matches the pid file and one signal stops it. The temporary folders lie in Home so nginx
    // needs no system folders, and the high keep-alive limits stop it from ending connections
    // early, which would change the logged connection numbers.
    Config << "daemon off;\n"
           << "master_process off;\n"
           << "pid \"" << (Home / "nginx.pid") << "\";\n"
           << "error_log \"" << (Home / "error.log") << "\" warn;\n"
           << "events { worker_connections 1024; }\n"
           << "http {\n"
           << "    log_format replay " << AccessLogFormat << ";\n"
           << "    access_log \"" << AccessLogPath() << "\" replay;\n"
           << "    client_body_temp_path \"" << (Home / "client_body") << "\";\n"
           << "    proxy_temp_path \"" << (Home / "proxy") << "\";\n"
           << "    fastcgi_temp_path \"" << (Home / "fastcgi") << "\";\n"
           << "    uwsgi_temp_path \"" << (Home / "uwsgi") << "\";\n"
           << "    scgi_temp_path \"" << (Home / "scgi") << "\";\n"
           << "    default_type application/octet-stream;\n"
           << "    keepalive_requests 1000000;\n"
           << "    keepalive_timeout 300s;\n";
    if (!Shipped.File.empty())
    {
        // The include stands inside the http block, so the shipped file can hold only what nginx
        // accepts there, and it shares the log format that the parser needs.
        Config << "    include \"" << WriteShippedConfig() << "\";\n"
               << "}\n";
        return Path;
    }
    // Both the location and the alias end in a slash, so the part of the URL behind the location
    // is appended to the folder unchanged.
    Config << "    etag on;\n"
           << "    server {\n"
           << "        listen 127.0.0.1:" << ListenPort << ";\n"
           << "        location " << ServedPath << "/ {\n"
           << "            alias \"" << Folder << "/\";\n"
           << "            autoindex on;\n"
           << "            autoindex_format json;\n"
           << "        }\n"
           << "    }\n"
           << "}\n";
    return Path;
}

bool FNginxServer::Start(const std::string& Program, const std::string& Folder)
{
    const std::string ConfigPath = WriteConfig(Folder);
    const std::string ErrorLog = Home / "error.log";
    const std::string OutputPath = Home / "nginx.out";
    // A pid file left by an earlier attempt must not be read as this one's.
    std::filesystem::remove(Home / "nginx.pid");
    std::vector<std::string> Arguments = {Program, "-p", Home.Path() + "/", "-c", ConfigPath, "-e", ErrorLog};
    std::vector<char*> Argv;
    for (std::string& Argument : Arguments)
    {
        // These pointers lead into the strings of Arguments, which must stay alive and unchanged
        // until the spawn; the null pointer added afterwards ends the list.
        Argv.push_back(Argument.data());
    }
    Argv.push_back(nullptr);

    posix_spawn_file_actions_t Actions;
    posix_spawn_file_actions_init(&Actions);
    posix_spawn_file_actions_addopen(&Actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&Actions, STDOUT_FILENO, OutputPath.c_str(),
                                     O_WRONLY | O_CREAT | O_APPEND, 0644);
    // The actions run in order, so standard error is joined to standard output only after that has
    // been opened on the file.
    posix_spawn_file_actions_adddup2(&Actions, STDOUT_FILENO, STDERR_FILENO);
    pid_t Pid = -1;
    // The error is returned rather than put in errno, and Pid is only meaningful when it is 0.
    const int SpawnError = posix_spawn(&Pid, Program.c_str(), &Actions, nullptr, Argv.data(), environ);
    posix_spawn_file_actions_destroy(&Actions);
    if (SpawnError != 0)
    {
        StartError = "cannot start " + Program;
        return false;
    }
    ProcessId = Pid;
    if (!WaitUntilAnswering())
    {
        // Stopping comes before the logs are read, so nginx has finished writing them. If it had
        // already exited, ProcessId is -1 and this does nothing.
        Stop();
        StartError = "nginx did not start: " + ReadFileBytes(ErrorLog) + ReadFileBytes(OutputPath);
        return false;
    }
    StartError.clear();
    return true;
}

bool FNginxServer::WaitUntilAnswering()
{
    // nginx writes its pid file after binding its port, so a connection accepted while the pid file
    // names it is accepted by this server and not by another process on the same port.
    const auto Deadline = std::chrono::steady_clock::now() + StartTimeout;
    const std::string PidText = std::to_string(ProcessId);
    while (std::chrono::steady_clock::now() < Deadline)
    {
        if (HasExited(ProcessId))
        {
            // The process has been reaped by HasExited, so the id is forgotten before Stop could
            // signal it.
            ProcessId = -1;
            return false;
        }
        if (ReadPidFile(Home / "nginx.pid") == PidText && CanConnect(ListenPort))
        {
            return true;
        }
        std::this_thread::sleep_for(PollInterval);
    }
    return false;
}

void FNginxServer::Stop()
{
    // The guard makes a second call harmless and matters for kill, where -1 would address every
    // process the user may signal and 0 the whole process group.
    if (ProcessId <= 0)
    {
        return;
    }
    ::kill(ProcessId, SIGTERM);
    int Status = 0;
    ::waitpid(ProcessId, &Status, 0);
    ProcessId = -1;
}

std::vector<FNginxRequest> FNginxServer::Requests(size_t MinimumCount) const
{
    const auto Deadline = std::chrono::steady_clock::now() + LogWaitTimeout;
    std::vector<FNginxRequest> Logged = ReadAccessLog(AccessLogPath());
    // A client can have its answer before nginx has logged it, so the log is read again until
    // enough lines are there. After the timeout the shorter list is returned, and the caller has
    // to check its size.
    while (Logged.size() < MinimumCount && std::chrono::steady_clock::now() < Deadline)
    {
        std::this_thread::sleep_for(PollInterval);
        Logged = ReadAccessLog(AccessLogPath());
    }
    return Logged;
}

// A request answered but not yet logged would appear after the clearing, so wait for it with
// Requests and its count first.
void FNginxServer::ClearRequests()
{
    // nginx appends to its log, so the next line lands at the start of the emptied file.
    std::filesystem::resize_file(AccessLogPath(), 0);
}

std::string MissingHttpFileManager()
{
    // An empty text means nothing is missing; otherwise it is the reason, which
    // MissingHttpPrerequisite passes on before it looks for nginx.
    return IsHttpFileManagerAvailable() ? std::string() : "this build has no HTTP file manager (no libcurl)";
}

std::string MissingHttpPrerequisite()
{
    const std::string Missing = MissingHttpFileManager();
    if (!Missing.empty())
    {
        return Missing;
    }
    return FNginxServer::FindProgram().empty() ? "nginx is not installed" : std::string();
}

int FindClosedPort()
{
    const int Socket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address = LoopbackAddress(0);
    socklen_t Length = sizeof(Address);
    ::bind(Socket, reinterpret_cast<const sockaddr*>(&Address), sizeof(Address));
    ::getsockname(Socket, reinterpret_cast<sockaddr*>(&Address), &Length);
    ::close(Socket);
    // The port was bound but never listened on and is free again by now, so connections to it are
    // refused until some process takes it. Nothing reserves it for the caller.
    return ntohs(Address.sin_port);
}

} // namespace ReplayTest
