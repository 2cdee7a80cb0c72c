/*
 * Turns a record's field operations into JSON text, passing values on without changing them. Named
 * calls add a member to the object that is open, while unnamed ones write an array element, the
 * document itself or the value after WriteKey. Commas, nesting and whitespace are state of the
 * shared writer, so every Begin call needs its End call in the right order. Maps and arrays are
 * built from these same steps. Nothing here closes the writer: with a string writer, whoever owns
 * it calls Close to get the text.
 */
#pragma once

#include "Runtime/Json/Public/Serialization/JsonSerializerMacros.h"
#include "Runtime/Json/Public/Serialization/JsonWriter.h"

// The writing side of a record's field list: each operation becomes writer calls. Lives for one record
// operation; holds a reference to the writer and nothing else.
template <class CharType = TCHAR, class PrintPolicy = TPrettyJsonPrintPolicy<CharType>>
class FJsonSerializerWriter : public IJsonRecordSerializer
{
public:
    using WriterType = TJsonWriter<CharType, PrintPolicy>;

    explicit FJsonSerializerWriter(const TSharedRef<WriterType>& InWriter) : Writer(InWriter) {}

    bool IsLoading() override { return false; }
    bool IsSaving() override { return true; }

    void BeginObject() override { Writer->BeginObject(); }
    void BeginObject(const FString& Name) override { Writer->BeginObject(Name); }
    void EndObject() override { Writer->EndObject(); }
    void BeginArray() override { Writer->BeginArray(); }
    void BeginArray(const FString& Name) override { Writer->BeginArray(Name); }
    void EndArray() override { Writer->EndArray(); }

    void SerializeField(const TCHAR* Name, int32& Value) override { Writer->WriteField(Name, Value); }
    // Unsigned values keep their full range: they are written as 64-bit integers.
    void SerializeField(const TCHAR* Name, uint32& Value) override
    {
        // The cast picks the int64 overload, as no overload takes uint32. 4294967295 is written as
        // those digits, where an int32 would give -1.
        Writer->WriteField(Name, static_cast<int64>(Value));
    }
    void SerializeField(const TCHAR* Name, int64& Value) override { Writer->WriteField(Name, Value); }
    void SerializeField(const TCHAR* Name, bool& Value) override { Writer->WriteField(Name, Value); }
    void SerializeField(const TCHAR* Name, FString& Value) override { Writer->WriteField(Name, Value); }
    // Only the display string is written, so nothing else the text carries reaches the JSON.
    void SerializeField(const TCHAR* Name, FText& Value) override
    {
        Writer->WriteField(Name, Value.ToString());
    }
    // At most six significant digits are kept: 1234567 becomes 1.23457e+06. The double form below
    // keeps seventeen.
    void SerializeField(const TCHAR* Name, float& Value) override { Writer->WriteField(Name, Value); }
    void SerializeField(const TCHAR* Name, double& Value) override { Writer->WriteField(Name, Value); }
    // A date of 0 ticks or less is left out, name and all.
    void SerializeField(const TCHAR* Name, FDateTime& Value) override
    {
        if (Value.GetTicks() > 0)
        {
            Writer->WriteField(Name, Value.ToIso8601());
        }
    }

    void SerializeStringArray(TArray<FString>& Array) override
    {
        // Without a name this fails the writer's check directly inside an object, unless WriteKey
        // came just before.
        Writer->BeginArray();
        WriteStringElements(Array);
        Writer->EndArray();
    }
    void SerializeStringArray(const TCHAR* Name, TArray<FString>& Array) override
    {
        Writer->BeginArray(Name);
        WriteStringElements(Array);
        Writer->EndArray();
    }
    void SerializeIntArray(const TCHAR* Name, TArray<int32>& Array) override { WriteIntArray(Name, Array); }
    void SerializeFloatArray(const TCHAR* Name, TArray<float>& Array) override
    {
        Writer->BeginArray(Name);
        for (const float Element : Array)
        {
            Writer->WriteElement(Element);
        }
        Writer->EndArray();
    }

    // Maps are objects whose members go through this serializer's own (virtual) field operations. A key
    // holding a NUL would lose its tail as NUL-terminated text: the writer writes it whole instead.
    void SerializeStringMap(const TCHAR* Name, TMap<FString, FString>& Map) override
    {
        WriteMapObject(Name, Map, [this](const FString& Key, FString& Value) { WritePair(Key, Value); });
    }
    void SerializeIntMap(const TCHAR* Name, TMap<FString, int32>& Map) override
    {
        WriteMapObject(Name, Map, [this](const FString& Key, int32& Value) { WritePair(Key, Value); });
    }
    void SerializeIntArrayMap(const TCHAR* Name, TMap<FString, TArray<int32>>& Map) override
    {
        WriteMapObject(Name, Map,
                       [this](const FString& Key, TArray<int32>& Value)
                       {
                           // Same choice as in WritePair: an ordinary key takes the virtual call,
                           // so an override of SerializeIntArray also sees map entries.
                           if (HoldsNul(Key))
                           {
                               WriteIntArray(Key, Value);
                           }
                           else
                           {
                               SerializeIntArray(*Key, Value);
                           }
                       });
    }
    void SerializeInt64Map(const TCHAR* Name, TMap<FString, int64>& Map) override
    {
        WriteMapObject(Name, Map, [this](const FString& Key, int64& Value) { WritePair(Key, Value); });
    }
    void SerializeFloatMap(const TCHAR* Name, TMap<FString, float>& Map) override
    {
        WriteMapObject(Name, Map, [this](const FString& Key, float& Value) { WritePair(Key, Value); });
    }
    // Flat maps exist only when reading.
    void SerializeFlatStringMap(TMap<FString, FString>&) override {}
    void SerializeStringMapLenient(const TCHAR* Name, TMap<FString, FString>& Map) override
    {
        SerializeStringMap(Name, Map);
    }

    TSharedPtr<FJsonObject> GetJsonObject() override { return nullptr; }
    // The next call must be an unnamed value, such as BeginArray() or WriteRawJson. The writer
    // then puts no comma between the key and that value.
    void WriteKey(const TCHAR* Name) override { Writer->WriteKey(Name); }
    // The text goes out unescaped and unchecked, so it must be one complete JSON value.
    void WriteRawJson(const TCHAR* Text) override { Writer->WriteRawJson(FString(Text)); }

private:
    static bool HoldsNul(const FString& Key) { return Key.View().find(u'\0') != std::u16string_view::npos; }

    template <class ValueType>
    void WritePair(const FString& Key, ValueType& Value)
    {
        if (HoldsNul(Key))
        {
            Writer->WriteField(Key, Value);
        }
        else
        {
            SerializeField(*Key, Value);
        }
    }

    // Takes a pointer or an FString as the name. With the pretty policy, 1 and 2 give [ 1, 2 ] on
    // one line, and an empty array gives [].
    void WriteIntArray(const FJsonMemberName Name, const TArray<int32>& Array)
    {
        Writer->BeginArray(Name);
        for (const int32 Element : Array)
        {
            Writer->WriteElement(Element);
        }
        Writer->EndArray();
    }

    // Writes the elements only: the caller opens the array first and closes it afterwards.
    void WriteStringElements(const TArray<FString>& Array)
    {
        for (const FString& Element : Array)
        {
            Writer->WriteElement(Element);
        }
    }

    // The WritePair parameter hides the member function of that name, so the loop calls the lambda
    // passed in. Pairs come out in the map's own iteration order, unsorted, and an empty map still
    // writes its name and an empty object.
    template <class MapType, class WritePairType>
    void WriteMapObject(const TCHAR* Name, MapType& Map, WritePairType&& WritePair)
    {
        Writer->BeginObject(FString(Name));
        for (auto& Pair : Map)
        {
            WritePair(Pair.Key, Pair.Value);
        }
        Writer->EndObject();
    }

    TSharedRef<WriterType> Writer;
};
