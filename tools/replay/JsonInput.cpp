#include "tools/replay/JsonInput.h"

#include "Runtime/Json/Public/Serialization/JsonSerializerMacros.h"
#include "Runtime/Json/Public/ValueTree/JsonObject.h"

#include <cmath>

namespace ReplayTool
{

namespace
{
// A record whose field list keeps the parsed object instead of reading fields from it, so the
// program can check each member's presence and kind itself.
class FParsedObjectRecord : public FJsonRecord
{
public:
    void SerializeFields(IJsonRecordSerializer& Serializer, bool) override
    {
        if (Serializer.IsLoading())
        {
            Object = Serializer.GetJsonObject();
        }
    }

    TSharedPtr<FJsonObject> Object;
};
} // namespace

TSharedPtr<FJsonObject> ParseJsonObject(const FString& Text)
{
    FParsedObjectRecord Record;
    if (!Record.FromJsonText(Text))
    {
        return nullptr;
    }
    return Record.Object;
}

std::optional<int64> GetWholeNumber(const FJsonObject& Object, const FString& Name)
{
    if (!Object.HasTypedField<EJson::Number>(Name))
    {
        return std::nullopt;
    }
    const double Value = Object.GetNumberField(Name);
    // Beyond 2^53 a double no longer holds every whole number; no field here comes near that.
    if (!std::isfinite(Value) || Value != std::floor(Value) || std::fabs(Value) > 9007199254740992.0)
    {
        return std::nullopt;
    }
    return static_cast<int64>(Value);
}

std::optional<FString> GetString(const FJsonObject& Object, const FString& Name)
{
    if (!Object.HasTypedField<EJson::String>(Name))
    {
        return std::nullopt;
    }
    return Object.GetStringField(Name);
}

} // namespace ReplayTool
