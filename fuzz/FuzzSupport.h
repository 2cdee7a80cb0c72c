#pragma once

#include "host/Core/Strings/String.h"

#include <cstddef>
#include <cstdint>
#include <string>

// What every fuzz target shares: turning the fuzzer's bytes into host text, a quiet log, a replay root
// of its own, and a way to report a broken invariant as a crash the fuzzer records.
namespace ReplayFuzz
{

// The bytes as UTF-16 little-endian code units, any value allowed; an odd last byte is dropped.
FString TextFromUtf16Bytes(const uint8_t* Data, size_t Size);
// The bytes as UTF-8 (invalid sequences decode as the host decodes them).
FString TextFromUtf8Bytes(const uint8_t* Data, size_t Size);

// Log lines are still formatted, so the formatting of every message is exercised, but written nowhere.
void SilenceLog();
// Points the project saved-data folder at a fresh temporary folder (once per process) and answers the
// replay root inside it.
std::string UseTemporarySavedDir();
// Writes Bytes to Path, replacing the file.
void WriteFile(const std::string& Path, const uint8_t* Data, size_t Size);

// Stops the process with Message, so the fuzzer keeps the input as a crash.
[[noreturn]] void FailInvariant(const char* Message);

} // namespace ReplayFuzz
