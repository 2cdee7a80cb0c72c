#include "host/Core/FileManagerHttp.h"

bool IsHttpUrl(const FString& Path)
{
    return Path.StartsWith(FString(TEXT("http://")), ESearchCase::IgnoreCase) ||
           Path.StartsWith(FString(TEXT("https://")), ESearchCase::IgnoreCase);
}
