#include "host/Core/Strings/Private/ClassicLocale.h"
#include "host/Core/Strings/Private/FormatEngine.h"
#include "host/Core/Strings/String.h"

#include <algorithm>
#include <climits>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>

namespace HostFormat
{
namespace
{

// Holds the argument list by value so that helpers can consume it through a reference on every ABI.
struct FArgumentList
{
    va_list List;
};

enum class ELengthModifier
{
    None,
    Char,      // hh
    Short,     // h
    Long,      // l
    LongLong,  // ll
    Size,      // z
    IntMax,    // j
    PtrDiff,   // t
    LongDouble // L
};

struct FConversionSpec
{
    std::string Flags;
    bool bLeftAlign = false;
    int Width = -1;
    int Precision = -1;
    ELengthModifier Length = ELengthModifier::None;
    char Conversion = 0;
};

template <typename CharType>
bool IsDigit(CharType Char)
{
    return Char >= CharType('0') && Char <= CharType('9');
}

// Reads decimal digits, saturating at INT_MAX (snprintf then reports the overflow itself).
template <typename CharType>
int ParseNumber(const CharType*& Cursor)
{
    long long Value = 0;
    while (IsDigit(*Cursor))
    {
        Value = Value * 10 + (*Cursor - CharType('0'));
        if (Value > INT_MAX)
        {
            Value = INT_MAX;
        }
        ++Cursor;
    }
    return static_cast<int>(Value);
}

template <typename CharType>
void ParseFlags(const CharType*& Cursor, FConversionSpec& Directive)
{
    for (;; ++Cursor)
    {
        switch (*Cursor)
        {
        case CharType('-'):
            Directive.bLeftAlign = true;
            Directive.Flags += '-';
            break;
        case CharType('+'):
        case CharType(' '):
        case CharType('#'):
        case CharType('0'):
            Directive.Flags += static_cast<char>(*Cursor);
            break;
        default:
            return;
        }
    }
}

template <typename CharType>
void ParseWidthAndPrecision(const CharType*& Cursor, FConversionSpec& Directive, FArgumentList& Args)
{
    if (*Cursor == CharType('*'))
    {
        ++Cursor;
        const int Width = va_arg(Args.List, int);
        if (Width < 0)
        {
            // A negative width argument means left alignment, as in C.
            Directive.bLeftAlign = true;
            Directive.Flags += '-';
            Directive.Width = Width == INT_MIN ? INT_MAX : -Width;
        }
        else
        {
            Directive.Width = Width;
        }
    }
    else if (IsDigit(*Cursor))
    {
        Directive.Width = ParseNumber(Cursor);
    }

    if (*Cursor != CharType('.'))
    {
        return;
    }
    ++Cursor;
    if (*Cursor == CharType('*'))
    {
        ++Cursor;
        const int Precision = va_arg(Args.List, int);
        // A negative precision argument counts as no precision.
        Directive.Precision = Precision < 0 ? -1 : Precision;
    }
    else
    {
        Directive.Precision = ParseNumber(Cursor);
    }
}

template <typename CharType>
void ParseLength(const CharType*& Cursor, FConversionSpec& Directive)
{
    switch (*Cursor)
    {
    case CharType('h'):
        ++Cursor;
        Directive.Length = ELengthModifier::Short;
        if (*Cursor == CharType('h'))
        {
            ++Cursor;
            Directive.Length = ELengthModifier::Char;
        }
        break;
    case CharType('l'):
        ++Cursor;
        Directive.Length = ELengthModifier::Long;
        if (*Cursor == CharType('l'))
        {
            ++Cursor;
            Directive.Length = ELengthModifier::LongLong;
        }
        break;
    case CharType('z'):
        ++Cursor;
        Directive.Length = ELengthModifier::Size;
        break;
    case CharType('j'):
        ++Cursor;
        Directive.Length = ELengthModifier::IntMax;
        break;
    case CharType('t'):
        ++Cursor;
        Directive.Length = ELengthModifier::PtrDiff;
        break;
    case CharType('L'):
        ++Cursor;
        Directive.Length = ELengthModifier::LongDouble;
        break;
    default:
        break;
    }
}

const char* LengthText(ELengthModifier Length)
{
    switch (Length)
    {
    case ELengthModifier::Char:
        return "hh";
    case ELengthModifier::Short:
        return "h";
    case ELengthModifier::Long:
        return "l";
    case ELengthModifier::LongLong:
        return "ll";
    case ELengthModifier::Size:
        return "z";
    case ELengthModifier::IntMax:
        return "j";
    case ELengthModifier::PtrDiff:
        return "t";
    case ELengthModifier::LongDouble:
        return "L";
    case ELengthModifier::None:
        break;
    }
    return "";
}

// The conversion rebuilt as a C format with the width and precision resolved to numbers.
std::string BuildCFormat(const FConversionSpec& Directive)
{
    std::string Format = "%" + Directive.Flags;
    if (Directive.Width >= 0)
    {
        Format += std::to_string(Directive.Width);
    }
    if (Directive.Precision >= 0)
    {
        Format += '.';
        Format += std::to_string(Directive.Precision);
    }
    Format += LengthText(Directive.Length);
    Format += Directive.Conversion;
    return Format;
}

template <typename CharType>
void WriteNarrow(TFormatOutput<CharType>& Output, std::string_view Text)
{
    if constexpr (std::is_same_v<CharType, char>)
    {
        Output.Write(Text.data(), Text.size());
    }
    else
    {
        CharType Wide[128];
        while (!Text.empty())
        {
            const SIZE_T Count = Text.size() < std::size(Wide) ? Text.size() : std::size(Wide);
            for (SIZE_T Index = 0; Index < Count; ++Index)
            {
                Wide[Index] = static_cast<CharType>(static_cast<unsigned char>(Text[Index]));
            }
            Output.Write(Wide, Count);
            Text.remove_prefix(Count);
        }
    }
}

template <typename CharType>
void WritePadding(TFormatOutput<CharType>& Output, SIZE_T Count)
{
    CharType Spaces[16];
    std::fill(std::begin(Spaces), std::end(Spaces), CharType(' '));
    while (Count > 0)
    {
        const SIZE_T Chunk = Count < std::size(Spaces) ? Count : std::size(Spaces);
        Output.Write(Spaces, Chunk);
        Count -= Chunk;
    }
}

// Formats one value with snprintf and the rebuilt C format, in the "C" locale whatever the process has
// set, so that a decimal point is always a point; an output error writes nothing.
template <typename CharType, typename ValueType>
void WriteWithC(TFormatOutput<CharType>& Output, const FConversionSpec& Directive, ValueType Value)
{
    const std::string CFormat = BuildCFormat(Directive);
    const FClassicLocaleScope ClassicLocale;
    char Stack[128];
    const int Needed = std::snprintf(Stack, sizeof(Stack), CFormat.c_str(), Value);
    if (Needed < 0)
    {
        return;
    }
    if (static_cast<SIZE_T>(Needed) < sizeof(Stack))
    {
        WriteNarrow(Output, std::string_view(Stack, static_cast<SIZE_T>(Needed)));
        return;
    }
    std::string Large(static_cast<SIZE_T>(Needed) + 1, '\0');
    std::snprintf(Large.data(), Large.size(), CFormat.c_str(), Value);
    WriteNarrow(Output, std::string_view(Large.data(), static_cast<SIZE_T>(Needed)));
}

template <typename CharType>
void WriteSigned(TFormatOutput<CharType>& Output, const FConversionSpec& Directive, FArgumentList& Args)
{
    switch (Directive.Length)
    {
    case ELengthModifier::Long:
        return WriteWithC(Output, Directive, va_arg(Args.List, long));
    case ELengthModifier::LongLong:
        return WriteWithC(Output, Directive, va_arg(Args.List, long long));
    case ELengthModifier::Size:
        return WriteWithC(Output, Directive, va_arg(Args.List, std::make_signed_t<std::size_t>));
    case ELengthModifier::IntMax:
        return WriteWithC(Output, Directive, va_arg(Args.List, std::intmax_t));
    case ELengthModifier::PtrDiff:
        return WriteWithC(Output, Directive, va_arg(Args.List, std::ptrdiff_t));
    default:
        // hh and h arguments arrive promoted to int; the C format narrows them.
        return WriteWithC(Output, Directive, va_arg(Args.List, int));
    }
}

template <typename CharType>
void WriteUnsigned(TFormatOutput<CharType>& Output, const FConversionSpec& Directive, FArgumentList& Args)
{
    switch (Directive.Length)
    {
    case ELengthModifier::Long:
        return WriteWithC(Output, Directive, va_arg(Args.List, unsigned long));
    case ELengthModifier::LongLong:
        return WriteWithC(Output, Directive, va_arg(Args.List, unsigned long long));
    case ELengthModifier::Size:
        return WriteWithC(Output, Directive, va_arg(Args.List, std::size_t));
    case ELengthModifier::IntMax:
        return WriteWithC(Output, Directive, va_arg(Args.List, std::uintmax_t));
    case ELengthModifier::PtrDiff:
        return WriteWithC(Output, Directive, va_arg(Args.List, std::make_unsigned_t<std::ptrdiff_t>));
    default:
        return WriteWithC(Output, Directive, va_arg(Args.List, unsigned int));
    }
}

template <typename CharType>
void WriteFloating(TFormatOutput<CharType>& Output, const FConversionSpec& Directive, FArgumentList& Args)
{
    if (Directive.Length == ELengthModifier::LongDouble)
    {
        return WriteWithC(Output, Directive, va_arg(Args.List, long double));
    }
    // A float argument arrives widened to double, so "%g" of 0.1f prints what C prints for it.
    FConversionSpec DoubleSpec = Directive;
    DoubleSpec.Length = ELengthModifier::None;
    WriteWithC(Output, DoubleSpec, va_arg(Args.List, double));
}

// Writes Text padded to the directive's width; the precision limits the code units taken from the source.
template <typename CharType>
void WritePadded(TFormatOutput<CharType>& Output, const FConversionSpec& Directive,
                 std::basic_string_view<CharType> Text)
{
    const SIZE_T Padding = Directive.Width > 0 && static_cast<SIZE_T>(Directive.Width) > Text.size()
                               ? static_cast<SIZE_T>(Directive.Width) - Text.size()
                               : 0;
    if (!Directive.bLeftAlign)
    {
        WritePadding(Output, Padding);
    }
    Output.Write(Text.data(), Text.size());
    if (Directive.bLeftAlign)
    {
        WritePadding(Output, Padding);
    }
}

template <typename SourceType>
std::basic_string_view<SourceType> LimitedView(const SourceType* Text, int Precision)
{
    static constexpr SourceType Null[] = {SourceType('('), SourceType('n'), SourceType('u'), SourceType('l'),
                                          SourceType('l'), SourceType(')'), SourceType(0)};
    const SourceType* Source = Text ? Text : Null;
    SIZE_T Length = 0;
    while ((Precision < 0 || Length < static_cast<SIZE_T>(Precision)) && Source[Length] != SourceType(0))
    {
        ++Length;
    }
    return std::basic_string_view<SourceType>(Source, Length);
}

template <typename CharType, typename SourceType>
void WriteString(TFormatOutput<CharType>& Output, const FConversionSpec& Directive, const SourceType* Text)
{
    const std::basic_string_view<SourceType> Source = LimitedView(Text, Directive.Precision);
    if constexpr (std::is_same_v<CharType, SourceType>)
    {
        WritePadded<CharType>(Output, Directive, Source);
    }
    else if constexpr (std::is_same_v<CharType, TCHAR>)
    {
        const FString Converted = FString::FromUtf8(Source);
        WritePadded<CharType>(Output, Directive, Converted.View());
    }
    else
    {
        const std::string Converted = FString(Source).ToUtf8();
        WritePadded<CharType>(Output, Directive, std::string_view(Converted));
    }
}

// %s takes the format's own character type; %hs always a char string and %ls always a TCHAR string.
template <typename CharType>
void WriteStringArgument(TFormatOutput<CharType>& Output, const FConversionSpec& Directive,
                         FArgumentList& Args)
{
    if (Directive.Length == ELengthModifier::Short)
    {
        return WriteString(Output, Directive, va_arg(Args.List, const char*));
    }
    if (Directive.Length == ELengthModifier::Long)
    {
        return WriteString(Output, Directive, va_arg(Args.List, const TCHAR*));
    }
    WriteString(Output, Directive, va_arg(Args.List, const CharType*));
}

template <typename CharType>
void WriteCharacter(TFormatOutput<CharType>& Output, const FConversionSpec& Directive, FArgumentList& Args)
{
    const CharType Char = static_cast<CharType>(va_arg(Args.List, int));
    WritePadded<CharType>(Output, Directive, std::basic_string_view<CharType>(&Char, 1));
}

// Writes one conversion; answers false when the conversion letter is unknown.
template <typename CharType>
bool WriteConversion(TFormatOutput<CharType>& Output, const FConversionSpec& Directive, FArgumentList& Args)
{
    switch (Directive.Conversion)
    {
    case 'd':
    case 'i':
        WriteSigned(Output, Directive, Args);
        return true;
    case 'u':
    case 'o':
    case 'x':
    case 'X':
        WriteUnsigned(Output, Directive, Args);
        return true;
    case 'e':
    case 'E':
    case 'f':
    case 'F':
    case 'g':
    case 'G':
    case 'a':
    case 'A':
        WriteFloating(Output, Directive, Args);
        return true;
    case 'c':
        WriteCharacter(Output, Directive, Args);
        return true;
    case 's':
        WriteStringArgument(Output, Directive, Args);
        return true;
    case 'p':
    {
        FConversionSpec PointerSpec = Directive;
        PointerSpec.Length = ELengthModifier::None;
        WriteWithC(Output, PointerSpec, va_arg(Args.List, void*));
        return true;
    }
    case 'n':
        // Writing through a pointer from a format is never wanted; the argument is skipped.
        static_cast<void>(va_arg(Args.List, void*));
        return true;
    default:
        return false;
    }
}

template <typename CharType>
void FormatAll(TFormatOutput<CharType>& Output, const CharType* FormatText, FArgumentList& Args)
{
    if (!FormatText)
    {
        return;
    }
    const CharType* Cursor = FormatText;
    while (*Cursor != CharType(0))
    {
        const CharType* RunStart = Cursor;
        while (*Cursor != CharType(0) && *Cursor != CharType('%'))
        {
            ++Cursor;
        }
        if (Cursor != RunStart)
        {
            Output.Write(RunStart, static_cast<SIZE_T>(Cursor - RunStart));
        }
        if (*Cursor == CharType(0))
        {
            return;
        }

        const CharType* SpecStart = Cursor++;
        if (*Cursor == CharType('%'))
        {
            Output.Write(Cursor++, 1);
            continue;
        }
        FConversionSpec Directive;
        ParseFlags(Cursor, Directive);
        ParseWidthAndPrecision(Cursor, Directive, Args);
        ParseLength(Cursor, Directive);
        const auto Letter = static_cast<std::make_unsigned_t<CharType>>(*Cursor);
        Directive.Conversion = Letter < 128 ? static_cast<char>(Letter) : '\0';
        if (Letter != 0)
        {
            ++Cursor;
        }
        if (!WriteConversion(Output, Directive, Args))
        {
            // An unknown conversion is copied as it stands.
            Output.Write(SpecStart, static_cast<SIZE_T>(Cursor - SpecStart));
        }
    }
}

template <typename CharType>
void FormatWithCopy(TFormatOutput<CharType>& Output, const CharType* FormatText, va_list Args)
{
    FArgumentList Arguments;
    va_copy(Arguments.List, Args);
    FormatAll(Output, FormatText, Arguments);
    va_end(Arguments.List);
}

} // namespace

void FormatV(TFormatOutput<TCHAR>& Output, const TCHAR* Format, va_list Args)
{
    FormatWithCopy(Output, Format, Args);
}

void FormatV(TFormatOutput<ANSICHAR>& Output, const ANSICHAR* Format, va_list Args)
{
    FormatWithCopy(Output, Format, Args);
}

namespace
{

class FStringOutput final : public TFormatOutput<TCHAR>
{
public:
    explicit FStringOutput(FStringUnits& Target) : Target(Target) {}
    void Write(const TCHAR* Text, SIZE_T Count) override { Target.append(Text, Count); }

private:
    FStringUnits& Target;
};

} // namespace

FStringUnits FormatToString(const TCHAR* Format, va_list Args)
{
    FStringUnits Text;
    FStringOutput Output(Text);
    FormatV(Output, Format, Args);
    return Text;
}

} // namespace HostFormat

FString FString::PrintfImpl(const TCHAR* Format, ...)
{
    va_list Args;
    va_start(Args, Format);
    FStringUnits Text = HostFormat::FormatToString(Format, Args);
    va_end(Args);
    return FString(std::move(Text));
}
