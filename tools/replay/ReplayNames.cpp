/*
 * Forwards to the replay layout's expansion and adds no rule of its own.
 */
#include "tools/replay/ReplayNames.h"

#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"

namespace ReplayTool
{

FString ToStoredName(const FString& StreamName)
{
    return ReplayLayout::ExpandStreamName(StreamName);
}

} // namespace ReplayTool
