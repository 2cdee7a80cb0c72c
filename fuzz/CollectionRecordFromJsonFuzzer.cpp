// FromJsonText into a record with every array and map kind and a float field. Reading from the text and
// from the text's value tree must fill the record alike (floats bit for bit) and skip the same elements;
// a flat object read without the tree must agree too; and a record that was read must come back from
// its own JSON text, indented and condensed, without a skipped element.

#include "FuzzSupport.h"

#include "Runtime/Json/Private/JsonFlatObjectScan.h"
#include "Runtime/Json/Private/JsonFlatRecordReader.h"
#include "Runtime/Json/Public/Serialization/JsonReader.h"
#include "Runtime/Json/Public/Serialization/JsonSerializerMacros.h"
#include "Runtime/Json/Public/Serialization/JsonSerializerReader.h"
#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"

#include <algorithm>
#include <bit>
#include <cmath>

namespace
{

class FCollectionRecord : public FJsonRecord
{
public:
    TArray<FString> Names;
    TArray<int32> Ints;
    TArray<float> Floats;
    TMap<FString, FString> Strings;
    TMap<FString, int32> IntMap;
    TMap<FString, TArray<int32>> IntArrays;
    TMap<FString, int64> Int64Map;
    TMap<FString, float> FloatMap;
    TMap<FString, FString> Lenient;
    float Ratio = 0.0f;

    void SerializeFields(IJsonRecordSerializer& Serializer, bool bFieldsOnly) override
    {
        if (!bFieldsOnly)
        {
            Serializer.BeginObject();
        }
        Serializer.SerializeStringArray(TEXT("Names"), Names);
        Serializer.SerializeIntArray(TEXT("Ints"), Ints);
        Serializer.SerializeFloatArray(TEXT("Floats"), Floats);
        Serializer.SerializeStringMap(TEXT("Strings"), Strings);
        Serializer.SerializeIntMap(TEXT("IntMap"), IntMap);
        Serializer.SerializeIntArrayMap(TEXT("IntArrays"), IntArrays);
        Serializer.SerializeInt64Map(TEXT("Int64Map"), Int64Map);
        Serializer.SerializeFloatMap(TEXT("FloatMap"), FloatMap);
        Serializer.SerializeStringMapLenient(TEXT("Lenient"), Lenient);
        Serializer.SerializeField(TEXT("Ratio"), Ratio);
        if (!bFieldsOnly)
        {
            Serializer.EndObject();
        }
    }

    // Whether every float field holds a finite value, which the writer gives as a JSON number.
    bool AllFloatsFinite() const
    {
        const auto Finite = [](float Value) { return std::isfinite(Value); };
        return std::isfinite(Ratio) && std::all_of(Floats.begin(), Floats.end(), Finite) &&
               std::all_of(FloatMap.begin(), FloatMap.end(),
                           [](const auto& Pair) { return std::isfinite(Pair.Value); });
    }
};

bool SameValue(float A, float B)
{
    return std::bit_cast<uint32>(A) == std::bit_cast<uint32>(B);
}

template <typename ValueType>
bool SameValue(const ValueType& A, const ValueType& B)
{
    return A == B;
}

template <typename ElementType>
bool SameArray(const TArray<ElementType>& A, const TArray<ElementType>& B)
{
    return A.Num() == B.Num() &&
           std::equal(A.begin(), A.end(), B.begin(),
                      [](const ElementType& X, const ElementType& Y) { return SameValue(X, Y); });
}

// The same pairs in the same order, keys in the same letter case.
template <typename ValueType>
bool SameMap(const TMap<FString, ValueType>& A, const TMap<FString, ValueType>& B)
{
    return A.Num() == B.Num() &&
           std::equal(A.begin(), A.end(), B.begin(),
                      [](const auto& X, const auto& Y)
                      { return X.Key.View() == Y.Key.View() && SameValue(X.Value, Y.Value); });
}

bool SameRecord(const FCollectionRecord& A, const FCollectionRecord& B)
{
    return SameArray(A.Names, B.Names) && SameArray(A.Ints, B.Ints) && SameArray(A.Floats, B.Floats) &&
           SameMap(A.Strings, B.Strings) && SameMap(A.IntMap, B.IntMap) &&
           SameMap(A.IntArrays, B.IntArrays) && SameMap(A.Int64Map, B.Int64Map) &&
           SameMap(A.FloatMap, B.FloatMap) && SameMap(A.Lenient, B.Lenient) && SameValue(A.Ratio, B.Ratio);
}

// Reads Object with a reader of its own; answers the number of elements that reader skipped.
int32 ReadCountingSkips(const TSharedPtr<FJsonObject>& Object, FCollectionRecord& Record)
{
    FJsonSerializerReader Reader(Object);
    Record.SerializeFields(Reader, false);
    return Reader.GetNumSkippedElements();
}

TSharedPtr<FJsonObject> ParseObject(const FString& Text)
{
    TSharedPtr<FJsonObject> Object;
    FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Text), Object);
    return Object;
}

void CheckFlatReading(const FString& Text, const FCollectionRecord& ThroughTree, int32 NumSkipped)
{
    JsonFlatObjectScan::FFlatObject FlatObject;
    if (!JsonFlatObjectScan::ScanFlatObject(Text.View(), FlatObject))
    {
        return;
    }
    FCollectionRecord ThroughFlat;
    FJsonFlatRecordReader Reader(FlatObject, Text);
    ThroughFlat.SerializeFields(Reader, false);
    if (!SameRecord(ThroughFlat, ThroughTree) || Reader.GetNumSkippedElements() != NumSkipped)
    {
        ReplayFuzz::FailInvariant("reading a flat object without the tree and through it differ");
    }
}

void CheckReadsBack(FCollectionRecord& Record)
{
    for (const bool bPretty : {true, false})
    {
        const FString Written = Record.ToJsonText(bPretty);
        FCollectionRecord Again;
        const TSharedPtr<FJsonObject> Object = ParseObject(Written);
        if (!Object.IsValid() || ReadCountingSkips(Object, Again) != 0)
        {
            ReplayFuzz::FailInvariant("a record's own JSON text does not read back whole");
        }
        // Floats are written with six digits, which read back as the same text.
        if (Again.ToJsonText(bPretty) != Written)
        {
            ReplayFuzz::FailInvariant("a record does not read back from its own JSON text");
        }
    }
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    ReplayFuzz::SilenceLog();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const FString Text = ReplayFuzz::TextFromUtf8Bytes(Data, Size);
    FCollectionRecord ThroughText;
    const bool bRead = ThroughText.FromJsonText(Text);
    const TSharedPtr<FJsonObject> Object = ParseObject(Text);
    FCollectionRecord ThroughTree;
    const bool bReadThroughTree = ThroughTree.FromJsonObject(Object);
    if (bRead != bReadThroughTree || !SameRecord(ThroughText, ThroughTree))
    {
        ReplayFuzz::FailInvariant("reading a record from its text and from the text's value tree differ");
    }
    if (!bRead)
    {
        return 0;
    }
    FCollectionRecord Counted;
    const int32 NumSkipped = ReadCountingSkips(Object, Counted);
    if (!SameRecord(Counted, ThroughTree))
    {
        ReplayFuzz::FailInvariant("two readers of one value tree differ");
    }
    CheckFlatReading(Text, ThroughTree, NumSkipped);
    if (ThroughText.AllFloatsFinite())
    {
        CheckReadsBack(ThroughText);
    }
    return 0;
}
