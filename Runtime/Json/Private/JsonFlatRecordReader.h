#pragma once

#include "Runtime/Json/Private/JsonFlatObjectScan.h"
#include "Runtime/Json/Public/Serialization/JsonSerializerMacros.h"
#include "Runtime/Json/Public/Serialization/JsonSerializerReader.h"
#include "host/Core/UniquePtr.h"

// The reading side of a field list over a scanned flat object: each scalar field is filled from the
// last member of its name (any letter case), as the value tree would hold it, when that member is of
// the field's kind. The operations that work on arrays, maps or the object itself parse the text into a
// value tree once and read from it as FJsonSerializerReader does.
class FJsonFlatRecordReader final : public IJsonRecordSerializer
{
public:
    // Object's views point into Text; both must outlive the reader.
    FJsonFlatRecordReader(const JsonFlatObjectScan::FFlatObject& InObject, const FString& InText)
        : Object(InObject), Text(InText)
    {
    }

    bool IsLoading() override { return true; }
    bool IsSaving() override { return false; }

    void BeginObject() override {}
    void BeginObject(const FString&) override {}
    void EndObject() override {}
    void BeginArray() override {}
    void BeginArray(const FString&) override {}
    void EndArray() override {}

    void SerializeField(const TCHAR* Name, int32& Value) override;
    void SerializeField(const TCHAR* Name, uint32& Value) override;
    void SerializeField(const TCHAR* Name, int64& Value) override;
    void SerializeField(const TCHAR* Name, bool& Value) override;
    void SerializeField(const TCHAR* Name, FString& Value) override;
    void SerializeField(const TCHAR* Name, FText& Value) override;
    void SerializeField(const TCHAR* Name, float& Value) override;
    void SerializeField(const TCHAR* Name, double& Value) override;
    void SerializeField(const TCHAR* Name, FDateTime& Value) override;

    void SerializeStringArray(TArray<FString>& Array) override { Tree().SerializeStringArray(Array); }
    void SerializeStringArray(const TCHAR* Name, TArray<FString>& Array) override
    {
        Tree().SerializeStringArray(Name, Array);
    }
    void SerializeIntArray(const TCHAR* Name, TArray<int32>& Array) override
    {
        Tree().SerializeIntArray(Name, Array);
    }
    void SerializeFloatArray(const TCHAR* Name, TArray<float>& Array) override
    {
        Tree().SerializeFloatArray(Name, Array);
    }
    void SerializeStringMap(const TCHAR* Name, TMap<FString, FString>& Map) override
    {
        Tree().SerializeStringMap(Name, Map);
    }
    void SerializeIntMap(const TCHAR* Name, TMap<FString, int32>& Map) override
    {
        Tree().SerializeIntMap(Name, Map);
    }
    void SerializeIntArrayMap(const TCHAR* Name, TMap<FString, TArray<int32>>& Map) override
    {
        Tree().SerializeIntArrayMap(Name, Map);
    }
    void SerializeInt64Map(const TCHAR* Name, TMap<FString, int64>& Map) override
    {
        Tree().SerializeInt64Map(Name, Map);
    }
    void SerializeFloatMap(const TCHAR* Name, TMap<FString, float>& Map) override
    {
        Tree().SerializeFloatMap(Name, Map);
    }
    void SerializeFlatStringMap(TMap<FString, FString>& Map) override { Tree().SerializeFlatStringMap(Map); }
    void SerializeStringMapLenient(const TCHAR* Name, TMap<FString, FString>& Map) override
    {
        Tree().SerializeStringMapLenient(Name, Map);
    }
    TSharedPtr<FJsonObject> GetJsonObject() override { return Tree().GetJsonObject(); }
    void WriteKey(const TCHAR* Name) override { Tree().WriteKey(Name); }
    void WriteRawJson(const TCHAR* RawJson) override { Tree().WriteRawJson(RawJson); }

    // As FJsonSerializerReader counts them; a flat object holds no collection, so 0 until one is read.
    int32 GetNumSkippedElements() const { return TreeReader ? TreeReader->GetNumSkippedElements() : 0; }

private:
    // The member that the value tree would hold under Name, when it is of that kind; else null.
    const JsonFlatObjectScan::FMember* FindMember(const TCHAR* Name, EJson Kind) const;
    FJsonSerializerReader& Tree();

    const JsonFlatObjectScan::FFlatObject& Object;
    const FString& Text;
    TUniquePtr<FJsonSerializerReader> TreeReader;
};
