// The JSON library against its peers on the usual benchmark documents: parsing UTF-16 text into a
// value tree and letting it go against RapidJSON's DOM (UTF-16: exact numbers, its default, and in situ),
// nlohmann::json and, where it is installed, simdjson (both UTF-8), and writing a parsed document with the
// pretty and condensed policies against RapidJSON's PrettyWriter and Writer (UTF-16). Throughputs count the
// bytes of the document as stored (its UTF-8 file) for every library.
#include "bench/BenchSupport.h"

#include "Runtime/Json/Public/Serialization/JsonNumberFormat.h"
#include "Runtime/Json/Public/Serialization/JsonReader.h"
#include "Runtime/Json/Public/Serialization/JsonWriter.h"
#include "Runtime/Json/Public/ValueTree/JsonObject.h"
#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"
#include "Runtime/Json/Public/ValueTree/JsonValue.h"

#include <benchmark/benchmark.h>
#include <nlohmann/json.hpp>
#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>
#if REPLAY_BENCH_HAVE_SIMDJSON
#include <simdjson.h>
#endif

#include <chrono>
#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace ReplayBench
{
namespace
{

using FRapidUtf16 = rapidjson::UTF16<char16_t>;
using FRapidDocument = rapidjson::GenericDocument<FRapidUtf16>;
using FRapidBuffer = rapidjson::GenericStringBuffer<FRapidUtf16>;

// Called after the timing loop, when State.iterations() holds the final count. As the same size is
// charged to each library, the ratio of two throughputs on one document is the ratio of their
// times.
void CountDocumentBytes(benchmark::State& State, const FDocument& Document)
{
    State.SetBytesProcessed(State.iterations() * static_cast<int64_t>(Document.Utf8.size()));
}

// --- parse --------------------------------------------------------------------------------------------

// A parse and the release of its tree are timed together, as a caller pays both; the text copy the
// reader takes over, and the release of the reader with it, are not.
void ParseOurs(benchmark::State& State, const FDocument* Document)
{
    for (auto _ : State)
    {
        FString Text = Document->Utf16;
        TSharedPtr<FJsonObject> Root;
        const Clock::time_point Start = Clock::now();
        const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(std::move(Text));
        const bool bParsed = FJsonSerializer::Deserialize(Reader, Root) && Root;
        Root.Reset();
        State.SetIterationTime(SecondsSince(Start));
        if (!bParsed)
        {
            State.SkipWithError("the document did not parse");
            return;
        }
    }
    CountDocumentBytes(State, *Document);
}

// The release of a parsed tree alone (reported beside the parse): the parse is not timed.
void ReleaseOurs(benchmark::State& State, const FDocument* Document)
{
    for (auto _ : State)
    {
        TSharedPtr<FJsonObject> Root;
        if (!FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Document->Utf16), Root) || !Root)
        {
            State.SkipWithError("the document did not parse");
            return;
        }
        const Clock::time_point Start = Clock::now();
        Root.Reset();
        State.SetIterationTime(SecondsSince(Start));
    }
    CountDocumentBytes(State, *Document);
}

// ParseFlags 0 is RapidJSON's default, which rounds some numbers to a neighbouring double;
// kParseFullPrecisionFlag converts every number exactly, as ours does. The document's destruction (its
// pool's chunks freed) is timed with the parse.
template <unsigned ParseFlags>
void ParseRapidJson(benchmark::State& State, const FDocument* Document)
{
    const FStringUnits& Text = Document->Utf16.GetStd();
    for (auto _ : State)
    {
        const Clock::time_point Start = Clock::now();
        auto Parsed = std::make_unique<FRapidDocument>();
        Parsed->Parse<ParseFlags>(Text.c_str());
        const bool bFailed = Parsed->HasParseError();
        Parsed.reset();
        State.SetIterationTime(SecondsSince(Start));
        if (bFailed)
        {
            State.SkipWithError("RapidJSON did not parse the document");
            return;
        }
    }
    CountDocumentBytes(State, *Document);
}

// In situ, the strings are decoded into the text itself, so each parse gets a fresh copy (made untimed,
// as ours gets its text). As for every peer, the parse and the release of its document are timed.
void ParseRapidJsonInsitu(benchmark::State& State, const FDocument* Document)
{
    for (auto _ : State)
    {
        FStringUnits Text = Document->Utf16.GetStd();
        const Clock::time_point Start = Clock::now();
        auto Parsed = std::make_unique<FRapidDocument>();
        Parsed->ParseInsitu(Text.data());
        const bool bFailed = Parsed->HasParseError();
        Parsed.reset();
        State.SetIterationTime(SecondsSince(Start));
        if (bFailed)
        {
            State.SkipWithError("RapidJSON did not parse the document in situ");
            return;
        }
    }
    CountDocumentBytes(State, *Document);
}

void ParseNlohmann(benchmark::State& State, const FDocument* Document)
{
    for (auto _ : State)
    {
        const Clock::time_point Start = Clock::now();
        nlohmann::json Parsed = nlohmann::json::parse(Document->Utf8, nullptr, false);
        const bool bFailed = Parsed.is_discarded();
        Parsed = nullptr;
        State.SetIterationTime(SecondsSince(Start));
        if (bFailed)
        {
            State.SkipWithError("nlohmann::json did not parse the document");
            return;
        }
    }
    CountDocumentBytes(State, *Document);
}

#if REPLAY_BENCH_HAVE_SIMDJSON
// simdjson's own use: one parser kept across documents, whose buffers it reuses, over padded UTF-8. Its
// document is the parser's own buffer, which the next parse reuses: there is nothing to release.
void ParseSimdjson(benchmark::State& State, const FDocument* Document)
{
    const simdjson::padded_string Text(Document->Utf8);
    simdjson::dom::parser Parser;
    for (auto _ : State)
    {
        const Clock::time_point Start = Clock::now();
        simdjson::dom::element Parsed;
        const simdjson::error_code Error = Parser.parse(Text).get(Parsed);
        State.SetIterationTime(SecondsSince(Start));
        if (Error != simdjson::SUCCESS)
        {
            State.SkipWithError("simdjson did not parse the document");
            return;
        }
    }
    CountDocumentBytes(State, *Document);
}
#endif

// --- write --------------------------------------------------------------------------------------------

// Walks a value tree and calls the writer for every member and element. The writer takes integers,
// floats and strings as elements; other elements (fractional numbers, booleans, null) go in as their
// JSON text, formatted by the writer's own formatting of a double member ("%.17g").
template <class PrintPolicy>
class TTreeWriter
{
public:
    // The writer is handed the address of Target, so the string has to outlive this object.
    // WriteOurs declares the string first for that reason.
    explicit TTreeWriter(FString& Target) : Writer(TJsonStringWriter<PrintPolicy>::Create(&Target)) {}

    // Opens the root object, lets WriteMembers and WriteElements recurse through the tree, and
    // closes it again. Close comes last, and its answer is the only sign of failure the caller
    // gets.
    bool WriteDocument(const FJsonObject& Root)
    {
        Writer->BeginObject();
        WriteMembers(Root);
        Writer->EndObject();
        return Writer->Close();
    }

private:
    // Visits the members in the order in which Values yields them. Each value pointer is
    // dereferenced here, so it has to be set.
    void WriteMembers(const FJsonObject& Object)
    {
        for (const auto& Member : Object.Values)
        {
            WriteMember(Member.Key, *Member.Value);
        }
    }

    void WriteElements(const TArray<TSharedPtr<FJsonValue>>& Elements)
    {
        for (const TSharedPtr<FJsonValue>& Element : Elements)
        {
            WriteElement(*Element);
        }
    }

    // Picks the value class from Type alone: the casts are unchecked and rely on Type matching the
    // object's real class. For "a": [1, 2] it calls BeginArray("a"), then WriteElement twice, then
    // EndArray.
    void WriteMember(const FString& Name, const FJsonValue& Value)
    {
        switch (Value.Type)
        {
        case EJson::String:
            Writer->WriteField(Name, static_cast<const FJsonValueString&>(Value).Value);
            break;
        case EJson::Number:
            Writer->WriteField(Name, static_cast<const FJsonValueNumber&>(Value).Value);
            break;
        case EJson::Boolean:
            Writer->WriteField(Name, static_cast<const FJsonValueBoolean&>(Value).Value);
            break;
        case EJson::Array:
            Writer->BeginArray(Name);
            WriteElements(static_cast<const FJsonValueArray&>(Value).Value);
            Writer->EndArray();
            break;
        case EJson::Object:
            Writer->BeginObject(Name);
            WriteMembers(*static_cast<const FJsonValueObject&>(Value).Value);
            Writer->EndObject();
            break;
        // Null, and whatever else is not one of the five types above, is written as null. Raw text
        // carries no name, so the key has to be written first.
        default:
            Writer->WriteKey(Name);
            Writer->WriteRawJson(NullText);
            break;
        }
    }

    // The counterpart of WriteMember for array entries, which have no name. Arrays and objects
    // recurse from here too, so the depth of the call stack follows the nesting of the document.
    void WriteElement(const FJsonValue& Value)
    {
        switch (Value.Type)
        {
        case EJson::String:
            Writer->WriteElement(static_cast<const FJsonValueString&>(Value).Value);
            break;
        case EJson::Number:
            WriteNumberElement(static_cast<const FJsonValueNumber&>(Value).Value);
            break;
        case EJson::Boolean:
            Writer->WriteRawJson(static_cast<const FJsonValueBoolean&>(Value).Value ? TrueText : FalseText);
            break;
        case EJson::Array:
            Writer->BeginArray();
            WriteElements(static_cast<const FJsonValueArray&>(Value).Value);
            Writer->EndArray();
            break;
        case EJson::Object:
            Writer->BeginObject();
            WriteMembers(*static_cast<const FJsonValueObject&>(Value).Value);
            Writer->EndObject();
            break;
        default:
            Writer->WriteRawJson(NullText);
            break;
        }
    }

    void WriteNumberElement(double Number)
    {
        const bool bInt32 = Number >= std::numeric_limits<int32>::min() &&
                            Number <= std::numeric_limits<int32>::max() && std::trunc(Number) == Number;
        if (bInt32)
        {
            Writer->WriteElement(static_cast<int32>(Number));
            return;
        }
        TCHAR Units[JsonNumberFormat::MaxGeneralUnits];
        NumberText.GetStd().assign(Units, JsonNumberFormat::FormatGeneral(Number, 17, Units));
        Writer->WriteRawJson(NumberText);
    }

    const TSharedRef<TJsonStringWriter<PrintPolicy>> Writer;
    // The literals are members so that they are built once per document and not once per element.
    const FString TrueText{TEXT("true")};
    const FString FalseText{TEXT("false")};
    const FString NullText{TEXT("null")};
    FString NumberText;
};

// The untimed parse that gives WriteOurs its tree. Failure is told by the returned pointer alone,
// which the caller tests.
TSharedPtr<FJsonObject> ParseWithOurs(const FDocument& Document)
{
    TSharedPtr<FJsonObject> Root;
    FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Document.Utf16), Root);
    return Root;
}

// Times the whole loop body, including the making and release of the string and the writer; only
// the parse before the loop stays out.
template <class PrintPolicy>
void WriteOurs(benchmark::State& State, const FDocument* Document)
{
    const TSharedPtr<FJsonObject> Root = ParseWithOurs(*Document);
    if (!Root)
    {
        State.SkipWithError("the document did not parse");
        return;
    }
    // Carries the length of the last output past the loop, where it becomes a counter.
    int64_t Units = 0;
    for (auto _ : State)
    {
        FString Text;
        TTreeWriter<PrintPolicy> TreeWriter(Text);
        if (!TreeWriter.WriteDocument(*Root))
        {
            State.SkipWithError("the writer did not close the document");
            return;
        }
        Units = Text.Len();
        benchmark::DoNotOptimize(Text);
    }
    // Shows beside the timing how long the text was, so that one can see whether two libraries
    // wrote about the same amount.
    State.counters["output_units"] = static_cast<double>(Units);
    CountDocumentBytes(State, *Document);
}

// The RapidJSON side of WriteOurs: the DOM is built once, and each iteration writes it into a
// fresh buffer with a fresh writer.
template <class RapidWriterType>
void WriteRapidJson(benchmark::State& State, const FDocument* Document)
{
    FRapidDocument Parsed;
    Parsed.Parse(Document->Utf16.GetStd().c_str());
    if (Parsed.HasParseError())
    {
        State.SkipWithError("RapidJSON did not parse the document");
        return;
    }
    int64_t Units = 0;
    for (auto _ : State)
    {
        FRapidBuffer Buffer;
        RapidWriterType Writer(Buffer);
        // Has to be decided at compile time: the plain Writer has no SetIndent, so an ordinary if
        // would not compile for the condensed case.
        if constexpr (std::is_base_of_v<rapidjson::PrettyWriter<FRapidBuffer, FRapidUtf16, FRapidUtf16>,
                                        RapidWriterType>)
        {
            // The same indentation as the pretty policy: one tab per level.
            Writer.SetIndent(u'\t', 1);
        }
        // Accept walks the DOM and sends each value to the writer as an event, stopping with false
        // when the writer refuses one.
        if (!Parsed.Accept(Writer))
        {
            State.SkipWithError("RapidJSON did not write the document");
            return;
        }
        // GetSize counts bytes, so 10 bytes are 5 UTF-16 units, comparable with the text length
        // WriteOurs reports.
        Units = static_cast<int64_t>(Buffer.GetSize() / sizeof(char16_t));
        benchmark::DoNotOptimize(Buffer.GetString());
    }
    State.counters["output_units"] = static_cast<double>(Units);
    CountDocumentBytes(State, *Document);
}

using FRapidPrettyWriter = rapidjson::PrettyWriter<FRapidBuffer, FRapidUtf16, FRapidUtf16>;
using FRapidCondensedWriter = rapidjson::Writer<FRapidBuffer, FRapidUtf16, FRapidUtf16>;

// --- registration -------------------------------------------------------------------------------------

std::vector<std::unique_ptr<FDocument>> LoadDocuments()
{
    std::vector<std::string> Missing;
    std::vector<std::unique_ptr<FDocument>> Documents = LoadJsonDocuments(Missing);
    for (const std::string& Path : Missing)
    {
        std::fprintf(
            stderr,
            "bench-json: %s is missing; its JSON cases are skipped (the documents are in bench/data; "
            "REPLAY_BENCH_DATA_DIR names another folder holding twitter.json, citm_catalog.json and "
            "canada.json)\n",
            Path.c_str());
    }
    return Documents;
}

// For cases that report their own time through SetIterationTime; without UseManualTime those
// readings would not be used.
void Register(const std::string& Name, void (*Function)(benchmark::State&, const FDocument*),
              const FDocument& Document)
{
    benchmark::RegisterBenchmark((Name + "/" + Document.Name).c_str(), Function, &Document)
        ->UseManualTime()
        ->Unit(benchmark::kMillisecond);
}

// For cases that do not call SetIterationTime: the library's own timer measures the whole loop
// body.
void RegisterWrite(const std::string& Name, void (*Function)(benchmark::State&, const FDocument*),
                   const FDocument& Document)
{
    benchmark::RegisterBenchmark((Name + "/" + Document.Name).c_str(), Function, &Document)
        ->Unit(benchmark::kMillisecond);
}

void RegisterJsonBenchmarks(const std::vector<std::unique_ptr<FDocument>>& Documents)
{
    for (const std::unique_ptr<FDocument>& Document : Documents)
    {
        Register("JsonParse/Ours", ParseOurs, *Document);
        Register("JsonRelease/Ours", ReleaseOurs, *Document);
        Register("JsonParse/RapidJsonFullPrecision", ParseRapidJson<rapidjson::kParseFullPrecisionFlag>,
                 *Document);
        Register("JsonParse/RapidJson", ParseRapidJson<rapidjson::kParseDefaultFlags>, *Document);
        Register("JsonParse/RapidJsonInsitu", ParseRapidJsonInsitu, *Document);
        Register("JsonParse/Nlohmann", ParseNlohmann, *Document);
#if REPLAY_BENCH_HAVE_SIMDJSON
        Register("JsonParse/Simdjson", ParseSimdjson, *Document);
#endif
        RegisterWrite("JsonWritePretty/Ours", WriteOurs<TPrettyJsonPrintPolicy<TCHAR>>, *Document);
        RegisterWrite("JsonWritePretty/RapidJson", WriteRapidJson<FRapidPrettyWriter>, *Document);
        RegisterWrite("JsonWriteCondensed/Ours", WriteOurs<TCondensedJsonPrintPolicy<TCHAR>>, *Document);
        RegisterWrite("JsonWriteCondensed/RapidJson", WriteRapidJson<FRapidCondensedWriter>, *Document);
    }
}

} // namespace
} // namespace ReplayBench

int main(int argc, char** argv)
{
    const std::vector<std::unique_ptr<ReplayBench::FDocument>> Documents = ReplayBench::LoadDocuments();
    ReplayBench::AddContext("data_dir", ReplayBench::GetDataDir());
    ReplayBench::RegisterJsonBenchmarks(Documents);
#if !REPLAY_BENCH_HAVE_SIMDJSON
    std::fprintf(stderr, "bench-json: built without simdjson (apt-get install libsimdjson-dev); its parse "
                         "cases are skipped\n");
#endif
    return ReplayBench::RunBenchmarks(argc, argv);
}
