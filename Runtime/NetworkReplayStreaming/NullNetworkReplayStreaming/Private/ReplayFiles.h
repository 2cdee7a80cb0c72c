#pragma once

#include "host/Core/String.h"

namespace NullReplay
{

// Whether a file must have reached the storage device before it takes its target's place.
enum class EFileDurability
{
    Buffered,
    Durable,
};

// Stores Text as the one archive string of the file at Path. The string goes into Path + ".tmp" first,
// which is closed (and with Durable made durable) and then put in Path's place in one atomic step. On any
// failure the temporary file is removed, the file at Path is left as it was, and the answer is false.
bool SaveStringFileAtomically(const FString& Path, FString Text, EFileDurability Durability);

// Replaces the folder of the replay with the expanded name ReplayName by an empty one. An empty name
// would make the folder the replay root itself, so it is refused (answer false) and nothing is touched.
bool RecreateReplayFolder(const FString& ReplayName);

} // namespace NullReplay
