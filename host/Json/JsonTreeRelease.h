#pragma once

#include "host/Json/JsonModule.h"

// Releases the children of a container that is being destroyed, without recursing into them, so that a
// tree of any depth can be destroyed on a small stack. A child in a parsed tree's arena that the
// container alone holds dies with it, with everything below it that is held alike: its destructor is not
// run, and its pieces of the arena go back with one atomic step per block (FBlockArena::FReleaseBatch).
// Anything held elsewhere too (a sub-value a caller keeps) only loses the container's reference, and a
// child not in the arena is released as any shared value; containers destroyed that way hand their
// children to the release under way on the thread instead of recursing.
//
// A parsed node's reference count is its own: sharing one count among many nodes (the shared pointer's
// aliasing form) would make a sub-value a caller keeps keep unrelated nodes alive, and its
// GetSharedReferenceCount count references to other values (docs/performance.md, "Memory of a parsed
// tree"). What the walk relies on: a node of the arena is reached only through the tree's own shared
// pointers and their copies (no std::weak_ptr taken through GetStd, no aliasing pointer onto it).
namespace JsonTreeRelease
{
void ReleaseValues(TArray<TSharedPtr<FJsonValue>>& Values);
void ReleaseFields(TMap<FString, TSharedPtr<FJsonValue>>& Fields);
void ReleaseObject(TSharedPtr<FJsonObject>& Object);
} // namespace JsonTreeRelease
