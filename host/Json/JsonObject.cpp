/*
 * Stores and looks up the named fields of a JSON object. The SetField overloads end in the map's
 * Add and then correct the key's spelling if a field was replaced. Reads come in two styles: the
 * Get methods go through FindFieldOfKind, which demands an exact kind and raises a check
 * otherwise, while the TryGet methods report a missing field through their result. On destruction
 * the fields are handed to JsonTreeRelease, so that deep trees are not released by recursion.
 */
#include "host/Json/JsonModule.h"

#include "host/Core/Diagnostics/Assertion.h"
#include "host/Json/JsonTreeRelease.h"

namespace
{

// GetArrayField returns a reference, so its fallback must outlive the call; a static does.
const TArray<TSharedPtr<FJsonValue>>& EmptyArray()
{
    static const TArray<TSharedPtr<FJsonValue>> Empty;
    return Empty;
}

const TSharedPtr<FJsonObject>& NullObject()
{
    static const TSharedPtr<FJsonObject> Null;
    return Null;
}

const TCHAR* KindName(EJson Kind)
{
    switch (Kind)
    {
    case EJson::Null:
        return TEXT("Null");
    case EJson::String:
        return TEXT("String");
    case EJson::Number:
        return TEXT("Number");
    case EJson::Boolean:
        return TEXT("Boolean");
    case EJson::Array:
        return TEXT("Array");
    case EJson::Object:
        return TEXT("Object");
    default:
        return TEXT("None");
    }
}

} // namespace

// Runs before the map itself is destroyed and leaves the field pointers empty, so the map's own
// destructor finds no children to descend into.
FJsonObject::~FJsonObject()
{
    JsonTreeRelease::ReleaseFields(Values);
}

void FJsonObject::SetField(const FString& FieldName, const TSharedPtr<FJsonValue>& Value)
{
    // Copies the shared pointer so that the caller keeps its own reference, then uses the moving
    // overload.
    SetField(FieldName, TSharedPtr<FJsonValue>(Value));
}

void FJsonObject::SetField(const FString& FieldName, TSharedPtr<FJsonValue>&& Value)
{
    // Must be read before Add: an unchanged count afterwards is the sign that an existing field
    // was replaced.
    const int32 FieldCountBefore = Values.Num();
    TSharedPtr<FJsonValue>& Stored = Values.Add(FieldName, std::move(Value));
    if (Values.Num() == FieldCountBefore)
    {
        RenameReplacedField(Stored, FString(FieldName));
    }
}

void FJsonObject::SetField(FString&& FieldName, TSharedPtr<FJsonValue>&& Value)
{
    const int32 FieldCountBefore = Values.Num();
    // The map takes the name only when the field is new; otherwise it is still here for the rename.
    TSharedPtr<FJsonValue>& Stored = Values.Add(std::move(FieldName), std::move(Value));
    if (Values.Num() == FieldCountBefore)
    {
        RenameReplacedField(Stored, std::move(FieldName));
    }
}

// The new field took the place of one of the same name; it keeps its own spelling too.
void FJsonObject::RenameReplacedField(const TSharedPtr<FJsonValue>& Stored, FString&& FieldName)
{
    for (auto& Field : Values)
    {
        // Compares addresses, not names, to find the entry that Add returned. The key is rewritten
        // in place, which is sound only because the map already treats both spellings as the same
        // name.
        if (&Field.Value == &Stored)
        {
            Field.Key = std::move(FieldName);
            break;
        }
    }
}

TSharedPtr<FJsonValue> FJsonObject::TryGetField(const FString& FieldName) const
{
    const TSharedPtr<FJsonValue>* const Field = Values.Find(FieldName);
    // An absent field and a field holding an empty pointer give the same answer here.
    return Field ? *Field : TSharedPtr<FJsonValue>();
}

bool FJsonObject::HasField(const FString& FieldName) const
{
    const TSharedPtr<FJsonValue>* const Field = Values.Find(FieldName);
    // A field stored with an empty pointer counts as absent, although it still has an entry in the
    // map.
    return Field && Field->IsValid();
}

// The kind must match exactly, with no conversion. If execution continues past a failed check the
// result is null, which is why the Get methods each test it and fall back to an empty or zero
// value.
const FJsonValue* FJsonObject::FindFieldOfKind(const FString& FieldName, EJson Kind) const
{
    const TSharedPtr<FJsonValue>* const Field = Values.Find(FieldName);
    const FJsonValue* const Value =
        (Field && Field->IsValid() && (*Field)->Type == Kind) ? Field->Get() : nullptr;
    checkf(Value != nullptr, TEXT("Field '%s' of type '%s' was not found."), *FieldName, KindName(Kind));
    return Value;
}

FString FJsonObject::GetStringField(const FString& FieldName) const
{
    const FJsonValue* const Value = FindFieldOfKind(FieldName, EJson::String);
    return Value ? Value->AsString() : FString();
}

double FJsonObject::GetNumberField(const FString& FieldName) const
{
    const FJsonValue* const Value = FindFieldOfKind(FieldName, EJson::Number);
    return Value ? Value->AsNumber() : 0.0;
}

// Unlike GetNumberField, this does not look at the kind: the value itself decides whether it
// converts, so a boolean true gives 1.
bool FJsonObject::TryGetNumberField(const FString& FieldName, int32& OutNumber) const
{
    const TSharedPtr<FJsonValue> Field = TryGetField(FieldName);
    return Field.IsValid() && Field->TryGetNumber(OutNumber);
}

bool FJsonObject::TryGetNumberField(const FString& FieldName, uint32& OutNumber) const
{
    const TSharedPtr<FJsonValue> Field = TryGetField(FieldName);
    return Field.IsValid() && Field->TryGetNumber(OutNumber);
}

bool FJsonObject::TryGetNumberField(const FString& FieldName, int64& OutNumber) const
{
    const TSharedPtr<FJsonValue> Field = TryGetField(FieldName);
    return Field.IsValid() && Field->TryGetNumber(OutNumber);
}

bool FJsonObject::GetBoolField(const FString& FieldName) const
{
    const FJsonValue* const Value = FindFieldOfKind(FieldName, EJson::Boolean);
    return Value ? Value->AsBool() : false;
}

const TArray<TSharedPtr<FJsonValue>>& FJsonObject::GetArrayField(const FString& FieldName) const
{
    const FJsonValue* const Value = FindFieldOfKind(FieldName, EJson::Array);
    return Value ? Value->AsArray() : EmptyArray();
}

// The reference points either into the stored value or to the static empty pointer; copy it to
// keep the object beyond the field's life.
const TSharedPtr<FJsonObject>& FJsonObject::GetObjectField(const FString& FieldName) const
{
    const FJsonValue* const Value = FindFieldOfKind(FieldName, EJson::Object);
    return Value ? Value->AsObject() : NullObject();
}
