#pragma once

#include "host/Json/JsonModule.h"

// Releases the children of a container that is being destroyed without recursing into them, so that a
// tree of any depth can be destroyed on a small stack. Children that are containers are queued; the
// outermost release on the thread destroys the queue one container at a time, and the containers
// destroyed that way queue their own children instead of recursing.
namespace JsonTreeRelease
{
void ReleaseValues(TArray<TSharedPtr<FJsonValue>>& Values);
void ReleaseFields(TMap<FString, TSharedPtr<FJsonValue>>& Fields);
void ReleaseObject(TSharedPtr<FJsonObject>& Object);
} // namespace JsonTreeRelease
