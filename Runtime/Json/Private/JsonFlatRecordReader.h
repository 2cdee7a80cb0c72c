#pragma once

#include "Runtime/Json/Private/JsonFlatObjectScan.h"
#include "Runtime/Json/Public/Serialization/JsonRecordReader.h"
#include "Runtime/Json/Public/Serialization/JsonSerializerMacros.h"
#include "Runtime/Json/Public/Serialization/JsonSerializerReader.h"
#include "host/Core/Containers/UniquePtr.h"

// The reading side of a field list over a scanned flat object: each scalar field is filled from the
// last member of its name (any letter case), as the value tree would hold it, when that member is of
// the field's kind. The operations that work on arrays, maps or the object itself parse the text into a
// value tree once and read from it as FJsonSerializerReader does.
class FJsonFlatRecordReader final : public TJsonRecordReader<FJsonFlatRecordReader>
{
public:
    // Object's views point into Text; both must outlive the reader.
    FJsonFlatRecordReader(const JsonFlatObjectScan::FFlatObject& InObject, const FString& InText)
        : Object(InObject), Text(InText)
    {
    }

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
    friend class TJsonRecordReader<FJsonFlatRecordReader>;
    using FMember = JsonFlatObjectScan::FMember;

    // The member that the value tree would hold under Name, when it is of that kind; else null.
    template <EJson Kind>
    const FMember* FindMember(const TCHAR* Name) const
    {
        return FindMemberOfKind(Name, Kind);
    }
    const FMember* FindMemberOfKind(const TCHAR* Name, EJson Kind) const;
    // The scalar fields' view of a member, as the value tree would give it (see TJsonRecordReader).
    template <typename IntegerType>
    static void TryGetInteger(const FMember& Member, IntegerType& Value)
    {
        FJsonValueNumber(Member.Number).TryGetNumber(Value);
    }
    static double NumberOf(const FMember& Member) { return Member.Number; }
    static bool BoolOf(const FMember& Member) { return Member.bBoolean; }
    static void AssignText(const FMember& Member, FString& Value) { Value.GetStd().assign(Member.Text); }
    static FString TextOf(const FMember& Member) { return FString(Member.Text); }

    FJsonSerializerReader& Tree();

    const JsonFlatObjectScan::FFlatObject& Object;
    const FString& Text;
    TUniquePtr<FJsonSerializerReader> TreeReader;
};

extern template class TJsonRecordReader<FJsonFlatRecordReader>;
