#pragma once

#include "host/Core/CoreTypes.h"

// The texts of numbers as C's printf prints them in the "C" locale, written as 16-bit code units
// without a terminator.
namespace JsonNumberFormat
{

// The most units an integer takes: a sign and 19 digits.
inline constexpr int32 MaxIntegerUnits = 20;

// Writes the "%lld" text of Value to Out, which has room for MaxIntegerUnits units, and answers the
// count written.
int32 FormatInteger(int64 Value, TCHAR* Out);

// "%.*g": rounded to the given number of significant digits (ties to even), trailing zeros and a bare
// point left out, the exponent form (at least two exponent digits) below 1e-4 and from 10^Precision on.

// The room the output must have: every text is shorter (at most 24 units), but the digits are copied
// in blocks that may reach past its end.
inline constexpr int32 MaxGeneralUnits = 40;

// Writes the "%.*g" text of Value with Precision significant digits to Out, which has room for
// MaxGeneralUnits units, and answers the count written (no terminator). A precision below 1 counts as
// 1, as in printf, and one above 17 as 17, which already tells every double apart. Infinities and NaN
// give "inf", "-inf", "nan" or "-nan".
int32 FormatGeneral(double Value, int32 Precision, TCHAR* Out);

} // namespace JsonNumberFormat
