#pragma once

// The host's Json module: the one place where the host layer uses the JSON library above it. JSON values
// and objects cross the plug-in boundary (a tree made in the plug-in is read and released by the program,
// and the other way round), so the out-of-line operations of FJsonValue and FJsonObject, declared in
// Runtime/Json/Public/ValueTree/, are implemented once, here in HostCore, which both share. The streamer
// interface hands event lists across as the JSON library's serializable records, so HostCore compiles
// the rest of the library's code as well (host/CMakeLists.txt) and links on its own.
#include "Runtime/Json/Public/Serialization/JsonSerializerMacros.h"
#include "Runtime/Json/Public/Serialization/JsonTypes.h"
#include "Runtime/Json/Public/ValueTree/JsonObject.h"
#include "Runtime/Json/Public/ValueTree/JsonValue.h"
