#pragma once

#include <atomic>
#include <chrono>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace ReplayTest
{

// How the faulty server misbehaves on the requests a fault is set for.
enum class EHttpFault
{
    // Answers as a plain file server: HEAD, GET with Range, ETag, JSON folder listings.
    None,
    NotFound,
    ServerError,
    // Announces the whole body, sends half of it and closes the connection.
    TruncatedBody,
    // A 206 whose Content-Range starts one byte after the one asked for, with the body of the right one.
    WrongContentRange,
    // Folder listings are an HTML page.
    NotJsonListing,
    // A folder listing in JSON, but not an array of entries.
    MalformedJsonListing,
    // 302 back to the same URL.
    RedirectToSelf,
    // Reads the request and never answers.
    StallBeforeAnswer,
    // Sends the header and half of the body, then nothing, keeping the connection open.
    StallMidBody,
    // Announces a range in Content-Range, then sends twice as many bytes without a Content-Length and
    // closes, so only the client's own count can tell.
    BodyLargerThanAnnounced,
    // Answers a ranged GET with 200 and the whole file.
    IgnoresRange,
    // Folder listings hold, besides the folder's own entries, folders whose names no folder can have or
    // no command can address: "../../etc", "a/b", ".", "..", "%2e%2e", one with a NUL, one of 5,000 bytes.
    HostileNamesListing,
    // A folder listing in nginx's form, padded with whitespace to 5 MiB.
    OversizedListing,
    // Sends the header at once, then the body one byte every TrickleByteMilliseconds.
    Trickle,
    // A 206 whose reason phrase and Content-Range hold terminal escape codes (CSI and OSC sequences, a
    // bell, a C1 CSI and a byte that is not UTF-8).
    EscapeCodesInHeader,
};

// How slowly a trickling body comes: 2 bytes a second, so a folder listing takes most of a minute.
inline constexpr int TrickleByteMilliseconds = 500;

// The text of the Content-Range sent with EscapeCodesInHeader.
inline constexpr const char* HeaderWithEscapeCodes = "bytes 0-9/10\x1b[2J\x1b]0;owned\x07\xc2\x9b"
                                                     "31m\xff";

// One request as the faulty server received it; header names in lower case.
struct FSeenRequest
{
    std::string Method;
    std::string Target;
    std::map<std::string, std::string> Headers;
    // When the request had been read, on the steady clock.
    std::chrono::steady_clock::time_point Arrived;

    std::string Header(const std::string& Name) const
    {
        const auto Found = Headers.find(Name);
        return Found == Headers.end() ? std::string() : Found->second;
    }
};

// A small HTTP/1.1 server on a loopback port, serving a local folder at <origin><UrlPath>/ from a thread
// of its own (one more thread per connection), with faults set per request target. Every request is
// recorded before it is answered. Destroying the server closes every connection, stalled ones too.
class FFaultyHttpServer
{
public:
    explicit FFaultyHttpServer(const std::string& Folder, const std::string& UrlPath = "/Saved");
    ~FFaultyHttpServer();
    FFaultyHttpServer(const FFaultyHttpServer&) = delete;
    FFaultyHttpServer& operator=(const FFaultyHttpServer&) = delete;

    // Sets the fault for the requests whose target (without any query) ends with TargetSuffix; the empty
    // suffix is every request. A later call for the same suffix replaces the fault; the longest matching
    // suffix wins.
    void SetFault(EHttpFault Fault, const std::string& TargetSuffix = std::string());
    // From now on a request without "Authorization: Basic" for these credentials is answered 401.
    void RequireCredentials(const std::string& UserName, const std::string& Password);

    int Port() const { return ListenPort; }
    // "http://127.0.0.1:<port>"
    std::string Origin() const;
    // The served folder's URL, without a trailing "/".
    std::string FolderUrl() const { return Origin() + ServedPath; }

    std::vector<FSeenRequest> Requests() const;
    void ClearRequests();

private:
    void AcceptConnections();
    void ServeConnection(int Socket);
    EHttpFault FaultFor(const std::string& Target) const;
    bool IsAuthorized(const FSeenRequest& Request) const;
    void Record(const FSeenRequest& Request);

    const std::string Folder;
    const std::string ServedPath;
    int ListenSocket = -1;
    int ListenPort = 0;
    std::atomic<bool> bStopping{false};
    mutable std::mutex Mutex;
    std::map<std::string, EHttpFault> Faults;
    // The Authorization header every request must carry, or empty.
    std::string RequiredAuthorization;
    std::vector<FSeenRequest> Seen;
    std::vector<std::thread> ConnectionThreads;
    std::thread AcceptThread;
};

} // namespace ReplayTest
