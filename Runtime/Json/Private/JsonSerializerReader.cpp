#include "Runtime/Json/Public/Serialization/JsonSerializerReader.h"

#include "Runtime/Json/Private/JsonNumberNarrowing.h"
#include "host/Core/Assertion.h"

using JsonNumberNarrowing::NarrowToFloat;
using JsonNumberNarrowing::TruncateSaturated;

namespace
{

// Calls AddPair(Key, Value) for each member of the object member Name.
template <typename AddPairType>
void ForEachMember(const TSharedPtr<FJsonObject>& Object, AddPairType&& AddPair)
{
    if (!Object.IsValid())
    {
        return;
    }
    for (const auto& Member : Object->Values)
    {
        if (Member.Value.IsValid())
        {
            AddPair(Member.Key, *Member.Value);
        }
    }
}

} // namespace

void FJsonSerializerReader::SerializeField(const TCHAR* Name, int32& Value)
{
    if (const FJsonValue* const Member = FindMember<EJson::Number>(Name))
    {
        Member->TryGetNumber(Value);
    }
}

void FJsonSerializerReader::SerializeField(const TCHAR* Name, uint32& Value)
{
    if (const FJsonValue* const Member = FindMember<EJson::Number>(Name))
    {
        Member->TryGetNumber(Value);
    }
}

void FJsonSerializerReader::SerializeField(const TCHAR* Name, int64& Value)
{
    if (const FJsonValue* const Member = FindMember<EJson::Number>(Name))
    {
        Member->TryGetNumber(Value);
    }
}

void FJsonSerializerReader::SerializeField(const TCHAR* Name, bool& Value)
{
    if (const FJsonValue* const Member = FindMember<EJson::Boolean>(Name))
    {
        Value = Member->AsBool();
    }
}

void FJsonSerializerReader::SerializeField(const TCHAR* Name, FString& Value)
{
    if (const FJsonValue* const Member = FindMember<EJson::String>(Name))
    {
        Value = Member->AsString();
    }
}

void FJsonSerializerReader::SerializeField(const TCHAR* Name, FText& Value)
{
    if (const FJsonValue* const Member = FindMember<EJson::String>(Name))
    {
        Value = FText::FromString(Member->AsString());
    }
}

void FJsonSerializerReader::SerializeField(const TCHAR* Name, float& Value)
{
    if (const FJsonValue* const Member = FindMember<EJson::Number>(Name))
    {
        Value = NarrowToFloat(Member->AsNumber());
    }
}

void FJsonSerializerReader::SerializeField(const TCHAR* Name, double& Value)
{
    if (const FJsonValue* const Member = FindMember<EJson::Number>(Name))
    {
        Value = Member->AsNumber();
    }
}

void FJsonSerializerReader::SerializeField(const TCHAR* Name, FDateTime& Value)
{
    if (const FJsonValue* const Member = FindMember<EJson::String>(Name))
    {
        FDateTime::ParseIso8601(*Member->AsString(), Value);
    }
}

void FJsonSerializerReader::SerializeStringArray(TArray<FString>&)
{
    checkf(false, TEXT("SerializeStringArray without a member name is not available when reading."));
}

void FJsonSerializerReader::SerializeStringArray(const TCHAR* Name, TArray<FString>& Array)
{
    if (!HasMember<EJson::Array>(Name))
    {
        return;
    }
    for (const TSharedPtr<FJsonValue>& Element : JsonObject->GetArrayField(Name))
    {
        if (Element.IsValid())
        {
            Array.Add(Element->AsString());
        }
    }
}

void FJsonSerializerReader::SerializeIntArray(const TCHAR* Name, TArray<int32>& Array)
{
    if (!HasMember<EJson::Array>(Name))
    {
        return;
    }
    for (const TSharedPtr<FJsonValue>& Element : JsonObject->GetArrayField(Name))
    {
        if (Element.IsValid())
        {
            Array.Add(TruncateSaturated<int32>(Element->AsNumber()));
        }
    }
}

void FJsonSerializerReader::SerializeFloatArray(const TCHAR* Name, TArray<float>& Array)
{
    if (!HasMember<EJson::Array>(Name))
    {
        return;
    }
    for (const TSharedPtr<FJsonValue>& Element : JsonObject->GetArrayField(Name))
    {
        if (Element.IsValid())
        {
            Array.Add(NarrowToFloat(Element->AsNumber()));
        }
    }
}

void FJsonSerializerReader::SerializeStringMap(const TCHAR* Name, TMap<FString, FString>& Map)
{
    if (HasMember<EJson::Object>(Name))
    {
        ForEachMember(JsonObject->GetObjectField(Name), [&Map](const FString& Key, const FJsonValue& Value)
                      { Map.Add(Key, Value.AsString()); });
    }
}

void FJsonSerializerReader::SerializeIntMap(const TCHAR* Name, TMap<FString, int32>& Map)
{
    if (HasMember<EJson::Object>(Name))
    {
        ForEachMember(JsonObject->GetObjectField(Name), [&Map](const FString& Key, const FJsonValue& Value)
                      { Map.Add(Key, TruncateSaturated<int32>(Value.AsNumber())); });
    }
}

void FJsonSerializerReader::SerializeIntArrayMap(const TCHAR* Name, TMap<FString, TArray<int32>>& Map)
{
    if (!HasMember<EJson::Object>(Name))
    {
        return;
    }
    ForEachMember(JsonObject->GetObjectField(Name),
                  [&Map](const FString& Key, const FJsonValue& Value)
                  {
                      TArray<int32> Numbers;
                      for (const TSharedPtr<FJsonValue>& Element : Value.AsArray())
                      {
                          int32 Number;
                          if (Element.IsValid() && Element->TryGetNumber(Number))
                          {
                              Numbers.Add(Number);
                          }
                      }
                      Map.Add(Key, std::move(Numbers));
                  });
}

void FJsonSerializerReader::SerializeInt64Map(const TCHAR* Name, TMap<FString, int64>& Map)
{
    if (HasMember<EJson::Object>(Name))
    {
        ForEachMember(JsonObject->GetObjectField(Name), [&Map](const FString& Key, const FJsonValue& Value)
                      { Map.Add(Key, TruncateSaturated<int64>(Value.AsNumber())); });
    }
}

void FJsonSerializerReader::SerializeFloatMap(const TCHAR* Name, TMap<FString, float>& Map)
{
    if (HasMember<EJson::Object>(Name))
    {
        ForEachMember(JsonObject->GetObjectField(Name), [&Map](const FString& Key, const FJsonValue& Value)
                      { Map.Add(Key, NarrowToFloat(Value.AsNumber())); });
    }
}

void FJsonSerializerReader::SerializeFlatStringMap(TMap<FString, FString>& Map)
{
    ForEachMember(JsonObject,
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
    if (!HasMember<EJson::Object>(Name))
    {
        return;
    }
    ForEachMember(JsonObject->GetObjectField(Name),
                  [&Map](const FString& Key, const FJsonValue& Value)
                  {
                      FString Text;
                      if (Value.TryGetString(Text))
                      {
                          Map.Add(Key, std::move(Text));
                      }
                  });
}

void FJsonSerializerReader::WriteKey(const TCHAR*)
{
    checkf(false, TEXT("WriteKey is not available when reading."));
}

void FJsonSerializerReader::WriteRawJson(const TCHAR*)
{
    checkf(false, TEXT("WriteRawJson is not available when reading."));
}
