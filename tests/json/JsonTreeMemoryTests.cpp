#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"

#include "host/Core/Memory/BlockArena.h"
#include "tests/json/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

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

// Where the arenas' address range cannot be reserved, trees take their blocks from the heap and their
// strings, arrays and maps the heap's own storage; they read the same and give everything back.
TEST(JsonTreeMemory, WithoutTheArenasRangeATreeStillParsesAndGoesBack)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the sanitizer reserves more address room than the limit allows";
#endif
    const pid_t Child = ::fork();
    ASSERT_NE(Child, -1);
    if (Child == 0)
    {
        // Far below the range's 8 GiB, far above what the test needs.
        const struct rlimit Limit = {SIZE_T(2) << 30, SIZE_T(2) << 30};
        ::setrlimit(RLIMIT_AS, &Limit);
        const FString Large =
            RepeatedArray(u"{\"a member name longer than seven\": [\"a long string element\"]}");
        const size_t HeapBefore = AllocatedBytes();
        bool bRight = true;
        for (int32 Round = 0; Round < 3; ++Round)
        {
            FJsonSerializer::StackState Array;
            TSharedPtr<FJsonObject> Root;
            bRight = bRight &&
                     FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Large), Array) &&
                     Array.Array.Num() == Elements &&
                     FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(FString(TreeDocument)),
                                                  Root) &&
                     Root->GetStringField(TEXT("A MEMBER NAME LONGER THAN SEVEN")) ==
                         TEXT("a string value longer than seven") &&
                     !FBlockArena::Holds(*Root->Values.begin()->Key) && FBlockArena::BytesInBlocks() == 0;
        }
        // The heap holds what it held before, give or take its own books: far less than one of the trees.
        bRight = bRight && AllocatedBytes() < HeapBefore + 256 * 1024;
        ::_exit(bRight ? 0 : 1);
    }
    int Status = 0;
    ASSERT_EQ(::waitpid(Child, &Status, 0), Child);
    EXPECT_TRUE(WIFEXITED(Status) && WEXITSTATUS(Status) == 0) << Status;
}

} // namespace
