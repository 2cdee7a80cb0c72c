#pragma once

#include "Runtime/Json/Public/Serialization/JsonTypes.h"
#include "Runtime/Json/Public/ValueTree/JsonValue.h"
#include "host/Core/Containers/Map.h"

// A JSON object: fields by name, compared without regard to letter case, kept in insertion order.
// Destroying it releases nested objects and arrays without recursion, whatever the depth.
class HOST_API FJsonObject
{
public:
    FJsonObject() = default;
    ~FJsonObject();

    // Adds the field, replacing a field of the same name (any letter case).
    void SetField(const FString& FieldName, const TSharedPtr<FJsonValue>& Value);
    void SetField(const FString& FieldName, TSharedPtr<FJsonValue>&& Value);
    // The same, taking the name over.
    void SetField(FString&& FieldName, TSharedPtr<FJsonValue>&& Value);
    TSharedPtr<FJsonValue> TryGetField(const FString& FieldName) const;
    bool HasField(const FString& FieldName) const;

    // True when a field of that name holds a value of exactly that kind.
    template <EJson JsonType>
    bool HasTypedField(const FString& FieldName) const
    {
        const TSharedPtr<FJsonValue>* Field = Values.Find(FieldName);
        return Field && Field->IsValid() && (*Field)->Type == JsonType;
    }

    // The getters below expect a field of the matching kind (HasTypedField); otherwise they report a
    // failed check and give an empty value.
    FString GetStringField(const FString& FieldName) const;
    double GetNumberField(const FString& FieldName) const;
    bool TryGetNumberField(const FString& FieldName, int32& OutNumber) const;
    bool TryGetNumberField(const FString& FieldName, uint32& OutNumber) const;
    bool TryGetNumberField(const FString& FieldName, int64& OutNumber) const;
    bool GetBoolField(const FString& FieldName) const;
    const TArray<TSharedPtr<FJsonValue>>& GetArrayField(const FString& FieldName) const;
    const TSharedPtr<FJsonObject>& GetObjectField(const FString& FieldName) const;

    TMap<FString, TSharedPtr<FJsonValue>> Values;

private:
    void RenameReplacedField(const TSharedPtr<FJsonValue>& Stored, FString&& FieldName);
    // The field's value when it is of that kind; otherwise null, after a failed check.
    const FJsonValue* FindFieldOfKind(const FString& FieldName, EJson Kind) const;
};
