/*
 * Reads arrays and objects nested a million levels deep, counts the levels that arrive and lets
 * the values go again. A parser or destructor that called itself once per level would need a
 * million stack frames here, so passing shows that neither does. The last test cuts the text
 * short, which makes the failing read drop a deep, half-built tree.
 */
#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"

#include "tests/json/JsonTestSupport.h"

#include <gtest/gtest.h>

namespace
{

constexpr int32 Depth = 1000000;

FString Repeat(const std::u16string& Piece, int32 Count)
{
    std::u16string Text;
    Text.reserve(Piece.size() * static_cast<SIZE_T>(Count));
    for (int32 Index = 0; Index < Count; ++Index)
    {
        Text += Piece;
    }
    return FString(std::move(Text));
}

// Walks down the first element of each nested array and answers how many levels there are.
int32 ArrayDepth(const TArray<TSharedPtr<FJsonValue>>& Root)
{
    // The root counts as a level: for "[[]]" the count starts at 1, becomes 2 on entering the
    // inner array and stops there, since that one is empty.
    int32 Levels = 1;
    const TArray<TSharedPtr<FJsonValue>>* Current = &Root;
    while (!Current->IsEmpty())
    {
        Current = &(*Current)[0]->AsArray();
        ++Levels;
    }
    return Levels;
}

TEST(JsonDeepNesting, MillionNestedArraysAreReadAndReleased)
{
    FJsonSerializer::StackState Root;
    {
        // The text dies with this block, so the checks below use values that have outlived it.
        const FString Text = Repeat(u"[", Depth) + Repeat(u"]", Depth);
        ASSERT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Text), Root));
    }
    EXPECT_EQ(Root.Type, EJson::Array);
    EXPECT_EQ(ArrayDepth(Root.Array), Depth);

    // The same text must fail when an object is asked for, because its root is an array.
    TSharedPtr<FJsonObject> Object;
    EXPECT_FALSE(FJsonSerializer::Deserialize(
        TJsonReaderFactory<TCHAR>::Create(Repeat(u"[", Depth) + Repeat(u"]", Depth)), Object));
}

TEST(JsonDeepNesting, MillionNestedObjectsAreReadAndReleased)
{
    const FString Text = Repeat(u"{\"a\":", Depth) + FString(TEXT("{}")) + Repeat(u"}", Depth);
    TSharedPtr<FJsonObject> Object;
    ASSERT_TRUE(FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Text), Object));
    int32 Levels = 1;
    for (const FJsonObject* Current = Object.Get(); Current->HasTypedField<EJson::Object>(TEXT("a"));
         ++Levels)
    {
        Current = Current->GetObjectField(TEXT("a")).Get();
    }
    // Depth wrappers plus the innermost "{}" make 1000001 levels.
    EXPECT_EQ(Levels, Depth + 1);
}

TEST(JsonDeepNesting, UnclosedNestingFailsAndReleasesWhatWasBuilt)
{
    // One closing bracket is missing: 1000000 + 999999 = 1999999 units, which is the column the
    // message must name.
    const TSharedRef<TJsonReader<TCHAR>> Reader =
        TJsonReaderFactory<TCHAR>::Create(Repeat(u"[", Depth) + Repeat(u"]", Depth - 1));
    FJsonSerializer::StackState Root;
    EXPECT_FALSE(FJsonSerializer::Deserialize(Reader, Root));
    EXPECT_EQ(Reader->GetErrorMessage(),
              FString::Printf(TEXT("Improperly formatted. Line: 1 Ch: %d"), 2 * Depth - 1));
}

} // namespace
