#pragma once

#include "Runtime/Json/Public/Serialization/JsonReader.h"
#include "Runtime/Json/Public/ValueTree/JsonObject.h"
#include "Runtime/Json/Public/ValueTree/JsonValue.h"

// Builds value trees from the events of a JSON reader, with an explicit stack of open levels instead
// of recursion, so the nesting depth is limited only by memory.
class FJsonSerializer
{
public:
    enum class EFlags : uint32
    {
        None = 0,
        // Numbers become FJsonValueNumberString (their exact text) instead of FJsonValueNumber.
        NumbersAsText = 1 << 0,
    };

    // One open object or array.
    struct StackState
    {
        EJson Type = EJson::None;
        // The member name under which the level was opened; empty for the root and array elements.
        FString Identifier;
        TArray<TSharedPtr<FJsonValue>> Array;
        TSharedPtr<FJsonObject> Object;
    };

    // Reads the whole document. On success OutStackState is the root level (an object or an array);
    // on failure it is untouched and the reason is the reader's error text.
    static bool Deserialize(const TSharedRef<TJsonReader<TCHAR>>& Reader, StackState& OutStackState,
                            EFlags Flags = EFlags::None);
    // Succeeds only for a document whose root is an object, which is then stored in OutObject.
    static bool Deserialize(const TSharedRef<TJsonReader<TCHAR>>& Reader, TSharedPtr<FJsonObject>& OutObject);
};
