#pragma once

#include "host/Core/Strings/String.h"

class FName;

// What tells one file from another: archives over the same file have equal identities, and archives over
// two files (one removed and another made under its name) have different ones. Node 0 is unknown: the
// archive cannot tell, and such an identity is equal to none.
struct FFileIdentity
{
    uint64 Volume = 0;
    uint64 Node = 0;

    bool IsKnown() const { return Node != 0; }
    // Whether both are known and tell two different files.
    bool DiffersFrom(const FFileIdentity& Other) const
    {
        return IsKnown() && Other.IsKnown() && (Volume != Other.Volume || Node != Other.Node);
    }
};

// A byte stream with a direction (loading or saving), a position, a size and an error flag.
// The base class itself is an archive with no data behind it: it is empty, at its end, and a load
// from it yields zero bytes and sets the error flag.
class HOST_API FArchive
{
public:
    FArchive() = default;
    virtual ~FArchive();
    FArchive(const FArchive&) = delete;
    FArchive& operator=(const FArchive&) = delete;

    bool IsLoading() const { return bIsLoading; }
    bool IsSaving() const { return bIsSaving; }
    bool IsPersistent() const { return bIsPersistent; }
    bool IsError() const { return bIsError; }
    void SetIsLoading(bool bLoading)
    {
        bIsLoading = bLoading;
        bIsSaving = !bLoading && bIsSaving;
    }
    void SetIsSaving(bool bSaving)
    {
        bIsSaving = bSaving;
        bIsLoading = !bSaving && bIsLoading;
    }
    void SetIsPersistent(bool bPersistent) { bIsPersistent = bPersistent; }
    void SetError() { bIsError = true; }
    void ClearError() { bIsError = false; }

    // Copies Num bytes out of the archive into Data when loading, or from Data into it when saving.
    virtual void Serialize(void* Data, int64 Num);
    virtual int64 Tell();
    virtual int64 TotalSize();
    virtual void Seek(int64 InPos);
    virtual bool AtEnd();
    // Hands buffered bytes to the operating system.
    virtual void Flush();
    // Flush, then make the written data durable on the storage device; answers false on failure.
    virtual bool FlushToDisk();
    // Flushes and releases the underlying resource; answers true unless an error occurred.
    virtual bool Close();
    virtual FString GetArchiveName() const;
    // The identity of the file behind a file archive; unknown for any other archive.
    virtual FFileIdentity GetFileIdentity();

    // Writes or reads a name as its text, in the string form below.
    virtual FArchive& operator<<(FName& Value);

    // Little-endian integers. A load whose read fails yields zero.
    FArchive& operator<<(uint8& Value);
    FArchive& operator<<(int32& Value);
    FArchive& operator<<(uint32& Value);
    FArchive& operator<<(int64& Value);
    FArchive& operator<<(uint64& Value);

    // One string: a signed 32-bit little-endian count, then the characters. 0 is the empty string; N > 0
    // is N bytes of 8-bit text ending in NUL (written when every code unit is below 128); N < 0 is -N
    // UTF-16 little-endian code units ending in NUL. Loading checks the count against the bytes that
    // remain: a count that cannot fit, INT32_MIN, or a missing terminator sets the error flag and yields
    // the empty string, and nothing larger than the archive is ever allocated.
    friend HOST_API FArchive& operator<<(FArchive& Ar, FString& Value);

private:
    bool bIsLoading = false;
    bool bIsSaving = false;
    bool bIsPersistent = false;
    bool bIsError = false;
};
