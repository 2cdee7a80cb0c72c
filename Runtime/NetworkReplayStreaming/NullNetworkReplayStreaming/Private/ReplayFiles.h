#pragma once

#include "host/Core/FileManager.h"
#include "host/Core/String.h"
#include "host/Core/UniquePtr.h"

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

// The lock file of the replay with the expanded name ReplayName: "<folder>/<name>.lock". Its recorder
// holds its lock for the whole recording.
FString GetReplayLockPath(const FString& ReplayName);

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

// Whether a recorder holds the lock of the replay with the expanded name ReplayName.
bool IsReplayBeingRecorded(const FString& ReplayName);

} // namespace NullReplay
