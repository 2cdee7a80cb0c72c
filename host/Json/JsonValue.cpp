/*
 * Implements the conversions between JSON value kinds. The FJsonValue base refuses the conversions
 * by default, and its float and integer forms are derived from the double one, so a kind gains
 * them by supplying a double. The As methods call the matching TryGet method and raise a check
 * when it fails, except AsObject, which tests the type directly. FJsonValueNumberString keeps a
 * number as text and parses it for the type requested, with its own rule for telling a real zero
 * from a failed parse. Arrays and objects pass their children to JsonTreeRelease when destroyed.
 */
#include "host/Json/JsonModule.h"

#include "host/Core/Diagnostics/Assertion.h"
#include "host/Core/Strings/CString.h"
#include "host/Json/JsonTreeRelease.h"

#include <cmath>
#include <limits>

namespace
{

// A double converts to an integer kind when it lies in the kind's range; the fraction is dropped.
template <typename IntType>
bool TruncateToInteger(double Number, IntType& OutNumber)
{
    // The bounds as doubles: the lower one is exact, the upper one is the first value past the range.
    constexpr double Lowest = static_cast<double>(std::numeric_limits<IntType>::lowest());
    // Halving first avoids overflowing IntType, and doubling as a double is exact. For int32:
    // 2147483647 / 2 + 1 is 1073741824, doubled to 2147483648. For uint8 the bound is 256, so
    // 255.9 is accepted and gives 255.
    constexpr double PastHighest = static_cast<double>(std::numeric_limits<IntType>::max() / 2 + 1) * 2.0;
    // Written as a negated range test so that NaN, which fails both comparisons, is refused too.
    // The cast below is undefined for a value out of range, so the test must come first. On
    // failure OutNumber is left untouched.
    if (!(Number >= Lowest && Number < PastHighest))
    {
        return false;
    }
    OutNumber = static_cast<IntType>(Number);
    return true;
}

// The range from tab to carriage return also takes in line feed, vertical tab and form feed.
bool IsCSpace(TCHAR Unit)
{
    return Unit == u' ' || (Unit >= u'\t' && Unit <= u'\r');
}

const TCHAR* SkipSignsAndSpace(const TCHAR* Text)
{
    // Needs zero-terminated text: the terminator is neither a sign nor a space, so it ends the
    // loop.
    while (*Text == u'+' || *Text == u'-' || IsCSpace(*Text))
    {
        ++Text;
    }
    return Text;
}

// Whether a text whose integer conversion gave 0 really spells a zero.
bool SpellsIntegerZero(const FString& Text)
{
    // Only the first unit after signs and spaces counts: -0 and 0.5 are accepted, abc is not.
    return *SkipSignsAndSpace(*Text) == u'0';
}

// Whether a text whose floating conversion gave 0 really spells a zero: up to the first 0 only points
// may come first, and a 0 must come before the next whitespace or the end.
bool SpellsFloatingZero(const FString& Text)
{
    // Accepts 0.0 and .0, but not a lone point. A text such as 1e-999 is refused if its conversion
    // underflows to 0, because the 1 comes first.
    for (const TCHAR* Cursor = SkipSignsAndSpace(*Text); *Cursor != 0 && !IsCSpace(*Cursor); ++Cursor)
    {
        if (*Cursor == u'0')
        {
            return true;
        }
        if (*Cursor != u'.')
        {
            return false;
        }
    }
    return false;
}

// The conversion rule of number texts: an empty text fails with 0; a non-zero result (for the floating
// kinds also an infinite or NaN one) succeeds; a zero result succeeds when the text spells a zero.
template <typename NumberType, typename ConvertType, typename SpellsZeroType>
bool ConvertNumberText(const FString& Text, NumberType& OutNumber, ConvertType&& Convert,
                       SpellsZeroType&& SpellsZero)
{
    if (Text.IsEmpty())
    {
        OutNumber = 0;
        return false;
    }
    // OutNumber is written even when the answer turns out to be false, unlike in
    // TruncateToInteger.
    OutNumber = static_cast<NumberType>(Convert(*Text));
    return OutNumber != 0 || SpellsZero(Text);
}

// Picks a parser wide enough for NumberType, then applies the shared zero rule to the result.
template <typename NumberType>
bool ConvertIntegerText(const FString& Text, NumberType& OutNumber)
{
    const auto Convert = [](const TCHAR* Units)
    {
        if constexpr (std::is_same_v<NumberType, uint64>)
        {
            // A signed parse would stop at 9223372036854775807, half of the uint64 range.
            return FCString::Strtoui64(Units, nullptr, 10);
        }
        else if constexpr (sizeof(NumberType) == 8 || std::is_same_v<NumberType, uint32>)
        {
            // uint32 is parsed as a signed 64-bit number because its upper half, up to 4294967295,
            // does not fit in an int32.
            return FCString::Strtoi64(Units, nullptr, 10);
        }
        else
        {
            return FCString::Strtoi(Units, nullptr, 10);
        }
    };
    return ConvertNumberText(Text, OutNumber, Convert, SpellsIntegerZero);
}

const TSharedPtr<FJsonObject>& NullObject()
{
    static const TSharedPtr<FJsonObject> Null;
    return Null;
}

const TArray<TSharedPtr<FJsonValue>>& EmptyArray()
{
    static const TArray<TSharedPtr<FJsonValue>> Empty;
    return Empty;
}

} // namespace

FJsonValue::~FJsonValue() = default;

// Does not consult TryGetObject: this definition answers with the shared empty pointer whatever
// the type is.
const TSharedPtr<FJsonObject>& FJsonValue::AsObject() const
{
    checkf(Type == EJson::Object, TEXT("Json Value of type '%s' used as an 'Object'."), *GetTypeName());
    return NullObject();
}

// The float and integer overloads below call this one, so a kind that overrides it changes their
// answers as well. The base refuses and leaves the output alone.
bool FJsonValue::TryGetNumber(double&) const
{
    return false;
}

bool FJsonValue::TryGetNumber(float& OutNumber) const
{
    double Number;
    // A finite value beyond the float range, such as 1e39, is refused, while infinity and NaN pass
    // through to the cast.
    if (!TryGetNumber(Number) ||
        (std::isfinite(Number) && std::fabs(Number) > std::numeric_limits<float>::max()))
    {
        return false;
    }
    OutNumber = static_cast<float>(Number);
    return true;
}

bool FJsonValue::TryGetNumber(int8& OutNumber) const
{
    double Number;
    return TryGetNumber(Number) && TruncateToInteger(Number, OutNumber);
}

bool FJsonValue::TryGetNumber(int16& OutNumber) const
{
    double Number;
    return TryGetNumber(Number) && TruncateToInteger(Number, OutNumber);
}

bool FJsonValue::TryGetNumber(int32& OutNumber) const
{
    double Number;
    return TryGetNumber(Number) && TruncateToInteger(Number, OutNumber);
}

// The value arrives as a double, which holds integers exactly only up to 2^53: 9007199254740993
// would already have become 9007199254740992. The kinds that hold text override this and parse the
// digits directly.
bool FJsonValue::TryGetNumber(int64& OutNumber) const
{
    double Number;
    return TryGetNumber(Number) && TruncateToInteger(Number, OutNumber);
}

// The range test comes before the fraction is dropped, so -0.5 is refused for the unsigned types
// rather than becoming 0.
bool FJsonValue::TryGetNumber(uint8& OutNumber) const
{
    double Number;
    return TryGetNumber(Number) && TruncateToInteger(Number, OutNumber);
}

bool FJsonValue::TryGetNumber(uint16& OutNumber) const
{
    double Number;
    return TryGetNumber(Number) && TruncateToInteger(Number, OutNumber);
}

bool FJsonValue::TryGetNumber(uint32& OutNumber) const
{
    double Number;
    return TryGetNumber(Number) && TruncateToInteger(Number, OutNumber);
}

bool FJsonValue::TryGetNumber(uint64& OutNumber) const
{
    double Number;
    return TryGetNumber(Number) && TruncateToInteger(Number, OutNumber);
}

bool FJsonValue::TryGetString(FString&) const
{
    return false;
}

bool FJsonValue::TryGetBool(bool&) const
{
    return false;
}

bool FJsonValue::TryGetArray(TArray<TSharedPtr<FJsonValue>>*&)
{
    return false;
}

bool FJsonValue::TryGetArray(const TArray<TSharedPtr<FJsonValue>>*&) const
{
    return false;
}

bool FJsonValue::TryGetObject(TSharedPtr<FJsonObject>*&)
{
    return false;
}

bool FJsonValue::TryGetObject(const TSharedPtr<FJsonObject>*&) const
{
    return false;
}

FString FJsonValue::AsString() const
{
    FString String;
    const bool bConverted = TryGetString(String);
    checkf(bConverted, TEXT("Json Value of type '%s' used as a 'String'."), *GetTypeName());
    return String;
}

// Accepts whatever converts, not just values of the number kind: a boolean true gives 1.0.
// FJsonObject::GetNumberField is stricter, as it tests the kind first.
double FJsonValue::AsNumber() const
{
    double Number = 0.0;
    const bool bConverted = TryGetNumber(Number);
    checkf(bConverted, TEXT("Json Value of type '%s' used as a 'Number'."), *GetTypeName());
    return bConverted ? Number : 0.0;
}

bool FJsonValue::AsBool() const
{
    bool bValue = false;
    const bool bConverted = TryGetBool(bValue);
    checkf(bConverted, TEXT("Json Value of type '%s' used as a 'Boolean'."), *GetTypeName());
    return bConverted && bValue;
}

const TArray<TSharedPtr<FJsonValue>>& FJsonValue::AsArray() const
{
    const TArray<TSharedPtr<FJsonValue>>* Array = nullptr;
    const bool bConverted = TryGetArray(Array);
    checkf(bConverted, TEXT("Json Value of type '%s' used as an 'Array'."), *GetTypeName());
    // The reference normally points into this value and lives no longer than it does; the fallback
    // is a static array.
    return bConverted ? *Array : EmptyArray();
}

// Text that IsNumeric turns down fails here and leaves OutNumber as it was.
bool FJsonValueString::TryGetNumber(double& OutNumber) const
{
    if (!Value.IsNumeric())
    {
        return false;
    }
    OutNumber = FCString::Atod(*Value);
    return true;
}

// Has no IsNumeric test, unlike the double form, and answers true for any text, so the result does
// not tell whether the text was a number. The int64, uint32 and uint64 forms do the same.
bool FJsonValueString::TryGetNumber(int32& OutNumber) const
{
    OutNumber = FCString::Strtoi(*Value, nullptr, 10);
    return true;
}

bool FJsonValueString::TryGetNumber(int64& OutNumber) const
{
    OutNumber = FCString::Strtoi64(*Value, nullptr, 10);
    return true;
}

bool FJsonValueString::TryGetNumber(uint32& OutNumber) const
{
    OutNumber = static_cast<uint32>(FCString::Strtoi64(*Value, nullptr, 10));
    return true;
}

bool FJsonValueString::TryGetNumber(uint64& OutNumber) const
{
    OutNumber = FCString::Strtoui64(*Value, nullptr, 10);
    return true;
}

bool FJsonValueString::TryGetString(FString& OutString) const
{
    OutString = Value;
    return true;
}

bool FJsonValueString::TryGetBool(bool& OutBool) const
{
    OutBool = Value.ToBool();
    return true;
}

bool FJsonValueNumber::TryGetNumber(double& OutNumber) const
{
    OutNumber = Value;
    return true;
}

bool FJsonValueNumber::TryGetString(FString& OutString) const
{
    OutString = FString::SanitizeFloat(Value, 0);
    return true;
}

// NaN compares unequal to zero and so counts as true; negative zero counts as false.
bool FJsonValueNumber::TryGetBool(bool& OutBool) const
{
    OutBool = Value != 0.0;
    return true;
}

// Parses the text anew at each call. An empty text gives false and 0.
bool FJsonValueNumberString::TryGetNumber(double& OutNumber) const
{
    return ConvertNumberText(Value, OutNumber, FCString::Atod, SpellsFloatingZero);
}

bool FJsonValueNumberString::TryGetNumber(float& OutNumber) const
{
    return ConvertNumberText(Value, OutNumber, FCString::Atof, SpellsFloatingZero);
}

bool FJsonValueNumberString::TryGetNumber(int8& OutNumber) const
{
    return ConvertIntegerText(Value, OutNumber);
}

bool FJsonValueNumberString::TryGetNumber(int16& OutNumber) const
{
    return ConvertIntegerText(Value, OutNumber);
}

bool FJsonValueNumberString::TryGetNumber(int32& OutNumber) const
{
    return ConvertIntegerText(Value, OutNumber);
}

// Parsing the text directly keeps the digits that a detour through double would round away.
bool FJsonValueNumberString::TryGetNumber(int64& OutNumber) const
{
    return ConvertIntegerText(Value, OutNumber);
}

bool FJsonValueNumberString::TryGetNumber(uint8& OutNumber) const
{
    return ConvertIntegerText(Value, OutNumber);
}

bool FJsonValueNumberString::TryGetNumber(uint16& OutNumber) const
{
    return ConvertIntegerText(Value, OutNumber);
}

bool FJsonValueNumberString::TryGetNumber(uint32& OutNumber) const
{
    return ConvertIntegerText(Value, OutNumber);
}

bool FJsonValueNumberString::TryGetNumber(uint64& OutNumber) const
{
    return ConvertIntegerText(Value, OutNumber);
}

// Gives the text as it is stored, so 1.50 stays 1.50.
bool FJsonValueNumberString::TryGetString(FString& OutString) const
{
    OutString = Value;
    return true;
}

bool FJsonValueNumberString::TryGetBool(bool& OutBool) const
{
    OutBool = Value.ToBool();
    return true;
}

bool FJsonValueBoolean::TryGetNumber(double& OutNumber) const
{
    OutNumber = Value ? 1.0 : 0.0;
    return true;
}

bool FJsonValueBoolean::TryGetString(FString& OutString) const
{
    OutString = Value ? TEXT("true") : TEXT("false");
    return true;
}

bool FJsonValueBoolean::TryGetBool(bool& OutBool) const
{
    OutBool = Value;
    return true;
}

// Empties the element pointers before the array member is destroyed, so nested arrays are queued
// by the release walk instead of recursing through destructors.
FJsonValueArray::~FJsonValueArray()
{
    JsonTreeRelease::ReleaseValues(Value);
}

// Hands out the address of the member, not a copy: changes made through it alter this value, and
// the pointer is valid only while this value lives.
bool FJsonValueArray::TryGetArray(TArray<TSharedPtr<FJsonValue>>*& OutArray)
{
    OutArray = &Value;
    return true;
}

bool FJsonValueArray::TryGetArray(const TArray<TSharedPtr<FJsonValue>>*& OutArray) const
{
    OutArray = &Value;
    return true;
}

// Leaves the object pointer empty in the same way, so destroying the member afterwards releases
// nothing.
FJsonValueObject::~FJsonValueObject()
{
    JsonTreeRelease::ReleaseObject(Value);
}

// Points at the shared pointer itself, so a caller can replace the object this value holds as well
// as modify it.
bool FJsonValueObject::TryGetObject(TSharedPtr<FJsonObject>*& OutObject)
{
    OutObject = &Value;
    return true;
}

bool FJsonValueObject::TryGetObject(const TSharedPtr<FJsonObject>*& OutObject) const
{
    OutObject = &Value;
    return true;
}
