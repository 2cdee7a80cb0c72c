// ExpandStreamName on arbitrary names: the result holds no path separator, dot, space, percent sign or
// NUL, expanding it again changes nothing, and the replay folder derived from the name lies directly in
// the replay root.

#include "FuzzSupport.h"

#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ReplayFuzz::UseTemporarySavedDir();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const FString Name = ReplayFuzz::TextFromUtf16Bytes(Data, Size);
    const FString Expanded = ReplayLayout::ExpandStreamName(Name);
    for (const TCHAR Unit : Expanded)
    {
        if (Unit == u'/' || Unit == u'\\' || Unit == u'.' || Unit == u' ' || Unit == u'%' || Unit == u'\0')
        {
            ReplayFuzz::FailInvariant("an expanded name holds a unit that is not allowed");
        }
    }
    if (!(ReplayLayout::ExpandStreamName(Expanded) == Expanded))
    {
        ReplayFuzz::FailInvariant("expanding an expanded name changed it");
    }
    const FString Root = ReplayLayout::GetDemosPath();
    const FString Folder = ReplayLayout::GetDemoFolder(Expanded);
    if (!Expanded.IsEmpty() && !(Folder == Root + Expanded))
    {
        ReplayFuzz::FailInvariant("the replay folder is not directly in the replay root");
    }
    return 0;
}
