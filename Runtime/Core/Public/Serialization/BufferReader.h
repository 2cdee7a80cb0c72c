#pragma once

#include "host/Core/Diagnostics/Assertion.h"
#include "host/Core/Files/Archive.h"
#include "host/Core/Memory/Memory.h"

#include <cstring>

// Reads from a block of bytes. When bInFreeOnClose is set the block came from FMemory::Malloc and is
// released by Close (and so at destruction); otherwise the caller keeps it alive while reading.
class FBufferReaderBase : public FArchive
{
public:
    FBufferReaderBase(void* Data, int64 Size, bool bInFreeOnClose, bool bIsPersistent = false)
        : ReaderData(static_cast<uint8*>(Data)), ReaderPos(0), ReaderSize(Size), bOwnsData(bInFreeOnClose)
    {
        SetIsLoading(true);
        SetIsPersistent(bIsPersistent);
    }
    ~FBufferReaderBase() override { ReleaseData(); }

    // A read past the end fails the check, fills Data with zeros, leaves the position and sets the
    // error flag.
    void Serialize(void* Data, int64 Num) final
    {
        check(ReaderPos >= 0);
        check(ReaderPos + Num <= ReaderSize);
        if (ReaderPos < 0 || Num < 0 || ReaderPos + Num > ReaderSize)
        {
            if (Num > 0 && Data)
            {
                std::memset(Data, 0, static_cast<SIZE_T>(Num));
            }
            SetError();
            return;
        }
        if (Num > 0)
        {
            std::memcpy(Data, ReaderData + ReaderPos, static_cast<SIZE_T>(Num));
            ReaderPos += Num;
        }
    }
    int64 Tell() final { return ReaderPos; }
    int64 TotalSize() final { return ReaderSize; }
    // A position outside the block fails the check, leaves the position where it was and sets the
    // error flag.
    void Seek(int64 InPos) final
    {
        check(InPos >= 0);
        check(InPos <= ReaderSize);
        if (InPos < 0 || InPos > ReaderSize)
        {
            SetError();
            return;
        }
        ReaderPos = InPos;
    }
    bool AtEnd() final { return ReaderPos >= ReaderSize; }
    bool Close() override
    {
        ReleaseData();
        return !IsError();
    }
    FString GetArchiveName() const override { return TEXT("FBufferReaderBase"); }

    // The bytes read from, so that a reader can scan a run of them without a call per element; the
    // position still moves only through Serialize and Seek.
    const uint8* GetBufferData() const { return ReaderData; }

protected:
    uint8* ReaderData;
    int64 ReaderPos;
    int64 ReaderSize;
    bool bOwnsData;

private:
    void ReleaseData()
    {
        if (bOwnsData)
        {
            FMemory::Free(ReaderData);
            ReaderData = nullptr;
            ReaderSize = 0;
            ReaderPos = 0;
            bOwnsData = false;
        }
    }
};

class FBufferReader : public FBufferReaderBase
{
public:
    using FBufferReaderBase::FBufferReaderBase;

    FString GetArchiveName() const override { return TEXT("FBufferReader"); }
};
