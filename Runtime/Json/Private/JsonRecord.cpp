/*
 * Converts records to and from JSON by running the record's own SerializeFields against a writer
 * or a reader, so one field list serves both directions. Reading text tries a scan for a single
 * flat object first and falls back to a value tree. The result of reading says whether the JSON
 * was usable, not whether each field was present.
 */
#include "Runtime/Json/Public/Serialization/JsonSerializerMacros.h"

#include "Runtime/Json/Private/JsonFlatObjectScan.h"
#include "Runtime/Json/Private/JsonFlatRecordReader.h"
#include "Runtime/Json/Public/Serialization/JsonReader.h"
#include "Runtime/Json/Public/Serialization/JsonSerializerReader.h"
#include "Runtime/Json/Public/Serialization/JsonSerializerWriter.h"
#include "Runtime/Json/Public/Serialization/JsonWriter.h"
#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"
#include "host/Core/Diagnostics/Logging.h"

namespace
{

template <class PrintPolicy>
FString WriteRecordText(FJsonRecord& Record)
{
    FString Text;
    const TSharedRef<TJsonWriter<TCHAR, PrintPolicy>> Writer =
        TJsonWriterFactory<TCHAR, PrintPolicy>::Create(&Text, 0);
    FJsonSerializerWriter<TCHAR, PrintPolicy> Serializer(Writer);
    Record.SerializeFields(Serializer, false);
    // The text is wanted even when the field list left a container open.
    Writer->Close();
    return Text;
}

// The writer belongs to the caller and is not closed here, so more can be written around the
// record.
template <class PrintPolicy>
void WriteRecordFields(FJsonRecord& Record, const TSharedRef<TJsonWriter<TCHAR, PrintPolicy>>& JsonWriter,
                       bool bFieldsOnly)
{
    FJsonSerializerWriter<TCHAR, PrintPolicy> Serializer(JsonWriter);
    Record.SerializeFields(Serializer, bFieldsOnly);
}

} // namespace

FString FJsonRecord::ToJsonText(bool bPretty)
{
    return bPretty ? WriteRecordText<TPrettyJsonPrintPolicy<TCHAR>>(*this)
                   : WriteRecordText<TCondensedJsonPrintPolicy<TCHAR>>(*this);
}

void FJsonRecord::WriteJson(const TSharedRef<TJsonWriter<TCHAR, TPrettyJsonPrintPolicy<TCHAR>>>& JsonWriter,
                            bool bFieldsOnly)
{
    WriteRecordFields(*this, JsonWriter, bFieldsOnly);
}

void FJsonRecord::WriteJson(
    const TSharedRef<TJsonWriter<TCHAR, TCondensedJsonPrintPolicy<TCHAR>>>& JsonWriter, bool bFieldsOnly)
{
    WriteRecordFields(*this, JsonWriter, bFieldsOnly);
}

bool FJsonRecord::FromJsonText(const FString& Text)
{
    // The other overload may move its text away, so it gets a copy and the caller's string stays
    // whole.
    return FromJsonText(FString(Text));
}

bool FJsonRecord::FromJsonText(FString&& Text)
{
    // Nearly every stored record is one flat object, which is read without building a value tree.
    JsonFlatObjectScan::FFlatObject FlatObject;
    if (JsonFlatObjectScan::ScanFlatObject(Text.View(), FlatObject))
    {
        FJsonFlatRecordReader Serializer(FlatObject, Text);
        SerializeFields(Serializer, false);
        return true;
    }
    // Text may be given up only now: the flat scan has failed, and no flat reader is using it.
    const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(std::move(Text));
    TSharedPtr<FJsonObject> Object;
    if (!FJsonSerializer::Deserialize(Reader, Object))
    {
        UE_LOG(LogJson, Warning, TEXT("Failed to parse Json from a string: %s"), *Reader->GetErrorMessage());
        // SerializeFields has not run on this path, so the record keeps its previous values.
        return false;
    }
    FJsonSerializerReader Serializer(Object);
    SerializeFields(Serializer, false);
    return true;
}

bool FJsonRecord::FromJsonObject(TSharedPtr<FJsonObject> Object)
{
    // A null object is refused before the record is touched.
    if (!Object.IsValid())
    {
        return false;
    }
    FJsonSerializerReader Serializer(std::move(Object));
    SerializeFields(Serializer, false);
    return true;
}
