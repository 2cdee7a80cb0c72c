/*
 * Checks how JSON text becomes a tree of values and how that tree answers questions afterwards.
 * The deserializer tests feed text through a reader and inspect the resulting object or root
 * state; the value tests build nodes directly and run them through a table of conversions; the
 * object tests look at field order, letter case, growth and the append helper for field maps. The
 * conversion helpers render an outcome as text, so success, failure and an untouched output can be
 * told apart by one string comparison. Tests that provoke failing checks create a check capture
 * before the first such call and count what it collected.
 */
#include "Runtime/Json/Private/JsonNewFields.h"
#include "Runtime/Json/Public/ValueTree/JsonObject.h"
#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"
#include "Runtime/Json/Public/ValueTree/JsonValue.h"

#include "tests/common/TestSupport.h"
#include "tests/json/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <vector>

using namespace JsonTest;

namespace
{

// The answer of Deserialize is dropped here, so a failed parse shows up as a null pointer. Callers
// therefore assert IsValid() before they touch a field.
TSharedPtr<FJsonObject> ParseObject(const char* Json)
{
    TSharedPtr<FJsonObject> Object;
    FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Text(Json)), Object);
    return Object;
}

TEST(JsonDeserializer, LaterFieldInAnyCaseReplacesTheEarlierOne)
{
    const TSharedPtr<FJsonObject> Object = ParseObject("{\"a\":1,\"b\":true,\"A\":2}");
    ASSERT_TRUE(Object.IsValid());
    // Three members go in and two fields come out, because "a" and "A" are one name to the map.
    ASSERT_EQ(Object->Values.Num(), 2);
    EXPECT_EQ(Object->GetNumberField(TEXT("a")), 2.0);
    EXPECT_TRUE(Object->HasTypedField<EJson::Number>(TEXT("A")));
    // The replacing field keeps the first field's place and takes its own spelling.
    EXPECT_EQ(Object->Values.begin()->Key, FString(TEXT("A")));
}

TEST(JsonDeserializer, BuildsNestedKindsInOrder)
{
    const TSharedPtr<FJsonObject> Object = ParseObject("{\"a\":{\"b\":[1,true,null,\"x\"]}}");
    ASSERT_TRUE(Object.IsValid());
    // The kind is asserted before each getter, since a getter for the wrong kind gives back an
    // empty value, and going on with that would hide the real cause of the failure.
    ASSERT_TRUE(Object->HasTypedField<EJson::Object>(TEXT("a")));
    const TSharedPtr<FJsonObject>& Inner = Object->GetObjectField(TEXT("a"));
    ASSERT_TRUE(Inner->HasTypedField<EJson::Array>(TEXT("b")));
    const TArray<TSharedPtr<FJsonValue>>& Elements = Inner->GetArrayField(TEXT("b"));
    ASSERT_EQ(Elements.Num(), 4);
    EXPECT_EQ(Elements[0]->Type, EJson::Number);
    EXPECT_EQ(Elements[0]->AsNumber(), 1.0);
    EXPECT_EQ(Elements[1]->Type, EJson::Boolean);
    EXPECT_TRUE(Elements[1]->AsBool());
    EXPECT_EQ(Elements[2]->Type, EJson::Null);
    EXPECT_EQ(Elements[3]->Type, EJson::String);
    EXPECT_EQ(Elements[3]->AsString(), FString(TEXT("x")));
}

// An object pointer cannot hold an array root, so the same text "[1,2]" succeeds with a StackState
// and fails with a TSharedPtr<FJsonObject>.
TEST(JsonDeserializer, ArrayRootSucceedsOnlyInTheStateForm)
{
    FJsonSerializer::StackState Root;
    ASSERT_TRUE(
        FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(FString(TEXT("[1,2]"))), Root));
    // Type tells which member of the state is filled: for an array root, Array holds the elements
    // and Object stays null.
    EXPECT_EQ(Root.Type, EJson::Array);
    EXPECT_EQ(Root.Array.Num(), 2);
    EXPECT_FALSE(Root.Object.IsValid());

    TSharedPtr<FJsonObject> Object;
    EXPECT_FALSE(
        FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(FString(TEXT("[1,2]"))), Object));
    EXPECT_FALSE(Object.IsValid());
}

TEST(JsonDeserializer, NumbersAsTextKeepTheExactText)
{
    FJsonSerializer::StackState Root;
    // With NumbersAsText the node keeps the characters "1.50e1". A double would hold 15 and could
    // not give back the trailing zero or the exponent.
    ASSERT_TRUE(
        FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(FString(TEXT("{\"n\":1.50e1}"))), Root,
                                     FJsonSerializer::EFlags::NumbersAsText));
    const TSharedPtr<FJsonValue> Number = Root.Object->TryGetField(TEXT("n"));
    ASSERT_TRUE(Number.IsValid());
    // Type is still Number, so code that switches on the kind treats both forms alike; the type
    // name and PrefersStringForm() tell them apart.
    EXPECT_EQ(Number->Type, EJson::Number);
    EXPECT_EQ(Number->GetTypeName(), FString(TEXT("NumberString")));
    EXPECT_TRUE(Number->PrefersStringForm());
    EXPECT_EQ(Number->AsString(), FString(TEXT("1.50e1")));
    EXPECT_EQ(Number->AsNumber(), 15.0);
}

TEST(JsonDeserializer, FailureLeavesTheOutputAndKeepsTheReason)
{
    // The reader is held in a variable because the reason for a failure is kept there and is read
    // after Deserialize has returned.
    const TSharedRef<TJsonReader<TCHAR>> Reader =
        TJsonReaderFactory<TCHAR>::Create(FString(TEXT("{\"a\":[1,,]}")));
    FJsonSerializer::StackState Root;
    // A marker set before the call: it would be gone if a failed parse assigned a half-built state
    // to Root.
    Root.Identifier = TEXT("untouched");
    EXPECT_FALSE(FJsonSerializer::Deserialize(Reader, Root));
    EXPECT_EQ(Root.Identifier, FString(TEXT("untouched")));
    // Characters count from 1: in {"a":[1,,]} the 1 is the seventh, the first comma the eighth,
    // and the second comma, where a value was due, the ninth.
    EXPECT_EQ(Reader->GetErrorMessage(), FString(TEXT("Unknown Error Occurred Line: 1 Ch: 9")));
}

// The text nests an array directly in an array under the member "k". The name must stay with the
// outer one, and the inner one must arrive as its element 0 rather than as a field.
TEST(JsonDeserializer, MemberNamesBecomeFieldNamesAndArraysHaveNone)
{
    FJsonSerializer::StackState Root;
    ASSERT_TRUE(FJsonSerializer::Deserialize(
        TJsonReaderFactory<TCHAR>::Create(FString(TEXT("[{\"k\":[[]]},\"s\"]"))), Root));
    ASSERT_EQ(Root.Array.Num(), 2);
    const TSharedPtr<FJsonObject>& First = Root.Array[0]->AsObject();
    ASSERT_TRUE(First.IsValid());
    ASSERT_TRUE(First->HasTypedField<EJson::Array>(TEXT("K")));
    EXPECT_EQ(First->GetArrayField(TEXT("k"))[0]->Type, EJson::Array);
}

// One conversion of one value, rendered as text so that one table holds every kind.
struct FConversionCase
{
    std::string Name;
    TSharedPtr<FJsonValue> Value;
    // Takes the node by its base type, so a table row can pair any kind of value with any target
    // type.
    std::function<std::string(const FJsonValue&)> Convert;
    std::string Expected;
};

// Makes a converter to NumberType whose text is "ok " or "fail " followed by the number left in
// the output. The number is printed on failure as well, because the kinds differ there: a null
// leaves the output alone, while number text may write 0 and still report failure.
template <typename NumberType>
std::function<std::string(const FJsonValue&)> AsNumberOf()
{
    return [](const FJsonValue& Value)
    {
        // 77 fits even int8 and is not the expected result of a successful row, so "fail 77" shows
        // that the output was not written.
        NumberType Number = NumberType(77);
        const bool bOk = Value.TryGetNumber(Number);
        char Text[64];
        // Each branch widens to the largest type of its group, so one format serves every width
        // and int8 prints as a number, not as a character. Seventeen significant digits are enough
        // to tell any two different finite doubles apart.
        if constexpr (std::is_floating_point_v<NumberType>)
        {
            std::snprintf(Text, sizeof(Text), "%.17g", static_cast<double>(Number));
        }
        else if constexpr (std::is_signed_v<NumberType>)
        {
            std::snprintf(Text, sizeof(Text), "%lld", static_cast<long long>(Number));
        }
        else
        {
            std::snprintf(Text, sizeof(Text), "%llu", static_cast<unsigned long long>(Number));
        }
        return std::string(bOk ? "ok " : "fail ") + Text;
    };
}

std::string StringOf(const FJsonValue& Value)
{
    // Plays the part that 77 has in AsNumberOf: "fail untouched" shows that a refused conversion
    // left the caller's string alone.
    FString String(TEXT("untouched"));
    const bool bOk = Value.TryGetString(String);
    return std::string(bOk ? "ok " : "fail ") + Utf8(String);
}

std::string BoolOf(const FJsonValue& Value)
{
    // Starts as true, so a conversion that fails but still writes false prints "fail false" and is
    // noticed.
    bool bValue = true;
    const bool bOk = Value.TryGetBool(bValue);
    return std::string(bOk ? "ok " : "fail ") + (bValue ? "true" : "false");
}

std::string ArrayOf(const FJsonValue& Value)
{
    const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
    // Array receives a pointer to an array rather than a copy. It is followed only on success, so
    // a failure has no count to print.
    const bool bOk = Value.TryGetArray(Array);
    return bOk ? "ok " + std::to_string(Array->Num()) : "fail";
}

std::string ObjectOf(const FJsonValue& Value)
{
    const TSharedPtr<FJsonObject>* Object = nullptr;
    const bool bOk = Value.TryGetObject(Object);
    // It takes two steps to reach the fields: Object points at a shared pointer, which in turn
    // points at the object.
    return bOk ? "ok " + std::to_string((*Object)->Values.Num()) : "fail";
}

TSharedPtr<FJsonValue> String(const char* Value)
{
    return MakeShared<FJsonValueString>(Text(Value));
}

TSharedPtr<FJsonValue> NumberText(const char* Value)
{
    return MakeShared<FJsonValueNumberString>(Text(Value));
}

TSharedPtr<FJsonValue> Number(double Value)
{
    return MakeShared<FJsonValueNumber>(Value);
}

TSharedPtr<FJsonValue> Boolean(bool bValue)
{
    return MakeShared<FJsonValueBoolean>(bValue);
}

// In the String rows, integer targets read the leading digits and ignore the rest: "12abc" gives
// 12 and "abc" gives 0, both reported as success. A double target is stricter and refuses "12abc",
// and "1e3" too, leaving 77 in place. A minus sign wraps in an unsigned target: "-1" into uint32
// is 2^32 - 1 = 4294967295.
std::vector<FConversionCase> ConversionCases()
{
    // In the NumberText rows a nonzero result is accepted, but a zero only when the text itself
    // spells zero. So "300" into uint8 wraps to 300 - 256 = 44 and passes, while "256" wraps to 0
    // and fails, as do "abc" and "."; ".0" and " -0" pass.
    const TSharedPtr<FJsonValue> Null = MakeShared<FJsonValueNull>();
    const TSharedPtr<FJsonValue> Array =
        MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>{Number(1), Number(2)});
    // An object without fields, so the row that reads it back as an object expects a count of 0.
    const TSharedPtr<FJsonValue> Object = MakeShared<FJsonValueObject>(MakeShared<FJsonObject>());
    // The Number rows are range-checked, and fractions are cut toward zero: 2.7 gives 2 and -2.7
    // gives -2. 3e9 is above 2147483647 and fails for int32 but fits uint32. 2^63 is one more than
    // the largest int64 and fails, while -2^63 is exactly the smallest and passes.
    return {
        {"string 12abc into int32", String("12abc"), AsNumberOf<int32>(), "ok 12"},
        {"string 12abc into double", String("12abc"), AsNumberOf<double>(), "fail 77"},
        {"string abc into int32", String("abc"), AsNumberOf<int32>(), "ok 0"},
        {"string -2.5 into double", String("-2.5"), AsNumberOf<double>(), "ok -2.5"},
        {"string 1e3 into double", String("1e3"), AsNumberOf<double>(), "fail 77"},
        {"string into int64", String("-9000000000"), AsNumberOf<int64>(), "ok -9000000000"},
        {"string -1 into uint32", String("-1"), AsNumberOf<uint32>(), "ok 4294967295"},
        {"string into uint64", String("18446744073709551615"), AsNumberOf<uint64>(),
         "ok 18446744073709551615"},
        {"string into int8 by the base form", String("5"), AsNumberOf<int8>(), "ok 5"},
        {"string into string", String("text"), StringOf, "ok text"},
        {"string yes into bool", String("yes"), BoolOf, "ok true"},
        {"string 0 into bool", String("0"), BoolOf, "ok false"},
        {"string into array", String("x"), ArrayOf, "fail"},
        {"number into double", Number(0.5), AsNumberOf<double>(), "ok 0.5"},
        {"number 0.5 into string", Number(0.5), StringOf, "ok 0.5"},
        {"number 3 into string", Number(3.0), StringOf, "ok 3"},
        {"number 0 into bool", Number(0.0), BoolOf, "ok false"},
        {"number -2 into bool", Number(-2.0), BoolOf, "ok true"},
        {"number 2.7 into int32", Number(2.7), AsNumberOf<int32>(), "ok 2"},
        {"number -2.7 into int32", Number(-2.7), AsNumberOf<int32>(), "ok -2"},
        {"number 3e9 into int32", Number(3e9), AsNumberOf<int32>(), "fail 77"},
        {"number 3e9 into uint32", Number(3e9), AsNumberOf<uint32>(), "ok 3000000000"},
        {"number -1 into uint32", Number(-1.0), AsNumberOf<uint32>(), "fail 77"},
        {"number 300 into uint8", Number(300.0), AsNumberOf<uint8>(), "fail 77"},
        {"number 2^63 into int64", Number(9223372036854775808.0), AsNumberOf<int64>(), "fail 77"},
        {"number -2^63 into int64", Number(-9223372036854775808.0), AsNumberOf<int64>(),
         "ok -9223372036854775808"},
        {"number into float", Number(0.25), AsNumberOf<float>(), "ok 0.25"},
        {"number 1e300 into float", Number(1e300), AsNumberOf<float>(), "fail 77"},
        {"boolean true into double", Boolean(true), AsNumberOf<double>(), "ok 1"},
        {"boolean false into int32", Boolean(false), AsNumberOf<int32>(), "ok 0"},
        {"boolean true into string", Boolean(true), StringOf, "ok true"},
        {"boolean false into string", Boolean(false), StringOf, "ok false"},
        {"boolean into bool", Boolean(false), BoolOf, "ok false"},
        {"number text 0.0 into double", NumberText("0.0"), AsNumberOf<double>(), "ok 0"},
        {"number text .0 into float", NumberText(".0"), AsNumberOf<float>(), "ok 0"},
        {"number text . into double", NumberText("."), AsNumberOf<double>(), "fail 0"},
        {"number text abc into double", NumberText("abc"), AsNumberOf<double>(), "fail 0"},
        {"number text empty into double", NumberText(""), AsNumberOf<double>(), "fail 0"},
        {"number text empty into int32", NumberText(""), AsNumberOf<int32>(), "fail 0"},
        {"number text -0 into int32", NumberText(" -0"), AsNumberOf<int32>(), "ok 0"},
        {"number text abc into int64", NumberText("abc"), AsNumberOf<int64>(), "fail 0"},
        {"number text 1e999 into double", NumberText("1e999"), AsNumberOf<double>(), "ok inf"},
        {"number text 12 into int8", NumberText("12"), AsNumberOf<int8>(), "ok 12"},
        {"number text 300 into uint8", NumberText("300"), AsNumberOf<uint8>(), "ok 44"},
        {"number text 256 into uint8", NumberText("256"), AsNumberOf<uint8>(), "fail 0"},
        {"number text -1 into uint32", NumberText("-1"), AsNumberOf<uint32>(), "ok 4294967295"},
        {"number text into uint64", NumberText("18446744073709551615"), AsNumberOf<uint64>(),
         "ok 18446744073709551615"},
        {"number text 1.5 into int16", NumberText("1.5"), AsNumberOf<int16>(), "ok 1"},
        {"number text into string", NumberText("1.50"), StringOf, "ok 1.50"},
        {"number text into bool", NumberText("2"), BoolOf, "ok true"},
        {"null into double", Null, AsNumberOf<double>(), "fail 77"},
        {"null into int32", Null, AsNumberOf<int32>(), "fail 77"},
        {"null into string", Null, StringOf, "fail untouched"},
        {"null into bool", Null, BoolOf, "fail true"},
        {"array into array", Array, ArrayOf, "ok 2"},
        {"array into string", Array, StringOf, "fail untouched"},
        {"array into object", Array, ObjectOf, "fail"},
        {"object into object", Object, ObjectOf, "ok 0"},
        {"object into number", Object, AsNumberOf<double>(), "fail 77"},
    };
}

TEST(JsonValue, ConvertsEachKindAsItsTableSays)
{
    for (const FConversionCase& Case : ConversionCases())
    {
        // The row's name goes into the message because a result such as "fail 77" is expected by
        // many rows.
        EXPECT_EQ(Case.Convert(*Case.Value), Case.Expected) << Case.Name;
    }
}

TEST(JsonValue, KindNames)
{
    EXPECT_EQ(MakeShared<FJsonValueNull>()->GetTypeName(), FString(TEXT("Null")));
    EXPECT_EQ(String("")->GetTypeName(), FString(TEXT("String")));
    EXPECT_EQ(Number(0)->GetTypeName(), FString(TEXT("Number")));
    EXPECT_EQ(Boolean(true)->GetTypeName(), FString(TEXT("Boolean")));
    EXPECT_EQ(MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>{})->GetTypeName(),
              FString(TEXT("Array")));
    // A null object is enough here: the name depends on the node's kind, not on what it holds.
    EXPECT_EQ(MakeShared<FJsonValueObject>(nullptr)->GetTypeName(), FString(TEXT("Object")));
}

// A string made from a run of units holds exactly those units, a NUL among them; an array made with
// nothing is an empty array.
TEST(JsonValue, MadeInPlaceFromUnitsOrFromNothing)
{
    // Fourteen units without the closing zero, with a NUL as the third. The counts below stop
    // before it, right after it and further on. A constructor that looked for a terminator would
    // give 2 units for the counts 3, 5 and 14.
    const char16_t Units[] = u"ab\0cd and more";
    for (const int32 Count : {0, 1, 3, 5, 14})
    {
        const FJsonValueString Value(Units, Count);
        EXPECT_EQ(Value.Type, EJson::String) << Count;
        EXPECT_EQ(Value.Value.View(), std::u16string_view(Units, static_cast<SIZE_T>(Count))) << Count;
    }
    const FJsonValueArray Empty;
    EXPECT_EQ(Empty.Type, EJson::Array);
    EXPECT_TRUE(Empty.Value.IsEmpty());
    EXPECT_EQ(Empty.GetTypeName(), FString(TEXT("Array")));
}

TEST(JsonValue, ConversionsThatDoNotApplyFailACheckAndGiveDefaults)
{
    // Has to exist before the first conversion, so that the failed checks are collected here and
    // can be counted at the end.
    ReplayTest::FCheckCapture Checks;
    const TSharedPtr<FJsonValue> Null = MakeShared<FJsonValueNull>();
    EXPECT_TRUE(Null->AsString().IsEmpty());
    EXPECT_EQ(Null->AsNumber(), 0.0);
    EXPECT_FALSE(Null->AsBool());
    EXPECT_EQ(Null->AsArray().Num(), 0);
    EXPECT_FALSE(Null->AsObject().IsValid());
    // One failure for each of the five conversions above, so a conversion that checks twice or not
    // at all changes the count.
    EXPECT_EQ(Checks.Failures().size(), 5u);
}

TEST(JsonObject, GettersWithoutAFieldOfTheirKindFailACheckAndGiveEmptyValues)
{
    ReplayTest::FCheckCapture Checks;
    const TSharedPtr<FJsonObject> Object = ParseObject("{\"n\":1,\"s\":\"x\"}");
    ASSERT_TRUE(Object.IsValid());
    EXPECT_TRUE(Object->GetStringField(TEXT("missing")).IsEmpty());
    // A number can be converted to text, as the StringOf rows of the conversion table show, but a
    // typed getter asks for the exact kind and gives an empty string here.
    EXPECT_TRUE(Object->GetStringField(TEXT("n")).IsEmpty());
    EXPECT_EQ(Object->GetNumberField(TEXT("s")), 0.0);
    EXPECT_FALSE(Object->GetBoolField(TEXT("n")));
    EXPECT_EQ(Object->GetArrayField(TEXT("n")).Num(), 0);
    EXPECT_FALSE(Object->GetObjectField(TEXT("missing")).IsValid());
    // Two of the calls name a field that is not there and four name one of another kind; both
    // mistakes fail a check.
    EXPECT_EQ(Checks.Failures().size(), 6u);

    // Drops the six failures, so the last line of the test judges the Try getters alone.
    Checks.Clear();
    int32 Number = 5;
    EXPECT_FALSE(Object->TryGetNumberField(TEXT("missing"), Number));
    // An absent field leaves the caller's number as it was, so a value set beforehand can serve as
    // the default.
    EXPECT_EQ(Number, 5);
    EXPECT_TRUE(Object->TryGetNumberField(TEXT("N"), Number));
    EXPECT_EQ(Number, 1);
    EXPECT_TRUE(Checks.Failures().empty());
}

TEST(JsonObject, FieldLookupIgnoresLetterCaseAndNeedsTheExactKind)
{
    const TSharedPtr<FJsonObject> Object = ParseObject("{\"Id\":7,\"Nothing\":null}");
    ASSERT_TRUE(Object.IsValid());
    EXPECT_TRUE(Object->HasTypedField<EJson::Number>(TEXT("id")));
    EXPECT_TRUE(Object->HasTypedField<EJson::Number>(TEXT("ID")));
    EXPECT_FALSE(Object->HasTypedField<EJson::String>(TEXT("Id")));
    EXPECT_TRUE(Object->HasTypedField<EJson::Null>(TEXT("nothing")));
    EXPECT_FALSE(Object->HasTypedField<EJson::Number>(TEXT("Other")));
    // A field that holds null is still a field: it has the kind Null and HasField finds it, unlike
    // a name that was not in the text.
    EXPECT_TRUE(Object->HasField(TEXT("NOTHING")));
    EXPECT_FALSE(Object->HasField(TEXT("Other")));
}

} // namespace

// Objects with many fields are looked up through a hash index; names still match in any letter case,
// and a replacing field keeps the first one's place. '@' and '`' differ only in the bit that letter
// case flips, so the names "x@" and "x`" must stay two fields.
TEST(JsonObject, ManyFieldsKeepOrderAndCaseInsensitiveReplacement)
{
    // '@' is 0x40 and '`' is 0x60. A comparison that simply ignored bit 0x20 would merge the two
    // names and leave 41 fields instead of 42.
    std::string Json = "{\"x@\":-1,\"x`\":-2";
    for (int32 Index = 0; Index < 40; ++Index)
    {
        Json += ",\"Field" + std::to_string(Index) + "\":" + std::to_string(Index);
    }
    // Field7 and Field39 come again in other letter case with ten times their number, so an old
    // value can be told from the new one.
    Json += ",\"FIELD7\":70,\"field39\":390}";
    const TSharedPtr<FJsonObject> Object = ParseObject(Json.c_str());
    ASSERT_TRUE(Object.IsValid());
    ASSERT_EQ(Object->Values.Num(), 42);

    std::vector<std::string> Names;
    for (const auto& Field : Object->Values)
    {
        Names.push_back(Utf8(Field.Key));
    }
    EXPECT_EQ(Names[0], "x@");
    EXPECT_EQ(Names[1], "x`");
    EXPECT_EQ(Names[2], "Field0");
    // The two x names come first, so field N stands at N + 2: Field7 at 9 and Field39 at 41.
    EXPECT_EQ(Names[9], "FIELD7");
    EXPECT_EQ(Names[41], "field39");

    EXPECT_EQ(Object->GetNumberField(TEXT("X@")), -1.0);
    EXPECT_EQ(Object->GetNumberField(TEXT("x`")), -2.0);
    EXPECT_EQ(Object->GetNumberField(TEXT("fIeLd7")), 70.0);
    EXPECT_EQ(Object->GetNumberField(TEXT("FIELD39")), 390.0);
    for (int32 Index = 0; Index < 39; ++Index)
    {
        const FString Name = FString::Printf(TEXT("FIELD%d"), Index);
        ASSERT_TRUE(Object->HasTypedField<EJson::Number>(Name)) << Utf8(Name);
    }
    EXPECT_FALSE(Object->HasField(TEXT("Field40")));
}

// Around the size at which an object starts to keep a hash index, a field repeated in another letter
// case replaces the first one in its place and with its own spelling, and every field is found.
TEST(JsonObject, RepeatedFieldsReplaceInPlaceAtEverySize)
{
    for (const int32 Count : {1, 2, 8, 9, 15, 16, 17, 18, 33})
    {
        // The first, a middle and the last field are repeated in turn. With a Count of 1 all three
        // are field 0, and with 2 the last two are both field 1.
        for (const int32 Repeated : {0, Count / 2, Count - 1})
        {
            std::string Json = "{";
            for (int32 Index = 0; Index < Count; ++Index)
            {
                // Each member leaves a comma behind it, which the repeated member after the loop
                // relies on.
                Json += "\"name" + std::to_string(Index) + "\":" + std::to_string(Index) + ",";
            }
            Json += "\"NAME" + std::to_string(Repeated) + "\":-1}";
            const TSharedPtr<FJsonObject> Object = ParseObject(Json.c_str());
            ASSERT_TRUE(Object.IsValid()) << Json;
            ASSERT_EQ(Object->Values.Num(), Count) << Json;
            int32 Index = 0;
            for (const auto& Field : Object->Values)
            {
                // For Count 8 and Repeated 4, the fifth field must read "NAME4" with -1, and the
                // other seven keep "name" and their own index.
                const bool bReplaced = Index == Repeated;
                EXPECT_EQ(Utf8(Field.Key), (bReplaced ? "NAME" : "name") + std::to_string(Index)) << Json;
                EXPECT_EQ(Field.Value->AsNumber(), bReplaced ? -1.0 : Index) << Json;
                // Uses a third spelling, neither the first one in the text nor the replacing one,
                // so the lookup has to ignore letter case for replaced and plain fields alike.
                EXPECT_EQ(Object->GetNumberField(FString::Printf(TEXT("Name%d"), Index)),
                          bReplaced ? -1.0 : Index)
                    << Json;
                ++Index;
            }
            EXPECT_FALSE(Object->HasField(FString::Printf(TEXT("name%d"), Count))) << Json;
        }
    }
}

// The JSON text of a member name: control characters and the backslash as \u escapes.
std::string QuotedName(const std::string& Name)
{
    std::string Quoted = "\"";
    // Expects ASCII names without a double quote, which would pass through as it stands. DEL
    // (0x7F) may stand unescaped in JSON text.
    for (const char Unit : Name)
    {
        char Escape[8];
        std::snprintf(Escape, sizeof(Escape), "\\u%04x", static_cast<unsigned>(Unit));
        // The cast keeps the comparison right where plain char is signed: a unit of 0x80 or above
        // would otherwise be negative and count as a control character.
        Quoted += static_cast<unsigned char>(Unit) < 0x20 || Unit == '\\' ? std::string(Escape)
                                                                          : std::string(1, Unit);
    }
    return Quoted + "\"";
}

// 32,768 member names that differ only in bit 0x20 of units that are no letters ('[' and '{', '@' and '`',
// digits and control characters, these escaped; 1.6 MB of text): the object's index spreads them as it
// spreads any names, so a lookup visits a bucket or two, not a run of thousands.
TEST(JsonObject, NamesThatDifferOnlyInBit0x20OfOtherUnitsSpreadOverTheIndex)
{
    // In each pair the second unit is the first with bit 0x20 flipped, for example '[' 0x5B and
    // '{' 0x7B, or '0' 0x30 and 0x10.
    constexpr char Pairs[][2] = {
        {'[', '{'},  {'@', '`'},  {'0', 0x10}, {'9', 0x19}, {'\\', '|'},
        {']', '}'},  {'^', '~'},  {'!', 0x01}, {'#', 0x03}, {'?', 0x1F},
        {'.', 0x0E}, {'_', 0x7F}, {'&', 0x06}, {'<', 0x1C}, {'=', 0x1D},
    };
    // One bit of the member number for each entry in Pairs, so the two must agree: 15 pairs give
    // 2^15 = 32768 names of 15 units.
    constexpr int32 Bits = 15;
    std::vector<FString> Names;
    std::string Json = "{";
    for (int32 Member = 0; Member < (1 << Bits); ++Member)
    {
        std::string Name;
        for (int32 Bit = 0; Bit < Bits; ++Bit)
        {
            // Bit N of Member picks the left or the right unit of pair N. Member 5 is binary 101,
            // so pairs 0 and 2 give their right units and the name begins with '{', '@' and 0x10.
            Name += Pairs[Bit][(Member >> Bit) & 1];
        }
        Json += (Member == 0 ? "" : ",") + QuotedName(Name) + ":" + std::to_string(Member);
        Names.push_back(Text(Name));
    }
    TSharedPtr<FJsonObject> Object;
    ASSERT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Text(Json + "}")), Object));
    ASSERT_EQ(Object->Values.Num(), 1 << Bits);
    int64 Probes = 0;
    for (int32 Member = 0; Member < (1 << Bits); ++Member)
    {
        const FString& Name = Names[static_cast<SIZE_T>(Member)];
        // The value is the member number, so a lookup that lands on another name is caught, not
        // just one that finds nothing.
        ASSERT_EQ(Object->GetNumberField(Name), Member);
        Probes += Object->Values.CountProbes(Name);
    }
    // 2 << 15 is 65536, an average of two buckets for each of the 32768 names. A hash that dropped
    // bit 0x20 of these units would give all the names one value and push the sum far past this.
    EXPECT_LE(Probes, 2 << Bits) << "buckets visited by the lookups of every name";
}

// A run of pairs goes into an object's field map until a name that is there already, in any letter case;
// that pair is left as it was, and every pair before it is found by its name.
TEST(JsonObject, AppendingFieldsStopsAtTheFirstNameAlreadyThere)
{
    struct FAppendCase
    {
        int32 Existing;
        std::vector<std::string> Appended;
        // Index of the pair at which the run ends, which is also the number of pairs taken in; it
        // equals the length of the run when there is no clash.
        int32 Stop;
    };
    // The clash may be with a field that was there before ("Name1" after 3 fields) or with an
    // earlier pair of the same run ("A" after "a"). With 16 fields and "NAME15" the run ends at 0,
    // and "new" behind it is not tried. The row with "N3" takes 17 pairs into an empty map before
    // it meets "n3".
    const std::vector<FAppendCase> Cases = {
        {0, {"a", "b", "c"}, 3},
        {0, {"a", "b", "A"}, 2},
        {0, {"x@", "x`", "X@"}, 2},
        {3, {"new", "Name1"}, 1},
        {16, {"new"}, 1},
        {16, {"NAME15", "new"}, 0},
        {15, {"a", "b", "c", "NAME0"}, 3},
        {0,
         {"n0", "n1", "n2", "n3", "n4", "n5", "n6", "n7", "n8", "n9", "n10", "n11", "n12", "n13", "n14",
          "n15", "n16", "N3"},
         17},
        {20, {"new", "name19"}, 1},
    };
    for (const FAppendCase& Case : Cases)
    {
        TMap<FString, int32> Map;
        for (int32 Index = 0; Index < Case.Existing; ++Index)
        {
            Map.Add(FString::Printf(TEXT("name%d"), Index), Index);
        }
        std::vector<TPair<FString, int32>> Pairs;
        for (const std::string& Name : Case.Appended)
        {
            // Values start at 100, above the indices given to the existing fields, so a found
            // value tells which group it came from.
            Pairs.emplace_back(Text(Name), 100 + static_cast<int32>(Pairs.size()));
        }
        const auto Stop = JsonNewFields::AppendWhileNew(Map, Pairs.begin(), Pairs.end());
        const std::string Label = std::to_string(Case.Existing) + " then " + Case.Appended.back();
        ASSERT_EQ(Stop - Pairs.begin(), Case.Stop) << Label;
        EXPECT_EQ(Map.Num(), Case.Existing + Case.Stop) << Label;
        // Without a clash Stop is the end iterator, which must not be dereferenced.
        if (Stop != Pairs.end())
        {
            // The refused pair must still hold its name; a key moved out before the clash was
            // noticed would fail here.
            EXPECT_EQ(Utf8(Stop->Key), Case.Appended[static_cast<SIZE_T>(Case.Stop)]) << Label;
        }
        for (int32 Index = 0; Index < Case.Stop; ++Index)
        {
            const int32* Found = Map.Find(Text(Case.Appended[static_cast<SIZE_T>(Index)]).ToUpper());
            ASSERT_NE(Found, nullptr) << Label;
            EXPECT_EQ(*Found, 100 + Index) << Label;
        }
    }
}
