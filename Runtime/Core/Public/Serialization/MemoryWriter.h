#pragma once

#include "Runtime/Core/Public/Serialization/MemoryArchive.h"
#include "host/Core/Containers/Array.h"
#include "host/Core/Diagnostics/Assertion.h"
#include "host/Core/Diagnostics/Logging.h"
#include "host/Core/Strings/Name.h"

#include <cstring>
#include <limits>
#include <utility>

// Writes into the caller's byte array, which must outlive the writer. The array grows as needed; a
// write that would bring it to the largest count its index type allows is fatal, and one at a position
// before the start sets the error flag.
template <int IndexSize>
class TMemoryWriter : public FMemoryArchive
{
    static_assert(IndexSize == 32, "the host's byte array has a 32-bit element count");

public:
    explicit TMemoryWriter(TArray<uint8>& InBytes, bool bIsPersistent = false, bool bSetOffset = false,
                           FName InArchiveName = FName())
        : Bytes(InBytes), ArchiveName(std::move(InArchiveName))
    {
        SetIsSaving(true);
        SetIsPersistent(bIsPersistent);
        if (bSetOffset)
        {
            Offset = Bytes.Num();
        }
    }

    void Serialize(void* Data, int64 Num) override { Write(Data, Num); }

    // The body of Serialize, callable without a virtual call by owners that know the archive's type. A
    // position before the start (after a Seek to a negative offset) or a negative count writes nothing
    // and sets the error flag.
    void Write(const void* Data, int64 Num)
    {
        if (Offset < 0 || Num < 0)
        {
            SetError();
            return;
        }
        // Compared without forming Offset + Num, which a far Seek could overflow.
        if (Num >= MaxByteCount - Offset)
        {
            UE_LOG(LogSerialization, Fatal,
                   TEXT("FMemoryWriter does not support data larger than 2GB. Archive name: %s."),
                   *ArchiveName.ToString());
            return;
        }
        const int64 End = Offset + Num;
        if (End > Bytes.Num())
        {
            if (Offset == Bytes.Num())
            {
                // Appending: the data itself is what the array grows by.
                Bytes.Append(static_cast<const uint8*>(Data), static_cast<int32>(Num));
                Offset = End;
                return;
            }
            Bytes.AddUninitialized(static_cast<int32>(End - Bytes.Num()));
        }
        check((Offset + Num) <= Bytes.Num());
        if (Num > 0)
        {
            std::memcpy(Bytes.GetData() + Offset, Data, static_cast<SIZE_T>(Num));
            Offset += Num;
        }
    }

    int64 TotalSize() override { return Bytes.Num(); }
    bool Close() override { return !IsError(); }
    FString GetArchiveName() const override
    {
        return ArchiveName.IsNone() ? FString(TEXT("FMemoryWriter")) : ArchiveName.ToString();
    }

    // A write that would bring the array to this many bytes or more is fatal.
    static constexpr int64 MaxByteCount = std::numeric_limits<int32>::max();

protected:
    TArray<uint8>& Bytes;
    FName ArchiveName;
};

class FMemoryWriter final : public TMemoryWriter<32>
{
public:
    using TMemoryWriter<32>::TMemoryWriter;
};
