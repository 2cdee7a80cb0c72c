#pragma once

#include "host/Core/Containers/SharedPointer.h"
#include "host/Core/Strings/String.h"

class FJsonObject;

namespace ReplayTool
{

// Parses JSON text whose root is an object, with the project's JSON reader. Null when the text is
// not such a document.
TSharedPtr<FJsonObject> ParseJsonObject(const FString& Text);

} // namespace ReplayTool
