#include "Runtime/HttpFileManager/Private/HttpListing.h"

// The JSON library's one-pass scanner is a header template that it keeps private, out of the installed
// headers; this library is built in the same tree and reads the listing with it.
#include "Runtime/Json/Private/JsonTextScanner.h"
#include "host/Core/String.h"

#include <algorithm>

namespace
{

// The member of an entry whose value comes next.
enum class EEntryMember : uint8
{
    Name,
    Type,
    Other,
};

bool IsControlUnit(TCHAR Unit)
{
    return Unit < u' ';
}

bool IsHighSurrogate(TCHAR Unit)
{
    return Unit >= 0xD800 && Unit <= 0xDBFF;
}

bool IsLowSurrogate(TCHAR Unit)
{
    return Unit >= 0xDC00 && Unit <= 0xDFFF;
}

// Whether Units hold a surrogate that is not one half of a pair, as only an escape can write one.
bool HasLoneSurrogate(std::u16string_view Units)
{
    for (SIZE_T Index = 0; Index < Units.size(); ++Index)
    {
        if (IsLowSurrogate(Units[Index]))
        {
            return true;
        }
        if (IsHighSurrogate(Units[Index]))
        {
            if (Index + 1 == Units.size() || !IsLowSurrogate(Units[Index + 1]))
            {
                return true;
            }
            ++Index;
        }
    }
    return false;
}

// Units as UTF-8; a name of ASCII, as nearly every one is, is copied unit for unit.
std::string ToUtf8(std::u16string_view Units)
{
    if (std::all_of(Units.begin(), Units.end(), [](TCHAR Unit) { return Unit < 0x80; }))
    {
        return std::string(Units.begin(), Units.end());
    }
    return FString(Units).ToUtf8();
}

// The handler of the one-pass scan that reads nginx's listing: a root array of flat objects. It declines
// any other container, a value of the wrong kind for "name" or "type", a raw control character or a lone
// surrogate in any string, and an entry without a name or a type; the scanner's strict grammar declines
// a trailing comma and literals in other letter cases.
class FListingHandler : public JsonTextScanner::TScanner<FListingHandler>
{
public:
    explicit FListingHandler(std::vector<FHttpListingEntry>& InEntries) : Entries(InEntries) {}

    // After a scan that took the whole text: whether its last entry was complete too (an earlier one
    // that was not has ended the scan already).
    bool IsLastEntryComplete() const { return !bIncompleteEntry; }

private:
    friend class JsonTextScanner::TScanner<FListingHandler>;

    static constexpr bool bCountsLines = false;
    static constexpr bool bStrictGrammar = true;

    bool InObject() const { return bInEntry; }
    bool BeginRoot(EJson Type) { return Type == EJson::Array; }
    bool BeginObject()
    {
        if (bInEntry || bIncompleteEntry)
        {
            return false;
        }
        bInEntry = true;
        bHasName = false;
        bHasType = false;
        Entry = FHttpListingEntry();
        return true;
    }
    bool BeginArray() { return false; }
    void EndContainer()
    {
        if (!bInEntry)
        {
            return;
        }
        bInEntry = false;
        if (!bHasName || !bHasType || Entry.Name.empty())
        {
            bIncompleteEntry = true;
            return;
        }
        Entries.push_back(std::move(Entry));
    }

    const TCHAR* Name(const TCHAR* const Start, const TCHAR* const RunEnd, const TCHAR* const End)
    {
        const TCHAR* const After = ReadText(Start, RunEnd, End);
        if (After != nullptr)
        {
            Member = Text == u"name"   ? EEntryMember::Name
                     : Text == u"type" ? EEntryMember::Type
                                       : EEntryMember::Other;
        }
        return After;
    }
    const TCHAR* String(const TCHAR* const Start, const TCHAR* const RunEnd, const TCHAR* const End)
    {
        if (!bInEntry)
        {
            return nullptr;
        }
        const TCHAR* const After = ReadText(Start, RunEnd, End);
        if (After == nullptr || Member == EEntryMember::Other)
        {
            return After;
        }
        if (Member == EEntryMember::Name)
        {
            Entry.Name = ToUtf8(Text);
            bHasName = true;
        }
        else
        {
            Entry.bIsDirectory = Text == u"directory";
            bHasType = true;
        }
        return After;
    }
    bool Number(const TCHAR*, const JsonNumberText::FScannedNumber&) { return TakesOtherValue(); }
    bool Boolean(bool) { return TakesOtherValue(); }
    bool Null() { return TakesOtherValue(); }

    // A value that is no string: only a member other than "name" and "type" may hold one.
    bool TakesOtherValue() const { return bInEntry && Member == EEntryMember::Other; }

    // Reads the string from Start (after its opening quote) into Text, its escapes decoded. Answers the
    // unit after its closing quote, or null for a string that the listing refuses.
    const TCHAR* ReadText(const TCHAR* const Start, const TCHAR* const RunEnd, const TCHAR* const End)
    {
        if (*RunEnd == u'"')
        {
            Text = JsonTextScanner::FirstRun(Start, RunEnd);
            return std::any_of(Start, RunEnd, IsControlUnit) ? nullptr : RunEnd + 1;
        }
        Decoded.assign(Start, RunEnd);
        const TCHAR* const After = JsonTextScanner::DecodeRest(RunEnd, End, Decoded);
        if (After == nullptr || std::any_of(Start, After - 1, IsControlUnit) || HasLoneSurrogate(Decoded))
        {
            return nullptr;
        }
        Text = Decoded;
        return After;
    }

    std::vector<FHttpListingEntry>& Entries;
    FHttpListingEntry Entry;
    // The last string read: a view into the listing's text, or into Decoded when it had escapes.
    std::u16string_view Text;
    FStringUnits Decoded;
    EEntryMember Member = EEntryMember::Other;
    bool bInEntry = false;
    bool bHasName = false;
    bool bHasType = false;
    bool bIncompleteEntry = false;
};

} // namespace

bool ParseHttpListing(std::string_view Json, std::vector<FHttpListingEntry>& Entries)
{
    const FString Text = FString::FromUtf8(Json);
    FListingHandler Handler(Entries);
    return Handler.Scan(*Text, *Text + Text.Len()) && Handler.IsLastEntryComplete();
}
