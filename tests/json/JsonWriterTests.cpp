/*
 * Pins down the exact text a JSON writer puts out, in a pretty and a condensed form, and the rules
 * for calling it. A table of small writing routines is run through both policies and compared with
 * the expected text; further tests cover escapes, indentation, completeness and misuse, which is
 * recognised by the expression of the failed check. An archive that records each write shows how
 * output is split up. It is also the reference for the string writer, which gathers text in chunks
 * and hands it over on Close(). An object or array that was begun has to be ended before Close()
 * reports a complete document.
 */
#include "Runtime/Json/Public/Serialization/JsonWriter.h"

#include "tests/common/TestSupport.h"
#include "tests/json/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <vector>

using namespace JsonTest;

namespace
{

// The routine is stored twice because a std::function has one fixed signature and the two writer
// types differ.
struct FWriterCase
{
    std::string Name;
    std::function<void(FPrettyWriter&)> WritePretty;
    std::function<void(FCondensedWriter&)> WriteCondensed;
    std::string Pretty;
    std::string Condensed;
};

// One generic writing routine, run once per policy.
template <class WriteType>
FWriterCase Case(std::string Name, WriteType Write, std::string Pretty, std::string Condensed)
{
    // Write is copied into both members. A generic lambda passed here is instantiated once for
    // FPrettyWriter and once for FCondensedWriter, so its body may use only calls that both offer.
    return {std::move(Name), Write, Write, std::move(Pretty), std::move(Condensed)};
}

// The pretty texts fix the layout. A member starts on a new line, with one tab for each open
// container. Numbers follow one another on a line in an array, while strings and containers get
// lines of their own. A closing bracket stays on the line after a number but takes a new one after
// a string or a container. An array with nothing in it is written as "[]".
std::vector<FWriterCase> WriterCases()
{
    return {
        Case(
            "document example",
            [](auto& W)
            {
                W.BeginObject();
                W.WriteField(TEXT("Name"), FString(TEXT("My \"best\" run")));
                W.WriteField(TEXT("Count"), 12);
                W.BeginArray(TEXT("List"));
                for (int32 Id = 1; Id <= 2; ++Id)
                {
                    W.BeginObject();
                    W.WriteField(TEXT("Id"), Id);
                    W.EndObject();
                }
                W.EndArray();
                W.BeginArray(TEXT("Tags"));
                W.EndArray();
                W.EndObject();
            },
            "{\n\t\"Name\": \"My \\\"best\\\" run\",\n\t\"Count\": 12,\n\t\"List\": [\n\t\t{\n\t\t\t\"Id\": "
            "1\n\t\t},"
            "\n\t\t{\n\t\t\t\"Id\": 2\n\t\t}\n\t],\n\t\"Tags\": []\n}",
            "{\"Name\":\"My \\\"best\\\" run\",\"Count\":12,\"List\":[{\"Id\":1},{\"Id\":2}],\"Tags\":[]}"),
        Case(
            "empty object",
            [](auto& W)
            {
                // An empty object still breaks the line in the pretty form, unlike the empty array
                // in the next case.
                W.BeginObject();
                W.EndObject();
            },
            "{\n}", "{}"),
        Case(
            "empty array",
            [](auto& W)
            {
                W.BeginArray();
                W.EndArray();
            },
            "[]", "[]"),
        Case(
            "named array of integers",
            [](auto& W)
            {
                W.BeginObject();
                W.BeginArray(FString(TEXT("Ints")));
                W.WriteElement(1);
                W.WriteElement(-2);
                W.WriteElement(3);
                W.EndArray();
                W.EndObject();
            },
            "{\n\t\"Ints\": [ 1, -2, 3 ]\n}", "{\"Ints\":[1,-2,3]}"),
        Case(
            "named array of strings",
            [](auto& W)
            {
                W.BeginObject();
                W.BeginArray(TEXT("Names"));
                W.WriteElement(FString(TEXT("a")));
                W.WriteElement(FString(TEXT("b")));
                W.EndArray();
                W.EndObject();
            },
            "{\n\t\"Names\": [\n\t\t\"a\",\n\t\t\"b\"\n\t]\n}", "{\"Names\":[\"a\",\"b\"]}"),
        Case(
            "named object member",
            [](auto& W)
            {
                W.BeginObject();
                W.WriteField(TEXT("Before"), true);
                // A named object puts its opening brace on the line below the name, whereas a
                // named array keeps its bracket beside the name.
                W.BeginObject(TEXT("Inner"));
                W.WriteField(TEXT("X"), false);
                W.EndObject();
                W.EndObject();
            },
            "{\n\t\"Before\": true,\n\t\"Inner\":\n\t{\n\t\t\"X\": false\n\t}\n}",
            "{\"Before\":true,\"Inner\":{\"X\":false}}"),
        Case(
            "mixed array elements",
            [](auto& W)
            {
                W.BeginArray();
                W.WriteElement(1);
                W.WriteElement(FString(TEXT("a")));
                // Follows a string, so it starts a new line although it is a number; the closing
                // bracket then stays on that line.
                W.WriteElement(2.5f);
                W.EndArray();
            },
            "[ 1,\n\t\"a\",\n\t2.5 ]", "[1,\"a\",2.5]"),
        Case(
            "nested arrays",
            [](auto& W)
            {
                W.BeginArray();
                W.BeginArray();
                W.WriteElement(1);
                W.EndArray();
                W.BeginArray();
                W.EndArray();
                W.EndArray();
            },
            "[\n\t[ 1 ],\n\t[]\n]", "[[1],[]]"),
        Case(
            "key then values",
            [](auto& W)
            {
                W.BeginObject();
                // WriteKey writes the name, the colon and, in the pretty form, a space. The value
                // after it is laid out on a new line like an unnamed one, which is why the
                // expected text has a space before the line break.
                W.WriteKey(TEXT("k"));
                W.WriteElement(FString(TEXT("v")));
                W.WriteKey(TEXT("o"));
                // An unnamed object is accepted inside an object here because a key has just been
                // written; without the key it fails the check CanWriteObjectWithoutIdentifier().
                W.BeginObject();
                W.EndObject();
                W.EndObject();
            },
            "{\n\t\"k\": \n\t\"v\",\n\t\"o\": \n\t{\n\t}\n}", "{\"k\":\"v\",\"o\":{}}"),
        Case(
            "raw json",
            [](auto& W)
            {
                W.BeginArray();
                // Raw text goes in as it is, so its braces are not laid out anew. The writer still
                // supplies the comma and the line break between two pieces.
                W.WriteRawJson(FString(TEXT("{\"a\":1}")));
                W.WriteRawJson(FString(TEXT("2")));
                W.EndArray();
            },
            "[ {\"a\":1},\n\t2\n]", "[{\"a\":1},2]"),
        Case(
            "integer limits",
            [](auto& W)
            {
                W.BeginObject();
                // The smallest value of a signed type has no positive counterpart in that type, so
                // making digits by negating first would overflow for Min32 and Min64.
                W.WriteField(TEXT("Min32"), std::numeric_limits<int32>::min());
                W.WriteField(TEXT("Max32"), std::numeric_limits<int32>::max());
                W.WriteField(TEXT("Min64"), std::numeric_limits<int64>::min());
                W.WriteField(TEXT("Max64"), std::numeric_limits<int64>::max());
                W.WriteField(TEXT("Zero"), 0);
                W.EndObject();
            },
            "{\n\t\"Min32\": -2147483648,\n\t\"Max32\": 2147483647,\n\t\"Min64\": -9223372036854775808,"
            "\n\t\"Max64\": 9223372036854775807,\n\t\"Zero\": 0\n}",
            "{\"Min32\":-2147483648,\"Max32\":2147483647,\"Min64\":-9223372036854775808,"
            "\"Max64\":9223372036854775807,\"Zero\":0}"),
        Case(
            "floating formats",
            [](auto& W)
            {
                W.BeginArray();
                // Floats are written with up to six significant digits: 1234567 becomes
                // 1.23457e+06. Minus zero keeps its sign.
                W.WriteElement(0.1f);
                W.WriteElement(1234567.0f);
                W.WriteElement(10000000.0f);
                W.WriteElement(-0.0f);
                W.WriteElement(1e-5f);
                W.EndArray();
                // A second value after the closed array is accepted at the top level and is set
                // off by a comma, so the whole text is a list of two values rather than one JSON
                // value.
                W.BeginObject();
                W.EndObject();
            },
            "[ 0.1, 1.23457e+06, 1e+07, -0, 1e-05 ],\n{\n}", "[0.1,1.23457e+06,1e+07,-0,1e-05],{}"),
        Case(
            "double formats",
            [](auto& W)
            {
                W.BeginObject();
                // A double gets up to 17 significant digits, which shows 0.1 as
                // 0.10000000000000001, while the float 0.1f at the end of this object stays 0.1.
                // The argument's type picks the format.
                W.WriteField(TEXT("Tenth"), 0.1);
                W.WriteField(TEXT("One"), 1.0);
                W.WriteField(TEXT("Big"), 1e300);
                W.WriteField(TEXT("Float"), 0.1f);
                W.EndObject();
            },
            "{\n\t\"Tenth\": 0.10000000000000001,\n\t\"One\": 1,\n\t\"Big\": 1.0000000000000001e+300,"
            "\n\t\"Float\": 0.1\n}",
            "{\"Tenth\":0.10000000000000001,\"One\":1,\"Big\":1.0000000000000001e+300,\"Float\":0.1}"),
        Case(
            "whole floating values up to and past the plain-digit limits",
            [](auto& W)
            {
                W.BeginObject();
                // 1e16 has 17 digits and is written out in full; 1e17 would need 18 and takes the
                // exponent form.
                W.WriteField(TEXT("E16"), 1e16);
                // The largest double below 1e17, as doubles of this size lie 16 apart. It must
                // keep its 17 digits and not be rounded up to the next power of ten.
                W.WriteField(TEXT("BelowE17"), 99999999999999984.0);
                W.WriteField(TEXT("E17"), 1e17);
                W.WriteField(TEXT("NegativeZero"), -0.0);
                W.WriteField(TEXT("Negative"), -123456789012345.0);
                // 2^52 + 1, in the range where neighbouring doubles are exactly 1 apart, so the
                // last digit shows that no precision was lost.
                W.WriteField(TEXT("OddAbove2To52"), 4503599627370497.0);
                W.EndObject();
                W.BeginArray();
                W.WriteElement(999999.0f);
                // For a float the limit lies at six digits: 999999 is written plainly, and 1e6,
                // which has seven, is not.
                W.WriteElement(1e6f);
                W.WriteElement(-7.0f);
                W.EndArray();
            },
            "{\n\t\"E16\": 10000000000000000,\n\t\"BelowE17\": 99999999999999984,\n\t\"E17\": 1e+17,"
            "\n\t\"NegativeZero\": -0,\n\t\"Negative\": -123456789012345,\n\t\"OddAbove2To52\": "
            "4503599627370497\n},\n[ 999999, 1e+06, -7 ]",
            "{\"E16\":10000000000000000,\"BelowE17\":99999999999999984,\"E17\":1e+17,\"NegativeZero\":-0,"
            "\"Negative\":-123456789012345,\"OddAbove2To52\":4503599627370497},[999999,1e+06,-7]"),
        Case(
            "escapes",
            [](auto& W)
            {
                // The final 0 ends the text for the FString constructor and is not part of it. The
                // slash and 0xE9 come out unescaped, the latter as the two UTF-8 bytes C3 A9 in
                // the expected text.
                const TCHAR Units[] = {1, 31, u'"', u'\\', u'/', 0xE9, u'\t', 0};
                W.BeginArray();
                W.WriteElement(FString(Units));
                // DEL (0x7f) lies outside the control range below 0x20 and passes as it is, while
                // the four units before it have short escapes.
                W.WriteElement(FString(TEXT("\b\f\n\r\x7f")));
                W.EndArray();
            },
            "[\n\t\"\\u0001\\u001f\\\"\\\\/\xC3\xA9\\t\",\n\t\"\\b\\f\\n\\r\x7f\"\n]",
            "[\"\\u0001\\u001f\\\"\\\\/\xC3\xA9\\t\",\"\\b\\f\\n\\r\x7f\"]"),
        Case(
            "escaped member names",
            [](auto& W)
            {
                W.BeginObject();
                W.WriteField(TEXT("a\"b"), FString(TEXT("c")));
                // A null name is written as an empty one. The cast gives nullptr the pointer type
                // that the call needs to find its overload.
                W.WriteField(static_cast<const TCHAR*>(nullptr), 1);
                W.EndObject();
            },
            "{\n\t\"a\\\"b\": \"c\",\n\t\"\": 1\n}", "{\"a\\\"b\":\"c\",\"\":1}"),
        Case(
            "a string element as the whole document", [](auto& W) { W.WriteElement(FString(TEXT("x"))); },
            "\"x\"", "\"x\""),
    };
}

TEST(JsonWriter, WritesEachCaseInBothPolicies)
{
    for (const FWriterCase& Case : WriterCases())
    {
        EXPECT_EQ(WriteText<FPrettyPolicy>(Case.WritePretty), Case.Pretty) << Case.Name;
        EXPECT_EQ(WriteText<FCondensedPolicy>(Case.WriteCondensed), Case.Condensed) << Case.Name;
    }
}

// The escape of a unit that needs one, as the writer must spell it.
std::string EscapeOf(TCHAR Unit)
{
    switch (Unit)
    {
    case 8:
        return "\\b";
    case 9:
        return "\\t";
    case 10:
        return "\\n";
    case 12:
        return "\\f";
    case 13:
        return "\\r";
    case u'"':
        return "\\\"";
    case u'\\':
        return "\\\\";
    default:
    {
        char Text[8];
        std::snprintf(Text, sizeof(Text), "\\u%04x", static_cast<unsigned>(Unit));
        return Text;
    }
    }
}

// Each unit that needs an escape, at every place of names and values of 1 to 40 units, so that it falls
// at every offset of the blocks in which plain text is copied.
TEST(JsonWriter, EveryUnitThatNeedsAnEscapeIsEscapedWhereverItStands)
{
    // Two printable units and the 32 control units make 34. Lengths 1 to 40 have 820 places in
    // all, so 27880 documents are written.
    std::vector<TCHAR> Units = {u'"', u'\\'};
    for (TCHAR Control = 0; Control < 32; ++Control)
    {
        Units.push_back(Control);
    }
    int32 Mismatches = 0;
    for (int32 Length = 1; Length <= 40; ++Length)
    {
        for (int32 Place = 0; Place < Length; ++Place)
        {
            for (const TCHAR Unit : Units)
            {
                // Built as a counted string because Unit may be 0, which would cut a terminated
                // one short.
                std::u16string Plain(static_cast<SIZE_T>(Length), u'x');
                Plain[static_cast<SIZE_T>(Place)] = Unit;
                const FString Value(Plain);
                const std::string Quoted = "\"" + std::string(static_cast<SIZE_T>(Place), 'x') +
                                           EscapeOf(Unit) +
                                           std::string(static_cast<SIZE_T>(Length - Place - 1), 'x') + "\"";
                const std::string Text = WriteText<FCondensedPolicy>(
                    [&Value](FCondensedWriter& W)
                    {
                        W.BeginObject();
                        // The same text serves as name and as value, so escaping is tested in
                        // both, and the expected document holds Quoted twice.
                        W.WriteField(Value, Value);
                        W.EndObject();
                    });
                // The counter goes up only on a mismatch, as && stops at a match. The first ten
                // are reported in detail, and the check after the loops fails for any number of
                // them.
                if (Text != "{" + Quoted + ":" + Quoted + "}" && ++Mismatches <= 10)
                {
                    ADD_FAILURE() << "unit " << static_cast<int32>(Unit) << " at " << Place << " of "
                                  << Length << ": " << Text;
                }
            }
        }
    }
    EXPECT_EQ(Mismatches, 0);
}

TEST(JsonWriter, InitialIndentDepthIndentsEveryLine)
{
    const std::string Text = WriteText<FPrettyPolicy>(
        [](FPrettyWriter& W)
        {
            W.BeginObject();
            W.WriteField(TEXT("a"), 1);
            W.EndObject();
        },
        nullptr, 2);
    // Depth 2 leaves the first brace without tabs, gives the member 2 + 1 = 3 of them and the
    // closing brace 2.
    EXPECT_EQ(Text, "{\n\t\t\t\"a\": 1\n\t\t}");
}

TEST(JsonWriter, LongPlainStringIsWrittenUnchanged)
{
    // At 5000 units the text needs three pieces of at most 2048, so a unit lost or doubled at a
    // seam would show.
    const FString Long(std::u16string(5000, u'x'));
    const std::string Text =
        WriteText<FCondensedPolicy>([&Long](FCondensedWriter& W) { W.WriteElement(Long); });
    EXPECT_EQ(Text, "\"" + std::string(5000, 'x') + "\"");
}

// An archive that remembers the size of every write.
class FWriteRecordingArchive : public FArchive
{
public:
    void Serialize(void* Data, int64 Num) override
    {
        // Num counts bytes, not units, so a single two-byte unit is recorded as 2.
        WriteSizes.push_back(Num);
        Bytes.append(static_cast<const char*>(Data), static_cast<SIZE_T>(Num));
    }
    std::vector<int64> WriteSizes;
    std::string Bytes;
};

TEST(JsonWriter, PlainRunsGoOutInWritesOfAtMost2048Units)
{
    FWriteRecordingArchive Archive;
    FString Text(std::u16string(5000, u'x'));
    // Falls into the second piece of the text. It shows that an escape ends a run and that the
    // count up to 2048 starts anew behind it.
    Text[3000] = u'\n';
    {
        // The inner scope ends the writer before the sizes are read, while the archive it points
        // to lives on.
        const auto Writer = TJsonWriterFactory<TCHAR, FCondensedPolicy>::Create(&Archive);
        Writer->WriteElement(Text);
    }
    // Quote, 2048 units, 952 units, the escape, the last 1999 units, quote (sizes in bytes).
    const std::vector<int64> Expected = {2, 4096, 1904, 4, 3998, 2};
    EXPECT_EQ(Archive.WriteSizes, Expected);
}

// A number goes out whole, as the 6 bytes of "123", while each quote, tab and line break is a
// write of its own. Merging two of them would change this list although the text stays the same.
TEST(JsonWriter, EachStructuralCharacterAndNumberIsOneWrite)
{
    FWriteRecordingArchive Archive;
    {
        const auto Writer = TJsonWriterFactory<TCHAR, FPrettyPolicy>::Create(&Archive);
        Writer->BeginObject();
        Writer->WriteField(TEXT("a"), 123);
        Writer->EndObject();
    }
    // { \n \t " a " : space 123 \n }
    const std::vector<int64> Expected = {2, 2, 2, 2, 2, 2, 2, 2, 6, 2, 2};
    EXPECT_EQ(Archive.WriteSizes, Expected);
}

// An initial depth below 1 indents nothing, through a string writer as through any other archive.
TEST(JsonWriter, IndentDepthBelowOneWritesNoTabs)
{
    // Takes the writer by reference, so the same calls drive the writer over the recording archive
    // and the one that WriteText supplies.
    const auto WriteObject = [](FPrettyWriter& W)
    {
        W.BeginObject();
        W.WriteField(TEXT("a"), 1);
        W.EndObject();
    };
    const std::u16string Expected = u"{\n\"a\": 1\n}";
    // With -1 the member stands at depth 0, and with -3 at depth -2. A negative depth has to count
    // as no tabs instead of reaching a loop or a size as it is.
    for (const int32 Depth : {-1, -3})
    {
        FWriteRecordingArchive Archive;
        {
            FPrettyWriter ArchiveWriter(&Archive, Depth);
            WriteObject(ArchiveWriter);
        }
        // Each unit takes two bytes, so the expected text is compared as raw memory, in the same
        // byte order in which the archive received it.
        EXPECT_EQ(Archive.Bytes,
                  std::string(reinterpret_cast<const char*>(Expected.data()), Expected.size() * 2))
            << "depth " << Depth;
        EXPECT_EQ(WriteText<FPrettyPolicy>(WriteObject, nullptr, Depth), "{\n\"a\": 1\n}")
            << "depth " << Depth;
    }
}

TEST(JsonWriter, EightBitQuotedStringWidensAndEscapesEachByte)
{
    FWriteRecordingArchive Archive;
    {
        const auto Writer = TJsonWriterFactory<TCHAR, FCondensedPolicy>::Create(&Archive);
        // The 4 is the number of bytes. 0xE9 must widen to U+00E9; where char is signed, a plain
        // conversion would give 0xFFE9 instead.
        Writer->WriteQuotedString("a\"\x01\xE9", 4);
    }
    const std::u16string Expected = u"\"a\\\"\\u0001\u00E9\"";
    EXPECT_EQ(Archive.Bytes,
              std::string(reinterpret_cast<const char*>(Expected.data()), Expected.size() * 2));
}

TEST(JsonWriter, CloseAnswersWhetherTheDocumentIsComplete)
{
    struct FCloseCase
    {
        const char* Name;
        std::function<void(FPrettyWriter&)> Write;
        bool bExpected;
    };
    // A fresh writer counts as complete, but one that has written a lone string or number does
    // not. Once something is written, the answer goes by a closed object or array, not by whether
    // the text would be valid JSON.
    const std::vector<FCloseCase> Cases = {
        {"fresh writer", [](FPrettyWriter&) {}, true},
        {"object open", [](FPrettyWriter& W) { W.BeginObject(); }, false},
        {"array open", [](FPrettyWriter& W) { W.BeginArray(); }, false},
        {"object closed",
         [](FPrettyWriter& W)
         {
             W.BeginObject();
             W.EndObject();
         },
         true},
        {"array closed",
         [](FPrettyWriter& W)
         {
             W.BeginArray();
             W.EndArray();
         },
         true},
        {"string element only", [](FPrettyWriter& W) { W.WriteElement(FString(TEXT("x"))); }, false},
        {"number element only", [](FPrettyWriter& W) { W.WriteElement(1); }, false},
    };
    for (const FCloseCase& Case : Cases)
    {
        // Starts as the opposite of the expected answer, so a flag that is not set cannot pass.
        bool bClosed = !Case.bExpected;
        WriteText<FPrettyPolicy>(Case.Write, &bClosed);
        EXPECT_EQ(bClosed, Case.bExpected) << Case.Name;
    }
}

// A document large enough to fill many of the string writer's chunks, with pieces of every size
// (strings up to 40000 units, escapes in values and names, deep indentation, numbers) falling across
// their ends.
template <class WriterType>
void WriteLargeDocument(WriterType& Writer)
{
    Writer.BeginObject();
    // The lengths below run on different cycles (7, 9, 13, 23 and 97), so pieces of many sizes
    // meet in changing combinations instead of falling on a chunk's end in the same way each time.
    for (int32 Item = 0; Item < 3000; ++Item)
    {
        // Some names hold an escape after 0 to 22 plain units.
        const FString Escaped = FString(std::u16string(static_cast<SIZE_T>(Item % 23), u'n')) + TEXT("\t");
        // Each seventh name gets the tail: item 14 is "item14" followed by 14 times n and a tab.
        Writer.BeginObject(FString::Printf(TEXT("item%d"), Item) + (Item % 7 == 0 ? Escaped : FString()));
        Writer.WriteField(TEXT("Text"), FString(std::u16string(static_cast<SIZE_T>(Item % 97), u'a')) +
                                            TEXT("\"\n\x01") + FString(std::u16string(Item % 13, u'z')));
        Writer.WriteField(TEXT("Count"), Item * 7919);
        // A seventh has no finite decimal form, so most of these numbers take the full 17 digits,
        // while each seventh item gives a short whole number.
        Writer.WriteField(TEXT("Ratio"), Item / 7.0);
        Writer.BeginArray(TEXT("Nested"));
        // Opens 0 to 8 unnamed arrays within "Nested". The loop after the string has to close
        // exactly as many, or the EndArray and EndObject behind it would meet the wrong container.
        for (int32 Depth = 0; Depth < Item % 9; ++Depth)
        {
            Writer.BeginArray();
        }
        Writer.WriteElement(FString(TEXT("deep")));
        for (int32 Depth = 0; Depth < Item % 9; ++Depth)
        {
            Writer.EndArray();
        }
        Writer.EndArray();
        Writer.EndObject();
    }
    Writer.WriteField(TEXT("Long"), FString(std::u16string(40000, u'L')));
    Writer.EndObject();
}

// The string writer gathers its text in chunks; it must come out as the units that a writer over a
// plain archive hands over one write at a time.
template <class PrintPolicy>
void ExpectStringWriterMatchesArchiveWriter()
{
    FWriteRecordingArchive Archive;
    {
        TJsonWriter<TCHAR, PrintPolicy> ArchiveWriter(&Archive);
        WriteLargeDocument(ArchiveWriter);
    }
    FString Output;
    {
        const auto StringWriter = TJsonStringWriter<PrintPolicy>::Create(&Output);
        WriteLargeDocument(*StringWriter);
        // Close() puts the gathered text into Output, so it has to come before the comparison.
        EXPECT_TRUE(StringWriter->Close());
    }
    // Leaves the function when the lengths differ, because memcmp below reads Archive.Bytes.size()
    // bytes from both sides.
    ASSERT_EQ(Archive.Bytes.size(), static_cast<SIZE_T>(Output.Len()) * sizeof(TCHAR));
    EXPECT_EQ(std::memcmp(Archive.Bytes.data(), *Output, Archive.Bytes.size()), 0);
}

TEST(JsonWriter, StringWriterTextEqualsTheArchiveWritersUnits)
{
    ExpectStringWriterMatchesArchiveWriter<FPrettyPolicy>();
    ExpectStringWriterMatchesArchiveWriter<FCondensedPolicy>();
}

TEST(JsonWriter, StringWriterCloseTwiceGivesTheSameText)
{
    // Text that was in the output before must be replaced, not added to.
    FString Output(TEXT("previous text"));
    const auto Writer = TJsonStringWriter<FCondensedPolicy>::Create(&Output);
    Writer->BeginArray();
    Writer->WriteElement(7);
    // The array is still open, so the answer is false, yet the text so far is handed over and the
    // writer can go on.
    EXPECT_FALSE(Writer->Close());
    EXPECT_EQ(Output, FString(TEXT("[7")));
    Writer->EndArray();
    EXPECT_TRUE(Writer->Close());
    // A second Close() must not append the gathered text again, which would give "[7][7]".
    EXPECT_TRUE(Writer->Close());
    EXPECT_EQ(Output, FString(TEXT("[7]")));
}

TEST(JsonWriter, BaseWriterCloseWritesNothing)
{
    FWriteRecordingArchive Archive;
    const auto Writer = TJsonWriterFactory<TCHAR, FPrettyPolicy>::Create(&Archive);
    Writer->BeginArray();
    Writer->EndArray();
    EXPECT_TRUE(Writer->Close());
    // Just the two brackets of two bytes each, so Close() sent nothing more to the archive.
    EXPECT_EQ(Archive.Bytes.size(), 4u);
}

TEST(JsonWriter, MisuseFailsTheNamedCheck)
{
    struct FMisuseCase
    {
        const char* Name;
        std::function<void(FCondensedWriter&)> Write;
        // Source text of the check that must fail, compared literally. Rewording that check in the
        // writer, even with the same meaning, calls for the same change here.
        std::string Expression;
    };
    // Each routine ends with its one wrong call; the calls before it, such as opening an array,
    // are correct and only set the scene.
    const std::vector<FMisuseCase> Cases = {
        {"member without an object", [](FCondensedWriter& W) { W.WriteField(TEXT("a"), 1); },
         "Stack.Top() == EJson::Object"},
        {"named array without an object", [](FCondensedWriter& W) { W.BeginArray(TEXT("a")); },
         "Stack.Top() == EJson::Object"},
        {"key inside an array",
         [](FCondensedWriter& W)
         {
             W.BeginArray();
             W.WriteKey(TEXT("a"));
         },
         "Stack.Top() == EJson::Object"},
        {"object end inside an array",
         [](FCondensedWriter& W)
         {
             W.BeginArray();
             W.EndObject();
         },
         "Stack.Top() == EJson::Object"},
        {"array end inside an object",
         [](FCondensedWriter& W)
         {
             W.BeginObject();
             W.EndArray();
         },
         "Stack.Top() == EJson::Array"},
        {"array end with nothing open", [](FCondensedWriter& W) { W.EndArray(); },
         "Stack.Top() == EJson::Array"},
        {"unnamed object inside an object",
         [](FCondensedWriter& W)
         {
             W.BeginObject();
             W.BeginObject();
         },
         "CanWriteObjectWithoutIdentifier()"},
        {"element inside an object",
         [](FCondensedWriter& W)
         {
             W.BeginObject();
             W.WriteElement(1);
         },
         "CanWriteValueWithoutIdentifier()"},
        {"unnamed array inside an object",
         [](FCondensedWriter& W)
         {
             W.BeginObject();
             W.BeginArray();
         },
         "CanWriteValueWithoutIdentifier()"},
        {"raw text inside an object",
         [](FCondensedWriter& W)
         {
             W.BeginObject();
             W.WriteRawJson(FString(TEXT("1")));
         },
         "CanWriteValueWithoutIdentifier()"},
    };
    for (const FMisuseCase& Case : Cases)
    {
        // New for each case, so failures do not add up from one case to the next.
        ReplayTest::FCheckCapture Checks;
        WriteText<FCondensedPolicy>(Case.Write);
        // Asserted so that the [0] below has something to read. The count of one also shows that
        // containers left open by these routines fail no further check.
        ASSERT_EQ(Checks.Failures().size(), 1u) << Case.Name;
        EXPECT_EQ(Checks.Failures()[0].Expression, Case.Expression) << Case.Name;
    }
}

TEST(JsonWriter, CorrectUseFailsNoCheck)
{
    ReplayTest::FCheckCapture Checks;
    for (const FWriterCase& Case : WriterCases())
    {
        // The routines make the same calls under both policies; the pretty one alone is run here.
        WriteText<FPrettyPolicy>(Case.WritePretty);
    }
    EXPECT_TRUE(Checks.Failures().empty());
}

} // namespace
