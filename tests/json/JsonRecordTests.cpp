/*
 * Checks how records turn their fields into JSON text and back. Each record lists its fields in
 * one SerializeFields body that serves both directions: ToJsonText and WriteJson run it with a
 * saving serializer, FromJsonText and FromJsonObject with a loading one. The body asks IsLoading
 * where the directions must differ, and bFieldsOnly tells it whether the caller has already opened
 * the enclosing object. The tests compare exact texts, so the order of calls in a body matters.
 * Others start from known values to show which fields a read leaves alone, or capture log lines
 * and failed checks.
 */
#include "Runtime/Json/Public/Serialization/JsonSerializerMacros.h"
#include "Runtime/Json/Public/Serialization/JsonSerializerReader.h"
#include "Runtime/Json/Public/Serialization/JsonSerializerWriter.h"
#include "Runtime/Json/Public/ValueTree/JsonObject.h"

#include "tests/common/TestSupport.h"
#include "tests/json/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

using namespace JsonTest;

namespace
{

// The two members of the record example: a count and a label.
class FCountRecord : public FJsonRecord
{
public:
    int32 Count = 0;
    FString Label;
    TArray<FString> Tags;
    bool bFlag = false;
    FDateTime When;

    void SerializeFields(IJsonRecordSerializer& Serializer, bool bFieldsOnly) override
    {
        if (!bFieldsOnly)
        {
            Serializer.BeginObject();
        }
        // No condition is needed here: the saving serializer itself drops a date of zero ticks,
        // which is what a default FDateTime holds, so such a record starts with Count.
        Serializer.SerializeField(TEXT("When"), When);
        Serializer.SerializeField(TEXT("Count"), Count);
        Serializer.SerializeField(TEXT("Label"), Label);
        // An empty list leaves no key in the text. The IsLoading part is needed because Tags is
        // normally still empty when a read begins, and without it the key would not be looked at.
        if (!Tags.IsEmpty() || Serializer.IsLoading())
        {
            Serializer.SerializeStringArray(TEXT("Tags"), Tags);
        }
        // Same pattern as Tags: false is saved as a missing key, while loading must ask for the
        // key even though the flag starts as false.
        if (bFlag || Serializer.IsLoading())
        {
            Serializer.SerializeField(TEXT("Flag"), bFlag);
        }
        if (!bFieldsOnly)
        {
            Serializer.EndObject();
        }
    }
};

class FItemRecord : public FJsonRecord
{
public:
    int32 Id = 0;
    FString Name;

    // The owning record calls this with bFieldsOnly false for each list element, so every item
    // brings its own braces.
    void SerializeFields(IJsonRecordSerializer& Serializer, bool bFieldsOnly) override
    {
        if (!bFieldsOnly)
        {
            Serializer.BeginObject();
        }
        Serializer.SerializeField(TEXT("Id"), Id);
        Serializer.SerializeField(TEXT("Name"), Name);
        if (!bFieldsOnly)
        {
            Serializer.EndObject();
        }
    }
};

// A record with a member of every kind the serializers know, and a list of nested records.
class FEveryKindRecord : public FJsonRecord
{
public:
    int32 Int32Value = 0;
    uint32 UInt32Value = 0;
    int64 Int64Value = 0;
    bool bBoolValue = false;
    FString StringValue;
    FText TextValue;
    float FloatValue = 0.0f;
    double DoubleValue = 0.0;
    FDateTime DateValue;
    TArray<FString> Strings;
    TArray<int32> Ints;
    TArray<float> Floats;
    TMap<FString, FString> StringMap;
    TMap<FString, int32> IntMap;
    TMap<FString, TArray<int32>> IntArrayMap;
    TMap<FString, int64> Int64Map;
    TMap<FString, float> FloatMap;
    TMap<FString, FString> LenientMap;
    // Nested records have no single serializer call in this list, so SerializeItems handles both
    // directions by hand.
    TArray<FItemRecord> Items;

    // Meant for a fresh record: the arrays of plain values are assigned, but Items is appended to,
    // so a second call would leave four items instead of two.
    void FillWithSamples()
    {
        Int32Value = -1;
        // The largest uint32. Passed through a signed 32-bit value it would come out as -1, so it
        // shows that the unsigned path is kept apart.
        UInt32Value = 4294967295u;
        // Too large for 32 bits, so a narrowing step anywhere on the way would change it.
        Int64Value = -1234567890123;
        bBoolValue = true;
        // The line break and the quotes have to be escaped in the text and restored on reading;
        // the last character lies outside ASCII.
        StringValue = TEXT("line\nbreak \"quoted\" \u00e9");
        TextValue = FText::FromString(TEXT("display"));
        FloatValue = 0.25f;
        // Unlike 0.25, 0.1 has no exact binary form, so the number of digits written matters for
        // the round trip.
        DoubleValue = 0.1;
        // The date text carries three digits of milliseconds, so 250 survives and the dates can be
        // compared for equality.
        DateValue = FDateTime(2024, 5, 17, 13, 45, 30, 250);
        // The empty string in the middle must keep its place and not be skipped.
        Strings = {FString(TEXT("a")), FString(TEXT("")), FString(TEXT("c"))};
        Ints = {1, -2, 2147483647};
        Floats = {1.5f, -0.125f};
        StringMap.Add(TEXT("k1"), TEXT("v1"));
        StringMap.Add(TEXT("k2"), TEXT("v2"));
        IntMap.Add(TEXT("one"), 1);
        IntArrayMap.Add(TEXT("list"), TArray<int32>{3, 4});
        IntArrayMap.Add(TEXT("empty"), TArray<int32>{});
        Int64Map.Add(TEXT("big"), 1234567890123);
        FloatMap.Add(TEXT("half"), 0.5f);
        LenientMap.Add(TEXT("x"), TEXT("y"));
        for (int32 Id = 1; Id <= 2; ++Id)
        {
            // The reference points into the array and may dangle once the array grows, so it is
            // used only within this pass.
            FItemRecord& Item = Items.Emplace_GetRef();
            Item.Id = Id;
            Item.Name = FString::Printf(TEXT("item %d"), Id);
        }
    }

    void SerializeFields(IJsonRecordSerializer& Serializer, bool bFieldsOnly) override
    {
        if (!bFieldsOnly)
        {
            Serializer.BeginObject();
        }
        Serializer.SerializeField(TEXT("Int32"), Int32Value);
        Serializer.SerializeField(TEXT("UInt32"), UInt32Value);
        Serializer.SerializeField(TEXT("Int64"), Int64Value);
        Serializer.SerializeField(TEXT("Bool"), bBoolValue);
        Serializer.SerializeField(TEXT("String"), StringValue);
        Serializer.SerializeField(TEXT("Text"), TextValue);
        Serializer.SerializeField(TEXT("Float"), FloatValue);
        Serializer.SerializeField(TEXT("Double"), DoubleValue);
        Serializer.SerializeField(TEXT("Date"), DateValue);
        Serializer.SerializeStringArray(TEXT("Strings"), Strings);
        Serializer.SerializeIntArray(TEXT("Ints"), Ints);
        Serializer.SerializeFloatArray(TEXT("Floats"), Floats);
        // Stands between other members on purpose of its test, which searches the condensed text
        // for the empty map with a comma on both sides.
        Serializer.SerializeStringMap(TEXT("StringMap"), StringMap);
        Serializer.SerializeIntMap(TEXT("IntMap"), IntMap);
        Serializer.SerializeIntArrayMap(TEXT("IntArrayMap"), IntArrayMap);
        Serializer.SerializeInt64Map(TEXT("Int64Map"), Int64Map);
        Serializer.SerializeFloatMap(TEXT("FloatMap"), FloatMap);
        Serializer.SerializeStringMapLenient(TEXT("LenientMap"), LenientMap);
        // Has to come before EndObject, because the list is written as a member of the object that
        // is still open.
        SerializeItems(Serializer);
        if (!bFieldsOnly)
        {
            Serializer.EndObject();
        }
    }

private:
    // Saving streams the items through the serializer; loading leaves it and walks the parsed
    // tree, where each element becomes a record of its own.
    void SerializeItems(IJsonRecordSerializer& Serializer)
    {
        if (!Serializer.IsLoading())
        {
            Serializer.BeginArray(FString(TEXT("Items")));
            for (FItemRecord& Item : Items)
            {
                // Array elements carry no names, so each item must write a complete object.
                Item.SerializeFields(Serializer, false);
            }
            Serializer.EndArray();
            return;
        }
        const TSharedPtr<FJsonObject> Object = Serializer.GetJsonObject();
        // Checks the kind before fetching: a missing key or one that holds no array leaves Items
        // as it was.
        if (!Object.IsValid() || !Object->HasTypedField<EJson::Array>(TEXT("Items")))
        {
            return;
        }
        for (const TSharedPtr<FJsonValue>& Element : Object->GetArrayField(TEXT("Items")))
        {
            // A new item for each element, so a field missing from one object keeps its default
            // rather than the value of the element before.
            FItemRecord Item;
            // Elements that are not objects are skipped, so Items can grow by fewer entries than
            // the array holds.
            if (Element->Type == EJson::Object && Item.FromJsonObject(Element->AsObject()))
            {
                Items.Add(Item);
            }
        }
    }
};

TEST(JsonRecord, ToJsonTextGivesPrettyAndCondensedDocuments)
{
    FCountRecord Record;
    Record.Count = 12;
    Record.Label = TEXT("x");
    // When, Tags and Flag are at their defaults and appear in neither form. The pretty form
    // indents with tabs and puts a space after the colon.
    EXPECT_EQ(Utf8(Record.ToJsonText(true)), "{\n\t\"Count\": 12,\n\t\"Label\": \"x\"\n}");
    EXPECT_EQ(Utf8(Record.ToJsonText(false)), "{\"Count\":12,\"Label\":\"x\"}");
}

TEST(JsonRecord, UnsignedAndNegativeIntegersKeepTheirValue)
{
    FEveryKindRecord Record;
    Record.UInt32Value = 4294967295u;
    Record.Int32Value = -1;
    const std::string Text = Utf8(Record.ToJsonText(false));
    // The comma is part of the search, so a longer number such as -12 would not match.
    EXPECT_NE(Text.find("\"Int32\":-1,"), std::string::npos) << Text;
    EXPECT_NE(Text.find("\"UInt32\":4294967295,"), std::string::npos) << Text;
}

TEST(JsonRecord, DateOfZeroTicksIsLeftOutAltogether)
{
    FCountRecord Record;
    Record.Count = 3;
    EXPECT_EQ(Utf8(Record.ToJsonText(false)), "{\"Count\":3,\"Label\":\"\"}");
    // The last argument is milliseconds: 6 is padded to .006 in the text.
    Record.When = FDateTime(2024, 1, 2, 3, 4, 5, 6);
    EXPECT_EQ(Utf8(Record.ToJsonText(false)),
              "{\"When\":\"2024-01-02T03:04:05.006Z\",\"Count\":3,\"Label\":\"\"}");
}

TEST(JsonRecord, EmptyMapIsAnEmptyObjectUnderItsName)
{
    FEveryKindRecord Record;
    const std::string Pretty = Utf8(Record.ToJsonText(true));
    // The pretty form puts the brace of a named object on its own line, even when nothing stands
    // between the braces.
    EXPECT_NE(Pretty.find("\n\t\"StringMap\":\n\t{\n\t},\n"), std::string::npos) << Pretty;
    const std::string Condensed = Utf8(Record.ToJsonText(false));
    EXPECT_NE(Condensed.find(",\"StringMap\":{},"), std::string::npos) << Condensed;
}

TEST(JsonRecord, EveryKindRoundTripsInBothPolicies)
{
    FEveryKindRecord Original;
    Original.FillWithSamples();
    for (const bool bPretty : {true, false})
    {
        const FString Text = Original.ToJsonText(bPretty);
        FEveryKindRecord Copy;
        ASSERT_TRUE(Copy.FromJsonText(Text)) << Utf8(Text);
        // Equal texts alone would not reveal a field that both directions drop, so some values are
        // also compared directly below.
        EXPECT_EQ(Copy.ToJsonText(bPretty), Text);
        EXPECT_EQ(Copy.UInt32Value, 4294967295u);
        EXPECT_EQ(Copy.DateValue, Original.DateValue);
        // An assertion that stops the test, since the next line indexes the second item.
        ASSERT_EQ(Copy.Items.Num(), 2);
        EXPECT_EQ(Copy.Items[1].Name, FString(TEXT("item 2")));
    }
}

TEST(JsonRecord, WriteJsonFieldsOnlyPutsMembersIntoTheCallersObject)
{
    FCountRecord Record;
    Record.Count = 5;
    Record.Label = TEXT("L");
    FString Output;
    const TSharedRef<FCondensedWriter> Writer = TJsonWriterFactory<TCHAR, FCondensedPolicy>::Create(&Output);
    Writer->BeginObject();
    Writer->WriteField(TEXT("Own"), 1);
    // Fields only: Count and Label join the object opened above, right after Own.
    Record.WriteJson(Writer, true);
    Writer->BeginArray(TEXT("Nested"));
    // Inside an array the record needs its own braces, so the flag is false here.
    Record.WriteJson(Writer, false);
    Writer->EndArray();
    Writer->EndObject();
    EXPECT_TRUE(Writer->Close());
    const std::string Text = Utf8(Output);
    EXPECT_EQ(Text, "{\"Own\":1,\"Count\":5,\"Label\":\"L\",\"Nested\":[{\"Count\":5,\"Label\":\"L\"}]}");
}

TEST(JsonRecord, WriterSerializerFlatMapWritesNothingAndHasNoObject)
{
    FString Output;
    const auto Writer = TJsonWriterFactory<TCHAR, FCondensedPolicy>::Create(&Output);
    FJsonSerializerWriter<TCHAR, FCondensedPolicy> Serializer(Writer);
    TMap<FString, FString> Map;
    Map.Add(TEXT("a"), TEXT("b"));
    Serializer.BeginObject();
    // A flat map has no key of its own. When saving, the call adds nothing although the map holds
    // a pair, so the object stays empty.
    Serializer.SerializeFlatStringMap(Map);
    Serializer.EndObject();
    Writer->Close();
    EXPECT_EQ(Utf8(Output), "{}");
    EXPECT_FALSE(Serializer.GetJsonObject().IsValid());
    EXPECT_FALSE(Serializer.IsLoading());
    EXPECT_TRUE(Serializer.IsSaving());
}

// Reading one text into a record that starts with known values; the table gives what each field holds
// afterwards.
struct FReadCase
{
    const char* Json;
    bool bExpectedResult;
    int32 ExpectedCount;
    const char* ExpectedLabel;
    // Counts the tag the record starts with: reading "b" and "c" after "a" gives 3.
    int32 ExpectedTagCount;
    bool bExpectedFlag;
};

TEST(JsonRecord, ReadsMembersOfTheMatchingKindOnly)
{
    // The result tells whether the text parsed to an object, not whether a field matched: "5000"
    // as a string returns true and leaves Count at 7. Names match in any letter case, and 2.9 is
    // cut to 2. With the trailing comma, Count stays 7 although its member comes before the error,
    // so nothing is applied from a text that fails.
    const std::vector<FReadCase> Cases = {
        {"{\"Count\":5000}", true, 5000, "start", 1, false},
        {"{\"count\":5000,\"LABEL\":\"new\"}", true, 5000, "new", 1, false},
        {"{\"Count\":\"5000\"}", true, 7, "start", 1, false},
        {"{\"Label\":null,\"Count\":null}", true, 7, "start", 1, false},
        {"{\"Label\":12,\"Flag\":\"true\"}", true, 7, "start", 1, false},
        {"{\"Flag\":true,\"Tags\":[\"b\",\"c\"]}", true, 7, "start", 3, true},
        {"{\"Tags\":\"b\"}", true, 7, "start", 1, false},
        {"{\"Count\":2.9,\"Other\":{}}", true, 2, "start", 1, false},
        {"{}", true, 7, "start", 1, false},
        {"[{}]", false, 7, "start", 1, false},
        {"", false, 7, "start", 1, false},
        {"{\"Count\":1,}", false, 7, "start", 1, false},
    };
    for (const FReadCase& Case : Cases)
    {
        // A new record for each case. The count, label and tag set here differ from the defaults,
        // so an untouched field can be told from one that was reset.
        FCountRecord Record;
        Record.Count = 7;
        Record.Label = TEXT("start");
        Record.Tags = {FString(TEXT("a"))};
        EXPECT_EQ(Record.FromJsonText(Text(Case.Json)), Case.bExpectedResult) << Case.Json;
        EXPECT_EQ(Record.Count, Case.ExpectedCount) << Case.Json;
        EXPECT_EQ(Utf8(Record.Label), Case.ExpectedLabel) << Case.Json;
        EXPECT_EQ(Record.Tags.Num(), Case.ExpectedTagCount) << Case.Json;
        EXPECT_EQ(Record.bFlag, Case.bExpectedFlag) << Case.Json;
    }
}

TEST(JsonRecord, ReadingTwiceAppendsArraysTwice)
{
    FCountRecord Record;
    const FString Text(TEXT("{\"Tags\":[\"x\",\"y\"]}"));
    ASSERT_TRUE(Record.FromJsonText(Text));
    ASSERT_TRUE(Record.FromJsonText(Text));
    // Reading adds to the array instead of replacing it: x, y, x, y, which puts the second x at
    // index 2.
    ASSERT_EQ(Record.Tags.Num(), 4);
    EXPECT_EQ(Record.Tags[2], FString(TEXT("x")));
}

TEST(JsonRecord, ParseFailuresAreLoggedUnderLogJsonAsWarnings)
{
    struct FFailureCase
    {
        const char* Json;
        const char* Message;
    };
    // An array at the root is well-formed JSON, so its message ends without an error text. In the
    // last case the sixth character is the 1, found where the colon was expected.
    const std::vector<FFailureCase> Cases = {
        {"", "Failed to parse Json from a string: Null Stream Line: 1 Ch: 0"},
        {"[{}]", "Failed to parse Json from a string: "},
        {"{\"a\" 1}",
         "Failed to parse Json from a string: Colon token expected, but not found. Line: 1 Ch: 6"},
    };
    for (const FFailureCase& Case : Cases)
    {
        // Created inside the loop, so each case sees only its own line.
        ReplayTest::FLogCapture Log;
        FCountRecord Record;
        EXPECT_FALSE(Record.FromJsonText(Text(Case.Json))) << Case.Json;
        const std::vector<ReplayTest::FCapturedLog> Lines = Log.Lines();
        ASSERT_EQ(Lines.size(), 1u) << Case.Json;
        EXPECT_EQ(Utf8(Lines[0].Message), Case.Message);
        EXPECT_EQ(Lines[0].Category, FString(TEXT("LogJson")));
        EXPECT_EQ(Lines[0].Verbosity, ELogVerbosity::Warning);
    }
}

TEST(JsonRecord, ParseWarningRespectsTheCategoryVerbosity)
{
    // The category is shared by the whole program, so its level is restored before the test ends.
    // The check in between is an EXPECT, which does not return early and skip that step.
    const ELogVerbosity::Type Previous = LogJson.GetVerbosity();
    LogJson.SetVerbosity(ELogVerbosity::Error);
    ReplayTest::FLogCapture Log;
    FCountRecord Record;
    EXPECT_FALSE(Record.FromJsonText(FString()));
    LogJson.SetVerbosity(Previous);
    EXPECT_TRUE(Log.Lines().empty());
}

TEST(JsonRecord, FromJsonObjectNeedsAnObject)
{
    FCountRecord Record;
    Record.Count = 9;
    EXPECT_FALSE(Record.FromJsonObject(nullptr));
    EXPECT_EQ(Record.Count, 9);

    const TSharedPtr<FJsonObject> Object = MakeShared<FJsonObject>();
    // The tree holds numbers as doubles; 4.0 becomes the int32 4.
    Object->SetField(TEXT("Count"), MakeShared<FJsonValueNumber>(4.0));
    EXPECT_TRUE(Record.FromJsonObject(Object));
    EXPECT_EQ(Record.Count, 4);
}

// A record whose field list uses the map and flat forms when reading.
class FMapRecord : public FJsonRecord
{
public:
    TMap<FString, FString> Strings;
    TMap<FString, FString> Lenient;
    TMap<FString, TArray<int32>> IntArrays;
    TMap<FString, int32> Ints;
    TMap<FString, FString> Flat;

    // Writes no braces and ignores the flag, as its test only reads into this record.
    void SerializeFields(IJsonRecordSerializer& Serializer, bool) override
    {
        Serializer.SerializeStringMap(TEXT("Strings"), Strings);
        Serializer.SerializeStringMapLenient(TEXT("Lenient"), Lenient);
        Serializer.SerializeIntArrayMap(TEXT("IntArrays"), IntArrays);
        Serializer.SerializeIntMap(TEXT("Ints"), Ints);
        // Takes no key, because it reads from the object that also holds the four maps above.
        Serializer.SerializeFlatStringMap(Flat);
    }
};

TEST(JsonRecord, MapsAddPairsAndConvertLikeTheirKind)
{
    FMapRecord Record;
    Record.Strings.Add(TEXT("k"), TEXT("old"));
    Record.Strings.Add(TEXT("kept"), TEXT("same"));
    ASSERT_TRUE(Record.FromJsonText(Text("{\"Strings\":{\"K\":\"new\",\"n\":1.5},"
                                         "\"Lenient\":{\"a\":\"x\",\"b\":1,\"c\":null,\"d\":[1]},"
                                         "\"IntArrays\":{\"m\":[1,\"x\",true,2.9,null,-3.5]},"
                                         "\"Ints\":{\"i\":-7.9},\"Top\":\"t\",\"Num\":2}")));
    // "K" finds the existing "k" and replaces its value, so two old pairs and "n" make three.
    EXPECT_EQ(Record.Strings.Num(), 3);
    EXPECT_EQ(Record.Strings.FindRef(TEXT("k")), FString(TEXT("new")));
    EXPECT_EQ(Record.Strings.FindRef(TEXT("kept")), FString(TEXT("same")));
    EXPECT_EQ(Record.Strings.FindRef(TEXT("n")), FString(TEXT("1.5")));

    // The number under "b" becomes text; the null and the array are dropped without failing the
    // read.
    EXPECT_EQ(Record.Lenient.Num(), 2);
    EXPECT_EQ(Record.Lenient.FindRef(TEXT("a")), FString(TEXT("x")));
    EXPECT_EQ(Record.Lenient.FindRef(TEXT("b")), FString(TEXT("1")));

    // Six elements give five numbers: the text "x" becomes 0, true becomes 1, 2.9 and -3.5 lose
    // their fractions, and null is left out.
    const TArray<int32> Expected = {1, 0, 1, 2, -3};
    EXPECT_EQ(Record.IntArrays.FindRef(TEXT("m")), Expected);
    // Cut towards zero; rounding down would give -8.
    EXPECT_EQ(Record.Ints.FindRef(TEXT("i")), -7);

    // The flat map takes every member of the whole object that converts to text.
    EXPECT_EQ(Record.Flat.Num(), 2);
    // The other four members are objects, which do not convert, so just these two remain.
    EXPECT_EQ(Record.Flat.FindRef(TEXT("Top")), FString(TEXT("t")));
    EXPECT_EQ(Record.Flat.FindRef(TEXT("Num")), FString(TEXT("2")));
}

TEST(JsonRecord, ReaderSerializerRefusesWritingOperations)
{
    // Has to exist before the calls below, so that their failed checks are collected and can be
    // counted.
    ReplayTest::FCheckCapture Checks;
    FJsonSerializerReader Serializer(MakeShared<FJsonObject>());
    TArray<FString> Strings;
    Serializer.SerializeStringArray(Strings);
    Serializer.WriteKey(TEXT("k"));
    Serializer.WriteRawJson(TEXT("1"));
    // One failure for each of the three calls, the array form without a name included.
    EXPECT_EQ(Checks.Failures().size(), 3u);
    EXPECT_TRUE(Strings.IsEmpty());
    EXPECT_TRUE(Serializer.IsLoading());
    EXPECT_FALSE(Serializer.IsSaving());
    EXPECT_TRUE(Serializer.GetJsonObject().IsValid());
}

} // namespace
