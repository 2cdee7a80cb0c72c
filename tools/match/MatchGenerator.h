#pragma once

// The one source of the deterministic bytes that made-up matches are built from: the synthetic match's
// frame payloads, the reliability tests' pattern replays and the benchmarks' fixtures. Each pattern
// depends only on its parameters and the byte offset, so a reader can regenerate any byte it expects.

#include "host/Core/CoreTypes.h"

#include <vector>

namespace ReplayTool
{

// SplitMix64's output for the state Value: a cheap, well-mixed function of its input.
uint64 SplitMix64(uint64 Value);

// The increment of SplitMix64's state from one output to the next.
inline constexpr uint64 SplitMixIncrement = 0x9E3779B97F4A7C15ull;

// A byte pattern, endless from offset 0. The mixed patterns take byte Offset from the little-endian
// word SplitMix64(Key) with Key the word's number Offset / 8 folded into Base: added in SplitMix64's
// own steps (Strided, a SplitMix64 sequence that starts at state Base) or xored in (Keyed). The
// counting pattern's byte Offset is First + Offset * Step, modulo 256.
class FBytePattern
{
public:
    static FBytePattern Strided(uint64 Base);
    static FBytePattern Keyed(uint64 Base);
    static FBytePattern Counting(uint8 First, uint8 Step);

    uint8 ByteAt(int64 Offset) const;
    // Num bytes from Offset on.
    void Fill(uint8* Out, size_t Num, int64 Offset = 0) const;
    std::vector<uint8> Bytes(size_t Num, int64 Offset = 0) const;

private:
    enum class EKind
    {
        Strided,
        Keyed,
        Counting,
    };

    FBytePattern(EKind InKind, uint64 InBase, uint8 InStep) : Kind(InKind), Base(InBase), Step(InStep) {}
    uint64 Word(int64 WordNumber) const;

    EKind Kind;
    uint64 Base;
    uint8 Step;
};

} // namespace ReplayTool
