#include "Runtime/HttpFileManager/Private/HttpUrl.h"
#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"

DEFINE_LOG_CATEGORY(LogHttp)

namespace
{

// Where the user information of an http(s) URL lies: from after "://" to the last "@" before the end of
// its authority ("/", "?" or "#"), the way a browser splits it; false when there is none.
bool FindUserInfo(std::string_view Url, size_t& Start, size_t& At)
{
    if (!IsHttpUrl(FString::FromUtf8(std::string(Url))))
    {
        return false;
    }
    Start = Url.find("://") + 3;
    const std::string_view Authority = Url.substr(Start, Url.find_first_of("/?#", Start) - Start);
    const size_t AtInAuthority = Authority.rfind('@');
    At = Start + AtInAuthority;
    return AtInAuthority != std::string_view::npos;
}

int HexValue(char Char)
{
    if (Char >= '0' && Char <= '9')
    {
        return Char - '0';
    }
    if ((Char >= 'a' && Char <= 'f') || (Char >= 'A' && Char <= 'F'))
    {
        return (Char | 0x20) - 'a' + 10;
    }
    return -1;
}

// "%XX" becomes the byte XX; anything else stays as it is.
std::string PercentDecode(std::string_view Text)
{
    std::string Decoded;
    for (size_t Index = 0; Index < Text.size(); ++Index)
    {
        const int High = Index + 2 < Text.size() && Text[Index] == '%' ? HexValue(Text[Index + 1]) : -1;
        const int Low = High >= 0 ? HexValue(Text[Index + 2]) : -1;
        if (Low >= 0)
        {
            Decoded.push_back(static_cast<char>(High * 16 + Low));
            Index += 2;
            continue;
        }
        Decoded.push_back(Text[Index]);
    }
    return Decoded;
}

} // namespace

bool IsHttpUrl(const FString& Path)
{
    return Path.StartsWith(FString(TEXT("http://")), ESearchCase::IgnoreCase) ||
           Path.StartsWith(FString(TEXT("https://")), ESearchCase::IgnoreCase);
}

FString RemoveUrlCredentials(const FString& Url)
{
    std::string Text = Url.ToUtf8();
    size_t Start = 0;
    size_t At = 0;
    if (!FindUserInfo(Text, Start, At))
    {
        return Url;
    }
    Text.erase(Start, At + 1 - Start);
    return FString::FromUtf8(Text);
}

bool FindUrlCredentials(std::string_view Url, FHttpCredentials& Credentials)
{
    size_t Start = 0;
    size_t At = 0;
    if (!FindUserInfo(Url, Start, At))
    {
        return false;
    }
    const std::string_view UserInfo = Url.substr(Start, At - Start);
    const size_t Colon = UserInfo.find(':');
    Credentials.UserName = PercentDecode(UserInfo.substr(0, Colon));
    Credentials.Password =
        Colon == std::string_view::npos ? std::string() : PercentDecode(UserInfo.substr(Colon + 1));
    return true;
}
