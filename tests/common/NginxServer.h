#pragma once

#include "tests/common/TestSupport.h"

#include <sys/types.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace ReplayTest
{

// One request as the server's access log has it. Fields the request did not have are empty.
struct FNginxRequest
{
    std::string Method;
    int Status = 0;
    // The serial number of the connection the request came on: equal numbers, one connection.
    int64_t Connection = 0;
    // Bytes of the answer's body, and of the whole answer with its header.
    int64_t BodyBytes = 0;
    int64_t AnswerBytes = 0;
    // The request target as sent (percent-encoded, with any query).
    std::string Target;
    std::string Range;
    std::string IfNoneMatch;
    std::string IfModifiedSince;
};

// An nginx serving a local folder on a free loopback port, for as long as the object lives: files with
// Range and ETag, folders as JSON listings (autoindex_format json). Its configuration, logs, pid file and
// temporary folders are in a fresh temporary folder of its own; it needs no root and never goes to the
// background. It runs as one process (no workers), so files readable by the test are readable by it.
class FNginxServer
{
public:
    // The path of the nginx program, or empty when none is installed.
    static std::string FindProgram();

    // Serves Folder at http://127.0.0.1:<port><UrlPath>/ (UrlPath starts with "/" and has no trailing
    // "/"). Waits until the server answers; IsRunning() says whether it does, Error() why not.
    explicit FNginxServer(const std::string& Folder, const std::string& UrlPath = "/Saved");
    // Serves Folder at http://127.0.0.1:<port>/Saved/ as a recorder's server in front of edge caches:
    // with the shipped configuration docs/nginx/origin.conf, as it is but for its folder and port.
    static std::unique_ptr<FNginxServer> StartOrigin(const std::string& Folder);
    // An edge cache in front of Origin (started by StartOrigin), with the shipped configuration
    // docs/nginx/edge.conf as it is but for its addresses and cache folder: the same URL paths, answered
    // from its cache.
    static std::unique_ptr<FNginxServer> StartEdge(const FNginxServer& Origin);
    // Stops the server by its process id.
    ~FNginxServer();
    FNginxServer(const FNginxServer&) = delete;
    FNginxServer& operator=(const FNginxServer&) = delete;

    bool IsRunning() const { return ProcessId > 0; }
    const std::string& Error() const { return StartError; }
    int Port() const { return ListenPort; }
    pid_t Pid() const { return ProcessId; }
    // "http://127.0.0.1:<port>"
    std::string Origin() const;
    // The served folder's URL, without a trailing "/": Origin() + UrlPath.
    std::string FolderUrl() const { return Origin() + ServedPath; }
    // The folder holding the configuration and the logs.
    const std::string& ConfigFolder() const { return Home.Path(); }

    // The requests logged so far, oldest first. nginx logs a request just after answering it, so this
    // waits (at most a few seconds) until at least MinimumCount are there.
    std::vector<FNginxRequest> Requests(size_t MinimumCount = 0) const;
    // Forgets the requests logged so far.
    void ClearRequests();
    // Stops the server now (the destructor then does nothing).
    void Stop();

private:
    // Which configuration the server runs: the fixture's own server block, or a shipped file with its
    // words replaced.
    struct FShippedConfig
    {
        std::string File;
        std::string Folder;
        std::string Upstream;
    };
    FNginxServer(const std::string& Folder, const std::string& UrlPath, FShippedConfig Shipped);
    void StartOnFreePort(const std::string& Folder);
    std::string WriteShippedConfig() const;
    bool Start(const std::string& Program, const std::string& Folder);
    bool WaitUntilAnswering();
    std::string WriteConfig(const std::string& Folder) const;
    std::string AccessLogPath() const { return Home / "access.log"; }

    FTempDir Home;
    std::string ServedPath;
    FShippedConfig Shipped;
    std::string StartError;
    int ListenPort = 0;
    pid_t ProcessId = -1;
};

// Why tests of the HTTP file manager cannot run here ("built without libcurl"), or empty when they can;
// MissingHttpPrerequisite adds that nginx must be installed. A test calls GTEST_SKIP() with the text.
std::string MissingHttpFileManager();
std::string MissingHttpPrerequisite();

// A loopback port on which nothing listens (bound and released at once).
int FindClosedPort();

} // namespace ReplayTest
