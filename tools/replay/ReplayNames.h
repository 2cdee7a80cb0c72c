#pragma once

#include "host/Core/Strings/String.h"

namespace ReplayTool
{

// The folder name under which a replay of this stream name is stored: the plug-in's own expansion of a
// stream name, from the replay layout that both use. A stored name maps to itself, so names printed by
// "list" can be passed back as they are.
FString ToStoredName(const FString& StreamName);

} // namespace ReplayTool
