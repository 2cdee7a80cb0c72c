#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"

#include "tests/json/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>

namespace
{

constexpr int32 Elements = 20000;
// The reference count block of a node made with allocate_shared: its table pointer and its two counts.
constexpr SIZE_T CountBlockBytes = sizeof(void*) + 2 * sizeof(int32);

size_t AllocatedBytes()
{
    const struct mallinfo2 Info = ::mallinfo2();
    return Info.uordblks + Info.hblkhd;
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
            const std::u16string& Name = Field.Key.GetStd();
            const std::u16string& Value = static_cast<const FJsonValueString&>(*Field.Value).Value.GetStd();
            EXPECT_EQ(Name, Value);
            EXPECT_EQ(Name.capacity(), Name.size()) << JsonTest::Utf8(Document);
            EXPECT_EQ(Value.capacity(), Value.size()) << JsonTest::Utf8(Document);
        }
    }
}

} // namespace
