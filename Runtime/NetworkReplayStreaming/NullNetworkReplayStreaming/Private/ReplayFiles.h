#pragma once

#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Files/FileManager.h"
#include "host/Core/Strings/String.h"

namespace NullReplay
{

// Takes the recorder's lock of the replay with the expanded name ReplayName, creating its folder. Null,
// with every file untouched and the reason logged, when another recorder holds the lock or the folder
// cannot be made. An empty name would make the folder the replay root itself, so it is refused.
TUniquePtr<IFileLock> LockReplayFolder(const FString& ReplayName);

// Removes everything in the folder of the replay with the expanded name ReplayName but its lock file,
// which the caller holds.
void EmptyReplayFolder(const FString& ReplayName);

// Chooses an automatic name (as ChooseAutomaticName) that no other recorder holds and takes its lock, so
// that two recorders never get the same name. Empty, and a null lock, when every name is being recorded.
FString ClaimAutomaticName(TUniquePtr<IFileLock>& Lock);

} // namespace NullReplay
