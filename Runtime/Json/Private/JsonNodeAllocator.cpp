#include "Runtime/Json/Private/JsonNodeAllocator.h"

thread_local FBlockArena* FJsonNodeScope::Active = nullptr;
