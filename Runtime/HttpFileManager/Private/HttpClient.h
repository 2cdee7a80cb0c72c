#pragma once

#include "Runtime/HttpFileManager/Private/HttpUrl.h"
#include "host/Core/CoreTypes.h"

#include <optional>
#include <string>

// How a transfer authenticates, how long it may take to start and to end and how slow it may get (see
// FHttpFileManagerSettings).
struct FHttpTransferSettings
{
    std::optional<FHttpCredentials> Credentials;
    double ConnectTimeoutSeconds = 5;
    double RequestTimeoutSeconds = 60;
    int64 LowSpeedLimitBytesPerSecond = 1024;
    double LowSpeedTimeSeconds = 10;
};

struct FHttpRequest
{
    std::string Url;
    // HEAD when false: only the header is asked for.
    bool bGet = true;
    // With RangeCount > 0, "Range: bytes=RangeFirst-(RangeFirst+RangeCount-1)" is sent.
    int64 RangeFirst = 0;
    int64 RangeCount = 0;
    // Validators of a copy the caller holds, sent as If-None-Match / If-Modified-Since when not empty.
    std::string IfNoneMatch;
    std::string IfModifiedSince;
    // The most body bytes a success (2xx) may bring; a longer body ends the transfer as an error.
    int64 MaxBodyBytes = 0;
};

struct FHttpResponse
{
    // A complete answer arrived (whatever its status). When false, Error says why and Status is that of
    // the answer's header when one came, or 0.
    bool bComplete = false;
    std::string Error;
    int32 Status = 0;
    // -1 when the header is absent.
    int64 ContentLength = -1;
    // From Content-Range ("bytes First-Last/Complete", or "bytes */Complete" with First and Last -1; a
    // "/*" length is -1). ContentRange is the header's text; bHasContentRange says it has that form.
    bool bHasContentRange = false;
    int64 RangeFirst = -1;
    int64 RangeLast = -1;
    int64 RangeComplete = -1;
    std::string ContentRange;
    std::string ETag;
    std::string Location;
    // The header texts, and their times as Unix seconds (-1 when absent or unreadable).
    std::string LastModified;
    int64 LastModifiedSeconds = -1;
    int64 DateSeconds = -1;
    // The body of a 2xx answer; other answers' bodies are dropped.
    std::string Body;
};

// Sends one request on this thread's connection to the server (kept open between calls, so a thread
// that asks one server many times connects once). Never follows a redirect; never raises a signal.
// Answers Response.bComplete.
bool PerformHttpRequest(const FHttpTransferSettings& Transfer, const FHttpRequest& Request,
                        FHttpResponse& Response);

// Parses a Content-Range value into Response's range fields; answers whether it has the form above.
bool ParseContentRange(const std::string& Value, FHttpResponse& Response);
