#include "tools/replay/ReplayNames.h"

#include "host/Core/DateTime.h"
#include "host/Core/EngineVersion.h"

namespace ReplayTool
{

FString ToStoredName(const FString& StreamName)
{
    int32 Year = 0, Month = 0, DayOfWeek = 0, Day = 0, Hour = 0, Minute = 0, Second = 0, Millisecond = 0;
    FGenericPlatformTime::SystemTime(Year, Month, DayOfWeek, Day, Hour, Minute, Second, Millisecond);
    const int32 MillisecondsSinceMidnight = ((Hour * 3600 + Minute * 60 + Second) * 1000) + Millisecond;

    FString Name = StreamName;
    // "%td" goes first so that "%t" and "%d" never split it.
    Name.ReplaceInline(TEXT("%td"), *FDateTime::Now().ToString(), ESearchCase::IgnoreCase);
    Name.ReplaceInline(TEXT("%d"), *FString::Printf(TEXT("%i-%i-%i"), Month, Day, Year),
                       ESearchCase::IgnoreCase);
    Name.ReplaceInline(TEXT("%t"), *FString::Printf(TEXT("%i"), MillisecondsSinceMidnight),
                       ESearchCase::IgnoreCase);
    Name.ReplaceInline(
        TEXT("%v"),
        *FString::Printf(TEXT("%i"), static_cast<int32>(FEngineVersion::Current().GetChangelist())),
        ESearchCase::IgnoreCase);
    for (const TCHAR* Unsafe : {TEXT("\\"), TEXT("/"), TEXT("."), TEXT(" "), TEXT("%")})
    {
        Name.ReplaceInline(Unsafe, TEXT("_"), ESearchCase::IgnoreCase);
    }
    return Name;
}

} // namespace ReplayTool
