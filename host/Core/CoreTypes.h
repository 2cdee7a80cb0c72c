#pragma once

#include <cstddef>
#include <cstdint>

// Fixed-width integer names used throughout the host and the module.
using int8 = std::int8_t;
using int16 = std::int16_t;
using int32 = std::int32_t;
using int64 = std::int64_t;
using uint8 = std::uint8_t;
using uint16 = std::uint16_t;
using uint32 = std::uint32_t;
using uint64 = std::uint64_t;
using SIZE_T = std::size_t;

// Text is UTF-16: one TCHAR is one code unit.
using TCHAR = char16_t;
using ANSICHAR = char;
using UTF8CHAR = char;

#define TEXT_PASTE(x) u##x
#define TEXT(x) TEXT_PASTE(x)

inline constexpr int32 INDEX_NONE = -1;

// Marks the declarations that the host library exports to the plug-in and the executable.
#define HOST_API __attribute__((visibility("default")))
