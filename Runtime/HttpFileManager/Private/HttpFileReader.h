#pragma once

#include "Runtime/HttpFileManager/Private/HttpClient.h"
#include "host/Core/Files/Archive.h"

#include <string>

// Readers fetch a file in windows of this size, as the POSIX reader reads through its buffer.
inline constexpr int64 HttpReaderWindowBytes = 64 * 1024;

// No request asks for bytes on both sides of a multiple of this many: a caching server that keeps a
// growing file in slices of a multiple of this size (nginx's slice module) serves every request from one
// slice, and never has to join two slices cached at different lengths (which nginx refuses mid-answer).
inline constexpr int64 HttpAlignedSpanBytes = 1024 * 1024;

// The most of Wanted bytes from First on that one request asks for: up to the next multiple of
// HttpAlignedSpanBytes.
inline int64 HttpRequestBytesFrom(int64 First, int64 Wanted)
{
    const int64 ToSpanEnd = HttpAlignedSpanBytes - First % HttpAlignedSpanBytes;
    return Wanted < ToSpanEnd ? Wanted : ToSpanEnd;
}

// A loading archive over a file on the server. Open fetched a first window and the size; later reads
// fetch the window they fall in, or for a large read exactly its bytes. The size is taken at open: a file
// that grows later is seen in full by a new reader, as with the POSIX reader. A later answer that shows
// the file shorter (it was cut, or a cache between serves an older copy of a growing file) makes the size
// that of the answer: the bytes before it are read, the rest of such a read is zeros with the error flag.
class FHttpFileReader final : public FArchive
{
public:
    // The file at Url, of InSize bytes, whose bytes from FirstWindowStart on are FirstWindow; InIdentity
    // is what the opener could tell of which file it is (unknown by default).
    FHttpFileReader(const FHttpTransferSettings& InTransfer, std::string InUrl, int64 InSize,
                    int64 FirstWindowStart, std::string FirstWindow, FFileIdentity InIdentity = {});

    void Serialize(void* Data, int64 Num) override;
    int64 Tell() override { return Position; }
    int64 TotalSize() override { return Size; }
    void Seek(int64 InPos) override;
    bool AtEnd() override { return Position >= Size; }
    bool Close() override { return !IsError(); }
    FString GetArchiveName() const override { return FString::FromUtf8(Url); }
    FFileIdentity GetFileIdentity() override { return Identity; }

private:
    // Copies up to Count bytes from Position on; answers how many it could.
    int64 ReadAvailable(uint8* Out, int64 Count);
    bool FillWindow();
    // Fetches Count bytes from Position on into Bytes, within one aligned span; a shorter answer lowers
    // Size to the file's length as that answer gives it and answers false.
    bool FetchPiece(int64 Count, std::string& Bytes);

    const FHttpTransferSettings Transfer;
    const std::string Url;
    int64 Size;
    const FFileIdentity Identity;
    int64 Position = 0;
    // The bytes of the file from WindowStart on.
    std::string Window;
    int64 WindowStart = 0;
};
