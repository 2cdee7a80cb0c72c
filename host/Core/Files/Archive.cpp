#include "host/Core/Files/Archive.h"

#include "host/Core/Strings/Name.h"

#include <algorithm>
#include <cstring>
#include <limits>
#include <type_traits>

FArchive::~FArchive() = default;

void FArchive::Serialize(void* Data, int64 Num)
{
    if (Num <= 0)
    {
        return;
    }
    // There is nothing behind the base archive: a load finds no bytes and a save has nowhere to go.
    if (IsLoading() && Data)
    {
        std::memset(Data, 0, static_cast<SIZE_T>(Num));
    }
    SetError();
}

int64 FArchive::Tell()
{
    return 0;
}

int64 FArchive::TotalSize()
{
    return 0;
}

void FArchive::Seek(int64 InPos)
{
    static_cast<void>(InPos);
}

bool FArchive::AtEnd()
{
    return Tell() >= TotalSize();
}

void FArchive::Flush() {}

bool FArchive::FlushToDisk()
{
    Flush();
    return !IsError();
}

bool FArchive::Close()
{
    Flush();
    return !IsError();
}

FFileIdentity FArchive::GetFileIdentity()
{
    return FFileIdentity();
}

FString FArchive::GetArchiveName() const
{
    return FString(TEXT("FArchive"));
}

namespace
{

// A load that fails yields zero, whatever the archive left in the bytes it could not read.
template <typename IntegerType>
void SerializeLittleEndian(FArchive& Ar, IntegerType& Value)
{
    using UnsignedType = std::make_unsigned_t<IntegerType>;
    uint8 Bytes[sizeof(IntegerType)] = {};
    if (Ar.IsLoading())
    {
        const bool bWasError = Ar.IsError();
        Ar.Serialize(Bytes, sizeof(Bytes));
        if (Ar.IsError() && !bWasError)
        {
            Value = 0;
            return;
        }
        UnsignedType Assembled = 0;
        for (SIZE_T Index = 0; Index < sizeof(Bytes); ++Index)
        {
            Assembled |= static_cast<UnsignedType>(static_cast<UnsignedType>(Bytes[Index]) << (8 * Index));
        }
        Value = static_cast<IntegerType>(Assembled);
        return;
    }
    const UnsignedType Bits = static_cast<UnsignedType>(Value);
    for (SIZE_T Index = 0; Index < sizeof(Bytes); ++Index)
    {
        Bytes[Index] = static_cast<uint8>(Bits >> (8 * Index));
    }
    Ar.Serialize(Bytes, sizeof(Bytes));
}

} // namespace

FArchive& FArchive::operator<<(uint8& Value)
{
    Serialize(&Value, 1);
    return *this;
}

FArchive& FArchive::operator<<(int32& Value)
{
    SerializeLittleEndian(*this, Value);
    return *this;
}

FArchive& FArchive::operator<<(uint32& Value)
{
    SerializeLittleEndian(*this, Value);
    return *this;
}

FArchive& FArchive::operator<<(int64& Value)
{
    SerializeLittleEndian(*this, Value);
    return *this;
}

FArchive& FArchive::operator<<(uint64& Value)
{
    SerializeLittleEndian(*this, Value);
    return *this;
}

FArchive& FArchive::operator<<(FName& Value)
{
    FString Text = Value.ToString();
    *this << Text;
    if (IsLoading())
    {
        // "None" is how an unset name is written, so it reads back as an unset name.
        Value = Text.Equals(FString(TEXT("None")), ESearchCase::IgnoreCase) ? FName() : FName(Text);
    }
    return *this;
}

namespace
{

bool IsAllBelow128(const FString& Value)
{
    // All units at once, without a branch per unit, so that the compiler can take many per step.
    TCHAR AllBits = 0;
    for (const TCHAR Unit : Value)
    {
        AllBits |= Unit;
    }
    return AllBits < 128;
}

// Writes the Count units of Text, narrowed to a byte each or as two little-endian bytes each (bWide),
// through a buffer on the stack in bounded steps: no allocation, whatever the length.
void SaveUnits(FArchive& Ar, const TCHAR* Text, SIZE_T Count, bool bWide)
{
    constexpr SIZE_T StepBytes = 1024;
    uint8 Bytes[StepBytes];
    const SIZE_T UnitBytes = bWide ? 2 : 1;
    while (Count > 0)
    {
        const SIZE_T Step = std::min(Count, StepBytes / UnitBytes);
        if (bWide)
        {
            for (SIZE_T Index = 0; Index < Step; ++Index)
            {
                Bytes[2 * Index] = static_cast<uint8>(Text[Index] & 0xFF);
                Bytes[2 * Index + 1] = static_cast<uint8>(Text[Index] >> 8);
            }
        }
        else
        {
            for (SIZE_T Index = 0; Index < Step; ++Index)
            {
                Bytes[Index] = static_cast<uint8>(Text[Index]);
            }
        }
        Ar.Serialize(Bytes, static_cast<int64>(Step * UnitBytes));
        Text += Step;
        Count -= Step;
    }
}

void SaveString(FArchive& Ar, const FString& Value)
{
    if (Value.IsEmpty())
    {
        int32 Count = 0;
        Ar << Count;
        return;
    }
    if (Value.Len() == std::numeric_limits<int32>::max())
    {
        // The count includes the terminator and would not fit.
        Ar.SetError();
        return;
    }
    const int32 Units = Value.Len() + 1;
    const bool bWide = !IsAllBelow128(Value);
    int32 Count = bWide ? -Units : Units;
    Ar << Count;
    // The string's storage ends with its terminator, which goes out with the last units.
    SaveUnits(Ar, Value.GetStd().c_str(), static_cast<SIZE_T>(Units), bWide);
}

// True when ByteCount more bytes can be read. An archive that cannot tell its size (negative) is
// trusted only with what it actually delivers, which ReadBytes checks.
bool FitsInRemaining(FArchive& Ar, int64 ByteCount)
{
    const int64 Total = Ar.TotalSize();
    if (Total < 0)
    {
        return true;
    }
    return ByteCount <= Total - Ar.Tell();
}

// Reads Units code units (two bytes each when bWide, else one) and widens them into Text. The bytes go
// through a buffer on the stack in bounded steps, so an archive of unknown size never causes a large
// allocation before its bytes have arrived; with a known size the text is made at its length at once.
bool ReadUnits(FArchive& Ar, int64 Units, bool bWide, FStringUnits& Text)
{
    constexpr int64 StepBytes = 4096;
    uint8 Bytes[StepBytes];
    const int64 UnitBytes = bWide ? 2 : 1;
    if (Ar.TotalSize() >= 0)
    {
        Text.reserve(static_cast<SIZE_T>(Units));
    }
    while (static_cast<int64>(Text.size()) < Units)
    {
        const SIZE_T Done = Text.size();
        const int64 StepUnits = std::min<int64>(StepBytes / UnitBytes, Units - static_cast<int64>(Done));
        Ar.Serialize(Bytes, StepUnits * UnitBytes);
        if (Ar.IsError())
        {
            return false;
        }
        Text.resize(Done + static_cast<SIZE_T>(StepUnits));
        TCHAR* const Out = Text.data() + Done;
        for (int64 Index = 0; Index < StepUnits; ++Index)
        {
            Out[Index] = bWide ? static_cast<TCHAR>(Bytes[2 * Index] | (Bytes[2 * Index + 1] << 8))
                               : static_cast<TCHAR>(Bytes[Index]);
        }
    }
    return true;
}

void LoadString(FArchive& Ar, FString& Value)
{
    Value.Empty();
    // The count itself must fit too: a memory reader treats a read past its end as a failed check.
    int32 Count = 0;
    if (!FitsInRemaining(Ar, sizeof(Count)))
    {
        Ar.SetError();
        return;
    }
    Ar << Count;
    if (Ar.IsError() || Count == 0)
    {
        return;
    }
    if (Count == std::numeric_limits<int32>::min())
    {
        Ar.SetError();
        return;
    }
    const bool bWide = Count < 0;
    const int64 Units = bWide ? -static_cast<int64>(Count) : Count;
    const int64 ByteCount = bWide ? Units * 2 : Units;
    FStringUnits Text;
    if (!FitsInRemaining(Ar, ByteCount) || !ReadUnits(Ar, Units, bWide, Text))
    {
        Ar.SetError();
        return;
    }
    if (Text.back() != u'\0')
    {
        Ar.SetError();
        return;
    }
    Text.pop_back();
    Value = FString(std::move(Text));
}

} // namespace

FArchive& operator<<(FArchive& Ar, FString& Value)
{
    if (Ar.IsLoading())
    {
        LoadString(Ar, Value);
    }
    else
    {
        SaveString(Ar, Value);
    }
    return Ar;
}
