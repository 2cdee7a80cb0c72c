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

// Narrowing that gives an infinity for magnitudes beyond float instead of undefined behaviour.
inline float NarrowToFloat(double Number)
{
    constexpr double Largest = std::numeric_limits<float>::max();
    if (Number > Largest)
    {
        return std::numeric_limits<float>::infinity();
    }
    if (Number < -Largest)
    {
        return -std::numeric_limits<float>::infinity();
    }
    return static_cast<float>(Number);
}

} // namespace JsonNumberNarrowing
