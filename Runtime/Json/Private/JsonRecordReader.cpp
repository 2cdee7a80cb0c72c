/*
 * Fills a record's fields from JSON members looked up by name, with the same code over a value
 * tree and over a flat scan. Each overload asks ReaderType for a member of the JSON kind it needs
 * and converts what it gets. When no member is found, the field keeps the value it had, so
 * defaults set beforehand survive.
 */
#include "Runtime/Json/Public/Serialization/JsonRecordReader.h"

#include "Runtime/Json/Private/JsonFlatRecordReader.h"
#include "Runtime/Json/Private/JsonNumberNarrowing.h"
#include "Runtime/Json/Public/Serialization/JsonSerializerReader.h"
#include "host/Core/Platform/DateTime.h"

template <class ReaderType>
template <typename IntegerType>
void TJsonRecordReader<ReaderType>::ReadInteger(const TCHAR* Name, IntegerType& Value)
{
    // The member's type differs between the readers, hence auto; only ReaderType's own functions
    // look inside it.
    if (const auto* const Member = Reader().template FindMember<EJson::Number>(Name))
    {
        ReaderType::TryGetInteger(*Member, Value);
    }
}

template <class ReaderType>
void TJsonRecordReader<ReaderType>::SerializeField(const TCHAR* Name, int32& Value)
{
    ReadInteger(Name, Value);
}

template <class ReaderType>
void TJsonRecordReader<ReaderType>::SerializeField(const TCHAR* Name, uint32& Value)
{
    ReadInteger(Name, Value);
}

template <class ReaderType>
void TJsonRecordReader<ReaderType>::SerializeField(const TCHAR* Name, int64& Value)
{
    ReadInteger(Name, Value);
}

template <class ReaderType>
void TJsonRecordReader<ReaderType>::SerializeField(const TCHAR* Name, bool& Value)
{
    if (const auto* const Member = Reader().template FindMember<EJson::Boolean>(Name))
    {
        Value = ReaderType::BoolOf(*Member);
    }
}

template <class ReaderType>
void TJsonRecordReader<ReaderType>::SerializeField(const TCHAR* Name, FString& Value)
{
    if (const auto* const Member = Reader().template FindMember<EJson::String>(Name))
    {
        ReaderType::AssignText(*Member, Value);
    }
}

template <class ReaderType>
void TJsonRecordReader<ReaderType>::SerializeField(const TCHAR* Name, FText& Value)
{
    if (const auto* const Member = Reader().template FindMember<EJson::String>(Name))
    {
        // FText has no direct route from a member, so the text is taken as a string first.
        Value = FText::FromString(ReaderType::TextOf(*Member));
    }
}

template <class ReaderType>
void TJsonRecordReader<ReaderType>::SerializeField(const TCHAR* Name, float& Value)
{
    if (const auto* const Member = Reader().template FindMember<EJson::Number>(Name))
    {
        // Do not replace this with a plain cast: converting a finite double beyond float's range,
        // such as 1e300, is undefined.
        Value = JsonNumberNarrowing::NarrowToFloat(ReaderType::NumberOf(*Member));
    }
}

template <class ReaderType>
void TJsonRecordReader<ReaderType>::SerializeField(const TCHAR* Name, double& Value)
{
    if (const auto* const Member = Reader().template FindMember<EJson::Number>(Name))
    {
        Value = ReaderType::NumberOf(*Member);
    }
}

template <class ReaderType>
void TJsonRecordReader<ReaderType>::SerializeField(const TCHAR* Name, FDateTime& Value)
{
    // Dates are stored as ISO 8601 strings, so a numeric time stamp is not asked for.
    if (const auto* const Member = Reader().template FindMember<EJson::String>(Name))
    {
        FDateTime::ParseIso8601(*ReaderType::TextOf(*Member), Value);
    }
}

// The overloads are defined in this source file, so a further reader type needs its own line here.
template class TJsonRecordReader<FJsonSerializerReader>;
template class TJsonRecordReader<FJsonFlatRecordReader>;
