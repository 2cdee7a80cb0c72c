#pragma once

#include "host/Core/CoreTypes.h"

#include <cstring>
#include <limits>
#include <string_view>

namespace ReplayLayout
{

// Walks a record's text in the one form this layout writes it, taking its literal parts and its numbers;
// each step declines (false) whatever is not in that form, and the caller then leaves the text to the
// JSON reader. Shared by the info file's and the checkpoint record's one-pass readers.
template <typename UnitType>
class TWrittenFormCursor
{
public:
    using FView = std::basic_string_view<UnitType>;

    explicit TWrittenFormCursor(FView Text) : Rest(Text) {}

    // Equal bytes are equal units; memcmp compares them many at a time, the units' own compare one by one.
    bool Skip(FView Literal)
    {
        if (Rest.size() < Literal.size() ||
            std::memcmp(Rest.data(), Literal.data(), Literal.size() * sizeof(UnitType)) != 0)
        {
            return false;
        }
        Rest.remove_prefix(Literal.size());
        return true;
    }

    // "0", or up to ten digits without a leading zero whose value fits NumberType.
    template <typename NumberType>
    bool TakeNumber(NumberType& Value)
    {
        constexpr SIZE_T MaxDigits = 10;
        const SIZE_T Size = Rest.size() < MaxDigits + 1 ? Rest.size() : MaxDigits + 1;
        SIZE_T Digits = 0;
        uint64 Number = 0;
        while (Digits < Size && Rest[Digits] >= UnitType('0') && Rest[Digits] <= UnitType('9'))
        {
            Number = Number * 10 + static_cast<uint64>(Rest[Digits] - UnitType('0'));
            ++Digits;
        }
        const bool bLeadingZero = Digits > 1 && Rest[0] == UnitType('0');
        if (Digits == 0 || Digits > MaxDigits || bLeadingZero ||
            Number > static_cast<uint64>(std::numeric_limits<NumberType>::max()))
        {
            return false;
        }
        Value = static_cast<NumberType>(Number);
        Rest.remove_prefix(Digits);
        return true;
    }

    // What is left of the text; a reader's own steps take from it with RemovePrefix.
    FView Remaining() const { return Rest; }
    void RemovePrefix(SIZE_T Count) { Rest.remove_prefix(Count); }
    void Restrict(FView Text) { Rest = Text; }
    bool AtEnd() const { return Rest.empty(); }

private:
    FView Rest;
};

} // namespace ReplayLayout
