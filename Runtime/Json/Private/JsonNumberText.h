#pragma once

#include "host/Core/CoreTypes.h"

#include <array>

// The number tokens of the JSON reader: the grammar as a state machine over one code unit at a time,
// a one-pass scan of well-formed numbers, and their conversion to double exactly as the host's
// string-to-double conversion gives it.
namespace JsonNumberText
{

inline bool IsDigit(TCHAR Unit)
{
    return Unit >= u'0' && Unit <= u'9';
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
inline constexpr std::array<uint8, 128> NumberUnitClasses = []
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

inline ENumberUnitClass ClassifyNumberUnit(TCHAR Unit)
{
    return static_cast<ENumberUnitClass>(NumberUnitClasses[Unit]);
}

// The transitions of the number machine: one row per state, one column per unit class.
inline constexpr ENumberState NumberTransitions[static_cast<int32>(ENumberState::Bad) + 1][NumClasses] = {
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

inline bool IsNumberUnit(TCHAR Unit)
{
    return Unit < 128 && NumberUnitClasses[Unit] != NumClasses;
}

// The next state for a unit that IsNumberUnit accepts.
inline ENumberState NextNumberState(ENumberState State, TCHAR Unit)
{
    return NumberTransitions[static_cast<int32>(State)][ClassifyNumberUnit(Unit)];
}

inline bool IsCompleteNumber(ENumberState State)
{
    return State == ENumberState::AfterLeadingZero || State == ENumberState::IntegerDigits ||
           State == ENumberState::FractionDigits || State == ENumberState::ExponentDigits;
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

// Reads -?(0|[1-9][0-9]*)(.[0-9]+)?([eE][+-]?[0-9]+)? at Cursor (which is before End). Succeeds only
// when a unit that takes no part in numbers follows before End: the number machine then accepts the
// same units.
inline bool ScanWellFormedNumber(const TCHAR* Cursor, const TCHAR* End, FScannedNumber& Number);

// The value of a scanned number when it can be formed exactly here; it is then the correctly rounded
// double that the host's conversion gives too.
inline bool TryExactConversion(const FScannedNumber& Number, double& OutValue);

// The host's string-to-double conversion of a number text that the number grammar accepted.
double ConvertNumberText(const TCHAR* Units, int32 Length);

} // namespace JsonNumberText

#include "Runtime/Json/Private/JsonNumberText.inl"
