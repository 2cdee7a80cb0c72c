// What a parsed value tree costs beyond its speed on one document: the heap it holds (the allocator's
// bytes in use while the tree lives) against RapidJSON's DOM of the same text, and the time per byte of
// a document of 100 MB against the same documents parsed one at a time. Its own program, so that the
// large document's memory does not weigh on the other JSON cases.
#include "bench/BenchSupport.h"

#include "Runtime/Json/Public/Serialization/JsonReader.h"
#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"
#include "host/Core/Memory/BlockArena.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <malloc.h>

namespace ReplayBench
{
namespace
{

using FRapidDocument = rapidjson::GenericDocument<rapidjson::UTF16<char16_t>>;

// The bytes the allocators have handed out and not taken back: the heap's, in its heaps and in mapped
// blocks, and the arenas' blocks, which come from an address range of their own (whole blocks counted).
size_t AllocatedBytes()
{
    const struct mallinfo2 Info = ::mallinfo2();
    return Info.uordblks + Info.hblkhd + FBlockArena::BytesInBlocks();
}

// Our parse of a whole text, the text being taken over by the reader; answers whether it parsed.
bool ParseOurs(FString&& Text, FJsonSerializer::StackState& OutRoot)
{
    const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(std::move(Text));
    return FJsonSerializer::Deserialize(Reader, OutRoot);
}

// RapidJSON's exact parse, the peer of ours.
bool ParseRapidJson(const FString& Text, FRapidDocument& OutDocument)
{
    OutDocument.Parse<rapidjson::kParseFullPrecisionFlag>(Text.GetStd().c_str());
    return !OutDocument.HasParseError();
}

// --- memory of a parsed tree --------------------------------------------------------------------------

// The fewest bytes any tree of this value model could hold for a document: every value is a node of its
// own behind a pointer held by its parent, and every node starts with its virtual table pointer and its
// Type, so a payload that needs 8-byte alignment starts 16 bytes in. Counted generously: a string's
// length shares the node's first 16 bytes, an array's or object's storage has no spare room, a member
// name costs 4 bytes and its units, pointers are 8 bytes and reference counts cost nothing.
namespace ModelFloor
{
constexpr size_t RawPointer = 8;
constexpr size_t Header = 16;
constexpr size_t NumberNode = Header + sizeof(double);
constexpr size_t StringNode = Header + RawPointer;
constexpr size_t ArrayNode = Header + RawPointer + sizeof(int32);
constexpr size_t ObjectNode = RawPointer + sizeof(int32);
constexpr size_t MemberName = sizeof(int32);
constexpr size_t Unit = sizeof(TCHAR);

size_t RoundUpToPointer(size_t Bytes)
{
    return (Bytes + RawPointer - 1) / RawPointer * RawPointer;
}

size_t TextBytes(const FString& Text)
{
    return Unit * static_cast<size_t>(Text.Len());
}

// The node of one value without its children, which the walk counts on their own; an object value is two
// nodes, the value and its object, the one holding the other.
size_t NodeBytes(const FJsonValue& Value)
{
    switch (Value.Type)
    {
    case EJson::Number:
        return Value.PrefersStringForm()
                   ? StringNode + TextBytes(static_cast<const FJsonValueNumberString&>(Value).Value)
                   : NumberNode;
    case EJson::String:
        return StringNode + TextBytes(static_cast<const FJsonValueString&>(Value).Value);
    case EJson::Array:
        return RoundUpToPointer(ArrayNode);
    case EJson::Object:
        return Header + RawPointer + RoundUpToPointer(ObjectNode);
    default:
        return Header;
    }
}
} // namespace ModelFloor

// The fewest bytes the public layout of the value tree holds for a document, whatever the allocator:
// each value's node at the size of its class, an object's FJsonObject at its size (a node of its own, as
// the value holds it through a shared pointer), each element's shared pointer in its array and each
// field's pair in its map, and the units (with their terminating zero) of every string, member name and
// number text longer than the host string keeps inside itself. Nothing is counted for reference counts
// (one count block for many nodes, the shared pointer's aliasing form, would make them next to nothing),
// for a map's hash index (a map may be searched by a scan) or for an allocator's rounding.
namespace LayoutFloor
{
const SIZE_T InlineUnits = FStringUnits().capacity();

size_t StringStorage(const FString& Text)
{
    const SIZE_T Units = static_cast<SIZE_T>(Text.Len());
    return Units > InlineUnits ? (Units + 1) * sizeof(TCHAR) : 0;
}

size_t NodeBytes(const FJsonValue& Value)
{
    switch (Value.Type)
    {
    case EJson::Number:
        return Value.PrefersStringForm()
                   ? sizeof(FJsonValueNumberString) +
                         StringStorage(static_cast<const FJsonValueNumberString&>(Value).Value)
                   : sizeof(FJsonValueNumber);
    case EJson::String:
        return sizeof(FJsonValueString) + StringStorage(static_cast<const FJsonValueString&>(Value).Value);
    case EJson::Boolean:
        return sizeof(FJsonValueBoolean);
    case EJson::Array:
        return sizeof(FJsonValueArray);
    case EJson::Object:
        return sizeof(FJsonValueObject) + sizeof(FJsonObject);
    default:
        return sizeof(FJsonValueNull);
    }
}
} // namespace LayoutFloor

// What a walk of a parsed tree counts: the model's floor, the public layout's floor and the nodes (each
// value, and each object's FJsonObject), which a count block of its own per node would add to.
struct FTreeWalk
{
    size_t ModelFloorBytes = 0;
    size_t LayoutFloorBytes = 0;
    size_t Nodes = 0;
};

FTreeWalk WalkTree(const FJsonSerializer::StackState& Root)
{
    using FFieldPair = TPair<FString, TSharedPtr<FJsonValue>>;
    FTreeWalk Walk;
    std::vector<const FJsonValue*> Pending;
    const auto VisitElements = [&](const TArray<TSharedPtr<FJsonValue>>& Elements)
    {
        for (const TSharedPtr<FJsonValue>& Element : Elements)
        {
            Walk.ModelFloorBytes += ModelFloor::RawPointer;
            Walk.LayoutFloorBytes += sizeof(TSharedPtr<FJsonValue>);
            Pending.push_back(Element.Get());
        }
    };
    const auto VisitObject = [&](const FJsonObject& Object)
    {
        for (const auto& Field : Object.Values)
        {
            Walk.ModelFloorBytes +=
                ModelFloor::MemberName + ModelFloor::TextBytes(Field.Key) + ModelFloor::RawPointer;
            Walk.LayoutFloorBytes += sizeof(FFieldPair) + LayoutFloor::StringStorage(Field.Key);
            Pending.push_back(Field.Value.Get());
        }
    };
    if (Root.Object)
    {
        Walk.ModelFloorBytes += ModelFloor::RawPointer + ModelFloor::RoundUpToPointer(ModelFloor::ObjectNode);
        Walk.LayoutFloorBytes += sizeof(FJsonObject);
        ++Walk.Nodes;
        VisitObject(*Root.Object);
    }
    VisitElements(Root.Array);
    while (!Pending.empty())
    {
        const FJsonValue& Value = *Pending.back();
        Pending.pop_back();
        Walk.ModelFloorBytes += ModelFloor::NodeBytes(Value);
        Walk.LayoutFloorBytes += LayoutFloor::NodeBytes(Value);
        Walk.Nodes += Value.Type == EJson::Object ? 2 : 1;
        if (Value.Type == EJson::Array)
        {
            VisitElements(Value.AsArray());
        }
        else if (Value.Type == EJson::Object)
        {
            VisitObject(*Value.AsObject());
        }
    }
    return Walk;
}

// The count block that a node made with std::allocate_shared carries: its table pointer and two counts.
constexpr size_t CountBlockBytes = 16;

// The reader is made before the count starts, so only what the parse leaves behind is counted.
void TreeMemoryOurs(benchmark::State& State, const FDocument* Document)
{
    for (auto _ : State)
    {
        const TSharedRef<TJsonReader<TCHAR>> Reader =
            TJsonReaderFactory<TCHAR>::Create(FString(Document->Utf16));
        FJsonSerializer::StackState Root;
        const size_t Before = AllocatedBytes();
        if (!FJsonSerializer::Deserialize(Reader, Root))
        {
            State.SkipWithError("the document did not parse");
            return;
        }
        State.counters["tree_bytes"] = static_cast<double>(AllocatedBytes() - Before);
        const FTreeWalk Walk = WalkTree(Root);
        State.counters["model_floor_bytes"] = static_cast<double>(Walk.ModelFloorBytes);
        State.counters["layout_floor_bytes"] = static_cast<double>(Walk.LayoutFloorBytes);
        State.counters["layout_floor_with_counts_bytes"] =
            static_cast<double>(Walk.LayoutFloorBytes + CountBlockBytes * Walk.Nodes);
        State.counters["nodes"] = static_cast<double>(Walk.Nodes);
    }
}

void TreeMemoryRapidJson(benchmark::State& State, const FDocument* Document)
{
    for (auto _ : State)
    {
        auto Parsed = std::make_unique<FRapidDocument>();
        const size_t Before = AllocatedBytes();
        if (!ParseRapidJson(Document->Utf16, *Parsed))
        {
            State.SkipWithError("RapidJSON did not parse the document");
            return;
        }
        State.counters["tree_bytes"] = static_cast<double>(AllocatedBytes() - Before);
    }
}

// --- time per byte, small and large -------------------------------------------------------------------

// Each iteration parses every document once; only the parses are timed, as in the parse cases.
void ScaleOurs(benchmark::State& State, const std::vector<const FDocument*>* Documents)
{
    int64_t Bytes = 0;
    for (auto _ : State)
    {
        double Seconds = 0.0;
        for (const FDocument* const Document : *Documents)
        {
            FString Text = Document->Utf16;
            FJsonSerializer::StackState Root;
            const Clock::time_point Start = Clock::now();
            const bool bParsed = ParseOurs(std::move(Text), Root);
            Seconds += SecondsSince(Start);
            if (!bParsed)
            {
                State.SkipWithError("the document did not parse");
                return;
            }
            Bytes += static_cast<int64_t>(Document->Utf8.size());
        }
        State.SetIterationTime(Seconds);
    }
    State.SetBytesProcessed(Bytes);
}

void ScaleRapidJson(benchmark::State& State, const std::vector<const FDocument*>* Documents)
{
    int64_t Bytes = 0;
    for (auto _ : State)
    {
        double Seconds = 0.0;
        for (const FDocument* const Document : *Documents)
        {
            const Clock::time_point Start = Clock::now();
            auto Parsed = std::make_unique<FRapidDocument>();
            const bool bParsed = ParseRapidJson(Document->Utf16, *Parsed);
            Seconds += SecondsSince(Start);
            if (!bParsed)
            {
                State.SkipWithError("RapidJSON did not parse the document");
                return;
            }
            Bytes += static_cast<int64_t>(Document->Utf8.size());
        }
        State.SetIterationTime(Seconds);
    }
    State.SetBytesProcessed(Bytes);
}

// --- documents ----------------------------------------------------------------------------------------

// Every document or none: the large document is made of all three.
std::vector<std::unique_ptr<FDocument>> LoadDocuments()
{
    std::vector<std::string> Missing;
    std::vector<std::unique_ptr<FDocument>> Documents = LoadJsonDocuments(Missing);
    if (!Missing.empty())
    {
        std::fprintf(stderr, "bench-json-tree: %s is missing; the JSON tree cases are skipped\n",
                     Missing.front().c_str());
        return {};
    }
    return Documents;
}

void RegisterTreeBenchmarks(const std::vector<std::unique_ptr<FDocument>>& Documents,
                            const std::vector<const FDocument*>& Small,
                            const std::vector<const FDocument*>& Large)
{
    for (const std::unique_ptr<FDocument>& Document : Documents)
    {
        benchmark::RegisterBenchmark(("JsonTreeMemory/Ours/" + Document->Name).c_str(), TreeMemoryOurs,
                                     Document.get())
            ->Iterations(1);
        benchmark::RegisterBenchmark(("JsonTreeMemory/RapidJson/" + Document->Name).c_str(),
                                     TreeMemoryRapidJson, Document.get())
            ->Iterations(1);
    }
    using FScaleCase = void (*)(benchmark::State&, const std::vector<const FDocument*>*);
    for (const auto& [Name, Function] : {std::pair<std::string, FScaleCase>{"Ours", ScaleOurs},
                                         std::pair<std::string, FScaleCase>{"RapidJson", ScaleRapidJson}})
    {
        benchmark::RegisterBenchmark(("JsonParseScale/" + Name + "/documents").c_str(), Function, &Small)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("JsonParseScale/" + Name + "/100MB").c_str(), Function, &Large)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    }
}

} // namespace
} // namespace ReplayBench

int main(int argc, char** argv)
{
    using namespace ReplayBench;
    const std::vector<std::unique_ptr<FDocument>> Documents = LoadDocuments();
    std::unique_ptr<FDocument> Large;
    std::vector<const FDocument*> SmallSet;
    std::vector<const FDocument*> LargeSet;
    if (!Documents.empty())
    {
        Large = MakeLargeJsonDocument(Documents);
        for (const std::unique_ptr<FDocument>& Document : Documents)
        {
            SmallSet.push_back(Document.get());
        }
        LargeSet.push_back(Large.get());
        RegisterTreeBenchmarks(Documents, SmallSet, LargeSet);
    }
    AddContext("data_dir", GetDataDir());
    return ReplayBench::RunBenchmarks(argc, argv);
}
