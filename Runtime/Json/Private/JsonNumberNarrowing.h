#pragma once

#include <cmath>
#include <limits>

// The conversions of a JSON number to the narrower kinds of record fields, defined for every double.
namespace JsonNumberNarrowing
{

// Truncation toward zero that stays defined outside the range: it saturates, and NaN gives 0.
template <typename IntType>
IntType TruncateSaturated(double Number)
{
    if (std::isnan(Number))
    {
        return 0;
    }
    constexpr double Lowest = static_cast<double>(std::numeric_limits<IntType>::lowest());
    constexpr double PastHighest = static_cast<double>(std::numeric_limits<IntType>::max() / 2 + 1) * 2.0;
    if (Number <= Lowest)
    {
        return std::numeric_limits<IntType>::lowest();
    }
    if (Number >= PastHighest)
    {
        return std::numeric_limits<IntType>::max();
    }
    return static_cast<IntType>(Number);
}

// Narrowing to the nearest float, ties to even, as IEEE rounds: a magnitude above the largest float
// still rounds down to it up to the halfway point to the next power of two, 2^128. Only values within
// the float range are cast, so no conversion outside the range is left to the compiler.
inline float NarrowToFloat(double Number)
{
    constexpr float Largest = std::numeric_limits<float>::max();
    constexpr float Infinity = std::numeric_limits<float>::infinity();
    // The largest float plus half a unit in its last place; it rounds to even, which is 2^128.
    constexpr double Halfway = 0x1.ffffffp127;
    const double Magnitude = std::fabs(Number);
    if (!(Magnitude > static_cast<double>(Largest)))
    {
        return static_cast<float>(Number);
    }
    const float Rounded = Magnitude >= Halfway ? Infinity : Largest;
    return std::signbit(Number) ? -Rounded : Rounded;
}

} // namespace JsonNumberNarrowing
