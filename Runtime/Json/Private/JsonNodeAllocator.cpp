#include "Runtime/Json/Private/JsonNodeAllocator.h"

thread_local FBlockArena* FJsonNodeScope::Active __attribute__((tls_model("initial-exec"))) = nullptr;
