// Records read from flat objects take a path without a value tree; every text must fill a record exactly
// as reading it through the tree does.
#include "Runtime/Json/Private/JsonFlatObjectScan.h"
#include "Runtime/Json/Public/Serialization/JsonReader.h"
#include "Runtime/Json/Public/Serialization/JsonSerializerMacros.h"
#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"
#include "host/Core/Diagnostics/Logging.h"
#include "host/Core/Platform/DateTime.h"

#include "tests/common/TestSupport.h"
#include "tests/json/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <random>
#include <string>
#include <vector>

using namespace JsonTest;

namespace
{

// Every scalar kind, a string array and the object itself, so both the scalar lookups and the
// operations that need the tree are used.
class FScalarRecord : public FJsonRecord
{
public:
    // Both records of a comparison start from these same values, none of them zero or empty. A
    // path that resets a member which the other leaves alone therefore shows up as a difference.
    int32 Int32Value = 11;
    uint32 UInt32Value = 22;
    int64 Int64Value = 33;
    bool bBoolValue = true;
    FString StringValue = TEXT("before");
    FText TextValue = FText::FromString(TEXT("text before"));
    float FloatValue = 4.5f;
    double DoubleValue = 5.5;
    FDateTime DateValue = FDateTime(2001, 2, 3);
    TArray<FString> Strings = {FString(TEXT("kept"))};
    // Stays -1 while the object is never asked for, becomes -2 if the serializer hands back a null
    // object, and otherwise holds the number of entries in it.
    int32 ObjectMembers = -1;

    // With bFieldsOnly set the caller has already opened the object, so BeginObject and EndObject
    // are both left out. The two conditions must stay the same or the calls no longer pair up.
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
        // These come after the scalar lookups on purpose: by the time a tree is asked for, the
        // members above have already been read, and their values must not depend on that.
        if (bWithTreeOperations)
        {
            Serializer.SerializeStringArray(TEXT("Strings"), Strings);
            const TSharedPtr<FJsonObject> Object = Serializer.GetJsonObject();
            ObjectMembers = Object.IsValid() ? Object->Values.Num() : -2;
        }
        if (!bFieldsOnly)
        {
            Serializer.EndObject();
        }
    }

    // Has to be set before the record is read. While it is false, Strings and ObjectMembers keep
    // their starting values and comparing them proves nothing.
    bool bWithTreeOperations = false;
};

// The record as reading through the value tree leaves it.
bool ReadThroughTree(const FString& Json, FScalarRecord& Record)
{
    TSharedPtr<FJsonObject> Object;
    // The && keeps FromJsonObject from running when the text does not parse, so the record keeps
    // its starting values. That untouched record is then what the text path is held to for a
    // refused text.
    return FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Json), Object) &&
           Record.FromJsonObject(Object);
}

// Uses EXPECT rather than ASSERT, so one bad text reports each member that differs, along with the
// text itself.
void ExpectSameRecord(const FScalarRecord& Actual, const FScalarRecord& Expected, const std::string& Json)
{
    EXPECT_EQ(Actual.Int32Value, Expected.Int32Value) << Json;
    EXPECT_EQ(Actual.UInt32Value, Expected.UInt32Value) << Json;
    EXPECT_EQ(Actual.Int64Value, Expected.Int64Value) << Json;
    EXPECT_EQ(Actual.bBoolValue, Expected.bBoolValue) << Json;
    EXPECT_EQ(Actual.StringValue, Expected.StringValue) << Json;
    EXPECT_EQ(Actual.TextValue.ToString(), Expected.TextValue.ToString()) << Json;
    // Bits are compared because == takes 0 and -0 as equal, and "-0" is one of the generated
    // values. A lost sign would otherwise go unnoticed.
    EXPECT_EQ(std::bit_cast<uint32>(Actual.FloatValue), std::bit_cast<uint32>(Expected.FloatValue)) << Json;
    EXPECT_EQ(std::bit_cast<uint64>(Actual.DoubleValue), std::bit_cast<uint64>(Expected.DoubleValue)) << Json;
    EXPECT_EQ(Actual.DateValue.GetTicks(), Expected.DateValue.GetTicks()) << Json;
    EXPECT_EQ(Actual.Strings, Expected.Strings) << Json;
    EXPECT_EQ(Actual.ObjectMembers, Expected.ObjectMembers) << Json;
}

// Reads Json both ways, with and without the operations that need the tree; answers whether the flat
// scan took it.
bool ExpectBothPathsAgree(const std::string& Json)
{
    // Each round uses fresh records, so nothing read in the first round can hide a miss in the
    // second.
    for (const bool bWithTreeOperations : {false, true})
    {
        FScalarRecord ThroughText;
        FScalarRecord ThroughTree;
        ThroughText.bWithTreeOperations = bWithTreeOperations;
        ThroughTree.bWithTreeOperations = bWithTreeOperations;
        const bool bReadText = ThroughText.FromJsonText(Text(Json));
        // The two results must match, whatever they are: a text refused by both paths counts as
        // agreement. The records are compared even then, which catches a path that fills some
        // members before it fails.
        EXPECT_EQ(bReadText, ReadThroughTree(Text(Json), ThroughTree)) << Json;
        ExpectSameRecord(ThroughText, ThroughTree, Json);
    }
    // This separate scan only tells the caller which kind of text it had. Its result has no part
    // in the comparison above.
    JsonFlatObjectScan::FFlatObject Flat;
    const FString Units = Text(Json);
    return JsonFlatObjectScan::ScanFlatObject(Units.View(), Flat);
}

// Pieces that texts are made of: names in several letter cases, values of every kind (some that the
// reader refuses) and the whitespace between tokens.
const std::vector<std::string> Names = {"Int32", "int32",  "UINT32", "Int64",   "bool",  "String", "TEXT",
                                        "Float", "double", "Date",   "Strings", "Other", "Int3",   ""};
// Values a flat object may hold, then values it may not (escapes, nesting, texts the reader refuses).
const std::vector<std::string> FlatValues = {"0",
                                             "-0",
                                             "7",
                                             "-7",
                                             "2147483647",
                                             "2147483648",
                                             "-2147483649",
                                             "4294967295",
                                             "4294967296",
                                             "9007199254740993",
                                             "-9223372036854775809",
                                             "12345678901234567890123",
                                             "1.5",
                                             "-0.1",
                                             "2.9",
                                             "1e3",
                                             "1E-3",
                                             "1e400",
                                             "-1e400",
                                             "0.30000000000000004",
                                             "3.4028235e38",
                                             "3.5e38",
                                             "\"plain\"",
                                             "\"\"",
                                             "\"2024-05-17T13:45:30.250Z\"",
                                             "\"not a date\"",
                                             "\"caf\xc3\xa9 \xf0\x9f\x8e\xae\"",
                                             "true",
                                             "false",
                                             "null"};
// The unclosed string runs on to the next quote in the finished text. In
// {"Int32":"unclosed,"bool":1} the value becomes "unclosed," and the stray bool after it breaks
// the object.
const std::vector<std::string> OtherValues = {"01",
                                              "+1",
                                              "1.",
                                              ".5",
                                              "-",
                                              "1e",
                                              "\"esc\\\"aped\\n\"",
                                              "\"\\u00e9t\\u00E9\"",
                                              "\"unclosed",
                                              "\"bad\\q\"",
                                              "TRUE",
                                              "False",
                                              "nul",
                                              "truex",
                                              "{}",
                                              "{\"a\":1}",
                                              "[]",
                                              "[\"x\",\"y\"]",
                                              "[1,[2]]",
                                              "x"};
// Half of the entries are empty, so about half of the gaps have nothing in them. The last two, a
// vertical tab and a no-break space in UTF-8, are not whitespace in the JSON grammar; both paths
// must still treat them alike.
const std::vector<std::string> Spaces = {"", "", "", "", "", "", " ", "\t", "\r\n", "\n  ", "\v", "\xc2\xa0"};

std::string MakeText(std::mt19937& Random)
{
    // The upper bound is inclusive, hence size() - 1; an empty list would wrap it around, so From
    // must have at least one entry.
    const auto Pick = [&Random](const std::vector<std::string>& From)
    { return From[std::uniform_int_distribution<size_t>(0, From.size() - 1)(Random)]; };
    std::string Json = Pick(Spaces) + "{";
    // Zero members gives an empty object. Names are drawn independently, so repeats, also in
    // another letter case, occur within one text.
    const int Members = std::uniform_int_distribution<int>(0, 5)(Random);
    for (int Member = 0; Member < Members; ++Member)
    {
        if (Member > 0)
        {
            Json += Pick(Spaces) + ",";
        }
        // At 0.85 for each member, a text of five members has only flat values with a chance of
        // about 0.44 (0.85 to the fifth power), so both kinds of text turn up often.
        Json += Pick(Spaces) + "\"" + Pick(Names) + "\"" + Pick(Spaces) + ":" + Pick(Spaces) +
                (std::bernoulli_distribution(0.85)(Random) ? Pick(FlatValues) : Pick(OtherValues));
    }
    Json += Pick(Spaces) + "}" + Pick(Spaces);
    // Now and then a text broken at its end or with something after the object.
    switch (std::uniform_int_distribution<int>(0, 9)(Random))
    {
    case 0:
        // Removes the closing brace only if no whitespace was drawn after it. Otherwise one byte
        // of that whitespace goes, and a no-break space is left as half a UTF-8 sequence.
        Json.pop_back();
        break;
    case 1:
        Json += "{}";
        break;
    default:
        break;
    }
    return Json;
}

// Texts that do not parse log a warning each; thousands of them would bury the test output.
class FQuietJsonLog
{
public:
    // Previous is initialised before the body runs, so it holds the level from before the change.
    FQuietJsonLog() : Previous(LogJson.GetVerbosity()) { LogJson.SetVerbosity(ELogVerbosity::Error); }
    // Runs on early returns too, so the level does not leak into later tests.
    ~FQuietJsonLog() { LogJson.SetVerbosity(Previous); }
    // A copy would restore the level a second time, possibly while the original should still be
    // keeping the log quiet.
    FQuietJsonLog(const FQuietJsonLog&) = delete;
    FQuietJsonLog& operator=(const FQuietJsonLog&) = delete;

private:
    const ELogVerbosity::Type Previous;
};

} // namespace

TEST(JsonFlatRecord, HandPickedTextsReadAsThroughTheTree)
{
    // Several cases repeat a name in another letter case with null, a string or an object as the
    // later value, to compare what that does to the earlier one. Another goes past the range of
    // its members: -2147483649 is one below the int32 minimum, and 9.3e18 is above the int64
    // maximum.
    const std::vector<std::string> Cases = {
        "{}",
        " { } ",
        "{\"Int32\":5,\"int32\":6}",
        "{\"Int32\":5,\"INT32\":null}",
        "{\"Int32\":5,\"int32\":\"6\"}",
        "{\"String\":\"a\",\"string\":{}}",
        "{\"Int32\":-2147483649,\"UInt32\":-1,\"Int64\":9.3e18,\"Float\":1e39,\"Double\":-1e400}",
        "{\"Date\":\"2024-05-17T13:45:30.250Z\",\"Text\":\"shown\",\"Bool\":false}",
        "{\"Strings\":\"x\",\"String\":\"y\"}",
        "{\"Strings\":[\"x\",\"y\"]}",
        "{\"Int32\":1}{}",
        "{\"Int32\":1,}",
        "{\"Int32\" 1}",
        "{\"Int32\":1 \"Int64\":2}",
        "{\"Int32\":tRuE}",
        "[{\"Int32\":1}]",
        "",
        "   ",
    };
    // Needs a name: an unnamed object would be destroyed at once and restore the level before the
    // loop.
    const FQuietJsonLog Quiet;
    for (const std::string& Json : Cases)
    {
        ExpectBothPathsAgree(Json);
    }
}

TEST(JsonFlatRecord, GeneratedTextsReadAsThroughTheTree)
{
    const FQuietJsonLog Quiet;
    // The fixed seed makes a failure repeatable with the same standard library. The distributions
    // are implementation defined, so another library may build other texts.
    std::mt19937 Random(20261221);
    int Flat = 0;
    int Declined = 0;
    for (int Round = 0; Round < 4000; ++Round)
    {
        const std::string Json = MakeText(Random);
        (ExpectBothPathsAgree(Json) ? Flat : Declined) += 1;
        // Stops at the first text that fails, so one fault does not flood the output with
        // thousands of reports.
        if (HasFailure())
        {
            return;
        }
    }
    // Both paths must have been used, or the comparison shows nothing.
    EXPECT_GT(Flat, 400);
    // 400 is a tenth of the rounds. Changes to the value lists or to the 0.85 above shift the
    // balance between the two counts.
    EXPECT_GT(Declined, 400);
}

TEST(JsonFlatRecord, ManyMembersAreReadLikeAFewWhenTheScanDeclines)
{
    std::string Json = "{";
    for (int Index = 0; Index < 40; ++Index)
    {
        // Each filler ends in a comma, which the last member added below relies on.
        Json += "\"Filler" + std::to_string(Index) + "\":" + std::to_string(Index) + ",";
    }
    Json += "\"Int32\":99}";
    // Each value here is a plain whole number that a flat object may hold, so it is the 41 members
    // that make the scan decline.
    EXPECT_FALSE(ExpectBothPathsAgree(Json));
    FScalarRecord Record;
    ASSERT_TRUE(Record.FromJsonText(Text(Json)));
    // Agreement alone would also hold if both paths missed the last member and left 11, so the
    // value itself is checked.
    EXPECT_EQ(Record.Int32Value, 99);
}
