#pragma once

// IgnoreCase comparisons fold letters as ToUpperAscii does.
#include "host/Core/CoreTypes.h"
#include "host/Core/Memory/ContainerAllocator.h"
#include "host/Core/Strings/Char.h"

#include <string>
#include <string_view>
#include <type_traits>

namespace ESearchCase
{
enum Type
{
    CaseSensitive = 0,
    IgnoreCase = 1,
};
}

// The code units of a host string, in storage of the host's container allocator.
using FStringUnits = std::basic_string<TCHAR, std::char_traits<TCHAR>, TContainerAllocator<TCHAR>>;

// The host's string: UTF-16 code units, always NUL-terminated in storage.
class HOST_API FString
{
public:
    using ElementType = TCHAR;

    FString() = default;
    // A null pointer gives the empty string.
    FString(const TCHAR* Text) : Data(Text ? Text : u"") {}
    FString(const TCHAR* Text, int32 Count) : Data(Text, static_cast<SIZE_T>(Count)) {}
    explicit FString(std::u16string_view Text) : Data(Text) {}
    explicit FString(FStringUnits&& Text) : Data(std::move(Text)) {}

    // Conversions at the edges: paths for the OS, text for log sinks and terminals.
    static FString FromUtf8(std::string_view Utf8);
    std::string ToUtf8() const;

    int32 Len() const { return static_cast<int32>(Data.size()); }
    bool IsEmpty() const { return Data.empty(); }
    const TCHAR* operator*() const { return Data.c_str(); }
    TCHAR& operator[](int32 Index) { return Data[static_cast<SIZE_T>(Index)]; }
    const TCHAR& operator[](int32 Index) const { return Data[static_cast<SIZE_T>(Index)]; }
    std::u16string_view View() const { return Data; }
    const FStringUnits& GetStd() const { return Data; }
    FStringUnits& GetStd() { return Data; }

    // Empties the string and keeps room for NewReservedSize code units.
    void Reset(int32 NewReservedSize = 0)
    {
        Data.clear();
        Data.reserve(static_cast<SIZE_T>(NewReservedSize));
    }
    void Empty() { FStringUnits().swap(Data); }
    void Reserve(int32 Count) { Data.reserve(static_cast<SIZE_T>(Count)); }

    void AppendChar(TCHAR Char) { Data.push_back(Char); }
    FString& Append(const TCHAR* Text, int32 Count)
    {
        Data.append(Text, static_cast<SIZE_T>(Count));
        return *this;
    }
    FString& Append(const FString& Text)
    {
        Data.append(Text.Data);
        return *this;
    }
    FString& operator+=(const FString& Text) { return Append(Text); }
    FString& operator+=(const TCHAR* Text)
    {
        Data.append(Text ? Text : u"");
        return *this;
    }
    FString& operator+=(TCHAR Char)
    {
        Data.push_back(Char);
        return *this;
    }
    friend FString operator+(FString Left, const FString& Right) { return std::move(Left.Append(Right)); }
    friend FString operator+(FString Left, const TCHAR* Right) { return std::move(Left += Right); }
    friend FString operator+(const TCHAR* Left, const FString& Right) { return FString(Left).Append(Right); }

    // Ordinal comparison; IgnoreCase folds ASCII letters only.
    int32 Compare(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const;
    bool Equals(const FString& Other, ESearchCase::Type SearchCase = ESearchCase::CaseSensitive) const
    {
        return Compare(Other, SearchCase) == 0;
    }
    bool operator==(const FString& Other) const { return Data == Other.Data; }
    bool operator==(const TCHAR* Other) const { return Data == (Other ? Other : u""); }
    bool operator<(const FString& Other) const { return Data < Other.Data; }

    bool StartsWith(const FString& Prefix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
    bool EndsWith(const FString& Suffix, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;
    // Index of the first occurrence at or after StartPosition, or INDEX_NONE.
    int32 Find(const FString& SearchText, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase,
               int32 StartPosition = 0) const;
    bool Contains(const FString& SearchText, ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const
    {
        return Find(SearchText, SearchCase) != INDEX_NONE;
    }

    FString Left(int32 Count) const;
    FString Right(int32 Count) const;
    FString Mid(int32 Start, int32 Count = 0x7fffffff) const;
    FString ToUpper() const;
    FString ToLower() const;
    FString TrimStartAndEnd() const;

    // Replaces every occurrence of SearchText by ReplacementText, scanning left to right without
    // rescanning replaced text; answers the number of replacements. An empty SearchText replaces nothing.
    int32 ReplaceInline(const TCHAR* SearchText, const TCHAR* ReplacementText,
                        ESearchCase::Type SearchCase = ESearchCase::IgnoreCase);
    FString Replace(const TCHAR* SearchText, const TCHAR* ReplacementText,
                    ESearchCase::Type SearchCase = ESearchCase::IgnoreCase) const;

    // True for an optional sign followed by digits with at most one decimal point (no exponent).
    bool IsNumeric() const;
    // "true", "yes" and "on" in any letter case are true; otherwise the text's integer value is not 0.
    bool ToBool() const;

    // The shortest text that reads back as the same double, with at least MinFractionalDigits digits
    // after the decimal point ("0.5", "1" with 0, "1.0" with 1).
    static FString SanitizeFloat(double Value, int32 MinFractionalDigits = 1);

    // printf-style formatting. The conversions d i u x X o c e E f F g G and p follow C, with the
    // flags, width, precision and the length modifiers hh h l ll z j t; %s takes a NUL-terminated
    // const TCHAR* (null prints "(null)"), %hs a const char*; %% prints a percent sign.
    static FString PrintfImpl(const TCHAR* Format, ...);

    template <typename... ArgTypes>
    static FString Printf(const TCHAR* Format, ArgTypes... Args)
    {
        static_assert((!std::is_class_v<ArgTypes> && ...), "Pass *String for %s, not an object");
        return PrintfImpl(Format, Args...);
    }

    auto begin() { return Data.begin(); }
    auto end() { return Data.end(); }
    auto begin() const { return Data.begin(); }
    auto end() const { return Data.end(); }

private:
    FStringUnits Data;
};

// Case-insensitive hash (ASCII letters folded), consistent with Compare(..., IgnoreCase).
HOST_API uint32 GetTypeHashIgnoreCase(std::u16string_view Text);
