#include "tools/replay/JsonInput.h"

#include "Runtime/Json/Public/Serialization/JsonSerializerMacros.h"
#include "Runtime/Json/Public/ValueTree/JsonObject.h"

namespace ReplayTool
{

namespace
{
// A record whose field list keeps the parsed object instead of reading fields from it, so the
// program can read the layout's records from it strictly, member by member.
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

} // namespace ReplayTool
