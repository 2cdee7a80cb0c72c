// Reading the array and map fields of records: elements of every kind, and floats at the top of the
// float range, read from text (the flat scan where it applies) and from the text's value tree alike.
#include "Runtime/Json/Private/JsonFlatObjectScan.h"
#include "Runtime/Json/Public/Serialization/JsonReader.h"
#include "Runtime/Json/Public/Serialization/JsonSerializerMacros.h"
#include "Runtime/Json/Public/Serialization/JsonSerializerReader.h"
#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"

#include "tests/common/TestSupport.h"
#include "tests/json/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <limits>
#include <string>
#include <vector>

using namespace JsonTest;

namespace
{

// Every array and map field the serializers know, and a float after them. Only fields that hold
// something are written, so an expected record reads as a short text.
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
        const bool bLoading = Serializer.IsLoading();
        if (bLoading || !Names.IsEmpty())
        {
            Serializer.SerializeStringArray(TEXT("Names"), Names);
        }
        if (bLoading || !Ints.IsEmpty())
        {
            Serializer.SerializeIntArray(TEXT("Ints"), Ints);
        }
        if (bLoading || !Floats.IsEmpty())
        {
            Serializer.SerializeFloatArray(TEXT("Floats"), Floats);
        }
        if (bLoading || !Strings.IsEmpty())
        {
            Serializer.SerializeStringMap(TEXT("Strings"), Strings);
        }
        if (bLoading || !IntMap.IsEmpty())
        {
            Serializer.SerializeIntMap(TEXT("IntMap"), IntMap);
        }
        if (bLoading || !IntArrays.IsEmpty())
        {
            Serializer.SerializeIntArrayMap(TEXT("IntArrays"), IntArrays);
        }
        if (bLoading || !Int64Map.IsEmpty())
        {
            Serializer.SerializeInt64Map(TEXT("Int64Map"), Int64Map);
        }
        if (bLoading || !FloatMap.IsEmpty())
        {
            Serializer.SerializeFloatMap(TEXT("FloatMap"), FloatMap);
        }
        if (bLoading || !Lenient.IsEmpty())
        {
            Serializer.SerializeStringMapLenient(TEXT("Lenient"), Lenient);
        }
        Serializer.SerializeField(TEXT("Ratio"), Ratio);
        if (!bFieldsOnly)
        {
            Serializer.EndObject();
        }
    }
};

// One record read from the text itself and one from the text's value tree; both readings must succeed.
// A third reading of the tree tells how many elements its reader skipped.
struct FBothReadings
{
    FCollectionRecord ThroughText;
    FCollectionRecord ThroughTree;
    int32 NumSkipped = -1;
};

void ReadBothWays(const std::string& Json, FBothReadings& Readings)
{
    EXPECT_TRUE(Readings.ThroughText.FromJsonText(Text(Json))) << Json;
    TSharedPtr<FJsonObject> Object;
    ASSERT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Text(Json)), Object)) << Json;
    EXPECT_TRUE(Readings.ThroughTree.FromJsonObject(Object)) << Json;
    FJsonSerializerReader Reader(Object);
    FCollectionRecord Counted;
    Counted.SerializeFields(Reader, false);
    Readings.NumSkipped = Reader.GetNumSkippedElements();
}

// An element of one kind put between two ordinary ones in one collection field.
struct FElementKind
{
    const char* Json;
    const char* Name;
};

const std::vector<FElementKind> ElementKinds = {
    {"null", "null"},        {"true", "boolean"},          {"2.5", "number"},
    {"\"x\"", "string"},     {"\"12\"", "numeric string"}, {"[1]", "array"},
    {"{\"k\":1}", "object"},
};

// A collection field with an element of each kind at one place: the text is Prefix, the element,
// Suffix. An element that converts is written back in its place; one of another kind is left out,
// which gives WithoutElement.
struct FCollectionCase
{
    const char* Prefix;
    const char* Suffix;
    const char* WithoutElement;
    // What each of ElementKinds reads as, in the same order; null where the element is skipped.
    std::vector<const char*> Converted;
};

const std::vector<FCollectionCase> CollectionCases = {
    {"{\"Names\":[\"a\",",
     ",\"b\"],\"Ratio\":0.5}",
     "{\"Names\":[\"a\",\"b\"],\"Ratio\":0.5}",
     {nullptr, "\"true\"", "\"2.5\"", "\"x\"", "\"12\"", nullptr, nullptr}},
    {"{\"Ints\":[1,",
     ",3],\"Ratio\":0.5}",
     "{\"Ints\":[1,3],\"Ratio\":0.5}",
     {nullptr, "1", "2", nullptr, "12", nullptr, nullptr}},
    {"{\"Floats\":[0.5,",
     ",1.5],\"Ratio\":0.5}",
     "{\"Floats\":[0.5,1.5],\"Ratio\":0.5}",
     {nullptr, "1", "2.5", nullptr, "12", nullptr, nullptr}},
    {"{\"Strings\":{\"a\":\"v\",\"k\":",
     ",\"b\":\"w\"},\"Ratio\":0.5}",
     "{\"Strings\":{\"a\":\"v\",\"b\":\"w\"},\"Ratio\":0.5}",
     {nullptr, "\"true\"", "\"2.5\"", "\"x\"", "\"12\"", nullptr, nullptr}},
    {"{\"IntMap\":{\"a\":1,\"k\":",
     ",\"b\":3},\"Ratio\":0.5}",
     "{\"IntMap\":{\"a\":1,\"b\":3},\"Ratio\":0.5}",
     {nullptr, "1", "2", nullptr, "12", nullptr, nullptr}},
    {"{\"IntArrays\":{\"a\":[1],\"k\":",
     ",\"b\":[3]},\"Ratio\":0.5}",
     "{\"IntArrays\":{\"a\":[1],\"b\":[3]},\"Ratio\":0.5}",
     {nullptr, nullptr, nullptr, nullptr, nullptr, "[1]", nullptr}},
    {"{\"IntArrays\":{\"m\":[1,",
     ",3]},\"Ratio\":0.5}",
     "{\"IntArrays\":{\"m\":[1,3]},\"Ratio\":0.5}",
     {nullptr, "1", "2", "0", "12", nullptr, nullptr}},
    {"{\"Int64Map\":{\"a\":1,\"k\":",
     ",\"b\":3},\"Ratio\":0.5}",
     "{\"Int64Map\":{\"a\":1,\"b\":3},\"Ratio\":0.5}",
     {nullptr, "1", "2", nullptr, "12", nullptr, nullptr}},
    {"{\"FloatMap\":{\"a\":0.5,\"k\":",
     ",\"b\":1.5},\"Ratio\":0.5}",
     "{\"FloatMap\":{\"a\":0.5,\"b\":1.5},\"Ratio\":0.5}",
     {nullptr, "1", "2.5", nullptr, "12", nullptr, nullptr}},
    {"{\"Lenient\":{\"a\":\"v\",\"k\":",
     ",\"b\":\"w\"},\"Ratio\":0.5}",
     "{\"Lenient\":{\"a\":\"v\",\"b\":\"w\"},\"Ratio\":0.5}",
     {nullptr, "\"true\"", "\"2.5\"", "\"x\"", "\"12\"", nullptr, nullptr}},
};

TEST(JsonRecordCollections, ElementsOfAnotherKindAreSkippedAndTheReadGoesOn)
{
    for (const FCollectionCase& Case : CollectionCases)
    {
        ASSERT_EQ(Case.Converted.size(), ElementKinds.size()) << Case.Prefix;
        for (size_t Kind = 0; Kind < ElementKinds.size(); ++Kind)
        {
            const std::string Json = std::string(Case.Prefix) + ElementKinds[Kind].Json + Case.Suffix;
            const std::string Expected = Case.Converted[Kind]
                                             ? std::string(Case.Prefix) + Case.Converted[Kind] + Case.Suffix
                                             : std::string(Case.WithoutElement);
            SCOPED_TRACE(Json + " (" + ElementKinds[Kind].Name + ")");
            const ReplayTest::FCheckCapture Checks;
            FBothReadings Readings;
            ReadBothWays(Json, Readings);
            EXPECT_TRUE(Checks.Failures().empty());
            EXPECT_EQ(Utf8(Readings.ThroughText.ToJsonText(false)), Expected);
            EXPECT_EQ(Utf8(Readings.ThroughTree.ToJsonText(false)), Expected);
            EXPECT_EQ(Readings.NumSkipped, Case.Converted[Kind] ? 0 : 1);
        }
    }
}

// A float field at the top of the float range, as a scalar, an array element and a map value.
struct FFloatCase
{
    const char* Number;
    float Expected;
};

TEST(JsonRecordFloats, NarrowToTheNearestFloatAsIeeeRounds)
{
    constexpr float Largest = std::numeric_limits<float>::max();
    constexpr float Infinity = std::numeric_limits<float>::infinity();
    // The halfway point between the largest float and the next power of two is 3.4028235677973366e38.
    const std::vector<FFloatCase> Cases = {
        {"3.4028234663852886e38", Largest},
        {"3.4028235e38", Largest},
        {"3.4028235677973362e38", Largest},
        {"3.4028235677973366e38", Infinity},
        {"3.402823567797337e38", Infinity},
        {"1e39", Infinity},
        {"1e400", Infinity},
    };
    for (const FFloatCase& Case : Cases)
    {
        for (const bool bNegative : {false, true})
        {
            const std::string Number = (bNegative ? "-" : "") + std::string(Case.Number);
            const uint32 ExpectedBits = std::bit_cast<uint32>(bNegative ? -Case.Expected : Case.Expected);
            SCOPED_TRACE(Number);
            const std::string Scalar = "{\"Ratio\":" + Number + "}";
            JsonFlatObjectScan::FFlatObject Flat;
            EXPECT_TRUE(JsonFlatObjectScan::ScanFlatObject(Text(Scalar).View(), Flat));
            FBothReadings Readings;
            ReadBothWays("{\"Ratio\":" + Number + ",\"Floats\":[" + Number +
                             "],\"FloatMap\":{\"k\":" + Number + "}}",
                         Readings);
            FBothReadings FlatReadings;
            ReadBothWays(Scalar, FlatReadings);
            for (const FCollectionRecord* Record : {&Readings.ThroughText, &Readings.ThroughTree})
            {
                EXPECT_EQ(std::bit_cast<uint32>(Record->Ratio), ExpectedBits);
                ASSERT_EQ(Record->Floats.Num(), 1);
                EXPECT_EQ(std::bit_cast<uint32>(Record->Floats[0]), ExpectedBits);
                EXPECT_EQ(std::bit_cast<uint32>(Record->FloatMap.FindRef(TEXT("k"))), ExpectedBits);
            }
            EXPECT_EQ(std::bit_cast<uint32>(FlatReadings.ThroughText.Ratio), ExpectedBits);
            EXPECT_EQ(std::bit_cast<uint32>(FlatReadings.ThroughTree.Ratio), ExpectedBits);
        }
    }
}

// Map keys are text like any other: one holding a NUL is written whole, not cut at the NUL, so two keys
// that differ after it stay two members and the record reads back as it was.
TEST(JsonRecordCollections, MapKeysHoldingANulAreWrittenWhole)
{
    const FString FirstKey(u"a\0b", 3);
    const FString SecondKey(u"\0x", 2);
    const FString ThirdKey(u"\0y", 2);
    FCollectionRecord Record;
    Record.Strings.Add(FirstKey, FString(TEXT("v")));
    Record.IntMap.Add(SecondKey, 1);
    Record.IntMap.Add(ThirdKey, 2);
    Record.IntArrays.Add(SecondKey, TArray<int32>{3});
    Record.IntArrays.Add(ThirdKey, TArray<int32>{4});
    Record.Int64Map.Add(FirstKey, 5);
    Record.FloatMap.Add(SecondKey, 0.5f);
    for (const bool bPretty : {true, false})
    {
        const FString Written = Record.ToJsonText(bPretty);
        FCollectionRecord Again;
        ASSERT_TRUE(Again.FromJsonText(Written)) << Written.ToUtf8();
        EXPECT_EQ(Again.ToJsonText(bPretty), Written);
        ASSERT_EQ(Again.IntMap.Num(), 2) << Written.ToUtf8();
        ASSERT_NE(Again.IntMap.Find(ThirdKey), nullptr);
        EXPECT_EQ(*Again.IntMap.Find(ThirdKey), 2);
        ASSERT_NE(Again.Strings.Find(FirstKey), nullptr);
        EXPECT_EQ(Again.IntArrays.Num(), 2);
    }
}

} // namespace
