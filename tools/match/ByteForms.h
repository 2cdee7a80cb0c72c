#pragma once

// Little-endian integers, tags and FNV-1a checksums in byte buffers: the byte order and checksums of
// every binary form of a synthetic match.

#include "host/Core/CoreTypes.h"

#include <string_view>
#include <vector>

namespace ReplayTool
{

// Little-endian integers in byte buffers: the byte order of every binary form the replay program writes.
inline void AppendUint32(std::vector<uint8>& Bytes, uint32 Value)
{
    for (int Shift = 0; Shift < 32; Shift += 8)
    {
        Bytes.push_back(static_cast<uint8>(Value >> Shift));
    }
}

inline void AppendUint64(std::vector<uint8>& Bytes, uint64 Value)
{
    AppendUint32(Bytes, static_cast<uint32>(Value));
    AppendUint32(Bytes, static_cast<uint32>(Value >> 32));
}

inline void AppendTag(std::vector<uint8>& Bytes, std::string_view Tag)
{
    for (const char Letter : Tag)
    {
        Bytes.push_back(static_cast<uint8>(Letter));
    }
}

// The caller guarantees that Bytes holds four (or eight) bytes.
inline uint32 ReadUint32(const uint8* Bytes)
{
    return static_cast<uint32>(Bytes[0]) | static_cast<uint32>(Bytes[1]) << 8 |
           static_cast<uint32>(Bytes[2]) << 16 | static_cast<uint32>(Bytes[3]) << 24;
}

inline uint64 ReadUint64(const uint8* Bytes)
{
    return static_cast<uint64>(ReadUint32(Bytes)) | static_cast<uint64>(ReadUint32(Bytes + 4)) << 32;
}

inline bool HasTag(const std::vector<uint8>& Bytes, std::string_view Tag)
{
    return Bytes.size() >= Tag.size() &&
           std::string_view(reinterpret_cast<const char*>(Bytes.data()), Tag.size()) == Tag;
}

// FNV-1a, 32 and 64 bits: the checksums of frames, snapshots and input files.
inline uint32 Fnv1a32(const uint8* Data, size_t Num)
{
    uint32 Hash = 2166136261u;
    for (size_t Index = 0; Index < Num; ++Index)
    {
        Hash = (Hash ^ Data[Index]) * 16777619u;
    }
    return Hash;
}

inline uint64 Fnv1a64(const uint8* Data, size_t Num)
{
    uint64 Hash = 14695981039346656037ull;
    for (size_t Index = 0; Index < Num; ++Index)
    {
        Hash = (Hash ^ Data[Index]) * 1099511628211ull;
    }
    return Hash;
}

} // namespace ReplayTool
