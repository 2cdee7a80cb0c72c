#pragma once

#include "host/Core/Files/Archive.h"

// The base of the archives that write to or read from memory owned elsewhere: a byte position that
// Seek moves freely, and an end that is reached once the position passes the size.
class FMemoryArchive : public FArchive
{
public:
    int64 Tell() override { return Offset; }
    void Seek(int64 InPos) override { Offset = InPos; }
    bool AtEnd() override
    {
        const int64 Position = Tell();
        return Position != -1 && TotalSize() <= Position;
    }

protected:
    FMemoryArchive() = default;

    int64 Offset = 0;
};
