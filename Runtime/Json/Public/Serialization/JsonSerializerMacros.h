#pragma once

#include "host/Core/Containers/Array.h"
#include "host/Core/Containers/Map.h"
#include "host/Core/Containers/SharedPointer.h"
#include "host/Core/Platform/DateTime.h"
#include "host/Core/Strings/String.h"
#include "host/Core/Strings/Text.h"

class FJsonObject;
template <class CharType>
struct TPrettyJsonPrintPolicy;
template <class CharType>
struct TCondensedJsonPrintPolicy;
template <class CharType, class PrintPolicy>
class TJsonWriter;

// The one interface through which a record's field list writes its members (FJsonSerializerWriter)
// or reads them back (FJsonSerializerReader). Names are JSON member names.
//
// When reading, every array and map skips an element (or a map's value) of another kind and goes on
// with the next, whatever the text holds: text, numbers and booleans read as text; numbers, booleans and
// numeric text as numbers (saturated to integer fields, rounded to nearest for floats); only an array as
// an integer array map's value, whose elements are kept when they convert to a signed 32-bit integer by
// their own conversion. Null, arrays and objects are of another kind everywhere else. The readers count
// what they skipped (GetNumSkippedElements); FromJsonText and FromJsonObject still answer true, as for
// members of another kind.
class IJsonRecordSerializer
{
public:
    virtual bool IsLoading() = 0;
    virtual bool IsSaving() = 0;
    virtual void BeginObject() = 0;
    virtual void BeginObject(const FString& Name) = 0;
    virtual void EndObject() = 0;
    virtual void BeginArray() = 0;
    virtual void BeginArray(const FString& Name) = 0;
    virtual void EndArray() = 0;
    virtual void SerializeField(const TCHAR* Name, int32& Value) = 0;
    virtual void SerializeField(const TCHAR* Name, uint32& Value) = 0;
    virtual void SerializeField(const TCHAR* Name, int64& Value) = 0;
    virtual void SerializeField(const TCHAR* Name, bool& Value) = 0;
    virtual void SerializeField(const TCHAR* Name, FString& Value) = 0;
    virtual void SerializeField(const TCHAR* Name, FText& Value) = 0;
    virtual void SerializeField(const TCHAR* Name, float& Value) = 0;
    virtual void SerializeField(const TCHAR* Name, double& Value) = 0;
    virtual void SerializeField(const TCHAR* Name, FDateTime& Value) = 0;
    virtual void SerializeStringArray(TArray<FString>& Array) = 0;
    virtual void SerializeStringArray(const TCHAR* Name, TArray<FString>& Array) = 0;
    virtual void SerializeIntArray(const TCHAR* Name, TArray<int32>& Array) = 0;
    virtual void SerializeFloatArray(const TCHAR* Name, TArray<float>& Array) = 0;
    virtual void SerializeStringMap(const TCHAR* Name, TMap<FString, FString>& Map) = 0;
    virtual void SerializeIntMap(const TCHAR* Name, TMap<FString, int32>& Map) = 0;
    virtual void SerializeIntArrayMap(const TCHAR* Name, TMap<FString, TArray<int32>>& Map) = 0;
    virtual void SerializeInt64Map(const TCHAR* Name, TMap<FString, int64>& Map) = 0;
    virtual void SerializeFloatMap(const TCHAR* Name, TMap<FString, float>& Map) = 0;
    virtual void SerializeFlatStringMap(TMap<FString, FString>& Map) = 0;
    virtual void SerializeStringMapLenient(const TCHAR* Name, TMap<FString, FString>& Map) = 0;
    virtual TSharedPtr<FJsonObject> GetJsonObject() = 0;
    virtual void WriteKey(const TCHAR* Name) = 0;
    virtual void WriteRawJson(const TCHAR* Text) = 0;
    virtual ~IJsonRecordSerializer() = default;
};

// The base of every JSON-serializable record. A record supplies its destructor and its field list;
// the conversions to and from text are shared.
class FJsonRecord
{
public:
    virtual ~FJsonRecord() = default;

    // The record as a complete JSON document: indented when bPretty, condensed otherwise.
    virtual FString ToJsonText(bool bPretty);
    // Runs the field list through the caller's writer (which stays open).
    virtual void WriteJson(const TSharedRef<TJsonWriter<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>>& JsonWriter,
                           bool bFieldsOnly);
    virtual void WriteJson(const TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>>& JsonWriter,
                           bool bFieldsOnly);
    // Fills the record from JSON text. Answers false (after the warning "Failed to parse Json from a
    // string: %s" under LogJson) when the text is not a JSON object; the record is then untouched.
    virtual bool FromJsonText(const FString& Text);
    // Takes the text over (the form above copies it and calls this one).
    virtual bool FromJsonText(FString&& Text);
    // Fills the record from a parsed object; answers false only for a null object.
    virtual bool FromJsonObject(TSharedPtr<FJsonObject> Object);

    virtual void SerializeFields(IJsonRecordSerializer& Serializer, bool bFieldsOnly) = 0;
};
