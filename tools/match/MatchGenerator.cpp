/*
 * Computes reproducible bytes by position, with no state carried from one call to the next. ByteAt
 * and Fill give the same bytes for the same offsets, and Bytes is Fill into a new vector.
 */
#include "tools/match/MatchGenerator.h"

namespace ReplayTool
{

uint64 SplitMix64(uint64 Value)
{
    Value += SplitMixIncrement;
    Value = (Value ^ (Value >> 30)) * 0xBF58476D1CE4E5B9ull;
    Value = (Value ^ (Value >> 27)) * 0x94D049BB133111EBull;
    return Value ^ (Value >> 31);
}

FBytePattern FBytePattern::Strided(uint64 Base)
{
    return FBytePattern(EKind::Strided, Base, 0);
}

FBytePattern FBytePattern::Keyed(uint64 Base)
{
    return FBytePattern(EKind::Keyed, Base, 0);
}

FBytePattern FBytePattern::Counting(uint8 First, uint8 Step)
{
    return FBytePattern(EKind::Counting, First, Step);
}

uint64 FBytePattern::Word(int64 WordNumber) const
{
    const uint64 Number = static_cast<uint64>(WordNumber);
    // SplitMix64 adds the increment itself, so Strided word 0 is the first output from state Base.
    return SplitMix64(Kind == EKind::Strided ? Base + Number * SplitMixIncrement : Base ^ Number);
}

uint8 FBytePattern::ByteAt(int64 Offset) const
{
    if (Kind == EKind::Counting)
    {
        return static_cast<uint8>(Base + static_cast<uint64>(Offset) * Step);
    }
    // Offset 13 is byte 5 of word 1, so the word is shifted right by 40 bits.
    return static_cast<uint8>(Word(Offset >> 3) >> (8 * (Offset & 7)));
}

void FBytePattern::Fill(uint8* Out, size_t Num, int64 Offset) const
{
    if (Kind == EKind::Counting)
    {
        for (size_t Index = 0; Index < Num; ++Index)
        {
            Out[Index] = ByteAt(Offset + static_cast<int64>(Index));
        }
        return;
    }
    // One word per eight bytes, not one per byte.
    size_t Index = 0;
    while (Index < Num)
    {
        // Only the first word can start midway: 10 bytes from offset 13 take bytes 5 to 7 of word
        // 1, then 0 to 6 of word 2.
        const int64 At = Offset + static_cast<int64>(Index);
        const uint64 Mixed = Word(At >> 3);
        for (int64 Byte = At & 7; Byte < 8 && Index < Num; ++Byte, ++Index)
        {
            Out[Index] = static_cast<uint8>(Mixed >> (8 * Byte));
        }
    }
}

std::vector<uint8> FBytePattern::Bytes(size_t Num, int64 Offset) const
{
    std::vector<uint8> Result(Num);
    Fill(Result.data(), Num, Offset);
    return Result;
}

} // namespace ReplayTool
