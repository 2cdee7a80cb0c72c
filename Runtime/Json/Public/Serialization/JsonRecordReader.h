#pragma once

#include "Runtime/Json/Public/Serialization/JsonSerializerMacros.h"
#include "Runtime/Json/Public/Serialization/JsonTypes.h"

// The reading side of a record's scalar fields, written once over where the members come from: each
// field is filled from the member of the same name (any letter case) when that member is of the
// field's kind, and keeps its value otherwise. ReaderType derives from it and offers
//   const MemberType* FindMember<EJson Kind>(const TCHAR* Name) const   the member, or null
//   static bool TryGetInteger(const MemberType&, int32& / uint32& / int64&)
//   static double NumberOf(const MemberType&), static bool BoolOf(const MemberType&)
//   static void AssignText(const MemberType&, FString&), static FString TextOf(const MemberType&)
// The two readers are FJsonSerializerReader (a value tree) and FJsonFlatRecordReader (a scanned flat
// object); the definitions are instantiated for them alone.
template <class ReaderType>
class TJsonRecordReader : public IJsonRecordSerializer
{
public:
    bool IsLoading() override { return true; }
    bool IsSaving() override { return false; }

    // Containers need no bracketing when reading.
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

private:
    const ReaderType& Reader() const { return static_cast<const ReaderType&>(*this); }
    template <typename IntegerType>
    void ReadInteger(const TCHAR* Name, IntegerType& Value);
};
