#include "Runtime/NetworkReplayStreaming/ReplayLayout/CheckpointRecord.h"

#include <cstring>
#include <limits>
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
    explicit FWrittenFormReader(std::u16string_view InRest) : Rest(InRest) {}

    bool Read(FNullCheckpointListItem& Item)
    {
        return Skip(u"{\n\t\"group\": \"") && TakeString(Item.Group) && Skip(u",\n\t\"meta\": \"") &&
               TakeString(Item.Meta) && Skip(u",\n\t\"time1\": ") && TakeTime(Item.Time1) &&
               Skip(u",\n\t\"time2\": ") && TakeTime(Item.Time2) && Skip(u"\n}") && Rest.empty();
    }

private:
    bool Skip(std::u16string_view Literal)
    {
        // Equal bytes are equal units; memcmp compares them many at a time, the units' own compare one by
        // one.
        if (Rest.size() < Literal.size() ||
            std::memcmp(Rest.data(), Literal.data(), Literal.size() * sizeof(TCHAR)) != 0)
        {
            return false;
        }
        Rest.remove_prefix(Literal.size());
        return true;
    }

    // The units up to the closing quote, which is taken too.
    bool TakeString(FString& Value)
    {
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
        Rest.remove_prefix(End + 1);
        return true;
    }

    // "0", or up to ten digits without a leading zero whose value fits 32 bits unsigned.
    bool TakeTime(uint32& Value)
    {
        constexpr SIZE_T MaxDigits = 10;
        SIZE_T Digits = 0;
        uint64 Number = 0;
        while (Digits < Rest.size() && Digits <= MaxDigits && Rest[Digits] >= u'0' && Rest[Digits] <= u'9')
        {
            Number = Number * 10 + static_cast<uint64>(Rest[Digits] - u'0');
            ++Digits;
        }
        const bool bLeadingZero = Digits > 1 && Rest[0] == u'0';
        if (Digits == 0 || Digits > MaxDigits || bLeadingZero || Number > std::numeric_limits<uint32>::max())
        {
            return false;
        }
        Value = static_cast<uint32>(Number);
        Rest.remove_prefix(Digits);
        return true;
    }

    static bool IsPlainUnit(TCHAR Unit)
    {
        return Unit >= u' ' && Unit <= u'~' && Unit != u'"' && Unit != u'\\';
    }

    std::u16string_view Rest;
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
