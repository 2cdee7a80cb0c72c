#include "Runtime/Json/Public/Serialization/JsonSerializerReader.h"

#include "Runtime/Json/Private/JsonNumberNarrowing.h"
#include "host/Core/Diagnostics/Assertion.h"

#include <type_traits>

using JsonNumberNarrowing::NarrowToFloat;
using JsonNumberNarrowing::TruncateSaturated;

namespace
{

// Calls AddPair(Key, Value) for each member of Object.
template <typename AddPairType>
void ForEachMember(const FJsonObject& Object, AddPairType&& AddPair)
{
    for (const auto& Member : Object.Values)
    {
        if (Member.Value.IsValid())
        {
            AddPair(Member.Key, *Member.Value);
        }
    }
}

// The conversion of one array element or map value into a collection's element kind. Each answers
// false, and converts nothing, for a value of another kind; the collection then skips that value and
// counts it in NumSkipped.
class FElementConversion
{
public:
    explicit FElementConversion(int32& InNumSkipped) : NumSkipped(InNumSkipped) {}

    // Adds the converted elements of Elements to Array.
    template <typename ElementType>
    void AppendConverted(const TArray<TSharedPtr<FJsonValue>>& Elements, TArray<ElementType>& Array)
    {
        for (const TSharedPtr<FJsonValue>& Element : Elements)
        {
            ElementType Converted{};
            if (Element.IsValid() && Convert(*Element, Converted))
            {
                Array.Add(std::move(Converted));
            }
            else
            {
                ++NumSkipped;
            }
        }
    }

    // Adds the converted members of Object to Map.
    template <typename ValueType>
    void AddConverted(const FJsonObject& Object, TMap<FString, ValueType>& Map)
    {
        ForEachMember(Object,
                      [this, &Map](const FString& Key, const FJsonValue& Value)
                      {
                          ValueType Converted{};
                          if (Convert(Value, Converted))
                          {
                              Map.Add(Key, std::move(Converted));
                          }
                          else
                          {
                              ++NumSkipped;
                          }
                      });
    }

private:
    // Text, numbers and booleans convert to text.
    static bool Convert(const FJsonValue& Value, FString& OutText) { return Value.TryGetString(OutText); }

    // Numbers, booleans and numeric text convert to numbers.
    template <typename NumberType>
    static bool Convert(const FJsonValue& Value, NumberType& OutNumber)
    {
        double Number;
        if (!Value.TryGetNumber(Number))
        {
            return false;
        }
        if constexpr (std::is_same_v<NumberType, float>)
        {
            OutNumber = NarrowToFloat(Number);
        }
        else
        {
            OutNumber = TruncateSaturated<NumberType>(Number);
        }
        return true;
    }

    // Only an array converts to an array of integers; of its elements, those that convert to a signed
    // 32-bit integer by their own conversion are kept.
    bool Convert(const FJsonValue& Value, TArray<int32>& OutNumbers)
    {
        const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
        if (!Value.TryGetArray(Elements))
        {
            return false;
        }
        for (const TSharedPtr<FJsonValue>& Element : *Elements)
        {
            int32 Number;
            if (Element.IsValid() && Element->TryGetNumber(Number))
            {
                OutNumbers.Add(Number);
            }
            else
            {
                ++NumSkipped;
            }
        }
        return true;
    }

    int32& NumSkipped;
};

} // namespace

void FJsonSerializerReader::SerializeStringArray(TArray<FString>&)
{
    checkf(false, TEXT("SerializeStringArray without a member name is not available when reading."));
}

void FJsonSerializerReader::SerializeStringArray(const TCHAR* Name, TArray<FString>& Array)
{
    ReadArray(Name, Array);
}

void FJsonSerializerReader::SerializeIntArray(const TCHAR* Name, TArray<int32>& Array)
{
    ReadArray(Name, Array);
}

void FJsonSerializerReader::SerializeFloatArray(const TCHAR* Name, TArray<float>& Array)
{
    ReadArray(Name, Array);
}

void FJsonSerializerReader::SerializeStringMap(const TCHAR* Name, TMap<FString, FString>& Map)
{
    ReadMap(Name, Map);
}

void FJsonSerializerReader::SerializeIntMap(const TCHAR* Name, TMap<FString, int32>& Map)
{
    ReadMap(Name, Map);
}

void FJsonSerializerReader::SerializeIntArrayMap(const TCHAR* Name, TMap<FString, TArray<int32>>& Map)
{
    ReadMap(Name, Map);
}

void FJsonSerializerReader::SerializeInt64Map(const TCHAR* Name, TMap<FString, int64>& Map)
{
    ReadMap(Name, Map);
}

void FJsonSerializerReader::SerializeFloatMap(const TCHAR* Name, TMap<FString, float>& Map)
{
    ReadMap(Name, Map);
}

void FJsonSerializerReader::SerializeFlatStringMap(TMap<FString, FString>& Map)
{
    if (!JsonObject.IsValid())
    {
        return;
    }
    // The other members of the record are not elements of this map: they are passed over, not counted.
    ForEachMember(*JsonObject,
                  [&Map](const FString& Key, const FJsonValue& Value)
                  {
                      FString Text;
                      if (Value.TryGetString(Text))
                      {
                          Map.Add(Key, std::move(Text));
                      }
                  });
}

void FJsonSerializerReader::SerializeStringMapLenient(const TCHAR* Name, TMap<FString, FString>& Map)
{
    ReadMap(Name, Map);
}

template <typename ElementType>
void FJsonSerializerReader::ReadArray(const TCHAR* Name, TArray<ElementType>& Array)
{
    const TArray<TSharedPtr<FJsonValue>>* Elements = nullptr;
    if (const FJsonValue* const Member = FindMember<EJson::Array>(Name);
        Member && Member->TryGetArray(Elements))
    {
        FElementConversion(NumSkippedElements).AppendConverted(*Elements, Array);
    }
}

template <typename ValueType>
void FJsonSerializerReader::ReadMap(const TCHAR* Name, TMap<FString, ValueType>& Map)
{
    const TSharedPtr<FJsonObject>* Object = nullptr;
    if (const FJsonValue* const Member = FindMember<EJson::Object>(Name);
        Member && Member->TryGetObject(Object) && Object->IsValid())
    {
        FElementConversion(NumSkippedElements).AddConverted(**Object, Map);
    }
}

void FJsonSerializerReader::WriteKey(const TCHAR*)
{
    checkf(false, TEXT("WriteKey is not available when reading."));
}

void FJsonSerializerReader::WriteRawJson(const TCHAR*)
{
    checkf(false, TEXT("WriteRawJson is not available when reading."));
}
