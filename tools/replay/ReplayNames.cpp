/*
 * Forwards to the shared naming code and keeps no expansion rule of its own.
 */
#include "tools/replay/ReplayNames.h"

#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"

namespace ReplayTool
{

FString ToStoredName(const FString& StreamName)
{
    return NullReplay::ExpandStreamName(StreamName);
}

} // namespace ReplayTool
