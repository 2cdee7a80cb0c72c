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
// length shares the node's first 16 bytes, an array's or object's storage has no spare room, and a member
// name costs 4 bytes and its units. The pointer model says what a shared pointer and a node's reference
// counts cost: nothing beyond an 8-byte pointer at best, or, with the host's shared pointers, 16 bytes
// (the object and its counts) and a 16-byte count block per node.
namespace ModelFloor
{
struct FPointerModel
{
    size_t Pointer;
    size_t CountBlock;
};
constexpr FPointerModel FreeCounts = {8, 0};
constexpr FPointerModel HostSharedPointers = {16, 16};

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

// The node of one value without its children, which the walk counts on their own; an object value is two
// nodes, the value and its object, the one holding the other.
size_t NodeBytes(const FJsonValue& Value, const FPointerModel& Model)
{
    switch (Value.Type)
    {
    case EJson::Number:
        return Model.CountBlock +
               (Value.PrefersStringForm()
                    ? StringNode + Unit * static_cast<const FJsonValueNumberString&>(Value).Value.Len()
                    : NumberNode);
    case EJson::String:
        return Model.CountBlock + StringNode + Unit * static_cast<const FJsonValueString&>(Value).Value.Len();
    case EJson::Array:
        return Model.CountBlock + RoundUpToPointer(ArrayNode);
    case EJson::Object:
        return 2 * Model.CountBlock + Header + Model.Pointer + RoundUpToPointer(ObjectNode);
    default:
        return Model.CountBlock + Header;
    }
}
} // namespace ModelFloor

size_t ModelFloorBytes(const FJsonSerializer::StackState& Root, const ModelFloor::FPointerModel& Model)
{
    using namespace ModelFloor;
    std::vector<const FJsonValue*> Pending;
    size_t Bytes = 0;
    const auto Visit = [&](const TSharedPtr<FJsonValue>& Value)
    {
        Bytes += Model.Pointer;
        Pending.push_back(Value.Get());
    };
    const auto VisitObject = [&](const FJsonObject& Object)
    {
        for (const auto& Field : Object.Values)
        {
            Bytes += MemberName + Unit * Field.Key.Len();
            Visit(Field.Value);
        }
    };
    if (Root.Object)
    {
        Bytes += Model.Pointer + Model.CountBlock + RoundUpToPointer(ObjectNode);
        VisitObject(*Root.Object);
    }
    for (const TSharedPtr<FJsonValue>& Element : Root.Array)
    {
        Visit(Element);
    }
    while (!Pending.empty())
    {
        const FJsonValue& Value = *Pending.back();
        Pending.pop_back();
        Bytes += NodeBytes(Value, Model);
        if (Value.Type == EJson::Array)
        {
            for (const TSharedPtr<FJsonValue>& Element : Value.AsArray())
            {
                Visit(Element);
            }
        }
        else if (Value.Type == EJson::Object)
        {
            VisitObject(*Value.AsObject());
        }
    }
    return Bytes;
}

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
        State.counters["model_floor_bytes"] =
            static_cast<double>(ModelFloorBytes(Root, ModelFloor::FreeCounts));
        State.counters["shared_pointer_floor_bytes"] =
            static_cast<double>(ModelFloorBytes(Root, ModelFloor::HostSharedPointers));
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
