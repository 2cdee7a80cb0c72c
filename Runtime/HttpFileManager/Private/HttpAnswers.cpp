#include "Runtime/HttpFileManager/Private/HttpAnswers.h"

#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"
#include "host/Core/Strings/TerminalText.h"

#include <algorithm>

namespace
{

const TCHAR* MethodName(const FHttpRequest& Request)
{
    return Request.bGet ? TEXT("GET") : TEXT("HEAD");
}

bool IsMissingStatus(int32 Status)
{
    return Status == 404 || Status == 410;
}

// A redirect from a path to the same path with "/" added: the path is a folder, not a file.
bool IsFolderRedirect(const FHttpRequest& Request, const FHttpResponse& Response)
{
    if (Response.Status / 100 != 3 || Response.Location.empty() || Response.Location.back() != '/')
    {
        return false;
    }
    const std::string_view Target(Response.Location.data(), Response.Location.size() - 1);
    return std::string_view(Request.Url).ends_with(Target);
}

void LogMissing(const FHttpRequest& Request, const FHttpResponse& Response)
{
    UE_LOG(LogHttp, Verbose, TEXT("%s %hs: HTTP status %d, missing"), MethodName(Request),
           EscapeForTerminal(Request.Url).c_str(), Response.Status);
}

} // namespace

void LogBadAnswer(const FHttpRequest& Request, const FHttpResponse& Response, const std::string& Problem)
{
    // The problem quotes the server's header texts, and libcurl's reasons may quote the server too.
    const std::string Url = EscapeForTerminal(Request.Url);
    const std::string Shown = EscapeForTerminal(Problem);
    if (Response.Status == 0)
    {
        UE_LOG(LogHttp, Warning, TEXT("%s %hs: no HTTP status, %hs"), MethodName(Request), Url.c_str(),
               Shown.c_str());
        return;
    }
    UE_LOG(LogHttp, Warning, TEXT("%s %hs: HTTP status %d, %hs"), MethodName(Request), Url.c_str(),
           Response.Status, Shown.c_str());
}

void LogFailure(const FHttpRequest& Request, const FHttpResponse& Response)
{
    if (!Response.bComplete)
    {
        LogBadAnswer(Request, Response, Response.Error);
    }
    else if (IsMissingStatus(Response.Status) || IsFolderRedirect(Request, Response))
    {
        LogMissing(Request, Response);
    }
    else
    {
        LogBadAnswer(Request, Response,
                     Response.Status / 100 == 3 ? "a redirect, which is not followed"
                                                : "not an answer with the file");
    }
}

namespace
{

std::string DescribeContentRange(const FHttpResponse& Response)
{
    return Response.ContentRange.empty() ? std::string("no Content-Range")
                                         : "Content-Range \"" + Response.ContentRange + "\"";
}

// A 200 to a ranged GET is the whole file, taken only when asked from byte 0 (the body bound keeps it
// within the request).
bool TakeWholeFile(const FHttpRequest& Request, const FHttpResponse& Response, int64& CompleteLength)
{
    if (Request.RangeFirst != 0)
    {
        LogBadAnswer(Request, Response, "the whole file instead of the range asked for");
        return false;
    }
    CompleteLength = static_cast<int64>(Response.Body.size());
    return true;
}

// A 416 says the file ends at or before the first byte asked for, and where ("bytes */size").
bool TakeEndBeforeRange(const FHttpRequest& Request, const FHttpResponse& Response, int64& CompleteLength)
{
    if (!Response.bHasContentRange || Response.RangeFirst != -1 || Response.RangeComplete < 0 ||
        Response.RangeComplete > Request.RangeFirst)
    {
        LogBadAnswer(Request, Response, "range not satisfiable with " + DescribeContentRange(Response));
        return false;
    }
    CompleteLength = Response.RangeComplete;
    return true;
}

// A 206 must name exactly the part of the range asked for that the file has, and bring its bytes.
bool TakePart(const FHttpRequest& Request, const FHttpResponse& Response, int64& CompleteLength)
{
    const int64 First = Request.RangeFirst;
    const int64 Complete = Response.RangeComplete;
    const int64 BodyBytes = static_cast<int64>(Response.Body.size());
    const bool bMatches = Response.bHasContentRange && Response.RangeFirst == First && Complete >= 0 &&
                          Response.RangeLast + 1 == std::min(First + Request.RangeCount, Complete) &&
                          BodyBytes == Response.RangeLast - First + 1;
    if (!bMatches)
    {
        LogBadAnswer(Request, Response,
                     DescribeContentRange(Response) + " and " + std::to_string(BodyBytes) +
                         " body bytes for bytes " + std::to_string(First) + "-" +
                         std::to_string(First + Request.RangeCount - 1));
        return false;
    }
    CompleteLength = Complete;
    return true;
}

} // namespace

bool TakeRangeAnswer(const FHttpRequest& Request, const FHttpResponse& Response, int64& CompleteLength)
{
    if (!Response.bComplete)
    {
        LogFailure(Request, Response);
        return false;
    }
    switch (Response.Status)
    {
    case 200:
        return TakeWholeFile(Request, Response, CompleteLength);
    case 206:
        return TakePart(Request, Response, CompleteLength);
    case 416:
        return TakeEndBeforeRange(Request, Response, CompleteLength);
    default:
        LogFailure(Request, Response);
        return false;
    }
}

FHttpRequest RangeRequest(std::string Url, int64 First, int64 Count)
{
    FHttpRequest Request;
    Request.Url = std::move(Url);
    Request.RangeFirst = First;
    Request.RangeCount = Count;
    Request.MaxBodyBytes = Count;
    return Request;
}

bool FetchRange(const FHttpTransferSettings& Transfer, const FHttpRequest& Request, FHttpResponse& Response,
                int64& CompleteLength)
{
    PerformHttpRequest(Transfer, Request, Response);
    return TakeRangeAnswer(Request, Response, CompleteLength);
}

bool FetchBytes(const FHttpTransferSettings& Transfer, const std::string& Url, int64 First, int64 Count,
                std::string& Bytes, int64& CompleteLength)
{
    const FHttpRequest Request = RangeRequest(Url, First, Count);
    FHttpResponse Response;
    CompleteLength = -1;
    if (!FetchRange(Transfer, Request, Response, CompleteLength))
    {
        return false;
    }
    if (static_cast<int64>(Response.Body.size()) != Count)
    {
        // The file is shorter now than when the reader opened it, or a cache serves an older copy of it.
        LogBadAnswer(Request, Response, "the file ends at byte " + std::to_string(CompleteLength));
        return false;
    }
    Bytes = std::move(Response.Body);
    return true;
}
