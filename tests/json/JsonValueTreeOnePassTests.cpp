// The deserializer reads a text in memory in one pass and reads any other archive step by step; texts
// that the one pass does not take (errors among them) are read step by step too. Both ways must give
// the same answer, the same tree and the same reader state afterwards, whatever the text.
#include "Runtime/Core/Public/Serialization/BufferReader.h"
#include "Runtime/Json/Public/ValueTree/JsonObject.h"
#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"
#include "Runtime/Json/Public/ValueTree/JsonValue.h"

#include "tests/common/TestSupport.h"
#include "tests/json/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <random>
#include <string>
#include <vector>

using namespace JsonTest;

namespace
{

std::string RenderValue(const FJsonValue& Value);

std::string RenderList(const TArray<TSharedPtr<FJsonValue>>& Elements)
{
    std::string Rendered = "[";
    for (const TSharedPtr<FJsonValue>& Element : Elements)
    {
        Rendered += RenderValue(*Element) + ",";
    }
    return Rendered + "]";
}

std::string RenderFields(const FJsonObject& Object)
{
    std::string Rendered = "{";
    for (const auto& Field : Object.Values)
    {
        Rendered += "\"" + Utf8(Field.Key) + "\":" + RenderValue(*Field.Value) + ",";
    }
    return Rendered + "}";
}

// Every kind with its exact content: numbers by their bits, number texts and strings as they are.
std::string RenderValue(const FJsonValue& Value)
{
    switch (Value.Type)
    {
    case EJson::Null:
        return "null";
    case EJson::Boolean:
        return static_cast<const FJsonValueBoolean&>(Value).Value ? "true" : "false";
    case EJson::String:
        return "\"" + Utf8(static_cast<const FJsonValueString&>(Value).Value) + "\"";
    case EJson::Number:
        if (Value.PrefersStringForm())
        {
            return "#" + Utf8(static_cast<const FJsonValueNumberString&>(Value).Value);
        }
        else
        {
            char Bits[32];
            std::snprintf(Bits, sizeof(Bits), "0x%016llx",
                          static_cast<unsigned long long>(
                              std::bit_cast<uint64>(static_cast<const FJsonValueNumber&>(Value).Value)));
            return Bits;
        }
    case EJson::Array:
        return RenderList(static_cast<const FJsonValueArray&>(Value).Value);
    case EJson::Object:
        return RenderFields(*static_cast<const FJsonValueObject&>(Value).Value);
    default:
        return "?";
    }
}

// The answer, the tree, the error text, and what the reader gives afterwards: its next step and, after
// a success, the values it kept of the last string, number and literal (read past their checks).
std::string RenderDeserialized(const TSharedRef<TJsonReader<TCHAR>>& Reader, FJsonSerializer::EFlags Flags)
{
    FJsonSerializer::StackState Root;
    const bool bParsed = FJsonSerializer::Deserialize(Reader, Root, Flags);
    std::string Rendered = bParsed ? "ok " : "failed ";
    Rendered += Utf8(Root.Identifier) + (Root.Type == EJson::Object ? "object " : "array ");
    Rendered += Root.Object.IsValid() ? RenderFields(*Root.Object) : RenderList(Root.Array);
    Rendered += " error(" + Utf8(Reader->GetErrorMessage()) + ")";

    EJsonEvent Event = EJsonEvent::Null;
    Rendered += Reader->ReadNextEvent(Event) ? " more" : " done";
    Rendered += " event " + std::to_string(static_cast<int32>(Event));
    if (!bParsed)
    {
        return Rendered;
    }
    ReplayTest::FCheckCapture Checks;
    char Number[48];
    std::snprintf(Number, sizeof(Number), " number %a", Reader->GetNumberValue());
    Rendered += " string(" + Utf8(Reader->GetStringValue()) + ")" + Number;
    Rendered += Reader->GetBoolValue() ? " bool true" : " bool false";
    Rendered += " name(" + Utf8(Reader->GetIdentifier()) + ")";
    return Rendered;
}

// The text read in one pass (the string reader) and step by step (the same units through a plain
// archive), with both flag sets.
void ExpectBothWaysAgree(const std::string& Input)
{
    for (const FJsonSerializer::EFlags Flags :
         {FJsonSerializer::EFlags::None, FJsonSerializer::EFlags::NumbersAsText})
    {
        FString Content = Text(Input);
        FBufferReader Archive(Content.GetStd().data(), static_cast<int64>(Content.Len()) * 2, false);
        const std::string StepByStep = RenderDeserialized(
            TJsonReaderFactory<TCHAR>::Create(Content.IsEmpty() ? nullptr : &Archive), Flags);
        const std::string OnePass = RenderDeserialized(TJsonReaderFactory<TCHAR>::Create(Text(Input)), Flags);
        ASSERT_EQ(OnePass, StepByStep) << "input: " << Input << " flags " << static_cast<uint32>(Flags);
    }
}

TEST(JsonValueTreeOnePass, AgreesWithStepByStepReadingOnEachCase)
{
    const std::vector<std::string> Cases = {
        "{}",
        "[]",
        " \t\r\n{ }\n\n  ",
        "{\"a\":1,\"b\":[true,FALSE,Null,\"x\"],\"c\":{\"d\":{}}}",
        "{\"id\":1,\"ID\":2,\"Id\":{\"x\":[]},\"other\":3,\"iD\":4}",
        "[1,]",
        "[[],[[]],{},[{}],]",
        "{\"s\\\"q\\\\b\\/\\b\\f\\n\\r\\t\":\"\\u00e9\\u12AB\\uD83D\\uDE00 plain\"}",
        "[\"\\u0000\",\"a\\u0000b\",\"raw\nline\tfeed\"]",
        "{\"a\"\n:\n\"last\"\n}",
        "{\"n\":-0.5e+3,\"m\":0,\"k\":-65.613616999999977,\"e\":1E400,\"t\":123456789012345678901234}",
        "[tRuE,faLSE,nULL]",
        "{\"last\":12.5}",
        "{\"last\":true}",
        "{\"last\":\"esc\\\"aped\"}",
        "[1}",
        "{\"a\":1]",
        "{\"a\":}",
        "[}",
        "{]",
        "{\"a\":1,}",
        "[,1]",
        "[1,,2]",
        "{\"a\" 1}",
        "{\"a\":1 \"b\":2}",
        "{a:1}",
        "[01]",
        "[1.]",
        "[+1]",
        "[.5]",
        "[e1]",
        "[1e]",
        "[--1]",
        "[1-2]",
        "[truex]",
        "[True1]",
        "[nul]",
        "[nullnull]",
        "[fAlSe,TRUE,nuLl]",
        "[fals",
        "[t",
        "[n@ll]",
        "{\"a\":tRUE}",
        "[\"\\x\"]",
        "[\"\\u12g4\"]",
        "[\"\\u12",
        "[\"abc\\",
        "[\"abc",
        "[1",
        "[1,",
        "{\"a\":1}x",
        "{\"a\":1} \n x",
        "{}{}",
        "\"abc\"",
        "42",
        "",
        "   ",
        "{",
        "}",
        "[\n1,\n x]",
        "[1, \n",
    };
    for (const std::string& Input : Cases)
    {
        ExpectBothWaysAgree(Input);
    }
}

// The one pass looks for the end of a run of plain units and of whitespace many units at a time. A run
// that ends at each place in and around those blocks, made of units that share a byte with a quote, a
// backslash or a space (U+0122, U+2200, U+015C, U+0120, U+2000), must read as it does step by step.
TEST(JsonValueTreeOnePass, AgreesWithStepByStepReadingWhereverARunEnds)
{
    const std::string Padding = ",\"" + std::string(40, 'p') + "\"]";
    for (const std::string Unit : {"a", "\u0122", "\u2200", "\u015c", "\u0120", "\u2000"})
    {
        for (SIZE_T Length = 0; Length <= 40; ++Length)
        {
            std::string Run;
            for (SIZE_T Index = 0; Index < Length; ++Index)
            {
                Run += Unit;
            }
            const std::string Spaces(Length, ' ');
            for (const std::string& Input : {
                     "[{\"" + Run + "\":1}" + Padding,
                     "[\"" + Run + "\"" + Padding,
                     "[\"" + Run + "\\\"" + Run + "\\n" + Run + "\"" + Padding,
                     "[\n" + Spaces + "{\n" + Spaces + "\"a\"" + Spaces + ":" + Spaces + "1\n" + Spaces +
                         "}" + Padding,
                     "[1," + Spaces + "2" + Spaces + "\r\n\t" + Spaces + "]",
                 })
            {
                ExpectBothWaysAgree(Input);
            }
        }
    }
}

struct FMemberCase
{
    const char* Name;
    // Member names as written in the text (escapes and all) and as they read.
    std::vector<std::pair<std::string, std::string>> Names;
};

// Distinct names "field0", "field1" and so on, followed by the given ones.
FMemberCase NumberedThen(const char* CaseName, int32 Count,
                         const std::vector<std::pair<std::string, std::string>>& Tail)
{
    FMemberCase Case{CaseName, {}};
    for (int32 Index = 0; Index < Count; ++Index)
    {
        const std::string Name = "field" + std::to_string(Index);
        Case.Names.emplace_back(Name, Name);
    }
    Case.Names.insert(Case.Names.end(), Tail.begin(), Tail.end());
    return Case;
}

// Around 16 members (past which an object keeps a hash index), with names that repeat in another letter
// case or through an escape, and distinct names that share their length and first and last units.
std::vector<FMemberCase> MemberCases()
{
    return {
        NumberedThen("one", 1, {}),
        NumberedThen("sixteen distinct", 16, {}),
        NumberedThen("seventeen distinct", 17, {}),
        NumberedThen("forty distinct", 40, {}),
        NumberedThen("fifteen and a repeat of the first", 15, {{"FIELD0", "FIELD0"}}),
        NumberedThen("sixteen and a repeat of the last", 16, {{"Field15", "Field15"}}),
        NumberedThen("seventeen and a repeat in the middle", 17, {{"fiELD8", "fiELD8"}}),
        NumberedThen("a repeat among sixteen", 8,
                     {{"FIELD3", "FIELD3"},
                      {"t0", "t0"},
                      {"t1", "t1"},
                      {"t2", "t2"},
                      {"t3", "t3"},
                      {"t4", "t4"},
                      {"t5", "t5"},
                      {"t6", "t6"},
                      {"t7", "t7"}}),
        NumberedThen("repeats through escapes", 17,
                     {{"\\u0046ield2", "Field2"}, {"fi\\u0065ld16", "field16"}}),
        NumberedThen("a name set three times", 4, {{"X", "X"}, {"x", "x"}, {"field1", "field1"}, {"X", "X"}}),
        NumberedThen("escaped names", 16,
                     {{"q\\\"uote", "q\"uote"}, {"Q\\\"UOTE", "Q\"UOTE"}, {"tab\\t", "tab\t"}}),
        NumberedThen(
            "names alike at both ends", 0,
            {{"a1b", "a1b"}, {"a2b", "a2b"}, {"A1B", "A1B"}, {"x@", "x@"}, {"x`", "x`"}, {"", ""}, {"", ""}}),
        NumberedThen("names alike at both ends, indexed", 17,
                     {{"a1b", "a1b"}, {"a2b", "a2b"}, {"A2B", "A2B"}, {"x@", "x@"}, {"x`", "x`"}}),
    };
}

// An object read from text holds what setting each member in turn gives: a later name in any letter case
// replaces the value of the earlier one in its place and with its own spelling.
TEST(JsonValueTreeOnePass, ObjectsHoldWhatSettingEachMemberGives)
{
    for (const FMemberCase& Case : MemberCases())
    {
        std::string Input = "{";
        FJsonObject Expected;
        for (SIZE_T Index = 0; Index < Case.Names.size(); ++Index)
        {
            Input += (Index == 0 ? "\"" : ",\"") + Case.Names[Index].first + "\":" + std::to_string(Index);
            Expected.SetField(Text(Case.Names[Index].second),
                              MakeShared<FJsonValueNumber>(static_cast<double>(Index)));
        }
        Input += "}";
        ExpectBothWaysAgree(Input);

        TSharedPtr<FJsonObject> Parsed;
        ASSERT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Text(Input)), Parsed))
            << Case.Name;
        EXPECT_EQ(RenderFields(*Parsed), RenderFields(Expected)) << Case.Name;
        for (const auto& Field : Expected.Values)
        {
            EXPECT_EQ(Parsed->GetNumberField(Field.Key.ToLower()), Field.Value->AsNumber()) << Case.Name;
        }
    }
}

// Documents of every shape with random whitespace, and copies of them with one unit changed, added or
// dropped, so that errors turn up at every place the grammar can fail.
class FDocumentGenerator
{
public:
    explicit FDocumentGenerator(uint32 Seed) : Random(Seed) {}

    std::string Document()
    {
        std::string Text;
        Space(Text);
        Container(Text, 0);
        Space(Text);
        return Text;
    }

    std::string Mutated(std::string Text)
    {
        static const char Units[] = "{}[]\",:0-1.eE+tfnu\\ \nx";
        std::uniform_int_distribution<SIZE_T> Position(0, Text.size() - 1);
        const SIZE_T At = Position(Random);
        const char Unit = Units[Pick(sizeof(Units) - 1)];
        switch (Pick(3))
        {
        case 0:
            Text[At] = Unit;
            break;
        case 1:
            Text.insert(Text.begin() + static_cast<std::ptrdiff_t>(At), Unit);
            break;
        default:
            Text.erase(At, 1);
            break;
        }
        return Text;
    }

private:
    int32 Pick(SIZE_T Count)
    {
        return std::uniform_int_distribution<int32>(0, static_cast<int32>(Count) - 1)(Random);
    }

    void Space(std::string& Text)
    {
        static const char* const Spaces[] = {"", "", "", " ", "\n", "\n    ", "\t", "\r\n", "  \n\n "};
        Text += Spaces[Pick(std::size(Spaces))];
    }

    void Container(std::string& Text, int32 Depth)
    {
        const bool bObject = Pick(2) == 0;
        Text += bObject ? '{' : '[';
        const int32 Count = Pick(5);
        for (int32 Index = 0; Index < Count; ++Index)
        {
            if (Index > 0)
            {
                Text += ',';
            }
            Space(Text);
            if (bObject)
            {
                String(Text);
                Space(Text);
                Text += ':';
                Space(Text);
            }
            Value(Text, Depth);
            Space(Text);
        }
        if (!bObject && Count > 0 && Pick(6) == 0)
        {
            Text += ',';
        }
        Text += bObject ? '}' : ']';
    }

    void Value(std::string& Text, int32 Depth)
    {
        static const char* const Numbers[] = {"0",
                                              "-0",
                                              "7",
                                              "-12",
                                              "0.5",
                                              "-65.613616999999977",
                                              "1e5",
                                              "2.5E-3",
                                              "123456789012345678",
                                              "9007199254740993",
                                              "1e400",
                                              "4.9e-324"};
        static const char* const Literals[] = {"true", "false", "null", "TRUE", "False", "nULL"};
        switch (Depth < 4 ? Pick(5) : Pick(3))
        {
        case 0:
            String(Text);
            break;
        case 1:
            Text += Numbers[Pick(std::size(Numbers))];
            break;
        case 2:
            Text += Literals[Pick(std::size(Literals))];
            break;
        default:
            Container(Text, Depth + 1);
            break;
        }
    }

    // Names repeat in other letter cases, so that later members replace earlier ones.
    void String(std::string& Text)
    {
        static const char* const Strings[] = {
            "\"a\"",           "\"A\"",        "\"name\"",      "\"NAME\"",        "\"\"",
            "\"esc\\\"\\\\\"", "\"\\u00e9x\"", "\"tab\\t\\/\"", "\"longer name\"", "\"\\uD83D\\uDE00\""};
        Text += Strings[Pick(std::size(Strings))];
    }

    std::mt19937 Random;
};

TEST(JsonValueTreeOnePass, AgreesWithStepByStepReadingOnGeneratedDocuments)
{
    FDocumentGenerator Generator(20261221);
    for (int32 Sample = 0; Sample < 3000; ++Sample)
    {
        const std::string Document = Generator.Document();
        ExpectBothWaysAgree(Document);
        ExpectBothWaysAgree(Generator.Mutated(Document));
    }
}

} // namespace
