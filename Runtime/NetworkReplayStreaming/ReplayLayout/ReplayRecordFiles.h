#pragma once

#include "host/Core/Containers/Array.h"
#include "host/Core/CoreTypes.h"
#include "host/Core/Files/FileManager.h"
#include "host/Core/Strings/String.h"

// The info file and the checkpoint record files each hold one archive string: the record as JSON text.
namespace ReplayLayout
{

// A record file larger than this is damaged: it is taken as a text that does not parse, without reading it.
inline constexpr int64 MaxRecordFileBytes = 1024 * 1024;

// What a record file's name gets for the temporary file it is written to before it takes its place.
inline constexpr const TCHAR* TemporaryExtension = TEXT(".tmp");

// Whether a file must have reached the storage device before it takes its target's place.
enum class EFileDurability
{
    Buffered,
    Durable,
};

// Stores Text as the one archive string of the file at Path. The string goes into Path + ".tmp" first,
// which is closed (and with Durable made durable) and then put in Path's place in one atomic step. On any
// failure the temporary file is removed, the file at Path is left as it was, and the answer is false.
bool SaveStringFileAtomically(const FString& Path, FString Text, EFileDurability Durability);
// The same for the file Name in Folder, through the temporary file TemporaryName there (Name and
// TemporaryExtension).
bool SaveStringFileAtomicallyIn(IFileFolder& Folder, const TCHAR* Name, const TCHAR* TemporaryName,
                                FString& Text, EFileDurability Durability);

// What reading the one string of a record file found.
enum class ERecordFileRead
{
    // No file could be opened.
    Missing,
    // Larger than MaxRecordFileBytes; nothing was read.
    TooLarge,
    // The file holds no byte.
    Empty,
    // The string's bytes are damaged; the text is empty.
    Damaged,
    Read,
};

// Reads the one archive string of the file at Path into Text.
ERecordFileRead ReadRecordFileString(const FString& Path, FString& Text);
// The same for the file Name in Folder.
ERecordFileRead ReadRecordFileStringIn(IFileFolder& Folder, const TCHAR* Name, FString& Text);

// Reads every byte of the record file Name in Folder into Bytes, reusing its storage, for a reader that
// decodes them only when they differ from bytes it read before. Answers Read with the bytes, Damaged
// (no bytes) when they could not all be read, or Missing, TooLarge or Empty as ReadRecordFileString.
ERecordFileRead ReadRecordFileBytesIn(IFileFolder& Folder, const TCHAR* Name, TArray<uint8>& Bytes);
// Decodes the one archive string that a record file's Bytes hold into Text, exactly as
// ReadRecordFileString reads it from the file: Read, or Damaged with the empty text.
ERecordFileRead DecodeRecordFileString(const TArray<uint8>& Bytes, FString& Text);

} // namespace ReplayLayout
