/*
 * Serves a local folder over HTTP on loopback and spoils its answers on demand. An accept thread
 * gives each connection a thread, which loops over reading a request head, recording it, checking
 * credentials and choosing the fault whose suffix matches the target. AnswerWithFault applies
 * faults that change what is answered, SendAnswer those that rework the finished answer or the way
 * it is sent, and a stall before the answer comes ahead of both. One mutex guards the faults,
 * credentials and recorded requests shared between threads, while an atomic stop flag ends the
 * waiting loops.
 */
#include "tests/common/FaultyHttpServer.h"

#include "tests/common/TestSupport.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <ctime>
#include <dirent.h>
#include <optional>
#include <sstream>
#include <stdexcept>

namespace ReplayTest
{
namespace
{

// The longest single poll or sleep in the loops that watch bStopping, and so about how long the
// destructor waits for an idle or stalled connection.
constexpr int PollMilliseconds = 20;

// A whole answer, before a fault changes how it is sent.
struct FAnswer
{
    int Status = 200;
    std::vector<std::pair<std::string, std::string>> Headers;
    // HeadOf takes Content-Length from this body's size, so a HEAD answer must still hold the
    // whole body here.
    std::string Body;
    // HEAD: the header announces the body, which is not sent.
    bool bHeaderOnly = false;
    // The status line's reason phrase in place of the usual one, when not empty.
    std::string Reason;
};

// A status without a case of its own gets the phrase of 500, so a new status needs a case here or
// a Reason in its answer.
const char* ReasonOf(int Status)
{
    switch (Status)
    {
    case 200:
        return "OK";
    case 206:
        return "Partial Content";
    case 301:
        return "Moved Permanently";
    case 302:
        return "Found";
    case 304:
        return "Not Modified";
    case 401:
        return "Unauthorized";
    case 404:
        return "Not Found";
    case 416:
        return "Range Not Satisfiable";
    default:
        return "Internal Server Error";
    }
}

// An HTTP date (RFC 9110 IMF-fixdate), written without the C library's locale.
std::string FormatHttpDate(time_t Seconds)
{
    // Indexed by tm_wday, which counts from Sunday as 0, so the order of the names matters; the
    // months below likewise follow tm_mon from January as 0.
    static const char* const Days[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const Months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    tm Parts{};
    // The reentrant form is needed because several connection threads may format dates at once,
    // and gmtime shares one static result. Second 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
    gmtime_r(&Seconds, &Parts);
    char Text[40];
    std::snprintf(Text, sizeof(Text), "%s, %02d %s %04d %02d:%02d:%02d GMT", Days[Parts.tm_wday],
                  Parts.tm_mday, Months[Parts.tm_mon], Parts.tm_year + 1900, Parts.tm_hour, Parts.tm_min,
                  Parts.tm_sec);
    return Text;
}

std::string ToLower(std::string Text)
{
    // The lambda takes unsigned char because tolower is undefined for negative values, which a
    // plain char above 0x7F can be.
    std::transform(Text.begin(), Text.end(), Text.begin(),
                   [](unsigned char Char) { return static_cast<char>(std::tolower(Char)); });
    return Text;
}

std::string PercentDecode(const std::string& Text)
{
    std::string Decoded;
    for (size_t Index = 0; Index < Text.size(); ++Index)
    {
        // A "%" with fewer than two characters after it is copied as it stands. In "a%20b" the "%"
        // is at index 1, "20" is read as hexadecimal 32, a space, and the index skips both digits.
        if (Text[Index] == '%' && Index + 2 < Text.size())
        {
            Decoded.push_back(static_cast<char>(std::stoi(Text.substr(Index + 1, 2), nullptr, 16)));
            Index += 2;
            continue;
        }
        Decoded.push_back(Text[Index]);
    }
    return Decoded;
}

std::string JsonEscape(const std::string& Text)
{
    std::string Escaped;
    for (const char Char : Text)
    {
        // Only quotes and backslashes are escaped; control characters in a file name go into the
        // JSON unchanged.
        if (Char == '"' || Char == '\\')
        {
            Escaped.push_back('\\');
        }
        Escaped.push_back(Char);
    }
    return Escaped;
}

std::string Base64(const std::string& Bytes)
{
    static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string Encoded;
    for (size_t Index = 0; Index < Bytes.size(); Index += 3)
    {
        // The last group may hold one or two bytes. The missing ones count as zero bits in Group,
        // and the digits made only of them become "=".
        const size_t Count = std::min<size_t>(3, Bytes.size() - Index);
        uint32_t Group = 0;
        for (size_t Byte = 0; Byte < 3; ++Byte)
        {
            Group = Group << 8 | (Byte < Count ? static_cast<unsigned char>(Bytes[Index + Byte]) : 0u);
        }
        for (size_t Digit = 0; Digit < 4; ++Digit)
        {
            // Count bytes fill Count + 1 digits. The single byte "M" (0x4D) makes Group 0x4D0000,
            // whose first two digits are 19 and 16, so the result is "TQ==".
            Encoded.push_back(Digit <= Count ? Digits[(Group >> (18 - 6 * Digit)) & 0x3F] : '=');
        }
    }
    return Encoded;
}

std::string WithoutQuery(const std::string& Target)
{
    // Without a "?" find returns npos, and substr then keeps the whole target.
    return Target.substr(0, Target.find('?'));
}

bool SendAll(int Socket, const std::string& Bytes)
{
    size_t Sent = 0;
    while (Sent < Bytes.size())
    {
        // send may take only part of the bytes, hence the loop. MSG_NOSIGNAL makes a connection
        // the client has closed return an error here; otherwise SIGPIPE would end the whole test
        // process.
        const ssize_t Count = ::send(Socket, Bytes.data() + Sent, Bytes.size() - Sent, MSG_NOSIGNAL);
        if (Count <= 0)
        {
            return false;
        }
        Sent += static_cast<size_t>(Count);
    }
    return true;
}

// Sends the bytes one at a time, TrickleByteMilliseconds apart, until they are sent, the client has gone
// or the server stops.
void SendSlowly(int Socket, const std::string& Bytes, const std::atomic<bool>& bStopping)
{
    for (const char Byte : Bytes)
    {
        // The pause is cut into short sleeps, 25 of 20 ms for one byte, so that a stopping server
        // does not wait out the full half second.
        for (int Waited = 0; Waited < TrickleByteMilliseconds && !bStopping.load();
             Waited += PollMilliseconds)
        {
            std::this_thread::sleep_for(std::chrono::milliseconds(PollMilliseconds));
        }
        if (bStopping.load() || !SendAll(Socket, std::string(1, Byte)))
        {
            return;
        }
    }
}

// Waits for the client to close the connection or the server to stop, sending nothing.
void HoldUntilClosed(int Socket, const std::atomic<bool>& bStopping)
{
    char Discard[256];
    while (!bStopping.load())
    {
        pollfd Poll{Socket, POLLIN, 0};
        // Bytes that still arrive are read and dropped. A result of 0 means the client closed its
        // side and a negative one that the connection failed; both end the wait.
        if (::poll(&Poll, 1, PollMilliseconds) > 0 && ::recv(Socket, Discard, sizeof(Discard), 0) <= 0)
        {
            return;
        }
    }
}

std::optional<FSeenRequest> ParseRequestHead(const std::string& Head)
{
    std::istringstream Lines(Head);
    std::string Line;
    if (!std::getline(Lines, Line))
    {
        return std::nullopt;
    }
    FSeenRequest Request;
    std::istringstream RequestLine(Line);
    // Extraction by whitespace takes the method and the target; the HTTP version and the line's
    // trailing carriage return are left unread.
    RequestLine >> Request.Method >> Request.Target;
    while (std::getline(Lines, Line))
    {
        // getline removes the line feed only, so the carriage return has to go before it ends up
        // in the header's value.
        if (!Line.empty() && Line.back() == '\r')
        {
            Line.pop_back();
        }
        const size_t Colon = Line.find(':');
        if (Colon == std::string::npos)
        {
            continue;
        }
        const size_t ValueStart = Line.find_first_not_of(' ', Colon + 1);
        // Names are stored in lower case because lookups such as Header("range") are exact. A
        // header sent twice keeps its last value, and one with nothing but spaces after the colon
        // keeps an empty one.
        Request.Headers[ToLower(Line.substr(0, Colon))] =
            ValueStart == std::string::npos ? std::string() : Line.substr(ValueStart);
    }
    return Request;
}

// Reads one request head from the connection; Pending keeps bytes read past it.
std::optional<FSeenRequest> ReadRequest(int Socket, std::string& Pending, const std::atomic<bool>& bStopping)
{
    while (!bStopping.load())
    {
        // Pending is searched before the socket is polled: a client may send two requests
        // together, and the second would otherwise wait for bytes that never come.
        const size_t End = Pending.find("\r\n\r\n");
        if (End != std::string::npos)
        {
            const std::string Head = Pending.substr(0, End);
            // The four bytes of the blank line are dropped with the head. What follows is taken as
            // the next request, since no request body is read.
            Pending.erase(0, End + 4);
            return ParseRequestHead(Head);
        }
        pollfd Poll{Socket, POLLIN, 0};
        // A timeout goes back to the loop's condition, where a stopping server is noticed even
        // though the client sends nothing.
        if (::poll(&Poll, 1, PollMilliseconds) <= 0)
        {
            continue;
        }
        char Buffer[4096];
        const ssize_t Count = ::recv(Socket, Buffer, sizeof(Buffer), 0);
        if (Count <= 0)
        {
            return std::nullopt;
        }
        Pending.append(Buffer, static_cast<size_t>(Count));
    }
    return std::nullopt;
}

std::string ListFolderAsJson(const std::string& Path)
{
    std::string Json = "[\n";
    DIR* Dir = ::opendir(Path.c_str());
    bool bFirst = true;
    // A folder that cannot be opened gives a null Dir, which ends the loop at once and lists as an
    // empty array.
    while (const dirent* Entry = Dir ? ::readdir(Dir) : nullptr)
    {
        const std::string Name = Entry->d_name;
        struct stat Info;
        // The two self references are left out, as are entries that cannot be examined, for
        // instance one deleted since readdir returned it.
        if (Name == "." || Name == ".." || ::stat((Path + "/" + Name).c_str(), &Info) != 0)
        {
            continue;
        }
        // The separator goes in front of each entry but the first, so skipped entries leave no
        // stray comma.
        Json += bFirst ? "" : ",\n";
        bFirst = false;
        Json += "{ \"name\":\"" + JsonEscape(Name) + "\", \"type\":\"" +
                (S_ISDIR(Info.st_mode) ? "directory" : "file") + "\", \"mtime\":\"" +
                FormatHttpDate(Info.st_mtime) + "\"";
        Json += S_ISDIR(Info.st_mode) ? " }" : ", \"size\":" + std::to_string(Info.st_size) + " }";
    }
    if (Dir)
    {
        ::closedir(Dir);
    }
    return Json + "\n]\n";
}

// The first and last byte a "bytes=first-last" or "bytes=first-" header asks for, clamped to the file.
bool ParseRange(const std::string& Header, int64_t Size, int64_t& First, int64_t& Last)
{
    // Returning false leaves First and Last untouched and makes AnswerFile send the whole file; a
    // request without a Range header comes here with an empty string.
    if (Header.rfind("bytes=", 0) != 0)
    {
        return false;
    }
    const std::string Bounds = Header.substr(6);
    const size_t Dash = Bounds.find('-');
    First = std::stoll(Bounds.substr(0, Dash));
    const std::string LastText = Dash == std::string::npos ? std::string() : Bounds.substr(Dash + 1);
    // Both ends are inclusive. For a file of 10 bytes, "bytes=2-5" gives 2 and 5, "bytes=8-100"
    // gives 8 and 9, and "bytes=4-" gives 4 and 9.
    Last = LastText.empty() ? Size - 1 : std::min<int64_t>(std::stoll(LastText), Size - 1);
    return true;
}

FAnswer AnswerFile(const FSeenRequest& Request, const std::string& Path, const struct stat& Info)
{
    FAnswer Answer;
    const int64_t Size = Info.st_size;
    char ETag[64];
    // The tag joins the modification time in seconds and the size, both in hexadecimal and inside
    // quotes, so a change to either makes a new tag. The quotes are part of the value that
    // If-None-Match is compared with.
    std::snprintf(ETag, sizeof(ETag), "\"%llx-%llx\"", static_cast<unsigned long long>(Info.st_mtime),
                  static_cast<unsigned long long>(Size));
    Answer.Headers = {{"Last-Modified", FormatHttpDate(Info.st_mtime)}, {"ETag", ETag}};
    // Checked before the file is read and before any range, so a client holding the current tag
    // gets a 304 without a body even when it asked for part of the file.
    if (Request.Header("if-none-match") == ETag)
    {
        Answer.Status = 304;
        return Answer;
    }
    Answer.Body = ReadFileBytes(Path);
    Answer.bHeaderOnly = Request.Method == "HEAD";
    int64_t First = 0;
    int64_t Last = 0;
    // HEAD ignores the range and announces the full size, which is how a client learns the length
    // of a file.
    if (Answer.bHeaderOnly || !ParseRange(Request.Header("range"), Size, First, Last))
    {
        return Answer;
    }
    // The start was not clamped by ParseRange. An empty file has no byte to offer, so even
    // "bytes=0-" is answered 416 here.
    if (First >= Size)
    {
        Answer.Status = 416;
        Answer.Body.clear();
        Answer.Headers.push_back({"Content-Range", "bytes */" + std::to_string(Size)});
        return Answer;
    }
    Answer.Status = 206;
    // The count is Last - First + 1 as both ends are included: bytes 2 to 5 are four bytes,
    // announced as "bytes 2-5/10" for a 10-byte file.
    Answer.Body = Answer.Body.substr(static_cast<size_t>(First), static_cast<size_t>(Last - First + 1));
    Answer.Headers.push_back({"Content-Range", "bytes " + std::to_string(First) + "-" + std::to_string(Last) +
                                                   "/" + std::to_string(Size)});
    return Answer;
}

FAnswer AnswerStatus(int Status)
{
    FAnswer Answer;
    Answer.Status = Status;
    Answer.Body = "<html><body>" + std::to_string(Status) + "</body></html>\n";
    return Answer;
}

FAnswer AnswerPlainly(const FSeenRequest& Request, const std::string& Folder, const std::string& ServedPath)
{
    const std::string Target = PercentDecode(WithoutQuery(Request.Target));
    // The slash is part of the test, so with "/Saved" served neither "/Saved" itself nor
    // "/Savedx/a" matches.
    if (Target.rfind(ServedPath + "/", 0) != 0)
    {
        return AnswerStatus(404);
    }
    // What is left after the served path still starts with its slash: "/Saved/a.bin" becomes the
    // folder followed by "/a.bin".
    const std::string Path = Folder + Target.substr(ServedPath.size());
    struct stat Info;
    if (::stat(Path.c_str(), &Info) != 0)
    {
        return AnswerStatus(404);
    }
    if (S_ISDIR(Info.st_mode))
    {
        if (Target.back() != '/')
        {
            FAnswer Answer = AnswerStatus(301);
            // The redirect is built from the target as received, not the decoded one, so
            // percent-encoded characters stay encoded in the new URL.
            Answer.Headers.push_back({"Location", Request.Target + "/"});
            return Answer;
        }
        FAnswer Answer;
        Answer.Headers.push_back({"Content-Type", "application/json"});
        Answer.Body = ListFolderAsJson(Path);
        Answer.bHeaderOnly = Request.Method == "HEAD";
        return Answer;
    }
    // A trailing slash names a folder, so a file asked for that way counts as missing.
    return Target.back() == '/' ? AnswerStatus(404) : AnswerFile(Request, Path, Info);
}

std::string HeadOf(const FAnswer& Answer, bool bWithLength)
{
    const std::string Reason = Answer.Reason.empty() ? ReasonOf(Answer.Status) : Answer.Reason;
    std::string Head = "HTTP/1.1 " + std::to_string(Answer.Status) + " " + Reason + "\r\n";
    Head += "Date: " + FormatHttpDate(std::time(nullptr)) + "\r\n";
    for (const auto& [Name, Value] : Answer.Headers)
    {
        Head += Name + ": " + Value + "\r\n";
    }
    // A 304 has an empty Body here, and announcing length 0 would misstate the file's size.
    // BodyLargerThanAnnounced passes false so that only the close marks the end.
    if (bWithLength && Answer.Status != 304)
    {
        Head += "Content-Length: " + std::to_string(Answer.Body.size()) + "\r\n";
    }
    return Head + "\r\n";
}

void SetHeader(FAnswer& Answer, const std::string& Name, const std::string& Value)
{
    // An earlier value is removed first, since a second header of the same name would leave the
    // client to choose between the two. Names are compared with their case.
    std::erase_if(Answer.Headers, [&Name](const auto& Header) { return Header.first == Name; });
    Answer.Headers.push_back({Name, Value});
}

// The answer's range with its first byte moved one on ("bytes first+1-last/size"), the body staying as it
// is: only the start tells it from the right one. A whole-file answer counts as the range of every byte.
std::string ShiftedContentRange(const FAnswer& Answer)
{
    long long First = 0;
    long long Last = static_cast<long long>(Answer.Body.size()) - 1;
    long long Size = static_cast<long long>(Answer.Body.size());
    for (const auto& [Name, Value] : Answer.Headers)
    {
        if (Name == "Content-Range")
        {
            // A ranged answer overwrites the three defaults set above: "bytes 2-5/10" becomes
            // "bytes 3-5/10". A whole file of 10 bytes has no such header and becomes "bytes
            // 1-9/10".
            std::sscanf(Value.c_str(), "bytes %lld-%lld/%lld", &First, &Last, &Size);
        }
    }
    return "bytes " + std::to_string(First + 1) + "-" + std::to_string(Last) + "/" + std::to_string(Size);
}

// Sends the answer as the fault wants; answers whether the connection can serve another request.
bool SendAnswer(int Socket, FAnswer Answer, EHttpFault Fault, const FSeenRequest& Request,
                const std::atomic<bool>& bStopping)
{
    const std::string Half = Answer.Body.substr(0, Answer.Body.size() / 2);
    // A case that returns false makes ServeConnection close the socket, which the client needs to
    // see the fault. Faults not named here were already applied by AnswerWithFault and are sent
    // normally.
    switch (Fault)
    {
    case EHttpFault::TruncatedBody:
        // The head announces the full length: a 10-byte body is promised as 10 and sent as 5, so
        // the close comes too early by the client's count.
        SendAll(Socket, HeadOf(Answer, true) + Half);
        return false;
    case EHttpFault::StallMidBody:
        SendAll(Socket, HeadOf(Answer, true) + Half);
        HoldUntilClosed(Socket, bStopping);
        return false;
    case EHttpFault::WrongContentRange:
        Answer.Status = 206;
        // The status is forced to 206 even for a request without a range, and the shift is read
        // from the answer's own header before SetHeader replaces it. Sending then goes on
        // normally, with a correct length.
        SetHeader(Answer, "Content-Range", ShiftedContentRange(Answer));
        break;
    case EHttpFault::BodyLargerThanAnnounced:
        Answer.Headers.push_back({"Connection", "close"});
        SendAll(Socket, HeadOf(Answer, false) + Answer.Body + Answer.Body);
        return false;
    case EHttpFault::Trickle:
        // The head leaves in one piece and only the body is slow, so a client has its headers long
        // before the transfer ends.
        if (SendAll(Socket, HeadOf(Answer, true)) && Request.Method != "HEAD")
        {
            SendSlowly(Socket, Answer.Body, bStopping);
        }
        return false;
    default:
        break;
    }
    // The head is still built from the full body, so a HEAD answer announces the length that a GET
    // would have.
    const bool bHead = Answer.bHeaderOnly || Request.Method == "HEAD";
    return SendAll(Socket, HeadOf(Answer, true) + (bHead ? std::string() : Answer.Body));
}

// The listing Json with folders of hostile names added at its start.
std::string WithHostileNames(const std::string& Json)
{
    std::string Added;
    for (const std::string& Name :
         {std::string("../../etc"), std::string("a/b"), std::string("."), std::string(".."),
          std::string("%2e%2e"), std::string("nul\\u0000name"), std::string(5000, 'n')})
    {
        // The names go in without JsonEscape. The one with a NUL is written as the six characters
        // of a JSON escape, which become a zero byte only in the client's parser.
        Added += "{ \"name\":\"" + Name + "\", \"type\":\"directory\", \"mtime\":\"" +
                 FormatHttpDate(std::time(nullptr)) + "\" },\n";
    }
    const size_t Open = Json.find('[');
    // Each added entry ends in a comma, which the folder's first own entry normally follows.
    // Without an opening brace there is no such entry, and the last comma would make the array
    // invalid.
    const bool bEmpty = Json.find('{') == std::string::npos;
    std::string Listing = Json.substr(0, Open + 1) + "\n" + Added + Json.substr(Open + 1);
    if (bEmpty)
    {
        // No entry of the folder's own follows the last one added.
        Listing.erase(Listing.rfind(','), 1);
    }
    return Listing;
}

FAnswer AnswerWithFault(const FSeenRequest& Request, EHttpFault Fault, const std::string& Folder,
                        const std::string& ServedPath)
{
    switch (Fault)
    {
    case EHttpFault::NotFound:
        return AnswerStatus(404);
    case EHttpFault::ServerError:
        return AnswerStatus(500);
    case EHttpFault::RedirectToSelf:
    {
        FAnswer Answer = AnswerStatus(302);
        // The same target matches the same fault again, so a client that follows redirects goes
        // round until its own limit stops it.
        Answer.Headers.push_back({"Location", Request.Target});
        return Answer;
    }
    case EHttpFault::NotJsonListing:
    case EHttpFault::MalformedJsonListing:
    {
        FAnswer Answer = AnswerPlainly(Request, Folder, ServedPath);
        // Requests for files under the same fault get their normal answer, since just targets
        // ending in a slash are listings.
        if (Request.Target.back() == '/')
        {
            Answer.Body = Fault == EHttpFault::NotJsonListing
                              ? "<html><body><a href=\"x\">x</a></body></html>\n"
                              : "{ \"name\":\"x\", \"type\":\"file\" }\n";
        }
        return Answer;
    }
    case EHttpFault::HostileNamesListing:
    case EHttpFault::OversizedListing:
    {
        FAnswer Answer = AnswerPlainly(Request, Folder, ServedPath);
        // The status matters here: the page of a 404 is not a JSON array, so there would be
        // nothing to insert the names into.
        if (Request.Target.back() == '/' && Answer.Status == 200)
        {
            // 5 << 20 is 5,242,880 spaces. They follow the closing bracket, so the listing stays
            // valid JSON and only its size is unusual.
            Answer.Body = Fault == EHttpFault::HostileNamesListing ? WithHostileNames(Answer.Body)
                                                                   : Answer.Body + std::string(5 << 20, ' ');
        }
        return Answer;
    }
    case EHttpFault::EscapeCodesInHeader:
    {
        FAnswer Answer = AnswerPlainly(Request, Folder, ServedPath);
        Answer.Status = 206;
        Answer.Reason = "\x1b[31mPartial\x1b[0m Content";
        // SetHeader also drops the true range of a ranged request, while the body stays as
        // AnswerPlainly made it.
        SetHeader(Answer, "Content-Range", HeaderWithEscapeCodes);
        return Answer;
    }
    case EHttpFault::IgnoresRange:
    {
        FSeenRequest WithoutRange = Request;
        // The header is removed from a copy, so AnswerFile takes the whole-file path while the
        // recorded request still shows the range that was asked for.
        WithoutRange.Headers.erase("range");
        return AnswerPlainly(WithoutRange, Folder, ServedPath);
    }
    default:
        return AnswerPlainly(Request, Folder, ServedPath);
    }
}

} // namespace

FFaultyHttpServer::FFaultyHttpServer(const std::string& InFolder, const std::string& UrlPath)
    : Folder(InFolder), ServedPath(UrlPath)
{
    // SOCK_CLOEXEC keeps the socket out of programs the test starts, such as nginx, which would
    // otherwise hold the port open.
    ListenSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in Address{};
    Address.sin_family = AF_INET;
    Address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t Length = sizeof(Address);
    // The port was left at 0, so bind lets the system pick a free one and getsockname then reads
    // back which it was.
    if (ListenSocket < 0 ||
        ::bind(ListenSocket, reinterpret_cast<sockaddr*>(&Address), sizeof(Address)) != 0 ||
        ::listen(ListenSocket, 128) != 0 ||
        ::getsockname(ListenSocket, reinterpret_cast<sockaddr*>(&Address), &Length) != 0)
    {
        throw std::runtime_error("the faulty HTTP server cannot listen on loopback");
    }
    ListenPort = ntohs(Address.sin_port);
    // Started last: the socket is already listening, so a client can connect as soon as the
    // constructor returns, and the members the thread uses are set.
    AcceptThread = std::thread([this] { AcceptConnections(); });
}

FFaultyHttpServer::~FFaultyHttpServer()
{
    // The flag has to be set before the joins, as it is what makes the threads leave their loops.
    // Connection threads close their own sockets.
    bStopping.store(true);
    AcceptThread.join();
    ::close(ListenSocket);
    // No connection thread is added once the accept thread is gone.
    for (std::thread& Thread : ConnectionThreads)
    {
        Thread.join();
    }
}

void FFaultyHttpServer::RequireCredentials(const std::string& UserName, const std::string& Password)
{
    std::lock_guard Lock(Mutex);
    RequiredAuthorization = "Basic " + Base64(UserName + ":" + Password);
}

void FFaultyHttpServer::SetFault(EHttpFault Fault, const std::string& TargetSuffix)
{
    std::lock_guard Lock(Mutex);
    // Takes effect from the next request that looks its fault up; one already being answered keeps
    // the fault it was given.
    Faults[TargetSuffix] = Fault;
}

std::string FFaultyHttpServer::Origin() const
{
    return "http://127.0.0.1:" + std::to_string(ListenPort);
}

std::vector<FSeenRequest> FFaultyHttpServer::Requests() const
{
    std::lock_guard Lock(Mutex);
    // A copy made under the lock, so the caller can go through it while further requests arrive.
    return Seen;
}

void FFaultyHttpServer::ClearRequests()
{
    std::lock_guard Lock(Mutex);
    Seen.clear();
}

EHttpFault FFaultyHttpServer::FaultFor(const std::string& Target) const
{
    const std::string Path = WithoutQuery(Target);
    std::lock_guard Lock(Mutex);
    EHttpFault Fault = EHttpFault::None;
    size_t Longest = 0;
    bool bMatched = false;
    for (const auto& [Suffix, SuffixFault] : Faults)
    {
        const bool bEnds = Path.size() >= Suffix.size() &&
                           Path.compare(Path.size() - Suffix.size(), Suffix.size(), Suffix) == 0;
        // bMatched lets the empty suffix in, whose length 0 is not greater than the initial
        // Longest. With faults for "" and "/a.bin", the target "/Saved/a.bin?x=1" takes the
        // second, and every other target the first.
        if (bEnds && (!bMatched || Suffix.size() > Longest))
        {
            Fault = SuffixFault;
            Longest = Suffix.size();
            bMatched = true;
        }
    }
    return Fault;
}

bool FFaultyHttpServer::IsAuthorized(const FSeenRequest& Request) const
{
    std::lock_guard Lock(Mutex);
    // An exact comparison of the whole header; an empty requirement, the initial state, lets every
    // request through.
    return RequiredAuthorization.empty() || Request.Header("authorization") == RequiredAuthorization;
}

void FFaultyHttpServer::Record(const FSeenRequest& Request)
{
    std::lock_guard Lock(Mutex);
    Seen.push_back(Request);
    // The time is taken under the lock, so the order of the list and the order of the times agree
    // across connections.
    Seen.back().Arrived = std::chrono::steady_clock::now();
}

void FFaultyHttpServer::AcceptConnections()
{
    while (!bStopping.load())
    {
        pollfd Poll{ListenSocket, POLLIN, 0};
        // A blocking accept could not see the stop flag and would leave the destructor waiting in
        // its join.
        if (::poll(&Poll, 1, PollMilliseconds) <= 0)
        {
            continue;
        }
        const int Socket = ::accept4(ListenSocket, nullptr, nullptr, SOCK_CLOEXEC);
        if (Socket >= 0)
        {
            // A finished thread stays in the list until the destructor joins it. The list has no
            // lock because this thread alone touches it until then.
            ConnectionThreads.emplace_back([this, Socket] { ServeConnection(Socket); });
        }
    }
}

void FFaultyHttpServer::ServeConnection(int Socket)
{
    // Lives as long as the connection, so bytes read beyond one request are there for the next.
    std::string Pending;
    bool bOpen = true;
    while (bOpen)
    {
        const std::optional<FSeenRequest> Request = ReadRequest(Socket, Pending, bStopping);
        if (!Request)
        {
            break;
        }
        // Recorded ahead of the credentials check, so refused requests and those that are never
        // answered show up in Requests() too.
        Record(*Request);
        if (!IsAuthorized(*Request))
        {
            FAnswer Refused = AnswerStatus(401);
            Refused.Headers.push_back({"WWW-Authenticate", "Basic realm=\"replays\""});
            // A refusal is sent without any fault, and the connection stays open so that the
            // client can repeat the request with credentials.
            bOpen = SendAnswer(Socket, Refused, EHttpFault::None, *Request, bStopping);
            continue;
        }
        const EHttpFault Fault = FaultFor(Request->Target);
        if (Fault == EHttpFault::StallBeforeAnswer)
        {
            HoldUntilClosed(Socket, bStopping);
            break;
        }
        bOpen = SendAnswer(Socket, AnswerWithFault(*Request, Fault, Folder, ServedPath), Fault, *Request,
                           bStopping);
    }
    ::close(Socket);
}

} // namespace ReplayTest
