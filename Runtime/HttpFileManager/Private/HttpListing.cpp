#include "Runtime/HttpFileManager/Private/HttpListing.h"

// The JSON library's one-pass scanner is a header template that it keeps private, out of the installed
// headers; this library is built in the same tree and reads the listing with it.
#include "Runtime/Json/Private/JsonTextScanner.h"
#include "host/Core/Strings/String.h"

#include <algorithm>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

// Whether any unit from Start to End is a control character; eight units at a time.
bool HasControlUnit(const TCHAR* Start, const TCHAR* const End)
{
#if defined(__SSE2__)
    const __m128i Spaces = _mm_set1_epi16(u' ');
    const __m128i Zero = _mm_setzero_si128();
    for (; End - Start >= 8; Start += 8)
    {
        // The space less a unit, saturated, is zero for every unit that is no control character.
        const __m128i Units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Start));
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(_mm_subs_epu16(Spaces, Units), Zero)) != 0xFFFF)
        {
            return true;
        }
    }
#endif
    return std::any_of(Start, End, IsControlUnit);
}

// Widens the bytes of Text to the units at Units, which has room for as many, sixteen at a time; answers
// false when a byte is not ASCII.
bool WidenAscii(std::string_view Text, TCHAR* const Units)
{
    SIZE_T Index = 0;
#if defined(__SSE2__)
    const __m128i Zero = _mm_setzero_si128();
    for (; Text.size() - Index >= 16; Index += 16)
    {
        const __m128i Bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text.data() + Index));
        if (_mm_movemask_epi8(Bytes) != 0)
        {
            return false;
        }
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Units + Index), _mm_unpacklo_epi8(Bytes, Zero));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(Units + Index + 8), _mm_unpackhi_epi8(Bytes, Zero));
    }
#endif
    for (; Index < Text.size(); ++Index)
    {
        const unsigned char Byte = static_cast<unsigned char>(Text[Index]);
        if (Byte >= 0x80)
        {
            return false;
        }
        Units[Index] = Byte;
    }
    return true;
}

// The listing as UTF-16 units, decoded as FString::FromUtf8 decodes it; an ASCII listing, as nginx's
// nearly always is, is widened in bulk.
FStringUnits DecodeListing(std::string_view Json)
{
    FStringUnits Units(Json.size(), u'\0');
    if (WidenAscii(Json, Units.data()))
    {
        return Units;
    }
    return std::move(FString::FromUtf8(Json).GetStd());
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
            return HasControlUnit(Start, RunEnd) ? nullptr : RunEnd + 1;
        }
        Decoded.assign(Start, RunEnd);
        const TCHAR* const After = JsonTextScanner::DecodeRest(RunEnd, End, Decoded);
        if (After == nullptr || HasControlUnit(Start, After - 1) || HasLoneSurrogate(Decoded))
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
    const FStringUnits Text = DecodeListing(Json);
    FListingHandler Handler(Entries);
    return Handler.Scan(Text.data(), Text.data() + Text.size()) && Handler.IsLastEntryComplete();
}
