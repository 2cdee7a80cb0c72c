/*
 * Tells web addresses from other paths by their scheme prefix, ignoring case.
 */
#include "host/Core/FileManagerHttp.h"

DEFINE_LOG_CATEGORY(LogHttp)

bool IsHttpUrl(const FString& Path)
{
    return Path.StartsWith(FString(TEXT("http://")), ESearchCase::IgnoreCase) ||
           Path.StartsWith(FString(TEXT("https://")), ESearchCase::IgnoreCase);
}
