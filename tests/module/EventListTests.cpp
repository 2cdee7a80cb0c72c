/*
 * Pins down the JSON form of replay event lists and how they are read back. Items are built by a
 * small helper, turned into compact text and compared character by character, or parsed from
 * literal text into a list that already holds an item. A further test covers copying a group
 * result with its arrays.
 */
#include "host/NetworkReplayStreaming/ReplayEvents.h"
#include "tests/module/StreamerTestSupport.h"

namespace ReplayTest
{
namespace
{

FReplayEventListItem MakeItem(const TCHAR* Id, const TCHAR* Group, const TCHAR* Meta, uint32 Time1,
                              uint32 Time2)
{
    FReplayEventListItem Item;
    Item.Id = Id;
    Item.Group = Group;
    Item.Meta = Meta;
    Item.Time1 = Time1;
    Item.Time2 = Time2;
    return Item;
}

TEST(FEventListTest, WritesItsMembersInOrder)
{
    // Passing false selects the compact form without line breaks or indentation. An empty list
    // still writes its array.
    FReplayEventList Empty;
    EXPECT_EQ(Empty.ToJsonText(false), FString(TEXT("{\"events\":[]}")));

    FReplayEventListItem Item = MakeItem(TEXT("a"), TEXT("b"), TEXT(""), 1, 2);
    EXPECT_EQ(Item.ToJsonText(false),
              FString(TEXT("{\"id\":\"a\",\"group\":\"b\",\"meta\":\"\",\"time1\":1,\"time2\":2}")));

    FReplayEventList List;
    List.Events.Add(Item);
    // 4294967295 is the largest uint32; written as a signed number it would come out as -1.
    List.Events.Add(MakeItem(TEXT("c"), TEXT("d"), TEXT("e"), 4294967295u, 0));
    EXPECT_EQ(
        List.ToJsonText(false),
        FString(TEXT("{\"events\":[{\"id\":\"a\",\"group\":\"b\",\"meta\":\"\",\"time1\":1,\"time2\":2},"
                     "{\"id\":\"c\",\"group\":\"d\",\"meta\":\"e\",\"time1\":4294967295,\"time2\":0}]}")));
}

TEST(FEventListTest, ReadingAppendsToTheList)
{
    FReplayEventList List;
    // The item already present must survive, so one kept plus two read makes three. The second one
    // read has only "ID", which shows that member names match regardless of case and that absent
    // members keep their defaults.
    List.Events.Add(MakeItem(TEXT("kept"), TEXT("g"), TEXT("m"), 1, 1));
    ASSERT_TRUE(List.FromJsonText(FString(TEXT("{\"events\":[{\"id\":\"x\",\"group\":\"y\",\"meta\":\"z\","
                                               "\"time1\":7,\"time2\":8},{\"ID\":\"w\"}]}"))));
    ASSERT_EQ(List.Events.Num(), 3);
    EXPECT_EQ(List.Events[0].Id, FString(TEXT("kept")));
    EXPECT_EQ(List.Events[1].Id, FString(TEXT("x")));
    EXPECT_EQ(List.Events[1].Group, FString(TEXT("y")));
    EXPECT_EQ(List.Events[1].Meta, FString(TEXT("z")));
    EXPECT_EQ(List.Events[1].Time1, 7u);
    EXPECT_EQ(List.Events[1].Time2, 8u);
    EXPECT_EQ(List.Events[2].Id, FString(TEXT("w")));
    EXPECT_EQ(List.Events[2].Time1, 0u);
}

TEST(FEventListTest, AListWithoutAnEventsArrayIsLeftAlone)
{
    // The array is absent, of the wrong type, or under another name. Each text is valid JSON, so
    // reading reports success and yet must not clear the list.
    for (const TCHAR* Text : {TEXT("{}"), TEXT("{\"events\":\"none\"}"), TEXT("{\"other\":[{}]}")})
    {
        FReplayEventList List;
        List.Events.Add(MakeItem(TEXT("kept"), TEXT("g"), TEXT("m"), 1, 1));
        EXPECT_TRUE(List.FromJsonText(FString(Text))) << FString(Text).ToUtf8();
        ASSERT_EQ(List.Events.Num(), 1) << FString(Text).ToUtf8();
        EXPECT_EQ(List.Events[0].Id, FString(TEXT("kept")));
    }
}

TEST(FEventListTest, ResultRecordsOwnTheirPayloads)
{
    FRequestEventGroupDataResult Result;
    Result.ReplayEventListItems.Add(MakeItem(TEXT("a"), TEXT("b"), TEXT("c"), 1, 2));
    Result.ReplayEventListResults.AddZeroed(2);
    const FRequestEventGroupDataResult Copy = Result;
    // Emptying the source after the copy shows that the copy holds its own items rather than
    // sharing them. Result was not set, so it also shows the default value.
    Result.ReplayEventListItems.Empty();
    EXPECT_EQ(Copy.ReplayEventListItems.Num(), 1);
    EXPECT_EQ(Copy.ReplayEventListResults.Num(), 2);
    EXPECT_EQ(Copy.Result, EReplayOperationResult::Unspecified);
}

} // namespace
} // namespace ReplayTest
