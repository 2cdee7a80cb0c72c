#include "Runtime/HttpFileManager/Private/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <mutex>
#include <string_view>

namespace
{

// The most bytes of an error page read (and dropped) before the transfer is given up.
constexpr int64 MaxDroppedBodyBytes = 1024 * 1024;

void InitializeCurlOnce()
{
    static std::once_flag Once;
    std::call_once(Once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// This thread's libcurl handle. Its connection cache outlives each request (a reset keeps it), so the
// requests of one thread to one server share one connection.
class FThreadHandle
{
public:
    ~FThreadHandle()
    {
        if (Handle)
        {
            curl_easy_cleanup(Handle);
        }
    }

    // The handle with every option at its default, or null when libcurl cannot make one.
    CURL* Acquire()
    {
        if (Handle)
        {
            curl_easy_reset(Handle);
            return Handle;
        }
        InitializeCurlOnce();
        Handle = curl_easy_init();
        return Handle;
    }

private:
    CURL* Handle = nullptr;
};

thread_local FThreadHandle ThreadHandle;

using FClock = std::chrono::steady_clock;

// Why a transfer was ended before libcurl finished it.
enum class EGiveUp
{
    None,
    BodyTooLarge,
    // Nothing at all came for the low-speed time.
    Idle,
    // A span of the low-speed time brought fewer bytes than the low-speed limit asks for.
    TooSlow,
    // The request took longer than the bound on a whole request.
    TooLong,
};

// What the callbacks of one transfer fill in, and the pace it keeps.
struct FTransfer
{
    FTransfer(const FHttpTransferSettings& InSettings, const FHttpRequest& InRequest,
              FHttpResponse& InResponse)
        : Settings(InSettings), Request(InRequest), Response(InResponse)
    {
    }

    // Counts bytes that came now.
    void NoteBytes(int64 Count)
    {
        LastProgress = FClock::now();
        ReceivedBytes += Count;
    }

    // Ends the transfer (answers false) when it took longer than a request may, when nothing came for the
    // low-speed time, or when the span of that length that just ended brought too few bytes. libcurl's
    // own low-speed check averages over several seconds and lets a body that stopped be waited for
    // longer, so the spans are counted here.
    bool KeepsPace()
    {
        const FClock::time_point Now = FClock::now();
        if (std::chrono::duration<double>(Now - Start).count() >= Settings.RequestTimeoutSeconds)
        {
            GiveUp = EGiveUp::TooLong;
            return false;
        }
        const double Span = Settings.LowSpeedTimeSeconds;
        if (std::chrono::duration<double>(Now - LastProgress).count() >= Span)
        {
            GiveUp = EGiveUp::Idle;
            return false;
        }
        if (std::chrono::duration<double>(Now - SpanStart).count() < Span)
        {
            return true;
        }
        if (static_cast<double>(ReceivedBytes - SpanStartBytes) <
            Span * static_cast<double>(Settings.LowSpeedLimitBytesPerSecond))
        {
            GiveUp = EGiveUp::TooSlow;
            return false;
        }
        SpanStart = Now;
        SpanStartBytes = ReceivedBytes;
        return true;
    }

    const FHttpTransferSettings& Settings;
    const FHttpRequest& Request;
    FHttpResponse& Response;
    int64 DroppedBodyBytes = 0;
    EGiveUp GiveUp = EGiveUp::None;
    const FClock::time_point Start = FClock::now();
    FClock::time_point LastProgress = Start;
    FClock::time_point SpanStart = Start;
    // Header and body bytes received, and their count when the current span began.
    int64 ReceivedBytes = 0;
    int64 SpanStartBytes = 0;
    curl_off_t LastBodyBytes = 0;
};

// "%g" of a number of seconds.
std::string FormatSeconds(double Seconds)
{
    char Text[32];
    std::snprintf(Text, sizeof(Text), "%g", Seconds);
    return Text;
}

std::string_view TrimmedLine(std::string_view Line)
{
    while (!Line.empty() && (Line.back() == '\r' || Line.back() == '\n' || Line.back() == ' '))
    {
        Line.remove_suffix(1);
    }
    while (!Line.empty() && Line.front() == ' ')
    {
        Line.remove_prefix(1);
    }
    return Line;
}

bool EqualsNoCase(std::string_view Left, std::string_view Right)
{
    if (Left.size() != Right.size())
    {
        return false;
    }
    for (SIZE_T Index = 0; Index < Left.size(); ++Index)
    {
        const char LeftChar =
            Left[Index] >= 'A' && Left[Index] <= 'Z' ? Left[Index] + ('a' - 'A') : Left[Index];
        if (LeftChar != Right[Index])
        {
            return false;
        }
    }
    return true;
}

// A whole non-negative decimal number.
bool ParseCount(std::string_view Text, int64& Value)
{
    if (Text.empty())
    {
        return false;
    }
    const auto [End, Error] = std::from_chars(Text.data(), Text.data() + Text.size(), Value);
    return Error == std::errc() && End == Text.data() + Text.size() && Value >= 0;
}

int64 ParseHttpDate(const std::string& Text)
{
    const time_t Seconds = curl_getdate(Text.c_str(), nullptr);
    return Seconds < 0 ? -1 : static_cast<int64>(Seconds);
}

// "HTTP/1.1 206 Partial Content": a new answer begins (an interim 1xx one may come first), so whatever
// an earlier header said is forgotten.
void StartAnswer(std::string_view Line, FHttpResponse& Response)
{
    Response = FHttpResponse();
    const SIZE_T Space = Line.find(' ');
    int64 Status = 0;
    if (Space != std::string_view::npos && ParseCount(Line.substr(Space + 1, 3), Status))
    {
        Response.Status = static_cast<int32>(Status);
    }
}

void ReadHeaderField(std::string_view Name, std::string_view Value, FHttpResponse& Response)
{
    if (EqualsNoCase(Name, "content-length"))
    {
        int64 Length = -1;
        Response.ContentLength = ParseCount(Value, Length) ? Length : -1;
    }
    else if (EqualsNoCase(Name, "content-range"))
    {
        Response.ContentRange.assign(Value);
        Response.bHasContentRange = ParseContentRange(Response.ContentRange, Response);
    }
    else if (EqualsNoCase(Name, "etag"))
    {
        Response.ETag.assign(Value);
    }
    else if (EqualsNoCase(Name, "location"))
    {
        Response.Location.assign(Value);
    }
    else if (EqualsNoCase(Name, "last-modified"))
    {
        Response.LastModified.assign(Value);
        Response.LastModifiedSeconds = ParseHttpDate(Response.LastModified);
    }
    else if (EqualsNoCase(Name, "date"))
    {
        Response.DateSeconds = ParseHttpDate(std::string(Value));
    }
}

size_t OnHeaderLine(char* Data, size_t Size, size_t Count, void* User)
{
    FTransfer& Transfer = *static_cast<FTransfer*>(User);
    Transfer.NoteBytes(static_cast<int64>(Size * Count));
    const std::string_view Line = TrimmedLine(std::string_view(Data, Size * Count));
    if (Line.starts_with("HTTP/"))
    {
        StartAnswer(Line, Transfer.Response);
        return Size * Count;
    }
    const SIZE_T Colon = Line.find(':');
    if (Colon != std::string_view::npos)
    {
        ReadHeaderField(TrimmedLine(Line.substr(0, Colon)), TrimmedLine(Line.substr(Colon + 1)),
                        Transfer.Response);
    }
    return Size * Count;
}

// Returning fewer bytes than given ends the transfer with an error.
size_t OnBodyBytes(char* Data, size_t Size, size_t Count, void* User)
{
    FTransfer& Transfer = *static_cast<FTransfer*>(User);
    const int64 Bytes = static_cast<int64>(Size * Count);
    if (Transfer.Response.Status / 100 != 2)
    {
        Transfer.DroppedBodyBytes += Bytes;
        return Transfer.DroppedBodyBytes > MaxDroppedBodyBytes ? 0 : Size * Count;
    }
    if (static_cast<int64>(Transfer.Response.Body.size()) + Bytes > Transfer.Request.MaxBodyBytes)
    {
        Transfer.GiveUp = EGiveUp::BodyTooLarge;
        return 0;
    }
    Transfer.Response.Body.append(Data, Size * Count);
    return Size * Count;
}

// Called about once a second and whenever bytes come; a non-zero answer ends the transfer.
int OnProgress(void* User, curl_off_t, curl_off_t BodyBytes, curl_off_t, curl_off_t)
{
    FTransfer& Transfer = *static_cast<FTransfer*>(User);
    if (BodyBytes != Transfer.LastBodyBytes)
    {
        Transfer.NoteBytes(static_cast<int64>(BodyBytes - Transfer.LastBodyBytes));
        Transfer.LastBodyBytes = BodyBytes;
    }
    return Transfer.KeepsPace() ? 0 : 1;
}

std::string DescribeFailure(const FTransfer& Transfer, CURLcode Code, const char* ErrorText)
{
    const FHttpTransferSettings& Settings = Transfer.Settings;
    switch (Transfer.GiveUp)
    {
    case EGiveUp::BodyTooLarge:
        return "the body is longer than the " + std::to_string(Transfer.Request.MaxBodyBytes) +
               " bytes asked for";
    case EGiveUp::Idle:
        return "nothing came for " + FormatSeconds(Settings.LowSpeedTimeSeconds) + " s";
    case EGiveUp::TooSlow:
        return "slower than " + std::to_string(Settings.LowSpeedLimitBytesPerSecond) + " bytes/s for " +
               FormatSeconds(Settings.LowSpeedTimeSeconds) + " s";
    case EGiveUp::TooLong:
        return "not complete after " + FormatSeconds(Settings.RequestTimeoutSeconds) +
               " s, the longest a request may take";
    case EGiveUp::None:
        break;
    }
    return ErrorText[0] ? std::string(ErrorText) : std::string(curl_easy_strerror(Code));
}

curl_slist* ConditionHeaders(const FHttpRequest& Request)
{
    curl_slist* Headers = nullptr;
    if (!Request.IfNoneMatch.empty())
    {
        Headers = curl_slist_append(Headers, ("If-None-Match: " + Request.IfNoneMatch).c_str());
    }
    if (!Request.IfModifiedSince.empty())
    {
        Headers = curl_slist_append(Headers, ("If-Modified-Since: " + Request.IfModifiedSince).c_str());
    }
    return Headers;
}

long Milliseconds(double Seconds)
{
    return static_cast<long>(std::max(1.0, std::ceil(Seconds * 1000)));
}

void SetTransferOptions(CURL* Curl, const FHttpTransferSettings& Settings)
{
    curl_easy_setopt(Curl, CURLOPT_NOSIGNAL, 1L);
#if LIBCURL_VERSION_NUM >= 0x075500
    curl_easy_setopt(Curl, CURLOPT_PROTOCOLS_STR, "http,https");
#else
    curl_easy_setopt(Curl, CURLOPT_PROTOCOLS, static_cast<long>(CURLPROTO_HTTP | CURLPROTO_HTTPS));
#endif
    curl_easy_setopt(Curl, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(Curl, CURLOPT_USERAGENT, "ReplayStreamer");
    curl_easy_setopt(Curl, CURLOPT_CONNECTTIMEOUT_MS, Milliseconds(Settings.ConnectTimeoutSeconds));
    if (Settings.Credentials)
    {
        curl_easy_setopt(Curl, CURLOPT_USERNAME, Settings.Credentials->UserName.c_str());
        curl_easy_setopt(Curl, CURLOPT_PASSWORD, Settings.Credentials->Password.c_str());
    }
}

} // namespace

bool ParseContentRange(const std::string& Value, FHttpResponse& Response)
{
    std::string_view Text(Value);
    const SIZE_T Slash = Text.find('/');
    if (!Text.starts_with("bytes ") || Slash == std::string_view::npos)
    {
        return false;
    }
    const std::string_view Span = Text.substr(6, Slash - 6);
    const std::string_view Complete = Text.substr(Slash + 1);
    int64 CompleteLength = -1;
    if (Complete != "*" && !ParseCount(Complete, CompleteLength))
    {
        return false;
    }
    int64 First = -1;
    int64 Last = -1;
    const SIZE_T Dash = Span.find('-');
    if (Span != "*" && (Dash == std::string_view::npos || !ParseCount(Span.substr(0, Dash), First) ||
                        !ParseCount(Span.substr(Dash + 1), Last) || Last < First))
    {
        return false;
    }
    Response.RangeFirst = First;
    Response.RangeLast = Last;
    Response.RangeComplete = CompleteLength;
    return true;
}

bool PerformHttpRequest(const FHttpTransferSettings& Settings, const FHttpRequest& Request,
                        FHttpResponse& Response)
{
    Response = FHttpResponse();
    CURL* const Curl = ThreadHandle.Acquire();
    if (!Curl)
    {
        Response.Error = "libcurl could not start a transfer";
        return false;
    }
    SetTransferOptions(Curl, Settings);
    curl_easy_setopt(Curl, CURLOPT_URL, Request.Url.c_str());
    curl_easy_setopt(Curl, CURLOPT_NOBODY, Request.bGet ? 0L : 1L);
    const std::string Range = Request.RangeCount > 0
                                  ? std::to_string(Request.RangeFirst) + "-" +
                                        std::to_string(Request.RangeFirst + Request.RangeCount - 1)
                                  : std::string();
    curl_easy_setopt(Curl, CURLOPT_RANGE, Range.empty() ? nullptr : Range.c_str());
    curl_slist* const Headers = ConditionHeaders(Request);
    curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, Headers);
    FTransfer Transfer(Settings, Request, Response);
    curl_easy_setopt(Curl, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
    curl_easy_setopt(Curl, CURLOPT_HEADERDATA, &Transfer);
    curl_easy_setopt(Curl, CURLOPT_WRITEFUNCTION, &OnBodyBytes);
    curl_easy_setopt(Curl, CURLOPT_WRITEDATA, &Transfer);
    curl_easy_setopt(Curl, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(Curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
    curl_easy_setopt(Curl, CURLOPT_XFERINFODATA, &Transfer);
    char ErrorText[CURL_ERROR_SIZE] = {};
    curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, ErrorText);

    const CURLcode Code = curl_easy_perform(Curl);
    curl_easy_setopt(Curl, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(Curl, CURLOPT_HTTPHEADER, nullptr);
    curl_slist_free_all(Headers);
    if (Code != CURLE_OK)
    {
        Response.Error = DescribeFailure(Transfer, Code, ErrorText);
        return false;
    }
    Response.bComplete = true;
    return true;
}
