#pragma once

#include "host/Core/String.h"

namespace ReplayTool
{

// The folder name under which a replay of this stream name is stored: the plug-in's expansion of a
// stream name ("%td" date and time, "%d" date, "%t" milliseconds since midnight, "%v" the host
// changelist, then "\", "/", ".", space and "%" each become "_"). A stored name maps to itself, so
// names printed by "list" can be passed back as they are.
FString ToStoredName(const FString& StreamName);

} // namespace ReplayTool
