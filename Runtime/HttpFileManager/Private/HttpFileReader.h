#pragma once

#include "Runtime/HttpFileManager/Private/HttpClient.h"
#include "host/Core/Files/Archive.h"

#include <string>

// Readers fetch a file in windows of this size, as the POSIX reader reads through its buffer.
inline constexpr int64 HttpReaderWindowBytes = 64 * 1024;

// A loading archive over a file on the server. Open fetched a first window and the size; later reads
// fetch the window they fall in, or for a large read exactly its bytes. The size is taken at open: a file
// that grows later is seen in full by a new reader, as with the POSIX reader.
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
    bool ReadAvailable(uint8* Out, int64 Count);
    bool FillWindow();

    const FHttpTransferSettings Transfer;
    const std::string Url;
    const int64 Size;
    const FFileIdentity Identity;
    int64 Position = 0;
    // The bytes of the file from WindowStart on.
    std::string Window;
    int64 WindowStart = 0;
};
