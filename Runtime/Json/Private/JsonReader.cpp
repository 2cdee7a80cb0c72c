#include "Runtime/Json/Public/Serialization/JsonReader.h"

#include "host/Core/Assertion.h"
#include "host/Core/CString.h"
#include "host/Core/StringConv.h"

#include <array>
#include <bit>
#include <charconv>
#include <cstring>
#include <system_error>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace
{

EJsonEvent EventForToken(EJsonToken Token)
{
    switch (Token)
    {
    case EJsonToken::CurlyOpen:
        return EJsonEvent::ObjectStart;
    case EJsonToken::CurlyClose:
        return EJsonEvent::ObjectEnd;
    case EJsonToken::SquareOpen:
        return EJsonEvent::ArrayStart;
    case EJsonToken::SquareClose:
        return EJsonEvent::ArrayEnd;
    case EJsonToken::String:
        return EJsonEvent::String;
    case EJsonToken::Number:
        return EJsonEvent::Number;
    case EJsonToken::True:
    case EJsonToken::False:
        return EJsonEvent::Boolean;
    case EJsonToken::Null:
        return EJsonEvent::Null;
    default:
        return EJsonEvent::Error;
    }
}

bool IsJsonWhitespace(TCHAR Unit)
{
    return Unit == u' ' || Unit == u'\t' || Unit == u'\n' || Unit == u'\r';
}

bool IsDigit(TCHAR Unit)
{
    return Unit >= u'0' && Unit <= u'9';
}

bool IsAsciiLetter(TCHAR Unit)
{
    return (Unit >= u'a' && Unit <= u'z') || (Unit >= u'A' && Unit <= u'Z');
}

// The number grammar of JSON as a state machine over one unit at a time.
enum class ENumberState : uint8
{
    Start,
    AfterMinus,
    AfterLeadingZero,
    IntegerDigits,
    AfterPoint,
    AfterExponentLetter,
    FractionDigits,
    AfterExponentSign,
    ExponentDigits,
    Bad,
};

// The units that move the number machine, by the role they play.
enum ENumberUnitClass : uint8
{
    Zero,
    NonZeroDigit,
    Minus,
    Plus,
    Point,
    ExponentLetter,
    NumClasses,
};

// The class of each ASCII unit that can be part of a number; NumClasses marks the others.
constexpr std::array<uint8, 128> NumberUnitClasses = []
{
    std::array<uint8, 128> Classes{};
    Classes.fill(NumClasses);
    Classes[u'0'] = Zero;
    for (TCHAR Digit = u'1'; Digit <= u'9'; ++Digit)
    {
        Classes[Digit] = NonZeroDigit;
    }
    Classes[u'-'] = Minus;
    Classes[u'+'] = Plus;
    Classes[u'.'] = Point;
    Classes[u'e'] = ExponentLetter;
    Classes[u'E'] = ExponentLetter;
    return Classes;
}();

ENumberUnitClass ClassifyNumberUnit(TCHAR Unit)
{
    return static_cast<ENumberUnitClass>(NumberUnitClasses[Unit]);
}

// The transitions of the number machine: one row per state, one column per unit class.
constexpr ENumberState NumberTransitions[static_cast<int32>(ENumberState::Bad) + 1][NumClasses] = {
    // Start
    {ENumberState::AfterLeadingZero, ENumberState::IntegerDigits, ENumberState::AfterMinus, ENumberState::Bad,
     ENumberState::Bad, ENumberState::Bad},
    // AfterMinus
    {ENumberState::AfterLeadingZero, ENumberState::IntegerDigits, ENumberState::Bad, ENumberState::Bad,
     ENumberState::Bad, ENumberState::Bad},
    // AfterLeadingZero
    {ENumberState::Bad, ENumberState::Bad, ENumberState::Bad, ENumberState::Bad, ENumberState::AfterPoint,
     ENumberState::AfterExponentLetter},
    // IntegerDigits
    {ENumberState::IntegerDigits, ENumberState::IntegerDigits, ENumberState::Bad, ENumberState::Bad,
     ENumberState::AfterPoint, ENumberState::AfterExponentLetter},
    // AfterPoint
    {ENumberState::FractionDigits, ENumberState::FractionDigits, ENumberState::Bad, ENumberState::Bad,
     ENumberState::Bad, ENumberState::Bad},
    // AfterExponentLetter
    {ENumberState::ExponentDigits, ENumberState::ExponentDigits, ENumberState::AfterExponentSign,
     ENumberState::AfterExponentSign, ENumberState::Bad, ENumberState::Bad},
    // FractionDigits
    {ENumberState::FractionDigits, ENumberState::FractionDigits, ENumberState::Bad, ENumberState::Bad,
     ENumberState::Bad, ENumberState::AfterExponentLetter},
    // AfterExponentSign
    {ENumberState::ExponentDigits, ENumberState::ExponentDigits, ENumberState::Bad, ENumberState::Bad,
     ENumberState::Bad, ENumberState::Bad},
    // ExponentDigits
    {ENumberState::ExponentDigits, ENumberState::ExponentDigits, ENumberState::Bad, ENumberState::Bad,
     ENumberState::Bad, ENumberState::Bad},
    // Bad
    {ENumberState::Bad, ENumberState::Bad, ENumberState::Bad, ENumberState::Bad, ENumberState::Bad,
     ENumberState::Bad},
};

bool IsNumberUnit(TCHAR Unit)
{
    return Unit < 128 && NumberUnitClasses[Unit] != NumClasses;
}

// The next state for a unit that IsNumberUnit accepts.
ENumberState NextNumberState(ENumberState State, TCHAR Unit)
{
    return NumberTransitions[static_cast<int32>(State)][ClassifyNumberUnit(Unit)];
}

bool IsCompleteNumber(ENumberState State)
{
    return State == ENumberState::AfterLeadingZero || State == ENumberState::IntegerDigits ||
           State == ENumberState::FractionDigits || State == ENumberState::ExponentDigits;
}

// The value of a hexadecimal digit, or -1.
int32 HexDigitValue(TCHAR Unit)
{
    if (IsDigit(Unit))
    {
        return Unit - u'0';
    }
    if (Unit >= u'a' && Unit <= u'f')
    {
        return Unit - u'a' + 10;
    }
    if (Unit >= u'A' && Unit <= u'F')
    {
        return Unit - u'A' + 10;
    }
    return -1;
}

TCHAR SimpleEscapeValue(TCHAR Unit)
{
    switch (Unit)
    {
    case u'"':
    case u'/':
    case u'\\':
        return Unit;
    case u'b':
        return 8;
    case u'f':
        return 12;
    case u'n':
        return 10;
    case u'r':
        return 13;
    case u't':
        return 9;
    default:
        return 0;
    }
}

// Case-insensitive comparison of a collected word with a literal given in lower case.
bool IsLiteral(const TCHAR* Word, int32 Length, const char* Literal)
{
    const int32 LiteralLength = static_cast<int32>(std::strlen(Literal));
    if (Length != LiteralLength)
    {
        return false;
    }
    for (int32 Index = 0; Index < Length; ++Index)
    {
        if (ToUpperAscii(Word[Index]) != ToUpperAscii(static_cast<TCHAR>(Literal[Index])))
        {
            return false;
        }
    }
    return true;
}

// The host's string-to-double conversion of a number text that the number grammar accepted. Such texts
// are converted on the stack with std::from_chars, which rounds the same way; values out of the double
// range (and texts too long for the stack) go to the host's conversion itself.
double ConvertNumberText(const TCHAR* Units, int32 Length)
{
    constexpr int32 MaxStackLength = 64;
    if (Length <= MaxStackLength)
    {
        char Narrow[MaxStackLength];
        for (int32 Index = 0; Index < Length; ++Index)
        {
            Narrow[Index] = static_cast<char>(Units[Index]);
        }
        double Value = 0.0;
        const std::from_chars_result Result = std::from_chars(Narrow, Narrow + Length, Value);
        if (Result.ec == std::errc() && Result.ptr == Narrow + Length)
        {
            return Value;
        }
    }
    return FCString::Atod(*FString(Units, Length));
}

// A number that the strict grammar accepted in one pass: where it ends, and its decimal digits as an
// integer (exact while it stays below 10^19) with the power of ten that scales them.
struct FScannedNumber
{
    const TCHAR* End = nullptr;
    uint64 Mantissa = 0;
    int32 Exponent10 = 0;
    bool bNegative = false;
    bool bMantissaExact = true;
};

// The value of eight digit units at Cursor, or -1 when they are not all digits.
int64 EightDigitsValue(const TCHAR* Cursor)
{
#if defined(__SSE2__)
    const __m128i Digits =
        _mm_sub_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(Cursor)), _mm_set1_epi16(u'0'));
    const __m128i NotDigits = _mm_or_si128(_mm_cmplt_epi16(Digits, _mm_setzero_si128()),
                                           _mm_cmpgt_epi16(Digits, _mm_set1_epi16(9)));
    if (_mm_movemask_epi8(NotDigits) != 0)
    {
        return -1;
    }
    // One byte per digit, the first digit lowest; then pairs, fours and all eight are combined.
    uint64 Value = static_cast<uint64>(_mm_cvtsi128_si64(_mm_packus_epi16(Digits, Digits)));
    Value = Value * 10 + (Value >> 8);
    constexpr uint64 LowBytes = 0x000000FF000000FFull;
    constexpr uint64 HundredAndMillion = 100 + (1000000ull << 32);
    constexpr uint64 OneAndTenThousand = 1 + (10000ull << 32);
    return static_cast<int64>(
        (((Value & LowBytes) * HundredAndMillion) + (((Value >> 16) & LowBytes) * OneAndTenThousand)) >> 32);
#else
    int64 Value = 0;
    for (int32 Index = 0; Index < 8; ++Index)
    {
        if (!IsDigit(Cursor[Index]))
        {
            return -1;
        }
        Value = Value * 10 + (Cursor[Index] - u'0');
    }
    return Value;
#endif
}

// Takes the digits at Cursor into the number, eight at a time where it can; the fraction's digits also
// lower its power of ten. Digits that would take the mantissa past 10^19 only mark it inexact.
const TCHAR* ScanDigits(const TCHAR* Cursor, const TCHAR* const End, FScannedNumber& Number, bool bFraction)
{
    constexpr uint64 MaxMantissaBeforeEight = 100000000000ull;      // 10^11
    constexpr uint64 MaxMantissaBeforeOne = 1000000000000000000ull; // 10^18
    uint64 Mantissa = Number.Mantissa;
    int32 DigitsTaken = 0;
    while (End - Cursor >= 8 && Mantissa < MaxMantissaBeforeEight)
    {
        const int64 Eight = EightDigitsValue(Cursor);
        if (Eight < 0)
        {
            break;
        }
        Mantissa = Mantissa * 100000000 + static_cast<uint64>(Eight);
        DigitsTaken += 8;
        Cursor += 8;
    }
    for (; Cursor < End; ++Cursor)
    {
        const uint32 Digit = static_cast<uint32>(*Cursor) - u'0';
        if (Digit > 9)
        {
            break;
        }
        if (Mantissa < MaxMantissaBeforeOne)
        {
            Mantissa = Mantissa * 10 + Digit;
            ++DigitsTaken;
        }
        else
        {
            Number.bMantissaExact = false;
        }
    }
    Number.Mantissa = Mantissa;
    if (bFraction)
    {
        Number.Exponent10 -= DigitsTaken;
    }
    return Cursor;
}

// Reads -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? at Cursor. Succeeds only when a unit that takes
// no part in numbers follows inside the buffer: the number machine then accepts the same units.
bool ScanWellFormedNumber(const TCHAR* Cursor, const TCHAR* const End, FScannedNumber& Number)
{
    if (*Cursor == u'-')
    {
        Number.bNegative = true;
        ++Cursor;
    }
    if (Cursor == End || !IsDigit(*Cursor))
    {
        return false;
    }
    Cursor = *Cursor == u'0' ? Cursor + 1 : ScanDigits(Cursor, End, Number, false);
    if (Cursor < End && *Cursor == u'.')
    {
        if (++Cursor == End || !IsDigit(*Cursor))
        {
            return false;
        }
        Cursor = ScanDigits(Cursor, End, Number, true);
    }
    if (Cursor < End && (*Cursor == u'e' || *Cursor == u'E'))
    {
        ++Cursor;
        const bool bNegativeExponent = Cursor < End && *Cursor == u'-';
        if (Cursor < End && (*Cursor == u'-' || *Cursor == u'+'))
        {
            ++Cursor;
        }
        if (Cursor == End || !IsDigit(*Cursor))
        {
            return false;
        }
        int32 Exponent = 0;
        for (; Cursor < End && IsDigit(*Cursor); ++Cursor)
        {
            // Past this size the exact exponent no longer matters: the slow conversion takes over.
            Exponent = Exponent < 100000 ? Exponent * 10 + (*Cursor - u'0') : Exponent;
        }
        Number.Exponent10 += bNegativeExponent ? -Exponent : Exponent;
    }
    Number.End = Cursor;
    return Cursor < End && !IsNumberUnit(*Cursor);
}

__extension__ typedef unsigned __int128 FUInt128;

// 5^0 to 5^27, the powers of five below 2^63.
constexpr int32 MaxExactPowerOfFive = 27;
constexpr std::array<uint64, MaxExactPowerOfFive + 1> PowersOfFive = []
{
    std::array<uint64, MaxExactPowerOfFive + 1> Powers{};
    uint64 Power = 1;
    for (uint64& Entry : Powers)
    {
        Entry = Power;
        Power *= 5;
    }
    return Powers;
}();

// 2^Exponent for an exponent of normal doubles; multiplying by it is exact.
double PowerOfTwo(int32 Exponent)
{
    return std::bit_cast<double>(static_cast<uint64>(1023 + Exponent) << 52);
}

// Mantissa * 10^Exponent10, correctly rounded, for a mantissa that is not 0 and |Exponent10| <= 27:
// the product or quotient by 5^|Exponent10| is formed exactly in 128 bits (a quotient with at least 64
// bits and a sticky bit for a remainder), rounded once to a double, and scaled by a power of two, which
// is exact.
double ScaleByPowerOfTen(uint64 Mantissa, int32 Exponent10)
{
    if (Exponent10 >= 0)
    {
        const FUInt128 Product = static_cast<FUInt128>(Mantissa) * PowersOfFive[Exponent10];
        return static_cast<double>(Product) * PowerOfTwo(Exponent10);
    }
    const int32 Shift = __builtin_clzll(Mantissa);
    const FUInt128 Dividend = static_cast<FUInt128>(Mantissa << Shift) << 64;
    const uint64 Divisor = PowersOfFive[-Exponent10];
    const FUInt128 Quotient = Dividend / Divisor;
    const bool bInexact = Dividend % Divisor != 0;
    return static_cast<double>(Quotient | (bInexact ? 1 : 0)) * PowerOfTwo(Exponent10 - 64 - Shift);
}

// The value of a scanned number when it can be formed exactly here; it is then the correctly rounded
// double that from_chars gives too. Small cases take one IEEE operation on exact operands (a mantissa
// up to 2^53 and a power of ten up to 10^22), the others 128-bit integer arithmetic.
bool TryExactConversion(const FScannedNumber& Number, double& OutValue)
{
    static constexpr double PowersOfTen[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,
                                             1e8,  1e9,  1e10, 1e11, 1e12, 1e13, 1e14, 1e15,
                                             1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};
    constexpr uint64 MaxExactMantissa = uint64(1) << 53;
    constexpr int32 MaxExactPowerOfTen = 22;
    const int32 Exponent10 = Number.Exponent10;
    if (!Number.bMantissaExact || Exponent10 > MaxExactPowerOfFive || Exponent10 < -MaxExactPowerOfFive)
    {
        return false;
    }
    double Magnitude;
    if (Number.Mantissa == 0)
    {
        Magnitude = 0.0;
    }
    else if (Number.Mantissa <= MaxExactMantissa && Exponent10 <= MaxExactPowerOfTen &&
             Exponent10 >= -MaxExactPowerOfTen)
    {
        const double Mantissa = static_cast<double>(Number.Mantissa);
        Magnitude =
            Exponent10 >= 0 ? Mantissa * PowersOfTen[Exponent10] : Mantissa / PowersOfTen[-Exponent10];
    }
    else
    {
        Magnitude = ScaleByPowerOfTen(Number.Mantissa, Exponent10);
    }
    OutValue = Number.bNegative ? -Magnitude : Magnitude;
    return true;
}

// Skips the whitespace at Cursor. LineFeeds is the number of line feeds skipped and LineStart the unit
// after the last one.
const TCHAR* SkipWhitespaceUnits(const TCHAR* Cursor, const TCHAR* const End, uint32& LineFeeds,
                                 const TCHAR*& LineStart)
{
    for (; Cursor < End && IsJsonWhitespace(*Cursor); ++Cursor)
    {
        if (*Cursor == u'\n')
        {
            ++LineFeeds;
            LineStart = Cursor + 1;
        }
    }
    return Cursor;
}

// The first quote or backslash at or after Cursor, or End.
const TCHAR* FindQuoteOrBackslash(const TCHAR* Cursor, const TCHAR* const End)
{
#if defined(__SSE2__)
    const __m128i Quotes = _mm_set1_epi16(u'"');
    const __m128i Backslashes = _mm_set1_epi16(u'\\');
    constexpr int32 UnitsPerBlock = static_cast<int32>(sizeof(__m128i) / sizeof(TCHAR));
    for (; End - Cursor >= UnitsPerBlock; Cursor += UnitsPerBlock)
    {
        const __m128i Units = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Cursor));
        const __m128i Found =
            _mm_or_si128(_mm_cmpeq_epi16(Units, Quotes), _mm_cmpeq_epi16(Units, Backslashes));
        const int32 Mask = _mm_movemask_epi8(Found);
        if (Mask != 0)
        {
            return Cursor + __builtin_ctz(static_cast<uint32>(Mask)) / static_cast<int32>(sizeof(TCHAR));
        }
    }
#endif
    while (Cursor < End && *Cursor != u'"' && *Cursor != u'\\')
    {
        ++Cursor;
    }
    return Cursor;
}

} // namespace

template <class CharType>
bool TJsonReader<CharType>::ReadNextEvent(EJsonEvent& Event)
{
    if (!ErrorMessage.IsEmpty())
    {
        Event = EJsonEvent::Error;
        return false;
    }
    if (Stream == nullptr)
    {
        SetErrorMessage(TEXT("Null Stream"));
        Event = EJsonEvent::Error;
        return true;
    }
    LoadBufferCursor();
    const bool bResult = ReadStep(Event);
    StoreBufferCursor();
    return bResult;
}

template <class CharType>
bool TJsonReader<CharType>::ReadStep(EJsonEvent& Event)
{
    const bool bAtEnd = IsStreamAtEnd();
    if (bAtEnd && bRootFinished)
    {
        return false;
    }
    if (bAtEnd || bRootFinished)
    {
        SetErrorMessage(bAtEnd ? TEXT("Improperly formatted.") : TEXT("Unexpected additional input found."));
        Event = EJsonEvent::Error;
        return true;
    }

    Identifier.GetStd().clear();

    bool bReadWasSuccess;
    if (OpenScopes.IsEmpty())
    {
        bReadWasSuccess = ReadRoot();
    }
    else
    {
        bReadWasSuccess = OpenScopes.Top() == EJson::Object ? ReadObjectMember() : ReadArrayElement();
    }

    Event = EventForToken(CurrentToken);
    bRootFinished = OpenScopes.IsEmpty();

    if (bReadWasSuccess && Event != EJsonEvent::Error)
    {
        // Whitespace after the root is consumed at once, so that the next step sees the end.
        if (bRootFinished && !IsStreamAtEnd())
        {
            return SkipWhitespace();
        }
        return true;
    }

    Event = EJsonEvent::Error;
    if (ErrorMessage.IsEmpty())
    {
        SetErrorMessage(TEXT("Unknown Error Occurred"));
    }
    return true;
}

template <class CharType>
const FString& TJsonReader<CharType>::GetStringValue() const
{
    check(CurrentToken == EJsonToken::String);
    return StringValue;
}

template <class CharType>
double TJsonReader<CharType>::GetNumberValue() const
{
    check(CurrentToken == EJsonToken::Number);
    return NumberValue;
}

template <class CharType>
const FString& TJsonReader<CharType>::GetNumberText() const
{
    check(CurrentToken == EJsonToken::Number);
    return StringValue;
}

template <class CharType>
bool TJsonReader<CharType>::GetBoolValue() const
{
    check((CurrentToken == EJsonToken::True) || (CurrentToken == EJsonToken::False));
    return BoolValue;
}

template <class CharType>
bool TJsonReader<CharType>::ReadRoot()
{
    if (!SkipWhitespace())
    {
        return false;
    }
    CurrentToken = EJsonToken::None;
    if (!ReadToken())
    {
        return false;
    }
    if (CurrentToken != EJsonToken::CurlyOpen && CurrentToken != EJsonToken::SquareOpen)
    {
        SetErrorMessage(TEXT("Open Curly or Square Brace token expected, but not found."));
        return false;
    }
    return true;
}

template <class CharType>
bool TJsonReader<CharType>::ReadObjectMember()
{
    const EJsonToken PreviousToken = CurrentToken;
    CurrentToken = EJsonToken::None;
    if (!ReadToken())
    {
        return false;
    }
    if (CurrentToken == EJsonToken::CurlyClose)
    {
        return true;
    }
    if (PreviousToken != EJsonToken::CurlyOpen)
    {
        if (CurrentToken != EJsonToken::Comma)
        {
            SetErrorMessage(TEXT("Comma token expected, but not found."));
            return false;
        }
        CurrentToken = EJsonToken::None;
        if (!ReadToken())
        {
            return false;
        }
    }
    if (CurrentToken != EJsonToken::String)
    {
        SetErrorMessage(TEXT("String token expected, but not found."));
        return false;
    }

    Identifier = StringValue;
    CurrentToken = EJsonToken::None;
    if (!ReadToken())
    {
        return false;
    }
    if (CurrentToken != EJsonToken::Colon)
    {
        SetErrorMessage(TEXT("Colon token expected, but not found."));
        return false;
    }
    CurrentToken = EJsonToken::None;
    return ReadToken();
}

template <class CharType>
bool TJsonReader<CharType>::ReadArrayElement()
{
    const EJsonToken PreviousToken = CurrentToken;
    CurrentToken = EJsonToken::None;
    if (!ReadToken())
    {
        return false;
    }
    if (CurrentToken == EJsonToken::SquareClose || PreviousToken == EJsonToken::SquareOpen)
    {
        return true;
    }
    if (CurrentToken != EJsonToken::Comma)
    {
        SetErrorMessage(TEXT("Comma token expected, but not found."));
        return false;
    }
    CurrentToken = EJsonToken::None;
    return ReadToken();
}

template <class CharType>
bool TJsonReader<CharType>::ReadToken()
{
    if (IsStreamAtEnd())
    {
        SetErrorMessage(TEXT("Invalid Json Token."));
        return false;
    }

    TCHAR Unit;
    if (!ReadUnitAfterWhitespace(Unit))
    {
        return false;
    }

    if (IsNumberUnit(Unit))
    {
        if (!ReadNumberToken(Unit))
        {
            return false;
        }
        CurrentToken = EJsonToken::Number;
        return true;
    }

    switch (Unit)
    {
    case u'"':
        if (!ReadStringToken())
        {
            return false;
        }
        CurrentToken = EJsonToken::String;
        return true;
    case u',':
        CurrentToken = EJsonToken::Comma;
        return true;
    case u':':
        CurrentToken = EJsonToken::Colon;
        return true;
    case u'{':
        CurrentToken = EJsonToken::CurlyOpen;
        OpenScopes.Push(EJson::Object);
        return true;
    case u'[':
        CurrentToken = EJsonToken::SquareOpen;
        OpenScopes.Push(EJson::Array);
        return true;
    case u'}':
    case u']':
        // The kind of the closed scope is not compared with the bracket: a mismatch shows one level
        // up, where a comma is then demanded.
        CurrentToken = Unit == u'}' ? EJsonToken::CurlyClose : EJsonToken::SquareClose;
        if (OpenScopes.IsEmpty())
        {
            SetErrorMessage(TEXT("Unknown state reached while parsing Json token."));
            return false;
        }
        OpenScopes.Pop();
        return true;
    case u'T':
    case u'F':
    case u'N':
    case u't':
    case u'f':
    case u'n':
        return ReadLiteralToken(Unit);
    default:
        SetErrorMessage(TEXT("Invalid Json Token."));
        return false;
    }
}

// Skips whitespace and reads the unit after it; the end of the text in the whitespace is an invalid
// token.
template <class CharType>
bool TJsonReader<CharType>::ReadUnitAfterWhitespace(TCHAR& Unit)
{
    if (BufferStream)
    {
        SkipWhitespaceInBuffer();
        if (BufferCursor == BufferEnd)
        {
            SetErrorMessage(TEXT("Invalid Json Token."));
            return false;
        }
        Unit = *BufferCursor++;
        ++CharNumber;
        return true;
    }
    while (true)
    {
        if (!ReadCodeUnit(Unit))
        {
            SetErrorMessage(TEXT("Stream I/O Error"));
            return false;
        }
        ++CharNumber;
        if (Unit == u'\n')
        {
            ++LineNumber;
            CharNumber = 0;
        }
        if (!IsJsonWhitespace(Unit))
        {
            return true;
        }
        if (IsStreamAtEnd())
        {
            SetErrorMessage(TEXT("Invalid Json Token."));
            return false;
        }
    }
}

// Skips the whitespace at the buffer cursor, counting lines and characters as single reads would.
template <class CharType>
void TJsonReader<CharType>::SkipWhitespaceInBuffer()
{
    uint32 LineFeeds = 0;
    const TCHAR* LineStart = nullptr;
    const TCHAR* const RunEnd = SkipWhitespaceUnits(BufferCursor, BufferEnd, LineFeeds, LineStart);
    if (LineFeeds > 0)
    {
        LineNumber += LineFeeds;
        CharNumber = static_cast<uint32>(RunEnd - LineStart);
    }
    else
    {
        CharNumber += static_cast<uint32>(RunEnd - BufferCursor);
    }
    BufferCursor = RunEnd;
}

template <class CharType>
bool TJsonReader<CharType>::ReadLiteralToken(TCHAR FirstUnit)
{
    // Only the first letters matter for the comparison; the rest are counted for the position.
    constexpr int32 MaxKeptLetters = 6;
    TCHAR Word[MaxKeptLetters] = {FirstUnit};
    int32 WordLength = 1;
    while (!IsStreamAtEnd())
    {
        TCHAR Unit;
        if (!ReadCodeUnit(Unit))
        {
            SetErrorMessage(TEXT("Stream I/O Error"));
            return false;
        }
        if (!IsAsciiLetter(Unit))
        {
            PutBackCodeUnit();
            break;
        }
        ++CharNumber;
        if (WordLength < MaxKeptLetters)
        {
            Word[WordLength] = Unit;
        }
        ++WordLength;
    }

    if (IsLiteral(Word, WordLength, "false"))
    {
        CurrentToken = EJsonToken::False;
        BoolValue = false;
        return true;
    }
    if (IsLiteral(Word, WordLength, "true"))
    {
        CurrentToken = EJsonToken::True;
        BoolValue = true;
        return true;
    }
    if (IsLiteral(Word, WordLength, "null"))
    {
        CurrentToken = EJsonToken::Null;
        return true;
    }
    SetErrorMessage(TEXT("Invalid Json Token. Check that your member names have quotes around them!"));
    return false;
}

template <class CharType>
bool TJsonReader<CharType>::ReadNumberToken(TCHAR FirstUnit)
{
    if (IsStreamAtEnd())
    {
        SetErrorMessage(TEXT("Number Token Abruptly Ended."));
        return false;
    }
    if (BufferStream && ReadWellFormedNumberFromBuffer())
    {
        return true;
    }
    const bool bRead = BufferStream ? ReadNumberRunFromBuffer(FirstUnit) : ReadNumberUnitByUnit(FirstUnit);
    if (bRead)
    {
        NumberValue = ConvertNumberText(*StringValue, StringValue.Len());
    }
    return bRead;
}

// The common case in one pass over the buffer: a well-formed number followed by a unit that ends it,
// converted while it is scanned when that is exact. Anything else is left to the number machine, which
// finds the same numbers and tells the errors apart.
template <class CharType>
bool TJsonReader<CharType>::ReadWellFormedNumberFromBuffer()
{
    const TCHAR* const NumberStart = BufferCursor - 1;
    FScannedNumber Number;
    if (!ScanWellFormedNumber(NumberStart, BufferEnd, Number))
    {
        return false;
    }
    const int32 Length = static_cast<int32>(Number.End - NumberStart);
    StringValue.GetStd().assign(NumberStart, static_cast<SIZE_T>(Length));
    if (!TryExactConversion(Number, NumberValue))
    {
        NumberValue = ConvertNumberText(NumberStart, Length);
    }
    CharNumber += static_cast<uint32>(Length - 1);
    BufferCursor = Number.End;
    return true;
}

// The number's text is collected in StringValue, where a number's text is kept.
template <class CharType>
bool TJsonReader<CharType>::ReadNumberUnitByUnit(TCHAR FirstUnit)
{
    std::u16string& Text = StringValue.GetStd();
    Text.clear();
    ENumberState State = ENumberState::Start;
    TCHAR Unit = FirstUnit;
    while (true)
    {
        if (!IsNumberUnit(Unit))
        {
            PutBackCodeUnit();
            --CharNumber;
            if (!IsCompleteNumber(State))
            {
                SetErrorMessage(TEXT("Poorly formed Json Number Token."));
                return false;
            }
            return true;
        }
        State = NextNumberState(State, Unit);
        if (State == ENumberState::Bad)
        {
            SetErrorMessage(TEXT("Poorly formed Json Number Token."));
            return false;
        }
        Text.push_back(Unit);
        if (IsStreamAtEnd())
        {
            SetErrorMessage(TEXT("Number Token Abruptly Ended."));
            return false;
        }
        if (!ReadCodeUnit(Unit))
        {
            SetErrorMessage(TEXT("Stream I/O Error"));
            return false;
        }
        ++CharNumber;
    }
}

// The same reading over the buffer, with the run of number units copied at once. Positions and errors
// come out as with single reads.
template <class CharType>
bool TJsonReader<CharType>::ReadNumberRunFromBuffer(TCHAR FirstUnit)
{
    // One pass: each unit of the run moves the machine; a bad move ends the run after that unit.
    const TCHAR* const RunStart = BufferCursor;
    const TCHAR* RunEnd = RunStart;
    ENumberState State = NextNumberState(ENumberState::Start, FirstUnit);
    while (State != ENumberState::Bad && RunEnd < BufferEnd && IsNumberUnit(*RunEnd))
    {
        State = NextNumberState(State, *RunEnd);
        ++RunEnd;
    }
    CharNumber += static_cast<uint32>(RunEnd - RunStart);
    BufferCursor = RunEnd;
    if (State == ENumberState::Bad)
    {
        SetErrorMessage(TEXT("Poorly formed Json Number Token."));
        return false;
    }
    if (RunEnd == BufferEnd)
    {
        SetErrorMessage(TEXT("Number Token Abruptly Ended."));
        return false;
    }
    if (!IsCompleteNumber(State))
    {
        SetErrorMessage(TEXT("Poorly formed Json Number Token."));
        return false;
    }
    std::u16string& Text = StringValue.GetStd();
    Text.assign(1, FirstUnit);
    Text.append(RunStart, static_cast<SIZE_T>(RunEnd - RunStart));
    return true;
}

template <class CharType>
bool TJsonReader<CharType>::ReadStringToken()
{
    if (IsStreamAtEnd())
    {
        SetErrorMessage(TEXT("String Token Abruptly Ended."));
        return false;
    }

    // The text is collected in StringValue directly; it is only read once the token is complete.
    StringValue.GetStd().clear();
    while (true)
    {
        if (BufferStream && ReadPlainRunFromBuffer())
        {
            if (IsStreamAtEnd())
            {
                SetErrorMessage(TEXT("String Token Abruptly Ended."));
                return false;
            }
        }

        TCHAR Unit;
        if (!ReadCodeUnit(Unit))
        {
            SetErrorMessage(TEXT("Stream I/O Error"));
            return false;
        }
        ++CharNumber;

        if (Unit == u'"')
        {
            StringConv::InlineCombineSurrogates(StringValue);
            return true;
        }
        if (Unit == u'\\')
        {
            if (!ReadEscapeSequence())
            {
                return false;
            }
        }
        else
        {
            StringValue.AppendChar(Unit);
        }

        if (IsStreamAtEnd())
        {
            SetErrorMessage(TEXT("String Token Abruptly Ended."));
            return false;
        }
    }
}

// Appends the units up to the next quote or backslash (or the end) straight from the buffer, counting
// them like single reads. Answers whether any unit was taken.
template <class CharType>
bool TJsonReader<CharType>::ReadPlainRunFromBuffer()
{
    const TCHAR* const RunEnd = FindQuoteOrBackslash(BufferCursor, BufferEnd);
    const SIZE_T RunLength = static_cast<SIZE_T>(RunEnd - BufferCursor);
    if (RunLength == 0)
    {
        return false;
    }
    StringValue.GetStd().append(BufferCursor, RunLength);
    CharNumber += static_cast<uint32>(RunLength);
    BufferCursor = RunEnd;
    return true;
}

// After a backslash: one escape, appended decoded to StringValue.
template <class CharType>
bool TJsonReader<CharType>::ReadEscapeSequence()
{
    if (IsStreamAtEnd())
    {
        SetErrorMessage(TEXT("String Token Abruptly Ended."));
        return false;
    }
    TCHAR Unit;
    if (!ReadCodeUnit(Unit))
    {
        SetErrorMessage(TEXT("Stream I/O Error"));
        return false;
    }
    ++CharNumber;

    if (Unit != u'u')
    {
        const TCHAR Decoded = SimpleEscapeValue(Unit);
        if (Decoded == 0)
        {
            SetErrorMessage(TEXT("Bad Json escaped char."));
            return false;
        }
        StringValue.AppendChar(Decoded);
        return true;
    }

    uint32 CodeUnit = 0;
    for (int32 DigitIndex = 0; DigitIndex < 4; ++DigitIndex)
    {
        if (IsStreamAtEnd())
        {
            SetErrorMessage(TEXT("String Token Abruptly Ended."));
            return false;
        }
        TCHAR Digit;
        if (!ReadCodeUnit(Digit))
        {
            SetErrorMessage(TEXT("Stream I/O Error"));
            return false;
        }
        ++CharNumber;
        const int32 DigitValue = HexDigitValue(Digit);
        if (DigitValue < 0)
        {
            SetErrorMessage(TEXT("Invalid Hexadecimal digit parsed."));
            return false;
        }
        CodeUnit = (CodeUnit << 4) | static_cast<uint32>(DigitValue);
    }
    StringValue.AppendChar(static_cast<TCHAR>(CodeUnit));
    return true;
}

template <class CharType>
bool TJsonReader<CharType>::SkipWhitespace()
{
    if (BufferStream)
    {
        SkipWhitespaceInBuffer();
        return true;
    }
    if (IsStreamAtEnd())
    {
        return true;
    }
    while (true)
    {
        TCHAR Unit;
        if (!ReadCodeUnit(Unit))
        {
            SetErrorMessage(TEXT("Stream I/O Error"));
            return false;
        }
        ++CharNumber;
        if (Unit == u'\n')
        {
            ++LineNumber;
            CharNumber = 0;
        }
        if (!IsJsonWhitespace(Unit))
        {
            PutBackCodeUnit();
            --CharNumber;
            return true;
        }
        if (IsStreamAtEnd())
        {
            return true;
        }
    }
}

template <class CharType>
void TJsonReader<CharType>::SetErrorMessage(const TCHAR* Message)
{
    ErrorMessage = FString(Message) + FString::Printf(TEXT(" Line: %u Ch: %u"), LineNumber, CharNumber);
}

template <class CharType>
void TJsonReader<CharType>::LoadBufferCursor()
{
    if (BufferStream)
    {
        BufferUnits = reinterpret_cast<const TCHAR*>(BufferStream->GetBufferData());
        BufferCursor = BufferUnits + BufferStream->Tell() / static_cast<int64>(sizeof(TCHAR));
        BufferEnd = BufferUnits + BufferStream->TotalSize() / static_cast<int64>(sizeof(TCHAR));
    }
}

template <class CharType>
void TJsonReader<CharType>::StoreBufferCursor()
{
    if (BufferStream)
    {
        BufferStream->Seek((BufferCursor - BufferUnits) * static_cast<int64>(sizeof(TCHAR)));
    }
}

template <class CharType>
inline bool TJsonReader<CharType>::IsStreamAtEnd()
{
    return BufferStream ? BufferCursor >= BufferEnd : Stream->AtEnd();
}

// Reads one unit; false when the archive's error flag is set afterwards. Every caller has tested for
// the end first, so the buffer cursor never passes it.
template <class CharType>
inline bool TJsonReader<CharType>::ReadCodeUnit(TCHAR& Unit)
{
    if (BufferStream)
    {
        Unit = *BufferCursor++;
        return true;
    }
    Stream->Serialize(&Unit, sizeof(TCHAR));
    return !Stream->IsError();
}

template <class CharType>
inline void TJsonReader<CharType>::PutBackCodeUnit()
{
    if (BufferStream)
    {
        --BufferCursor;
    }
    else
    {
        Stream->Seek(Stream->Tell() - static_cast<int64>(sizeof(TCHAR)));
    }
}

template class TJsonReader<TCHAR>;
