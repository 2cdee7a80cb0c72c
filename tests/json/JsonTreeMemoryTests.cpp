#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"

#include "host/Core/Diagnostics/Logging.h"
#include "host/Core/Memory/BlockArena.h"
#include "tests/json/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <fstream>
#include <string>
#include <thread>

namespace
{

constexpr int32 Elements = 20000;
// The reference count block of a node made with allocate_shared: its table pointer and its two counts.
constexpr SIZE_T CountBlockBytes = sizeof(void*) + 2 * sizeof(int32);

// The heap's bytes in use and the arenas' blocks, which come from a range of their own.
size_t AllocatedBytes()
{
    const struct mallinfo2 Info = ::mallinfo2();
    return Info.uordblks + Info.hblkhd + FBlockArena::BytesInBlocks();
}

FString RepeatedArray(const std::u16string& Element)
{
    std::u16string Text = u"[";
    for (int32 Index = 0; Index < Elements; ++Index)
    {
        Text += Index == 0 ? u"" : u",";
        Text += Element;
    }
    Text += u"]";
    return FString(std::move(Text));
}

struct FMemoryCase
{
    const char16_t* Element;
    // The bytes of the value's own nodes: the value, and for an object its field map too.
    SIZE_T NodeBytes;
    // How many nodes with a count block of their own the value is made of.
    SIZE_T Nodes;
};

// The heap a parsed array holds, per element, is the element's nodes with their reference counts and
// its pointer in the array: nothing per node beyond what a shared pointer needs, and the arena's own
// bookkeeping within a few bytes per element.
TEST(JsonTreeMemory, AnArrayElementHoldsItsNodesTheirCountsAndItsPointer)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer's allocator keeps its own books";
#endif
    const FMemoryCase Cases[] = {
        {u"12.5", sizeof(FJsonValueNumber), 1}, {u"true", sizeof(FJsonValueBoolean), 1},
        {u"null", sizeof(FJsonValueNull), 1},   {u"\"short\"", sizeof(FJsonValueString), 1},
        {u"[]", sizeof(FJsonValueArray), 1},    {u"{}", sizeof(FJsonValueObject) + sizeof(FJsonObject), 2},
    };
    constexpr SIZE_T BookkeepingBytes = 4;
    for (const FMemoryCase& Case : Cases)
    {
        const TSharedRef<TJsonReader<TCHAR>> Reader =
            TJsonReaderFactory<TCHAR>::Create(RepeatedArray(Case.Element));
        FJsonSerializer::StackState Root;
        const size_t Before = AllocatedBytes();
        ASSERT_TRUE(FJsonSerializer::Deserialize(Reader, Root)) << JsonTest::Utf8(FString(Case.Element));
        const size_t PerElement = (AllocatedBytes() - Before) / Elements;
        ASSERT_EQ(Root.Array.Num(), Elements);
        EXPECT_LE(PerElement, Case.NodeBytes + Case.Nodes * CountBlockBytes + sizeof(TSharedPtr<FJsonValue>) +
                                  BookkeepingBytes)
            << JsonTest::Utf8(FString(Case.Element));
    }
}

std::u16string Repeat(const std::u16string& Piece, int32 Count)
{
    std::u16string Text;
    for (int32 Index = 0; Index < Count; ++Index)
    {
        Text += Piece;
    }
    return Text;
}

// A string with escapes is allocated once at its decoded length, whether it is a value or a member name,
// instead of growing by doubling as its units are decoded. Each text starts with a short run of plain
// units, so that a growth from it could not land on the decoded length by chance.
TEST(JsonTreeMemory, AStringWithEscapesHoldsNoRoomBeyondItsUnits)
{
    const std::u16string Texts[] = {
        Repeat(u"\\u0041", 100),
        u"ab" + Repeat(u"\\n", 300),
        u"x" + Repeat(u"\\u00e9t\\u00e9 ", 40),
        u"\\\"" + Repeat(u"plain run \\t", 25),
    };
    for (const std::u16string& Text : Texts)
    {
        const FString Document(u"{\"" + Text + u"\": \"" + Text + u"\"}");
        TSharedPtr<FJsonObject> Root;
        ASSERT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Document), Root))
            << JsonTest::Utf8(Document);
        ASSERT_EQ(Root->Values.Num(), 1);
        for (const auto& Field : Root->Values)
        {
            const FStringUnits& Name = Field.Key.GetStd();
            const FStringUnits& Value = static_cast<const FJsonValueString&>(*Field.Value).Value.GetStd();
            EXPECT_EQ(Name, Value);
            EXPECT_EQ(Name.capacity(), Name.size()) << JsonTest::Utf8(Document);
            EXPECT_EQ(Value.capacity(), Value.size()) << JsonTest::Utf8(Document);
        }
    }
}

const char16_t* const TreeDocument =
    u"{\"a member name longer than seven\": \"a string value longer than seven\", "
    u"\"numbers\": [1, 2, 3], \"nested\": {\"another long member name\": [\"and a long element\"]}}";

// The tree's strings, arrays and field maps lie in its arena with its nodes, and all of it goes back when
// the tree does, on whichever thread lets it go last.
TEST(JsonTreeMemory, ATreeKeepsItsStringsArraysAndMapsInItsArenaAndGivesThemAllBack)
{
    const SIZE_T Before = FBlockArena::BytesInBlocks();
    TSharedPtr<FJsonObject> Root;
    ASSERT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(FString(TreeDocument)), Root));
    EXPECT_GT(FBlockArena::BytesInBlocks(), Before);
    for (const auto& Field : Root->Values)
    {
        EXPECT_TRUE(FBlockArena::Holds(*Field.Key)) << Field.Key.ToUtf8();
    }
    EXPECT_TRUE(FBlockArena::Holds(&*Root->Values.begin()));
    EXPECT_TRUE(FBlockArena::Holds(Root->GetArrayField(TEXT("numbers")).GetData()));
    TSharedPtr<FJsonObject> Nested = Root->GetObjectField(TEXT("nested"));
    const TArray<TSharedPtr<FJsonValue>>& Elements = Nested->GetArrayField(TEXT("another long member name"));
    EXPECT_TRUE(FBlockArena::Holds(Elements.GetData()));
    EXPECT_TRUE(FBlockArena::Holds(*static_cast<const FJsonValueString&>(*Elements[0]).Value));
    EXPECT_FALSE(FBlockArena::Holds(*Elements[0]->AsString())) << "a copy made after the parse";

    Root.Reset();
    EXPECT_GT(FBlockArena::BytesInBlocks(), Before) << "the nested object still holds its block";
    std::thread([Held = std::move(Nested)]() mutable { Held.Reset(); }).join();
    EXPECT_EQ(FBlockArena::BytesInBlocks(), Before);
}

// Counts the host log's reports that trees' blocks come from the heap, and keeps the last one's text.
class FHeapFallbackLog : public FLogSink
{
public:
    FHeapFallbackLog() { FLogSinks::Add(this); }
    ~FHeapFallbackLog() override { FLogSinks::Remove(this); }
    FHeapFallbackLog(const FHeapFallbackLog&) = delete;
    FHeapFallbackLog& operator=(const FHeapFallbackLog&) = delete;

    void Write(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity,
               const FString& Message) override
    {
        if (&Category == &LogHost && Verbosity == ELogVerbosity::Warning &&
            Message.Contains(TEXT("come from the heap")))
        {
            ++Reports;
            Last = Message.ToUtf8();
        }
    }

    int32 Reports = 0;
    std::string Last;
};

// The process's mapped address room, from the first field of /proc/self/statm (pages).
size_t MappedBytes()
{
    std::ifstream Statm("/proc/self/statm");
    size_t Pages = 0;
    Statm >> Pages;
    return Pages * static_cast<size_t>(::sysconf(_SC_PAGESIZE));
}

// Runs Body in a child process under an address-space limit of MappedBytes() + Room (or Limit when
// given); answers its exit status: Body's answer, 0 when all was right and otherwise the number of the
// check that failed. The arenas' range is reserved at the first block a process takes, so the child must
// be the first to take one: exit status 2 says the parent had.
int RunInChildUnderAddressLimit(size_t Limit, size_t Room, int (*Body)())
{
    const pid_t Child = ::fork();
    if (Child == 0)
    {
        if (FBlockArena::CommittedRangeBytes() != 0)
        {
            ::_exit(2);
        }
        const rlim_t Bytes = Limit != 0 ? Limit : MappedBytes() + Room;
        const struct rlimit Address = {Bytes, Bytes};
        ::_exit(::setrlimit(RLIMIT_AS, &Address) == 0 ? Body() : 1);
    }
    int Status = -1;
    if (Child == -1 || ::waitpid(Child, &Status, 0) != Child || !WIFEXITED(Status))
    {
        return -1;
    }
    return WEXITSTATUS(Status);
}

// Under a limit as a shell's "ulimit -v 4000000" sets, far below the 8 GiB the range takes without one,
// the range is sized to the room left: a tree of several MiB lies in it, and nothing is logged.
int ParseUnderTheUsualLimit()
{
    const FHeapFallbackLog Log;
    const FString Large =
        RepeatedArray(u"{\"a member name longer than seven\": [\"a long string element\"]}");
    FJsonSerializer::StackState Array;
    if (!FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Large), Array) ||
        Array.Array.Num() != Elements)
    {
        return 3;
    }
    if (!FBlockArena::Holds(Array.Array[0].Get()) ||
        !FBlockArena::Holds(*Array.Array.Last()->AsObject()->Values.begin()->Key) ||
        FBlockArena::BytesInBlocks() < SIZE_T(4) << 20)
    {
        return 4;
    }
    return Log.Reports == 0 ? 0 : 5;
}

TEST(JsonTreeMemory, UnderAnAddressSpaceLimitATreeStillLiesInTheArenasRange)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves more address room than the limit allows";
#endif
    const int Status = RunInChildUnderAddressLimit(size_t(4000000) * 1024, 0, ParseUnderTheUsualLimit);
    if (Status == 2)
    {
        GTEST_SKIP() << "this process took arena blocks before the test";
    }
    EXPECT_EQ(Status, 0) << "3: the parse, 4: the arenas' range, 5: the log";
}

// Where the arenas' range cannot be had (here a limit that leaves too little address room for it), trees
// take their blocks from the heap and their strings, arrays and maps the heap's own storage; they read
// the same and give everything back, and the host log says once why.
int ParseWithoutTheRange()
{
    const FHeapFallbackLog Log;
    const FString Large =
        RepeatedArray(u"{\"a member name longer than seven\": [\"a long string element\"]}");
    const size_t HeapBefore = AllocatedBytes();
    for (int32 Round = 0; Round < 3; ++Round)
    {
        FJsonSerializer::StackState Array;
        TSharedPtr<FJsonObject> Root;
        if (!FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Large), Array) ||
            Array.Array.Num() != Elements ||
            !FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(FString(TreeDocument)), Root) ||
            Root->GetStringField(TEXT("A MEMBER NAME LONGER THAN SEVEN")) !=
                TEXT("a string value longer than seven"))
        {
            return 3;
        }
        if (FBlockArena::Holds(*Root->Values.begin()->Key) || FBlockArena::BytesInBlocks() != 0 ||
            FBlockArena::CommittedRangeBytes() != 0)
        {
            return 4;
        }
    }
    // The heap holds what it held before, give or take its own books: far less than one of the trees.
    if (AllocatedBytes() >= HeapBefore + 256 * 1024)
    {
        return 6;
    }
    return Log.Reports == 1 && Log.Last.find("address-space limit") != std::string::npos ? 0 : 5;
}

TEST(JsonTreeMemory, WithoutTheArenasRangeATreeStillParsesAndGoesBack)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves more address room than the limit allows";
#endif
    // Half of it is below the smallest range the arenas take; the heap has room for the trees.
    const int Status = RunInChildUnderAddressLimit(0, SIZE_T(100) << 20, ParseWithoutTheRange);
    if (Status == 2)
    {
        GTEST_SKIP() << "this process took arena blocks before the test";
    }
    EXPECT_EQ(Status, 0) << "3: the parse, 4: the arenas' range, 5: the log, 6: the heap given back";
}

} // namespace
