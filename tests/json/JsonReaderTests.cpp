/*
 * Checks a streaming JSON reader by flattening its events into one line of text, which is compared
 * with a table of expected lines or with a second reading of the same input. The two readings
 * differ in their source: a string held in memory, or an archive laid over the string's units.
 * Number values are compared bit by bit instead, because the flattened text rounds them. The
 * remaining tests step a reader by hand to see what the text cannot show, such as return values
 * after the end or an error, raw code units and failed checks. An archive is given a pointer into
 * its string, so the string is made first, then the archive, then the reader.
 */
#include "Runtime/Json/Public/Serialization/JsonReader.h"

#include "Runtime/Core/Public/Serialization/BufferReader.h"
#include "host/Core/Strings/CString.h"
#include "tests/common/TestSupport.h"
#include "tests/json/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <bit>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

using namespace JsonTest;

namespace
{

// Every event of one reading as text: "{" "}" "[" "]", strings in quotes, numbers as #text=value,
// true/false/null, and ERROR(message); a member name comes first as "name:".
std::string RenderEvents(TJsonReader<TCHAR>& Reader)
{
    std::string Rendered;
    EJsonEvent Event;
    // A reader always ends; the bound only turns a fault into a failure instead of a hang.
    for (int32 Step = 0; Step < 1000 && Reader.ReadNextEvent(Event); ++Step)
    {
        // The separator goes before every event but the first, so the result has no trailing space
        // and an input without events would give an empty string.
        if (!Rendered.empty())
        {
            Rendered += ' ';
        }
        // The name is printed with whatever event comes after it, not just with a value: {"a":} is
        // expected as "{ a:}" and a missing colon as "a:ERROR(...)".
        if (!Reader.GetIdentifier().IsEmpty())
        {
            Rendered += Utf8(Reader.GetIdentifier()) + ":";
        }
        switch (Event)
        {
        case EJsonEvent::ObjectStart:
            Rendered += "{";
            break;
        case EJsonEvent::ObjectEnd:
            Rendered += "}";
            break;
        case EJsonEvent::ArrayStart:
            Rendered += "[";
            break;
        case EJsonEvent::ArrayEnd:
            Rendered += "]";
            break;
        case EJsonEvent::Boolean:
            Rendered += Reader.GetBoolValue() ? "true" : "false";
            break;
        case EJsonEvent::String:
            Rendered += "\"" + Utf8(Reader.GetStringValue()) + "\"";
            break;
        case EJsonEvent::Number:
        {
            // %g keeps six significant digits, so its longest finite result, such as
            // -1.23457e+308, has 13 characters and fits easily. The rounding also means that this
            // text cannot prove a value exact; NumberValuesAreTheHostConversionOfTheirText does
            // that.
            char Value[40];
            std::snprintf(Value, sizeof(Value), "%g", Reader.GetNumberValue());
            Rendered += "#" + Utf8(Reader.GetNumberText()) + "=" + Value;
            break;
        }
        case EJsonEvent::Null:
            Rendered += "null";
            break;
        case EJsonEvent::Error:
            Rendered += "ERROR(" + Utf8(Reader.GetErrorMessage()) + ")";
            break;
        }
    }
    // An error appears once in the text: the call that finds it returns true and is rendered,
    // while the next call returns false and ends the loop before anything is added.
    return Rendered;
}

struct FReaderCase
{
    // Handed to both kinds of reader, so a new row is tested from memory and through an archive.
    std::string Input;
    // Compared as a whole with the result of RenderEvents, so it fixes the order of events, the
    // names, the spelling of numbers and the error positions together.
    std::string Expected;
};

const std::vector<FReaderCase>& ReaderCases()
{
    static const std::vector<FReaderCase> Cases = {
        // Documents and what surrounds them.
        {"", "ERROR(Null Stream Line: 1 Ch: 0)"},
        {"{}", "{ }"},
        {"[]", "[ ]"},
        {"{} \n \r\t", "{ }"},
        {"\n\n  {}", "{ }"},
        {"{}x", "{ } ERROR(Unexpected additional input found. Line: 1 Ch: 2)"},
        {"[1]]", "[ #1=1 ] ERROR(Unexpected additional input found. Line: 1 Ch: 3)"},
        {"{", "{ ERROR(Improperly formatted. Line: 1 Ch: 1)"},
        {"[true", "[ true ERROR(Improperly formatted. Line: 1 Ch: 5)"},
        {"   ", "ERROR(Invalid Json Token. Line: 1 Ch: 3)"},
        {"\"abc\"", "ERROR(Open Curly or Square Brace token expected, but not found. Line: 1 Ch: 5)"},
        {"42", "ERROR(Number Token Abruptly Ended. Line: 1 Ch: 2)"},
        {"42 ", "ERROR(Open Curly or Square Brace token expected, but not found. Line: 1 Ch: 2)"},
        {"}", "ERROR(Unknown state reached while parsing Json token. Line: 1 Ch: 1)"},
        // Objects.
        {"{a:1}", "{ ERROR(Invalid Json Token. Line: 1 Ch: 2)"},
        {"{\"a\":TRUE}", "{ a:true }"},
        {"{\"a\":nULL,\"b\":False,\"c\":true}", "{ a:null b:false c:true }"},
        {"{\"a\":truex}", "{ a:ERROR(Invalid Json Token. Check that your member names have quotes around "
                          "them! Line: 1 Ch: 10)"},
        {"[tru",
         "[ ERROR(Invalid Json Token. Check that your member names have quotes around them! Line: 1 Ch: 4)"},
        {"{\"a\":1,}", "{ a:#1=1 ERROR(String token expected, but not found. Line: 1 Ch: 8)"},
        {"{1:2}", "{ ERROR(String token expected, but not found. Line: 1 Ch: 2)"},
        {"{\"a\" 1}", "{ a:ERROR(Colon token expected, but not found. Line: 1 Ch: 6)"},
        {"{\"a\":1 \"b\":2}", "{ a:#1=1 ERROR(Comma token expected, but not found. Line: 1 Ch: 10)"},
        {"{\"a\":}", "{ a:}"},
        {"{\"a\":,}", "{ a:ERROR(Unknown Error Occurred Line: 1 Ch: 6)"},
        {"{\"a\":{\"b\":[1,true,null,\"x\"]}}", "{ a:{ b:[ #1=1 true null \"x\" ] } }"},
        {"{\"a\":[]}", "{ a:[ ] }"},
        // Arrays.
        {"[1,]", "[ #1=1 ]"},
        {"[,1]", "[ ERROR(Unknown Error Occurred Line: 1 Ch: 2)"},
        {"[1,,2]", "[ #1=1 ERROR(Unknown Error Occurred Line: 1 Ch: 4)"},
        {"[1 2]", "[ #1=1 ERROR(Comma token expected, but not found. Line: 1 Ch: 4)"},
        {"[1}", "[ #1=1 ERROR(Comma token expected, but not found. Line: 1 Ch: 3)"},
        {"[}", "[ }"},
        {"{]", "{ ERROR(String token expected, but not found. Line: 1 Ch: 2)"},
        {"[[],{}]", "[ [ ] { } ]"},
        // Numbers.
        {"[-0.5e+3]", "[ #-0.5e+3=-500 ]"},
        {"[0,-0,1e5,1.5E-2,10]", "[ #0=0 #-0=-0 #1e5=100000 #1.5E-2=0.015 #10=10 ]"},
        {"[01]", "[ ERROR(Poorly formed Json Number Token. Line: 1 Ch: 3)"},
        {"[1.]", "[ ERROR(Poorly formed Json Number Token. Line: 1 Ch: 3)"},
        {"[+1]", "[ ERROR(Poorly formed Json Number Token. Line: 1 Ch: 2)"},
        {"[.5]", "[ ERROR(Poorly formed Json Number Token. Line: 1 Ch: 2)"},
        {"[1e]", "[ ERROR(Poorly formed Json Number Token. Line: 1 Ch: 3)"},
        {"[--1]", "[ ERROR(Poorly formed Json Number Token. Line: 1 Ch: 3)"},
        {"[e1]", "[ ERROR(Poorly formed Json Number Token. Line: 1 Ch: 2)"},
        {"[1", "[ ERROR(Number Token Abruptly Ended. Line: 1 Ch: 2)"},
        // Strings.
        {"[\"\\u00e9\"]", "[ \"\xC3\xA9\" ]"},
        {"[\"\\u00C9\\u0041\"]", "[ \"\xC3\x89"
                                 "A\" ]"},
        {"[\"\\\"\\\\\\/\\b\\f\\n\\r\\t\"]", "[ \"\"\\/\b\f\n\r\t\" ]"},
        {"[\"a\nb\" x]", "[ \"a\nb\" ERROR(Invalid Json Token. Line: 1 Ch: 8)"},
        {"[\"\\x\"]", "[ ERROR(Bad Json escaped char. Line: 1 Ch: 4)"},
        {"[\"\\u12g4\"]", "[ ERROR(Invalid Hexadecimal digit parsed. Line: 1 Ch: 7)"},
        {"[\"\\u12", "[ ERROR(String Token Abruptly Ended. Line: 1 Ch: 6)"},
        {"[\"ab\\", "[ ERROR(String Token Abruptly Ended. Line: 1 Ch: 5)"},
        {"[\"abc", "[ ERROR(String Token Abruptly Ended. Line: 1 Ch: 5)"},
        {"[\"", "[ ERROR(String Token Abruptly Ended. Line: 1 Ch: 2)"},
        // Other characters and positions.
        {"[\x01]", "[ ERROR(Invalid Json Token. Line: 1 Ch: 2)"},
        {"[!]", "[ ERROR(Invalid Json Token. Line: 1 Ch: 2)"},
        {"[\n1,\n x]", "[ #1=1 ERROR(Invalid Json Token. Line: 3 Ch: 2)"},
        {"\n {]", "{ ERROR(String token expected, but not found. Line: 2 Ch: 3)"},
        {"[1, \n", "[ #1=1 ERROR(Invalid Json Token. Line: 2 Ch: 0)"},
    };
    return Cases;
}

TEST(JsonReader, ReadsEachCaseThroughTheStringReader)
{
    for (const FReaderCase& Case : ReaderCases())
    {
        // A fresh reader for each case, since position and error state last as long as the reader
        // does.
        FJsonStringReader Reader(Text(Case.Input));
        EXPECT_EQ(RenderEvents(Reader), Case.Expected) << "input: " << Case.Input;
    }
}

// The same texts read through an archive that the reader knows only as an FArchive.
TEST(JsonReader, ReadsEachCaseThroughAPlainArchive)
{
    for (const FReaderCase& Case : ReaderCases())
    {
        FString Content = Text(Case.Input);
        // The size is in bytes, two for each UTF-16 unit. Content is a named local declared before
        // the archive, so the memory behind the pointer outlives it.
        FBufferReader Archive(Content.GetStd().data(), static_cast<int64>(Content.Len()) * 2, false);
        // The table expects "Null Stream" for the empty text, and here that needs a null archive
        // rather than one of zero length.
        TJsonReader<TCHAR> Reader(Content.IsEmpty() ? nullptr : &Archive);
        EXPECT_EQ(RenderEvents(Reader), Case.Expected) << "input: " << Case.Input;
    }
}

// The string reader takes units straight from memory; a reader over a plain archive takes them one
// call at a time. Both must read any text alike, events, positions and errors included.
TEST(JsonReader, MemoryAndArchiveReadingAgreeOnGeneratedTexts)
{
    // Made of the characters JSON gives a meaning to, with the letters of true, false and null in
    // both cases for most of them, so that random texts often come close to valid tokens.
    static const char Alphabet[] = "{}[]\",:0123456789-+.eE truefalsnTRUEN\\/bu\n\t x";
    // The fixed seed repeats the same texts on every run with one standard library. The standard
    // does not fix how the distributions map the engine's output, so another library may produce
    // other texts.
    std::mt19937 Random(20240517);
    std::uniform_int_distribution<int32> LengthDistribution(0, 40);
    // Both bounds are inclusive and sizeof counts the closing NUL, hence minus 2: 45 characters
    // make a size of 46 and a last index of 44.
    std::uniform_int_distribution<int32> UnitDistribution(0, static_cast<int32>(sizeof(Alphabet)) - 2);
    for (int32 Sample = 0; Sample < 3000; ++Sample)
    {
        // An opening that is already valid takes the reader past the check for a brace or bracket,
        // so the random part is read as array elements or as the value of k. It also means the
        // text is never empty and needs no null archive.
        std::string Input = Sample % 2 == 0 ? "[" : "{\"k\":";
        for (int32 Length = LengthDistribution(Random); Length > 0; --Length)
        {
            Input += Alphabet[UnitDistribution(Random)];
        }
        FString Content = Text(Input);
        FBufferReader Archive(Content.GetStd().data(), static_cast<int64>(Content.Len()) * 2, false);
        TJsonReader<TCHAR> PlainReader(&Archive);
        FJsonStringReader StringReader(Text(Input));
        // There is no expected text here, only agreement. The first difference ends the test and
        // prints the input that caused it.
        ASSERT_EQ(RenderEvents(StringReader), RenderEvents(PlainReader)) << "input: " << Input;
    }
}

// Number texts around the edges of exact conversion: 2^53 and its neighbours (ties round to even),
// 2^64, powers of ten up to and past 10^22 and 5^27, the ends of the double range, long digit runs, and
// fractions that lie exactly halfway between two doubles or just beside such a point.
std::vector<std::string> EdgeNumberTexts()
{
    // For example, 9007199254740993 is 2^53 + 1, halfway between 9007199254740992 and
    // 9007199254740994, and goes to the former, whose significand is even; 9007199254740995 goes
    // up to 9007199254740996 by the same rule. Above 2^52 doubles are 1 apart, so
    // 4503599627370496.5 is a tie that goes down, while 4503599627370496.5000001 must go up.
    return {"0",
            "-0",
            "0.0",
            "-0.0e5",
            "1",
            "-1",
            "9007199254740992",
            "9007199254740993",
            "9007199254740995",
            "-9007199254740997",
            "18446744073709551615",
            "18446744073709551616",
            "99999999999999999999",
            "0.1",
            "0.30000000000000004",
            "-65.613616999999977",
            "43.420273000000009",
            "1e22",
            "1e23",
            "1e27",
            "1e28",
            "1e-22",
            "1e-27",
            "1e-28",
            "7450580596923828125",
            "7.450580596923828125e-9",
            "1.7976931348623157e308",
            "1.7976931348623159e308",
            "2.2250738585072014e-308",
            "4.9406564584124654e-324",
            "2.4703282292062327e-324",
            "1e-400",
            "1e400",
            "0e999999",
            "123456789012345678901234567890",
            "0.000000000000000000000000000001234",
            "1.00000000000000011102230246251565404236316680908203125",
            "505874924095815700",
            "2.5E+3",
            "2.5e-3",
            "4503599627370496.5",
            "4503599627370497.5",
            "-4503599627370498.5",
            "2251799813685248.25",
            "1125899906842624.125",
            "4503599627370496.4999999",
            "4503599627370496.5000001"};
}

// Numbers of every shape: integer digits, fraction digits and exponents of many lengths.
std::vector<std::string> GeneratedNumberTexts()
{
    std::mt19937 Random(20240611);
    std::uniform_int_distribution<int32> DigitCount(1, 24);
    std::uniform_int_distribution<int32> Digit(0, 9);
    std::uniform_int_distribution<int32> Exponent(-45, 45);
    std::uniform_int_distribution<int32> Shape(0, 7);
    std::vector<std::string> Texts;
    for (int32 Sample = 0; Sample < 20000; ++Sample)
    {
        // The three bits of Kind choose the parts: 1 a minus sign, 2 a fraction, 4 an exponent.
        // Kind 6 therefore has a fraction and an exponent without a sign, and its integer part is
        // also held to a single 0.
        const int32 Kind = Shape(Random);
        std::string Text = Kind & 1 ? "-" : "";
        const int32 IntegerDigits = Kind == 6 ? 1 : DigitCount(Random);
        // The first digit is 1 to 9, because the reader refuses a leading zero such as 01. Digit
        // values 0 and 9 both give '1'.
        Text += Kind == 6 ? '0' : static_cast<char>('1' + Digit(Random) % 9);
        for (int32 Index = 1; Index < IntegerDigits; ++Index)
        {
            Text += static_cast<char>('0' + Digit(Random));
        }
        if (Kind & 2)
        {
            Text += '.';
            // DigitCount is at least 1, so a point is never left without a digit after it, which
            // the reader would refuse.
            for (int32 Index = DigitCount(Random); Index > 0; --Index)
            {
                Text += static_cast<char>('0' + Digit(Random));
            }
        }
        if (Kind & 4)
        {
            const int32 Power = Exponent(Random);
            // Negative powers bring their own minus from to_string; the optional plus is added for
            // every third sample only, so both e7 and e+7 occur. One operand has to be a
            // std::string, as two character pointers cannot be added.
            Text += (Sample % 2 ? "e" : "E") + std::string(Power >= 0 && Sample % 3 == 0 ? "+" : "") +
                    std::to_string(Power);
        }
        Texts.push_back(Text);
    }
    return Texts;
}

// The value of the one number in [Text], read from memory (bOverArchive false) or through an archive.
bool ReadNumberElement(const std::string& Text, bool bOverArchive, double& OutValue, std::string& OutText)
{
    // The brackets are needed because the reader accepts only an object or array at the top, and
    // the closing one also ends the number. JsonTest:: is spelled out because the parameter Text
    // hides the function.
    FString Content = JsonTest::Text("[" + Text + "]");
    FBufferReader Archive(Content.GetStd().data(), static_cast<int64>(Content.Len()) * 2, false);
    // With parentheses instead of braces this line would declare a function taking a parameter
    // named Content. The reader gets a copy, since the archive still points into Content.
    FJsonStringReader StringReader{FString(Content)};
    TJsonReader<TCHAR> PlainReader(&Archive);
    TJsonReader<TCHAR>& Reader = bOverArchive ? PlainReader : static_cast<TJsonReader<TCHAR>&>(StringReader);
    EJsonEvent Event;
    // The first call takes the opening bracket, the second the number. The event must be checked
    // as well, because a call that meets an error also returns true. On failure the two outputs
    // are left untouched.
    if (!Reader.ReadNextEvent(Event) || !Reader.ReadNextEvent(Event) || Event != EJsonEvent::Number)
    {
        return false;
    }
    OutValue = Reader.GetNumberValue();
    OutText = Utf8(Reader.GetNumberText());
    return true;
}

// Numbers are converted while they are scanned where that can be done exactly; every value must still
// be the host's conversion of the number's text, to the last bit, on both ways of reading.
TEST(JsonReader, NumberValuesAreTheHostConversionOfTheirText)
{
    std::vector<std::string> Texts = EdgeNumberTexts();
    const std::vector<std::string> Generated = GeneratedNumberTexts();
    Texts.insert(Texts.end(), Generated.begin(), Generated.end());
    for (const std::string& Text : Texts)
    {
        // The temporary string lives until the end of the full expression, so the pointer stays
        // valid while Atod reads it.
        const double Expected = FCString::Atod(*JsonTest::Text(Text));
        for (const bool bOverArchive : {false, true})
        {
            double Value = 0.0;
            std::string NumberText;
            ASSERT_TRUE(ReadNumberElement(Text, bOverArchive, Value, NumberText)) << "input: " << Text;
            // The text must come back as it was written: 2.5E+3 keeps its capital E and its plus
            // sign.
            EXPECT_EQ(NumberText, Text);
            // Comparing bits tells -0 from 0, which == treats as equal; "-0" and "-0.0e5" depend
            // on this.
            ASSERT_EQ(std::bit_cast<uint64>(Value), std::bit_cast<uint64>(Expected))
                << "input: " << Text << (bOverArchive ? " over an archive" : " from memory");
        }
    }
}

TEST(JsonReader, AfterAnErrorEveryStepAnswersFalseWithError)
{
    FJsonStringReader Reader(FString(TEXT("[x]")));
    EJsonEvent Event = EJsonEvent::Null;
    EXPECT_TRUE(Reader.ReadNextEvent(Event));
    EXPECT_EQ(Event, EJsonEvent::ArrayStart);
    EXPECT_TRUE(Reader.ReadNextEvent(Event));
    EXPECT_EQ(Event, EJsonEvent::Error);
    for (int32 Repeat = 0; Repeat < 2; ++Repeat)
    {
        // Reset before each call, so an Error seen afterwards was written by that call and is not
        // left over from the one before.
        Event = EJsonEvent::Null;
        EXPECT_FALSE(Reader.ReadNextEvent(Event));
        EXPECT_EQ(Event, EJsonEvent::Error);
    }
    // The repeated calls leave the first message and position as they were; x is the second unit,
    // hence Ch 2.
    EXPECT_EQ(Reader.GetErrorMessage(), FString(TEXT("Invalid Json Token. Line: 1 Ch: 2")));
}

TEST(JsonReader, EndOfDocumentAnswersFalseAndLeavesTheEvent)
{
    // The trailing space has to be skipped before the end is found, and must not count as
    // additional input.
    FJsonStringReader Reader(FString(TEXT("[] ")));
    EJsonEvent Event;
    ASSERT_TRUE(Reader.ReadNextEvent(Event));
    ASSERT_TRUE(Reader.ReadNextEvent(Event));
    EXPECT_EQ(Event, EJsonEvent::ArrayEnd);
    EXPECT_FALSE(Reader.ReadNextEvent(Event));
    EXPECT_EQ(Event, EJsonEvent::ArrayEnd);
    // False is returned both at the end and after an error; the empty message and the unchanged
    // event mark this as a normal end.
    EXPECT_TRUE(Reader.GetErrorMessage().IsEmpty());
}

TEST(JsonReader, SurrogatePairsAndLoneHalvesStayAsCodeUnits)
{
    FJsonStringReader Reader(FString(TEXT("[\"\\ud83d\\ude00\", \"\\udc00x\"]")));
    EJsonEvent Event;
    ASSERT_TRUE(Reader.ReadNextEvent(Event));
    ASSERT_TRUE(Reader.ReadNextEvent(Event));
    EXPECT_EQ(Reader.GetStringValue().View(), std::u16string_view(u"\xD83D\xDE00"));
    ASSERT_TRUE(Reader.ReadNextEvent(Event));
    EXPECT_EQ(Reader.GetStringValue().View(), std::u16string_view(u"\xDC00x"));
}

TEST(JsonReader, CodeUnitZeroInsideAStringIsKept)
{
    const TCHAR Units[] = {u'[', u'"', u'a', 0, u'b', u'"', u']'};
    // The length is passed because the array holds a zero unit in the middle and has no
    // terminator.
    FJsonStringReader Reader(FString(Units, 7));
    EJsonEvent Event;
    ASSERT_TRUE(Reader.ReadNextEvent(Event));
    ASSERT_TRUE(Reader.ReadNextEvent(Event));
    // Without the explicit 3 the view would end at the zero and hold only "a".
    EXPECT_EQ(Reader.GetStringValue().View(), std::u16string_view(u"a\0b", 3));
}

TEST(JsonReader, ValueGettersCheckTheCurrentToken)
{
    // Declared before the reader is used, so that the failed checks below are recorded here. Count
    // looks them up by the text of the checked expression, so rewording a check in the reader
    // breaks this test.
    ReplayTest::FCheckCapture Checks;
    FJsonStringReader Reader(FString(TEXT("[1]")));
    EJsonEvent Event;
    ASSERT_TRUE(Reader.ReadNextEvent(Event));
    ASSERT_TRUE(Reader.ReadNextEvent(Event));
    Reader.GetStringValue();
    Reader.GetBoolValue();
    EXPECT_EQ(Checks.Count("CurrentToken == EJsonToken::String"), 1);
    EXPECT_EQ(Checks.Count("(CurrentToken == EJsonToken::True) || (CurrentToken == EJsonToken::False)"), 1);
    EXPECT_EQ(Reader.GetNumberValue(), 1.0);
    // Still two after GetNumberValue, which shows that the getter matching the current token fails
    // no check.
    EXPECT_EQ(Checks.Failures().size(), 2u);
}

// Delivers the text and then fails: the error flag is set once FailAtUnit units have been read.
class FFailingArchive : public FArchive
{
public:
    FFailingArchive(std::u16string InUnits, int64 InFailAtUnit)
        : Units(std::move(InUnits)), FailAtUnit(InFailAtUnit)
    {
        SetIsLoading(true);
    }
    void Serialize(void* Data, int64 Num) override
    {
        // Position is in bytes and FailAtUnit in units. With FailAtUnit 2 the reads at bytes 0 and
        // 2 succeed, and the one starting at byte 4 fails. Only the start of a read is compared,
        // so this relies on the reader asking for one unit at a time. A failed read leaves both
        // Data and Position unchanged.
        if (Position / 2 >= FailAtUnit || Position + Num > static_cast<int64>(Units.size() * 2))
        {
            SetError();
            return;
        }
        std::memcpy(Data, reinterpret_cast<const char*>(Units.data()) + Position, static_cast<SIZE_T>(Num));
        Position += Num;
    }
    int64 Tell() override { return Position; }
    int64 TotalSize() override { return static_cast<int64>(Units.size() * 2); }
    void Seek(int64 InPos) override { Position = InPos; }
    // Still false after a failure before the last unit, so the error flag is what tells such a
    // failure from the end of the text.
    bool AtEnd() override { return Position >= TotalSize(); }

private:
    std::u16string Units;
    int64 FailAtUnit;
    int64 Position = 0;
};

TEST(JsonReader, ArchiveErrorsAreStreamIoErrors)
{
    // Each Ch equals the number of units delivered. Seven units end after the 1 of 12, so no
    // number is reported; nine include the comma that completes it, so #12=12 comes before the
    // error.
    const std::vector<std::pair<int64, std::string>> Cases = {
        {0, "ERROR(Stream I/O Error Line: 1 Ch: 0)"},
        {2, "[ ERROR(Stream I/O Error Line: 1 Ch: 2)"},
        {3, "[ ERROR(Stream I/O Error Line: 1 Ch: 3)"},
        {5, "[ \"a\" ERROR(Stream I/O Error Line: 1 Ch: 5)"},
        {7, "[ \"a\" ERROR(Stream I/O Error Line: 1 Ch: 7)"},
        {9, "[ \"a\" #12=12 ERROR(Stream I/O Error Line: 1 Ch: 9)"},
    };
    for (const auto& [FailAtUnit, Expected] : Cases)
    {
        // A new archive for each case, because both the error flag and the position belong to the
        // archive.
        FFailingArchive Archive(u"[\"a\" ,12, true]", FailAtUnit);
        TJsonReader<TCHAR> Reader(&Archive);
        EXPECT_EQ(RenderEvents(Reader), Expected) << "failing at unit " << FailAtUnit;
    }
}

} // namespace
