#pragma once

#include "Runtime/Json/Public/Serialization/JsonRecordReader.h"
#include "Runtime/Json/Public/Serialization/JsonSerializerMacros.h"
#include "Runtime/Json/Public/ValueTree/JsonObject.h"

// The reading side of a record's field list: each field is filled from the member of the same name
// (any letter case) when that member is of the field's kind, and keeps its value otherwise. Arrays and
// maps are added to, never emptied first; an element of another kind is skipped and counted (see
// IJsonRecordSerializer). Holds the object being read for its whole life.
class FJsonSerializerReader : public TJsonRecordReader<FJsonSerializerReader>
{
public:
    explicit FJsonSerializerReader(TSharedPtr<FJsonObject> InJsonObject) : JsonObject(std::move(InJsonObject))
    {
    }

    // Not available when reading (there is no member name to look up): fails a check, reads nothing.
    void SerializeStringArray(TArray<FString>& Array) override;

    // Each element that converts to the array's kind is appended.
    void SerializeStringArray(const TCHAR* Name, TArray<FString>& Array) override;
    void SerializeIntArray(const TCHAR* Name, TArray<int32>& Array) override;
    void SerializeFloatArray(const TCHAR* Name, TArray<float>& Array) override;

    // Each member whose value converts to the map's kind is added.
    void SerializeStringMap(const TCHAR* Name, TMap<FString, FString>& Map) override;
    void SerializeIntMap(const TCHAR* Name, TMap<FString, int32>& Map) override;
    void SerializeIntArrayMap(const TCHAR* Name, TMap<FString, TArray<int32>>& Map) override;
    void SerializeInt64Map(const TCHAR* Name, TMap<FString, int64>& Map) override;
    void SerializeFloatMap(const TCHAR* Name, TMap<FString, float>& Map) override;
    // Every member of the object being read that converts to text.
    void SerializeFlatStringMap(TMap<FString, FString>& Map) override;
    // The same as SerializeStringMap.
    void SerializeStringMapLenient(const TCHAR* Name, TMap<FString, FString>& Map) override;

    TSharedPtr<FJsonObject> GetJsonObject() override { return JsonObject; }
    // Not available when reading: fail a check and do nothing.
    void WriteKey(const TCHAR* Name) override;
    void WriteRawJson(const TCHAR* Text) override;

    // The array elements and map values skipped so far for being of another kind than their
    // collection's; 0 when every collection was read whole.
    int32 GetNumSkippedElements() const { return NumSkippedElements; }

private:
    friend class TJsonRecordReader<FJsonSerializerReader>;

    // The scalar fields' view of a member (see TJsonRecordReader).
    template <typename IntegerType>
    static void TryGetInteger(const FJsonValue& Member, IntegerType& Value)
    {
        Member.TryGetNumber(Value);
    }
    static double NumberOf(const FJsonValue& Member) { return Member.AsNumber(); }
    static bool BoolOf(const FJsonValue& Member) { return Member.AsBool(); }
    static void AssignText(const FJsonValue& Member, FString& Value) { Value = Member.AsString(); }
    static FString TextOf(const FJsonValue& Member) { return Member.AsString(); }

    template <typename ElementType>
    void ReadArray(const TCHAR* Name, TArray<ElementType>& Array);
    template <typename ValueType>
    void ReadMap(const TCHAR* Name, TMap<FString, ValueType>& Map);
    // The member of that name when it is of that kind, else null: one lookup for the test and the read.
    template <EJson Kind>
    const FJsonValue* FindMember(const TCHAR* Name) const
    {
        if (!JsonObject.IsValid())
        {
            return nullptr;
        }
        const TSharedPtr<FJsonValue>* const Member = JsonObject->Values.Find(FString(Name));
        return (Member && Member->IsValid() && (*Member)->Type == Kind) ? Member->Get() : nullptr;
    }

    TSharedPtr<FJsonObject> JsonObject;
    int32 NumSkippedElements = 0;
};

extern template class TJsonRecordReader<FJsonSerializerReader>;
