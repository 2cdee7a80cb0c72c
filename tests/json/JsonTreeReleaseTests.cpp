#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"

#include "host/Core/Memory/BlockArena.h"
#include "tests/json/JsonTestSupport.h"

#include <gtest/gtest.h>

#include <malloc.h>
#include <pthread.h>

#include <string>
#include <thread>

namespace
{

TSharedPtr<FJsonObject> Parse(const std::u16string& Text)
{
    TSharedPtr<FJsonObject> Root;
    EXPECT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(FString(Text)), Root));
    return Root;
}

// The heap's bytes in use; the sanitizer's allocator keeps books of its own.
size_t HeapBytes()
{
    const struct mallinfo2 Info = ::mallinfo2();
    return Info.uordblks + Info.hblkhd;
}

bool HeapIsCounted()
{
#if defined(__SANITIZE_ADDRESS__)
    return false;
#else
    return true;
#endif
}

const char16_t* const Document =
    u"{\"name of the first member\": \"a string value longer than seven units\", "
    u"\"list\": [1, \"two, a longer string\", {\"inner member name\": [true, null, 3.5]}], "
    u"\"nested\": {\"deeper\": {\"text\": \"kept after the root is gone\"}}}";

// A value of a parsed tree counts the references to itself: its parent's, and each copy a caller holds.
// The root's release takes the parent's away and leaves the caller's copy, which keeps the value and
// everything below it readable; the tree's blocks go back only when the last such copy goes.
TEST(JsonTreeRelease, AKeptSubValueOutlivesTheRootAndKeepsItsOwnCount)
{
    const SIZE_T BlocksBefore = FBlockArena::BytesInBlocks();
    TSharedPtr<FJsonObject> Root = Parse(Document);
    ASSERT_TRUE(Root);
    EXPECT_EQ(Root->Values.Find(FString(u"list"))->GetSharedReferenceCount(), 1)
        << "its parent alone holds it";

    TSharedPtr<FJsonValue> List = Root->TryGetField(FString(u"list"));
    TSharedPtr<FJsonObject> Deeper =
        Root->GetObjectField(FString(u"nested"))->GetObjectField(FString(u"deeper"));
    TSharedPtr<FJsonValue> Text = Deeper->TryGetField(FString(u"text"));
    EXPECT_EQ(List.GetSharedReferenceCount(), 2);
    EXPECT_EQ(Deeper.GetSharedReferenceCount(), 2);
    EXPECT_EQ(Text.GetSharedReferenceCount(), 2);

    Root.Reset();
    EXPECT_EQ(List.GetSharedReferenceCount(), 1);
    EXPECT_EQ(Deeper.GetSharedReferenceCount(), 1);
    EXPECT_EQ(Text.GetSharedReferenceCount(), 2) << "Deeper still holds it";
    const TArray<TSharedPtr<FJsonValue>>& Elements = List->AsArray();
    ASSERT_EQ(Elements.Num(), 3);
    EXPECT_EQ(Elements[0]->AsNumber(), 1.0);
    EXPECT_EQ(Elements[1]->AsString(), FString(u"two, a longer string"));
    EXPECT_EQ(Elements[2]->AsObject()->GetArrayField(FString(u"inner member name")).Num(), 3);
    EXPECT_EQ(Text->AsString(), FString(u"kept after the root is gone"));
    EXPECT_GT(FBlockArena::BytesInBlocks(), BlocksBefore);

    Deeper.Reset();
    EXPECT_EQ(Text.GetSharedReferenceCount(), 1);
    EXPECT_EQ(Text->AsString(), FString(u"kept after the root is gone"));
    List.Reset();
    Text.Reset();
    EXPECT_EQ(FBlockArena::BytesInBlocks(), BlocksBefore);
}

// A tree let go on another thread than the one that built it gives all its blocks back, and a sub-value
// kept on the building thread stays whole.
TEST(JsonTreeRelease, ATreeReleasedOnAnotherThreadGivesItsBlocksBack)
{
    const SIZE_T BlocksBefore = FBlockArena::BytesInBlocks();
    TSharedPtr<FJsonObject> Root = Parse(Document);
    ASSERT_TRUE(Root);
    TSharedPtr<FJsonObject> Nested = Root->GetObjectField(FString(u"nested"));
    std::thread([Held = std::move(Root)]() mutable { Held.Reset(); }).join();
    EXPECT_EQ(Nested->GetObjectField(FString(u"deeper"))->GetStringField(FString(u"text")),
              FString(u"kept after the root is gone"));
    EXPECT_GT(FBlockArena::BytesInBlocks(), BlocksBefore);
    std::thread([Held = std::move(Nested)]() mutable { Held.Reset(); }).join();
    EXPECT_EQ(FBlockArena::BytesInBlocks(), BlocksBefore);
}

std::u16string NumberList(int32 Count)
{
    std::u16string Text = u"[";
    for (int32 Index = 0; Index < Count; ++Index)
    {
        Text += (Index == 0 ? u"" : u",") + std::u16string(u"\"element number ") +
                char16_t(u'a' + Index % 26) + u"\"";
    }
    return Text + u"]";
}

std::u16string WideObject(int32 Fields)
{
    std::u16string Text = u"{";
    for (int32 Index = 0; Index < Fields; ++Index)
    {
        std::u16string Name = u"member name " + std::u16string(1, char16_t(u'A' + Index % 26)) +
                              std::u16string(1, char16_t(u'a' + Index / 26));
        Text += (Index == 0 ? u"\"" : u",\"") + Name + u"\": [" + (Index % 2 ? u"1" : u"{\"x\": 2}") + u"]";
    }
    return Text + u"}";
}

// Containers beyond the arena's largest storage (a list of 1,000 elements, an object of 200 fields and
// its index) keep their storage on the heap; so do a string, a node and a container a caller puts into
// the tree after the parse. The release gives the heap what is the heap's and the blocks what is
// theirs, and a string a caller moved out of the tree before stays readable after it. The second round
// is the one whose heap is compared: the first one leaves the arenas' free list its room.
TEST(JsonTreeRelease, ATreeMixingArenaAndHeapStorageGivesEachBackWhereItCameFrom)
{
    const std::u16string Text = u"{\"list\": " + NumberList(1000) + u", \"wide\": " + WideObject(200) +
                                u", \"s\": \"a value of the arena\"}";
    for (int32 Round = 0; Round < 2; ++Round)
    {
        const SIZE_T BlocksBefore = FBlockArena::BytesInBlocks();
        const size_t HeapBefore = HeapBytes();
        FString MovedOut;
        {
            TSharedPtr<FJsonObject> Root = Parse(Text);
            ASSERT_TRUE(Root);
            const TArray<TSharedPtr<FJsonValue>>& List = Root->GetArrayField(FString(u"list"));
            ASSERT_EQ(List.Num(), 1000);
            EXPECT_FALSE(FBlockArena::Holds(List.GetData())) << "16,000 bytes of elements lie on the heap";
            ASSERT_EQ(Root->GetObjectField(FString(u"wide"))->Values.Num(), 200);

            FJsonValueString& Stored =
                static_cast<FJsonValueString&>(*Root->Values.Find(FString(u"s"))->Get());
            MovedOut = std::move(Stored.Value);
            EXPECT_TRUE(FBlockArena::Holds(*MovedOut));
            Stored.Value = FString(u"a longer string made on the heap after the parse");
            EXPECT_FALSE(FBlockArena::Holds(*Stored.Value));
            Root->SetField(
                FString(u"added by the caller"),
                MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>{
                    MakeShared<FJsonValueString>(FString(u"a heap node's long string")), List[5]}));
        }
        EXPECT_EQ(MovedOut, FString(u"a value of the arena"));
        EXPECT_GT(FBlockArena::BytesInBlocks(), BlocksBefore) << "the moved string holds its block";
        MovedOut.Empty();
        EXPECT_EQ(FBlockArena::BytesInBlocks(), BlocksBefore);
        if (Round == 1 && HeapIsCounted())
        {
            EXPECT_EQ(HeapBytes(), HeapBefore);
        }
    }
}

// A chain of 200,000 levels of containers a caller made on the heap, with a parsed subtree in the arena
// every 1,000 levels, each level holding the next, is let go on a thread with a small stack; the release
// follows no level by recursion.
TEST(JsonTreeRelease, ADeepChainOfHeapAndArenaContainersIsReleasedOnASmallStack)
{
    constexpr int32 Levels = 200000;
    constexpr int32 LevelsPerParsedTree = 1000;
    const SIZE_T BlocksBefore = FBlockArena::BytesInBlocks();
    TSharedPtr<FJsonValue> Chain = MakeShared<FJsonValueNull>();
    for (int32 Level = 0; Level < Levels; ++Level)
    {
        if (Level % LevelsPerParsedTree != 0)
        {
            Chain = MakeShared<FJsonValueArray>(TArray<TSharedPtr<FJsonValue>>{std::move(Chain)});
            continue;
        }
        TSharedPtr<FJsonObject> Parsed = Parse(u"{\"below\": [0, {\"next\": null}]}");
        ASSERT_TRUE(Parsed);
        const TSharedPtr<FJsonObject>& Inner = Parsed->GetArrayField(FString(u"below"))[1]->AsObject();
        Inner->SetField(FString(u"next"), std::move(Chain));
        Chain = MakeShared<FJsonValueObject>(std::move(Parsed));
    }
    EXPECT_GT(FBlockArena::BytesInBlocks(), BlocksBefore);
    pthread_attr_t Attributes;
    ASSERT_EQ(pthread_attr_init(&Attributes), 0);
    ASSERT_EQ(pthread_attr_setstacksize(&Attributes, 256 * 1024), 0);
    pthread_t Thread;
    ASSERT_EQ(pthread_create(
                  &Thread, &Attributes,
                  [](void* Held) -> void*
                  {
                      static_cast<TSharedPtr<FJsonValue>*>(Held)->Reset();
                      return nullptr;
                  },
                  &Chain),
              0);
    ASSERT_EQ(pthread_join(Thread, nullptr), 0);
    pthread_attr_destroy(&Attributes);
    EXPECT_FALSE(Chain.IsValid());
    EXPECT_EQ(FBlockArena::BytesInBlocks(), BlocksBefore);
}

} // namespace
