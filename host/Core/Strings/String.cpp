/*
 * Implements FString over UTF-16 code units: conversion to and from UTF-8, comparison, search,
 * slicing, replacement, and reading and formatting of simple values. Positions and lengths count
 * code units, so a character outside the basic plane counts as two. Comparisons and searches that
 * ignore case fold ASCII letters only, and the hash at the end folds the same way. Ill-formed text
 * in either encoding turns into U+FFFD instead of making a conversion fail. The slicing methods
 * clamp their arguments and return new strings, while ReplaceInline changes the string itself.
 */
#include "host/Core/Strings/String.h"

#include "host/Core/Strings/CString.h"
#include "host/Core/Strings/Char.h"
#include "host/Core/Strings/Private/Utf8.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstddef>
#include <system_error>

namespace
{

constexpr char32_t ReplacementCharacter = 0xFFFD;

bool IsHighSurrogate(char32_t Unit)
{
    return Unit >= 0xD800 && Unit <= 0xDBFF;
}

bool IsLowSurrogate(char32_t Unit)
{
    return Unit >= 0xDC00 && Unit <= 0xDFFF;
}

// Above U+FFFF, subtracting 0x10000 leaves 20 bits, split ten and ten over a surrogate pair.
// U+1F600 leaves 0xF600, which gives D83D DE00.
void AppendUtf16(FStringUnits& Out, char32_t CodePoint)
{
    if (CodePoint < 0x10000)
    {
        Out.push_back(static_cast<char16_t>(CodePoint));
        return;
    }
    const char32_t Offset = CodePoint - 0x10000;
    Out.push_back(static_cast<char16_t>(0xD800 + (Offset >> 10)));
    Out.push_back(static_cast<char16_t>(0xDC00 + (Offset & 0x3FF)));
}

// The permitted range of the second byte of a sequence, which excludes overlong forms, surrogates and
// code points above U+10FFFF; the later continuation bytes are always 80..BF.
struct FUtf8Lead
{
    // Bytes in the whole sequence, lead included; 0 marks a byte that cannot start a multi-byte
    // sequence.
    int32 Length;
    unsigned char SecondMin;
    unsigned char SecondMax;
    // The payload bits of the lead byte, onto which DecodeUtf8 shifts the continuation bits.
    char32_t Bits;
};

FUtf8Lead ClassifyLead(unsigned char Lead)
{
    // C0 and C1 are left out because they could only begin overlong forms of values below 0x80.
    if (Lead >= 0xC2 && Lead <= 0xDF)
    {
        return {2, 0x80, 0xBF, static_cast<char32_t>(Lead & 0x1F)};
    }
    if (Lead >= 0xE0 && Lead <= 0xEF)
    {
        // After E0, a second byte below A0 would spell a value under 0x800, which fits in two
        // bytes.
        const unsigned char Min = Lead == 0xE0 ? 0xA0 : 0x80;
        // ED followed by A0..BF would spell the surrogates D800..DFFF.
        const unsigned char Max = Lead == 0xED ? 0x9F : 0xBF;
        return {3, Min, Max, static_cast<char32_t>(Lead & 0x0F)};
    }
    if (Lead >= 0xF0 && Lead <= 0xF4)
    {
        // After F0, a second byte below 90 would spell a value under 0x10000; after F4, one above
        // 8F would pass U+10FFFF.
        const unsigned char Min = Lead == 0xF0 ? 0x90 : 0x80;
        const unsigned char Max = Lead == 0xF4 ? 0x8F : 0xBF;
        return {4, Min, Max, static_cast<char32_t>(Lead & 0x07)};
    }
    return {0, 0, 0, 0};
}

// The number of leading units below 128, which are the same in UTF-8 and UTF-16.
template <typename UnitType>
SIZE_T CountAsciiPrefix(std::basic_string_view<UnitType> Text)
{
    SIZE_T Count = 0;
    // The cast matters where char is signed: a byte such as C3 would otherwise be negative and
    // pass as ASCII.
    while (Count < Text.size() && static_cast<std::make_unsigned_t<UnitType>>(Text[Count]) < 0x80)
    {
        ++Count;
    }
    return Count;
}

// Decodes one code point at Index and advances it. An ill-formed sequence yields U+FFFD and consumes
// its longest valid prefix (at least one byte), so decoding resumes at the first offending byte.
char32_t DecodeUtf8(std::string_view Utf8, SIZE_T& Index)
{
    const unsigned char Lead = static_cast<unsigned char>(Utf8[Index++]);
    if (Lead < 0x80)
    {
        return Lead;
    }
    const FUtf8Lead Form = ClassifyLead(Lead);
    if (Form.Length == 0)
    {
        return ReplacementCharacter;
    }
    char32_t CodePoint = Form.Bits;
    for (int32 Position = 1; Position < Form.Length; ++Position)
    {
        if (Index >= Utf8.size())
        {
            // Text that ends inside a sequence gives one U+FFFD for all the bytes of that sequence
            // read so far.
            return ReplacementCharacter;
        }
        const unsigned char Next = static_cast<unsigned char>(Utf8[Index]);
        const unsigned char Min = Position == 1 ? Form.SecondMin : 0x80;
        const unsigned char Max = Position == 1 ? Form.SecondMax : 0xBF;
        if (Next < Min || Next > Max)
        {
            // Index still points at the offending byte, so the next call decodes it as a lead: E2
            // 82 41 yields U+FFFD and then "A".
            return ReplacementCharacter;
        }
        // For E2 82 AC the value grows from 0x2 to 0x82 to 0x20AC.
        CodePoint = (CodePoint << 6) | (Next & 0x3F);
        ++Index;
    }
    return CodePoint;
}

TCHAR ToLowerAscii(TCHAR Char)
{
    return (Char >= u'A' && Char <= u'Z') ? static_cast<TCHAR>(Char + (u'a' - u'A')) : Char;
}

bool IsWhitespace(TCHAR Char)
{
    return Char == u' ' || Char == u'\t' || Char == u'\n' || Char == u'\r' || Char == u'\v' || Char == u'\f';
}

bool IsAsciiDigit(TCHAR Char)
{
    return Char >= u'0' && Char <= u'9';
}

// Orders by code unit, not by code point, so surrogate pairs sort before U+E000..U+FFFF. When one
// text is a prefix of the other, the shorter comes first.
int32 CompareUnits(std::u16string_view Left, std::u16string_view Right, ESearchCase::Type SearchCase)
{
    const SIZE_T Common = std::min(Left.size(), Right.size());
    for (SIZE_T Index = 0; Index < Common; ++Index)
    {
        TCHAR A = Left[Index];
        TCHAR B = Right[Index];
        if (SearchCase == ESearchCase::IgnoreCase)
        {
            // Folding to upper case also fixes the order against the characters between "Z" and
            // "a": "_" sorts after every letter here.
            A = ToUpperAscii(A);
            B = ToUpperAscii(B);
        }
        if (A != B)
        {
            return A < B ? -1 : 1;
        }
    }
    if (Left.size() == Right.size())
    {
        return 0;
    }
    return Left.size() < Right.size() ? -1 : 1;
}

bool EqualUnits(std::u16string_view Left, std::u16string_view Right, ESearchCase::Type SearchCase)
{
    return Left.size() == Right.size() && CompareUnits(Left, Right, SearchCase) == 0;
}

// Index of the first occurrence of Search in Text at or after Start, or npos.
SIZE_T FindUnits(std::u16string_view Text, std::u16string_view Search, SIZE_T Start,
                 ESearchCase::Type SearchCase)
{
    if (SearchCase == ESearchCase::CaseSensitive)
    {
        // An empty Search is found at Start itself, as in the loop below, provided Start is within
        // the text.
        return Text.find(Search, Start);
    }
    if (Search.size() > Text.size())
    {
        return std::u16string_view::npos;
    }
    for (SIZE_T Index = Start; Index + Search.size() <= Text.size(); ++Index)
    {
        if (EqualUnits(Text.substr(Index, Search.size()), Search, SearchCase))
        {
            return Index;
        }
    }
    return std::u16string_view::npos;
}

std::u16string_view ViewOf(const TCHAR* Text)
{
    // Building a view from a null pointer is undefined, so null becomes the empty view.
    return Text ? std::u16string_view(Text) : std::u16string_view();
}

} // namespace

FString FString::FromUtf8(std::string_view Utf8)
{
    FStringUnits Result;
    // The byte count is an upper bound on the units: four bytes give at most two units when well
    // formed, and each U+FFFD uses up at least one byte.
    Result.reserve(Utf8.size());
    // A leading ASCII run, all of nearly every path and name, converts unit for unit.
    // Widened in place: assigning the bytes would first make a string of them and then copy it.
    SIZE_T Index = CountAsciiPrefix(Utf8);
    Result.resize(Index);
    TCHAR* const Out = Result.data();
    for (SIZE_T Ascii = 0; Ascii < Index; ++Ascii)
    {
        Out[Ascii] = static_cast<TCHAR>(Utf8[Ascii]);
    }
    while (Index < Utf8.size())
    {
        AppendUtf16(Result, DecodeUtf8(Utf8, Index));
    }
    return FString(std::move(Result));
}

std::string FString::ToUtf8() const
{
    std::string Result;
    // Exact for ASCII text only; other units take two or three bytes and pairs take four, so the
    // string may still grow.
    Result.reserve(Data.size());
    const SIZE_T Ascii = CountAsciiPrefix(View());
    Result.resize(Ascii);
    char* const Out = Result.data();
    for (SIZE_T Index = 0; Index < Ascii; ++Index)
    {
        Out[Index] = static_cast<char>(Data[Index]);
    }
    for (SIZE_T Index = Ascii; Index < Data.size(); ++Index)
    {
        const char32_t Unit = Data[Index];
        if (IsHighSurrogate(Unit) && Index + 1 < Data.size() && IsLowSurrogate(Data[Index + 1]))
        {
            // Advancing Index here consumes the low half, so the loop does not meet it again as a
            // lone surrogate.
            const char32_t Low = Data[++Index];
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = U+1F600.
            AppendUtf8(Result, 0x10000 + ((Unit - 0xD800) << 10) + (Low - 0xDC00));
        }
        else if (IsHighSurrogate(Unit) || IsLowSurrogate(Unit))
        {
            // A lone surrogate has no UTF-8 form, so it does not survive a round trip through
            // ToUtf8 and FromUtf8.
            AppendUtf8(Result, ReplacementCharacter);
        }
        else
        {
            AppendUtf8(Result, Unit);
        }
    }
    return Result;
}

int32 FString::Compare(const FString& Other, ESearchCase::Type SearchCase) const
{
    return CompareUnits(Data, Other.Data, SearchCase);
}

bool FString::StartsWith(const FString& Prefix, ESearchCase::Type SearchCase) const
{
    return Prefix.Data.size() <= Data.size() &&
           EqualUnits(View().substr(0, Prefix.Data.size()), Prefix.Data, SearchCase);
}

bool FString::EndsWith(const FString& Suffix, ESearchCase::Type SearchCase) const
{
    // The size test must come first: with a longer suffix the unsigned subtraction would wrap and
    // substr would throw. An empty suffix matches every string.
    return Suffix.Data.size() <= Data.size() &&
           EqualUnits(View().substr(Data.size() - Suffix.Data.size()), Suffix.Data, SearchCase);
}

int32 FString::Find(const FString& SearchText, ESearchCase::Type SearchCase, int32 StartPosition) const
{
    const SIZE_T Start = static_cast<SIZE_T>(std::max(StartPosition, 0));
    // A start equal to the length is let through, so an empty search text is still found at the
    // very end.
    if (Start > Data.size())
    {
        return INDEX_NONE;
    }
    const SIZE_T Found = FindUnits(Data, SearchText.Data, Start, SearchCase);
    return Found == std::u16string_view::npos ? INDEX_NONE : static_cast<int32>(Found);
}

FString FString::Left(int32 Count) const
{
    // A negative count gives an empty string and one beyond the length gives the whole text.
    return FString(View().substr(0, static_cast<SIZE_T>(std::clamp(Count, 0, Len()))));
}

FString FString::Right(int32 Count) const
{
    const int32 Kept = std::clamp(Count, 0, Len());
    return FString(View().substr(static_cast<SIZE_T>(Len() - Kept)));
}

FString FString::Mid(int32 Start, int32 Count) const
{
    const int64 First = std::clamp<int64>(Start, 0, Len());
    // The sum is taken in 64 bits so that a very large Count cannot overflow. A negative Start
    // uses up part of Count: Mid(-2, 5) of "abcdef" covers -2 to 3 and returns "abc". The lower
    // bound First keeps the length from going negative.
    const int64 Last = std::clamp<int64>(static_cast<int64>(Start) + std::max(Count, 0), First, Len());
    return FString(View().substr(static_cast<SIZE_T>(First), static_cast<SIZE_T>(Last - First)));
}

FString FString::ToUpper() const
{
    FStringUnits Result(Data);
    std::transform(Result.begin(), Result.end(), Result.begin(), ToUpperAscii);
    return FString(std::move(Result));
}

FString FString::ToLower() const
{
    FStringUnits Result(Data);
    std::transform(Result.begin(), Result.end(), Result.begin(), ToLowerAscii);
    return FString(std::move(Result));
}

FString FString::TrimStartAndEnd() const
{
    SIZE_T First = 0;
    SIZE_T Last = Data.size();
    // Both loops stop when First meets Last, so text of nothing but whitespace comes out empty.
    while (First < Last && IsWhitespace(Data[First]))
    {
        ++First;
    }
    while (Last > First && IsWhitespace(Data[Last - 1]))
    {
        --Last;
    }
    return FString(View().substr(First, Last - First));
}

int32 FString::ReplaceInline(const TCHAR* SearchText, const TCHAR* ReplacementText,
                             ESearchCase::Type SearchCase)
{
    const std::u16string_view Search = ViewOf(SearchText);
    // An empty search text would match without moving Copied forward, and the loop below would not
    // end.
    if (Search.empty() || Data.empty())
    {
        return 0;
    }
    const std::u16string_view Replacement = ViewOf(ReplacementText);
    // Data stays unchanged until the result is complete, so the search and replacement texts may
    // point into this very string.
    FStringUnits Result;
    int32 Replacements = 0;
    SIZE_T Copied = 0;
    for (SIZE_T Found = FindUnits(Data, Search, 0, SearchCase); Found != std::u16string_view::npos;
         Found = FindUnits(Data, Search, Copied, SearchCase))
    {
        Result.append(Data, Copied, Found - Copied);
        Result.append(Replacement);
        // The search resumes in the original text after the match, so inserted text is not
        // searched again: replacing "a" with "aa" in "aba" gives "aabaa" and returns 2.
        Copied = Found + Search.size();
        ++Replacements;
    }
    if (Replacements > 0)
    {
        Result.append(Data, Copied, FStringUnits::npos);
        Data = std::move(Result);
    }
    return Replacements;
}

FString FString::Replace(const TCHAR* SearchText, const TCHAR* ReplacementText,
                         ESearchCase::Type SearchCase) const
{
    FString Result(*this);
    Result.ReplaceInline(SearchText, ReplacementText, SearchCase);
    return Result;
}

// Accepts one optional sign, at most one point and at least one digit, with nothing else around
// them: "-.5" and "5." pass, while "", "+", ".", " 1" and "1e5" do not.
bool FString::IsNumeric() const
{
    SIZE_T Index = 0;
    if (Index < Data.size() && (Data[Index] == u'+' || Data[Index] == u'-'))
    {
        ++Index;
    }
    bool bSeenPoint = false;
    bool bSeenDigit = false;
    for (; Index < Data.size(); ++Index)
    {
        if (Data[Index] == u'.' && !bSeenPoint)
        {
            bSeenPoint = true;
        }
        else if (IsAsciiDigit(Data[Index]))
        {
            bSeenDigit = true;
        }
        else
        {
            return false;
        }
    }
    return bSeenDigit;
}

bool FString::ToBool() const
{
    if (Equals(FString(u"true"), ESearchCase::IgnoreCase) ||
        Equals(FString(u"yes"), ESearchCase::IgnoreCase) || Equals(FString(u"on"), ESearchCase::IgnoreCase))
    {
        return true;
    }
    // Other text counts by its leading integer: "2x" is true, while "0.5" is false because
    // conversion stops at the point. Text without a leading number gives 0, hence false.
    return FCString::Atoi(**this) != 0;
}

namespace
{

// Pads the shortest round-trip text to at least MinFractionalDigits digits after the decimal point.
std::string PadFractionalDigits(std::string Text, int32 MinFractionalDigits)
{
    // The exponent is set aside so that zeros land in the mantissa: "1e+20" with one digit asked
    // for becomes "1.0e+20".
    const SIZE_T ExponentAt = Text.find('e');
    std::string Exponent = ExponentAt == std::string::npos ? std::string() : Text.substr(ExponentAt);
    std::string Mantissa = Text.substr(0, ExponentAt);
    const SIZE_T PointAt = Mantissa.find('.');
    const int32 Existing =
        PointAt == std::string::npos ? 0 : static_cast<int32>(Mantissa.size() - PointAt - 1);
    if (Existing < MinFractionalDigits)
    {
        if (PointAt == std::string::npos)
        {
            Mantissa += '.';
        }
        Mantissa.append(static_cast<SIZE_T>(MinFractionalDigits - Existing), '0');
    }
    return Mantissa + Exponent;
}

} // namespace

FString FString::SanitizeFloat(double Value, int32 MinFractionalDigits)
{
    // NaN and the infinities leave early because padding would turn them into text such as
    // "inf.0".
    if (std::isnan(Value))
    {
        return FString(u"nan");
    }
    if (std::isinf(Value))
    {
        return FString(Value < 0 ? u"-inf" : u"inf");
    }
    // The shortest text that reads back exactly, in fixed notation for the magnitudes people read
    // that way and in exponent form only beyond them, where fixed notation would run to many zeros.
    const double Magnitude = std::fabs(Value);
    // Zero lies below 1e-5 too but is exempted, so it is written as "0" before padding.
    const bool bNeedsExponent = Magnitude != 0.0 && (Magnitude < 1e-5 || Magnitude >= 1e16);
    // Within these limits either notation needs at most 24 characters: a sign, 17 significant
    // digits, the point, and leading zeros or an exponent.
    char Buffer[64];
    const std::to_chars_result Written =
        std::to_chars(Buffer, Buffer + sizeof(Buffer), Value,
                      bNeedsExponent ? std::chars_format::scientific : std::chars_format::fixed);
    const std::string Shortest(Buffer, Written.ptr);
    // With a minimum of 1, 2.0 goes from "2" to "2.0" while "0.125" stays as it is; a negative
    // minimum counts as 0.
    const std::string Padded = PadFractionalDigits(Shortest, std::max(MinFractionalDigits, 0));
    return FString::FromUtf8(Padded);
}

// Uses the same folding as CompareUnits, so strings equal when case is ignored get equal hashes.
// The multiplication wraps modulo 2^32, and empty text returns the starting value.
uint32 GetTypeHashIgnoreCase(std::u16string_view Text)
{
    // FNV-1a over the folded code units, one 16-bit unit per step.
    uint32 Hash = 2166136261u;
    for (const TCHAR Unit : Text)
    {
        Hash = (Hash ^ static_cast<uint32>(ToUpperAscii(Unit))) * 16777619u;
    }
    return Hash;
}
