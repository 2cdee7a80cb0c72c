// What a parse costs in a process of its own, where the arenas' range and every page are still to be
// made: the first parse of a fresh process against RapidJSON's first parse (with their minor page
// faults), parses under an address-space limit (as "ulimit -v 4000000" sets) against the same parses
// without one, the committed memory a parse of the 100 MB document adds, and the resident memory left
// after its tree is let go. Every repetition starts this program again as a child (fork, exec) that does
// the work once and prints what it measured; the parent's cases, interleaved as usual, report it.
#include "bench/BenchSupport.h"

#include "Runtime/Json/Public/Serialization/JsonReader.h"
#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"
#include "host/Core/Memory/BlockArena.h"

#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <fcntl.h>
#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace ReplayBench
{
namespace
{

using FRapidDocument = rapidjson::GenericDocument<rapidjson::UTF16<char16_t>>;
using FMeasures = std::map<std::string, double>;

// The limit of "ulimit -v 4000000", which counts KiB.
constexpr rlim_t AddressLimitBytes = rlim_t(4000000) * 1024;

// --- the child: one measurement in a process of its own --------------------------------------------------

FJsonSerializer::StackState ParseOurs(const FDocument& Document, bool& bOutParsed)
{
    FString Text = Document.Utf16;
    FJsonSerializer::StackState Root;
    const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(std::move(Text));
    bOutParsed = FJsonSerializer::Deserialize(Reader, Root);
    return Root;
}

const void* AnyNode(const FJsonSerializer::StackState& Root)
{
    return Root.Object ? static_cast<const void*>(Root.Object.Get())
                       : (Root.Array.Num() > 0 ? static_cast<const void*>(Root.Array[0].Get()) : nullptr);
}

struct FUsage
{
    long MinorFaults;
    double SystemSeconds;
};

FUsage Usage()
{
    struct rusage Usage = {};
    ::getrusage(RUSAGE_SELF, &Usage);
    return {Usage.ru_minflt, static_cast<double>(Usage.ru_stime.tv_sec) + 1e-6 * Usage.ru_stime.tv_usec};
}

// The minor faults and the kernel's time since Before.
void NoteUsageSince(const FUsage& Before, FMeasures& Out)
{
    const FUsage After = Usage();
    Out["minor_faults"] = static_cast<double>(After.MinorFaults - Before.MinorFaults);
    Out["system_seconds"] = After.SystemSeconds - Before.SystemSeconds;
}

// The bytes of the process's private writable mappings: what a system that never overcommits
// (vm.overcommit_memory = 2) charges it as committed memory, MAP_NORESERVE or not.
double PrivateWritableBytes()
{
    std::ifstream Maps("/proc/self/maps");
    std::string Line;
    double Bytes = 0;
    while (std::getline(Maps, Line))
    {
        std::uintptr_t Start = 0;
        std::uintptr_t End = 0;
        char Permissions[5] = {};
        if (std::sscanf(Line.c_str(), "%" SCNxPTR "-%" SCNxPTR " %4s", &Start, &End, Permissions) == 3 &&
            Permissions[1] == 'w' && Permissions[3] == 'p')
        {
            Bytes += static_cast<double>(End - Start);
        }
    }
    return Bytes;
}

double ResidentBytes()
{
    std::ifstream Statm("/proc/self/statm");
    double Pages = 0;
    double Resident = 0;
    Statm >> Pages >> Resident;
    return Resident * static_cast<double>(::sysconf(_SC_PAGESIZE));
}

// A count of the machine's 2 MiB huge pages of anonymous memory (the kernel's statistics of them), or 0
// where the kernel has none: "nr_anon", those in use, or "nr_anon_partially_mapped", those part of which
// was given back, whose other pages the kernel frees only when it splits them (under memory pressure).
double HugePages(const char* Statistic)
{
    std::ifstream File(std::string("/sys/kernel/mm/transparent_hugepage/hugepages-2048kB/stats/") +
                       Statistic);
    double Count = 0;
    File >> Count;
    return Count;
}

double AllocatedBytes()
{
    const struct mallinfo2 Info = ::mallinfo2();
    return static_cast<double>(Info.uordblks + Info.hblkhd + FBlockArena::BytesInBlocks());
}

// "first": one parse, timed, with its minor faults and the kernel's time in it.
bool MeasureFirstParse(const std::string& Library, const FDocument& Document, FMeasures& Out)
{
    bool bParsed = false;
    if (Library == "Ours")
    {
        FString Text = Document.Utf16;
        FJsonSerializer::StackState Root;
        const FUsage Before = Usage();
        const Clock::time_point Start = Clock::now();
        const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(std::move(Text));
        bParsed = FJsonSerializer::Deserialize(Reader, Root);
        Out["seconds"] = SecondsSince(Start);
        NoteUsageSince(Before, Out);
        Out["in_arena"] = FBlockArena::Holds(AnyNode(Root)) ? 1 : 0;
    }
    else
    {
        const FStringUnits& Text = Document.Utf16.GetStd();
        const FUsage Before = Usage();
        const Clock::time_point Start = Clock::now();
        auto Parsed = std::make_unique<FRapidDocument>();
        Parsed->Parse<rapidjson::kParseFullPrecisionFlag>(Text.c_str());
        Out["seconds"] = SecondsSince(Start);
        NoteUsageSince(Before, Out);
        bParsed = !Parsed->HasParseError();
    }
    return bParsed;
}

// "repeat": the median of several parses, each as the parse cases time it (the text copy and the release
// untimed), and whether the tree lay in the arenas' range.
bool MeasureRepeatedParse(const FDocument& Document, FMeasures& Out)
{
    const int Parses = Document.Utf8.size() > (size_t(10) << 20) ? 5 : 15;
    std::vector<double> Seconds;
    bool bParsed = true;
    for (int Index = 0; Index < Parses && bParsed; ++Index)
    {
        FString Text = Document.Utf16;
        FJsonSerializer::StackState Root;
        const Clock::time_point Start = Clock::now();
        const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(std::move(Text));
        bParsed = FJsonSerializer::Deserialize(Reader, Root);
        Seconds.push_back(SecondsSince(Start));
        Out["in_arena"] = FBlockArena::Holds(AnyNode(Root)) ? 1 : 0;
    }
    std::sort(Seconds.begin(), Seconds.end());
    Out["seconds"] = Seconds[Seconds.size() / 2];
    return bParsed;
}

// "commit": the committed memory (as a system that never overcommits counts it) that the parse adds while
// its tree lives, against the bytes the tree holds.
bool MeasureCommitCharge(const FDocument& Document, FMeasures& Out)
{
    FString Text = Document.Utf16;
    FJsonSerializer::StackState Root;
    const TSharedRef<TJsonReader<TCHAR>> Reader = TJsonReaderFactory<TCHAR>::Create(std::move(Text));
    const double CommittedBefore = PrivateWritableBytes();
    const double AllocatedBefore = AllocatedBytes();
    const bool bParsed = FJsonSerializer::Deserialize(Reader, Root);
    Out["committed_growth_bytes"] = PrivateWritableBytes() - CommittedBefore;
    Out["tree_bytes"] = AllocatedBytes() - AllocatedBefore;
    Out["seconds"] = 0;
    return bParsed;
}

// "release": the resident memory before the parse, with the tree, and just after the tree is let go.
bool MeasureResidentAfterRelease(const FDocument& Document, FMeasures& Out)
{
    Out["resident_before_bytes"] = ResidentBytes();
    const double HugeBefore = HugePages("nr_anon");
    const double PartialBefore = HugePages("nr_anon_partially_mapped");
    bool bParsed = false;
    {
        const FJsonSerializer::StackState Root = ParseOurs(Document, bParsed);
        Out["resident_with_tree_bytes"] = ResidentBytes();
        Out["huge_pages_with_tree"] = HugePages("nr_anon") - HugeBefore;
    }
    Out["huge_pages_after_release"] = HugePages("nr_anon") - HugeBefore;
    Out["partly_given_back_huge_pages"] = HugePages("nr_anon_partially_mapped") - PartialBefore;
    Out["resident_after_release_bytes"] = ResidentBytes();
    Out["free_blocks_in_memory_bytes"] = static_cast<double>(FBlockArena::BytesOfFreeBlocksInMemory());
    Out["seconds"] = 0;
    return bParsed;
}

int RunChild(const std::string& Mode, const std::string& Library, const std::string& DocumentName)
{
    std::vector<std::string> Missing;
    std::vector<std::unique_ptr<FDocument>> Documents = LoadJsonDocuments(Missing);
    if (!Missing.empty())
    {
        std::fprintf(stderr, "bench-json-process: %s is missing\n", Missing.front().c_str());
        return 1;
    }
    if (DocumentName == "100MB")
    {
        Documents.push_back(MakeLargeJsonDocument(Documents));
    }
    const auto Found = std::find_if(Documents.begin(), Documents.end(),
                                    [&](const std::unique_ptr<FDocument>& Document)
                                    { return Document->Name == DocumentName; });
    if (Found == Documents.end())
    {
        return 1;
    }
    const FDocument& Document = **Found;
    FMeasures Measures;
    const bool bRight = Mode == "first"     ? MeasureFirstParse(Library, Document, Measures)
                        : Mode == "repeat"  ? MeasureRepeatedParse(Document, Measures)
                        : Mode == "commit"  ? MeasureCommitCharge(Document, Measures)
                        : Mode == "release" ? MeasureResidentAfterRelease(Document, Measures)
                                            : false;
    Measures["bytes"] = static_cast<double>(Document.Utf8.size());
    for (const auto& [Name, Value] : Measures)
    {
        std::printf("%s=%.17g\n", Name.c_str(), Value);
    }
    return bRight ? 0 : 1;
}

// --- the parent: one child per repetition ----------------------------------------------------------------

// Runs this program as a child with the arguments (under the address-space limit when asked) and reads
// the measures it prints; answers false when it failed.
bool RunMeasuringChild(const std::vector<std::string>& Arguments, bool bLimitAddressSpace, FMeasures& Out)
{
    int Pipe[2];
    if (::pipe2(Pipe, O_CLOEXEC) != 0)
    {
        return false;
    }
    std::vector<char*> Argv;
    static char Self[] = "bench-json-process";
    static char ChildFlag[] = "--child";
    Argv.push_back(Self);
    Argv.push_back(ChildFlag);
    for (const std::string& Argument : Arguments)
    {
        Argv.push_back(const_cast<char*>(Argument.c_str()));
    }
    Argv.push_back(nullptr);
    const pid_t Child = ::fork();
    if (Child == 0)
    {
        const struct rlimit Limit = {AddressLimitBytes, AddressLimitBytes};
        if (::dup2(Pipe[1], STDOUT_FILENO) < 0 || (bLimitAddressSpace && ::setrlimit(RLIMIT_AS, &Limit) != 0))
        {
            ::_exit(127);
        }
        ::execv("/proc/self/exe", Argv.data());
        ::_exit(127);
    }
    ::close(Pipe[1]);
    std::string Text;
    char Buffer[4096];
    for (ssize_t Got; (Got = ::read(Pipe[0], Buffer, sizeof(Buffer))) != 0;)
    {
        if (Got > 0)
        {
            Text.append(Buffer, static_cast<size_t>(Got));
        }
        else if (errno != EINTR)
        {
            break;
        }
    }
    ::close(Pipe[0]);
    int Status = 0;
    if (Child < 0 || ::waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status) || WEXITSTATUS(Status) != 0)
    {
        return false;
    }
    for (size_t Start = 0; Start < Text.size();)
    {
        const size_t End = std::min(Text.find('\n', Start), Text.size());
        const std::string Line = Text.substr(Start, End - Start);
        const size_t Equals = Line.find('=');
        if (Equals != std::string::npos)
        {
            Out[Line.substr(0, Equals)] = std::strtod(Line.c_str() + Equals + 1, nullptr);
        }
        Start = End + 1;
    }
    return Out.count("seconds") == 1;
}

struct FChildCase
{
    std::vector<std::string> Arguments;
    bool bLimitAddressSpace;
};

// One child per iteration; its time is the time it measured, its other measures become counters.
void ChildCase(benchmark::State& State, const FChildCase* Case)
{
    int64_t Bytes = 0;
    for (auto _ : State)
    {
        FMeasures Measures;
        if (!RunMeasuringChild(Case->Arguments, Case->bLimitAddressSpace, Measures))
        {
            State.SkipWithError("the child process failed");
            return;
        }
        State.SetIterationTime(std::max(Measures["seconds"], 1e-9));
        Bytes += static_cast<int64_t>(Measures["bytes"]);
        for (const auto& [Name, Value] : Measures)
        {
            if (Name != "seconds" && Name != "bytes")
            {
                State.counters[Name] = Value;
            }
        }
    }
    State.SetBytesProcessed(Bytes);
}

std::vector<std::unique_ptr<FChildCase>> RegisterChildCases(const std::vector<std::string>& Documents)
{
    std::vector<std::unique_ptr<FChildCase>> Cases;
    const auto Register = [&](const std::string& Name, FChildCase Case)
    {
        Cases.push_back(std::make_unique<FChildCase>(std::move(Case)));
        benchmark::RegisterBenchmark(Name.c_str(), ChildCase, Cases.back().get())
            ->Iterations(1)
            ->UseManualTime()
            ->Unit(benchmark::kMillisecond);
    };
    for (const std::string& Document : Documents)
    {
        for (const char* const Library : {"Ours", "RapidJson"})
        {
            Register(std::string("JsonFirstParse/") + Library + "/" + Document,
                     {{"first", Library, Document}, false});
        }
        Register("JsonParseAddressLimit/Limited/" + Document, {{"repeat", "Ours", Document}, true});
        Register("JsonParseAddressLimit/Unlimited/" + Document, {{"repeat", "Ours", Document}, false});
    }
    Register("JsonCommitCharge/100MB", {{"commit", "Ours", "100MB"}, false});
    Register("JsonResidentAfterRelease/100MB", {{"release", "Ours", "100MB"}, false});
    return Cases;
}

} // namespace
} // namespace ReplayBench

int main(int argc, char** argv)
{
    using namespace ReplayBench;
    if (argc == 5 && std::strcmp(argv[1], "--child") == 0)
    {
        return RunChild(argv[2], argv[3], argv[4]);
    }
    std::vector<std::string> Documents;
    for (const char* const Name : {"twitter", "citm_catalog", "canada"})
    {
        if (::access((GetDataDir() + "/" + Name + ".json").c_str(), R_OK) != 0)
        {
            std::fprintf(stderr, "bench-json-process: %s.json is missing; its cases are skipped\n", Name);
            return ReplayBench::RunBenchmarks(argc, argv);
        }
        Documents.push_back(Name);
    }
    Documents.push_back("100MB");
    const std::vector<std::unique_ptr<FChildCase>> Cases = RegisterChildCases(Documents);
    AddContext("data_dir", GetDataDir());
    return ReplayBench::RunBenchmarks(argc, argv);
}
