#include "Runtime/NetworkReplayStreaming/ReplayLayout/CheckpointRecord.h"

#include "Runtime/NetworkReplayStreaming/ReplayLayout/WrittenFormCursor.h"

#include <string_view>

namespace ReplayLayout
{
namespace
{

// Reads a record text in the one form FlushCheckpoint writes: ToJsonText(true) of an item whose strings
// hold printable ASCII other than quotes and backslashes and whose times are plain decimal numbers. For
// such a text the JSON reader fills the item with exactly these values; every other text, including any
// other spacing, letter case, escape, number form or member order, is declined and left to it. A seek
// reads every record, and this form is read in one pass without the generic record reader's scan, its
// four member lookups and its number conversion.
class FWrittenFormReader
{
public:
    explicit FWrittenFormReader(std::u16string_view Text) : Cursor(Text) {}

    bool Read(FNullCheckpointListItem& Item)
    {
        return Cursor.Skip(u"{\n\t\"group\": \"") && TakeString(Item.Group) &&
               Cursor.Skip(u",\n\t\"meta\": \"") && TakeString(Item.Meta) &&
               Cursor.Skip(u",\n\t\"time1\": ") && Cursor.TakeNumber(Item.Time1) &&
               Cursor.Skip(u",\n\t\"time2\": ") && Cursor.TakeNumber(Item.Time2) && Cursor.Skip(u"\n}") &&
               Cursor.AtEnd();
    }

private:
    // The units up to the closing quote, which is taken too.
    bool TakeString(FString& Value)
    {
        const std::u16string_view Rest = Cursor.Remaining();
        SIZE_T End = 0;
        while (End < Rest.size() && IsPlainUnit(Rest[End]))
        {
            ++End;
        }
        if (End == Rest.size() || Rest[End] != u'"')
        {
            return false;
        }
        Value.GetStd().assign(Rest.substr(0, End));
        Cursor.RemovePrefix(End + 1);
        return true;
    }

    static bool IsPlainUnit(TCHAR Unit)
    {
        return Unit >= u' ' && Unit <= u'~' && Unit != u'"' && Unit != u'\\';
    }

    TWrittenFormCursor<char16_t> Cursor;
};

} // namespace

FNullCheckpointListItem ReadCheckpointRecord(FArchive& Reader)
{
    FString JsonText;
    Reader << JsonText;
    FNullCheckpointListItem Item;
    if (!FWrittenFormReader(JsonText.View()).Read(Item))
    {
        Item = FNullCheckpointListItem();
        Item.FromJsonText(std::move(JsonText));
    }
    return Item;
}

bool WriteCheckpointRecordFile(const FString& Path, FNullCheckpointListItem Item, EFileDurability Durability)
{
    return SaveStringFileAtomically(Path, Item.ToJsonText(true), Durability);
}

} // namespace ReplayLayout
