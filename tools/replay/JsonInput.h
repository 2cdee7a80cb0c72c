#pragma once

#include "host/Core/SharedPointer.h"
#include "host/Core/String.h"

#include <optional>

class FJsonObject;

namespace ReplayTool
{

// Parses JSON text whose root is an object, with the project's JSON reader. Null when the text is
// not such a document.
TSharedPtr<FJsonObject> ParseJsonObject(const FString& Text);

// A member read strictly: none when it is missing or not of the expected kind and range.
std::optional<int64> GetWholeNumber(const FJsonObject& Object, const FString& Name);
std::optional<FString> GetString(const FJsonObject& Object, const FString& Name);

} // namespace ReplayTool
