/*
 * Serves reads of a remote file out of one in-memory window, asking the server only when the
 * window does not hold Position. Serialize checks the read against Size, then ReadAvailable loops
 * until it is filled, and both of its ways to fetch go through FetchPiece. Each fetch starts at
 * Position, so Position moves only once bytes are copied. Seek sends no request.
 */
#include "Runtime/HttpFileManager/Private/HttpFileReader.h"

#include "Runtime/HttpFileManager/Private/HttpAnswers.h"

#include <algorithm>
#include <cstring>

FHttpFileReader::FHttpFileReader(const FHttpTransferSettings& InTransfer, std::string InUrl, int64 InSize,
                                 int64 FirstWindowStart, std::string FirstWindow, FFileIdentity InIdentity)
    : Transfer(InTransfer), Url(std::move(InUrl)), Size(InSize), Identity(InIdentity),
      Window(std::move(FirstWindow)), WindowStart(FirstWindowStart)
{
    SetIsLoading(true);
    SetIsPersistent(true);
}

void FHttpFileReader::Serialize(void* Data, int64 Num)
{
    if (Num <= 0)
    {
        return;
    }
    uint8* Out = static_cast<uint8*>(Data);
    // Subtracting avoids the overflow that Position + Num could have, and also catches a Position
    // that Seek left past the end. Position stays where it was.
    if (Size - Position < Num)
    {
        // As the POSIX reader: a read past the end yields zeros and the error flag.
        std::memset(Out, 0, static_cast<SIZE_T>(Num));
        SetError();
        return;
    }
    const int64 Read = ReadAvailable(Out, Num);
    if (Read < Num)
    {
        // The file turned out shorter: the bytes before its new end are kept, for a caller that reads up
        // to TotalSize() again.
        std::memset(Out + Read, 0, static_cast<SIZE_T>(Num - Read));
        SetError();
    }
}

void FHttpFileReader::Seek(int64 InPos)
{
    if (InPos < 0)
    {
        SetError();
        return;
    }
    Position = InPos;
}

int64 FHttpFileReader::ReadAvailable(uint8* Out, int64 Count)
{
    int64 Read = 0;
    while (Read < Count)
    {
        const int64 WindowBytes = static_cast<int64>(Window.size());
        if (Position >= WindowStart && Position < WindowStart + WindowBytes)
        {
            const int64 Offset = Position - WindowStart;
            const int64 Chunk = std::min(Count - Read, WindowBytes - Offset);
            std::memcpy(Out + Read, Window.data() + Offset, static_cast<SIZE_T>(Chunk));
            Read += Chunk;
            Position += Chunk;
            continue;
        }
        // With Position 1000000 and 200000 bytes left, the first request takes 48576, up to the
        // multiple 1048576, and the next pass the other 151424.
        if (Count - Read >= HttpReaderWindowBytes)
        {
            // Large reads fetch their own bytes, a span at a time, and leave the window as it is.
            std::string Bytes;
            if (!FetchPiece(HttpRequestBytesFrom(Position, Count - Read), Bytes))
            {
                return Read;
            }
            std::memcpy(Out + Read, Bytes.data(), Bytes.size());
            Read += static_cast<int64>(Bytes.size());
            Position += static_cast<int64>(Bytes.size());
            continue;
        }
        if (!FillWindow())
        {
            return Read;
        }
    }
    return Read;
}

bool FHttpFileReader::FillWindow()
{
    std::string Bytes;
    // Near a span's end the window is shorter: from 1040000 at most 8576 bytes.
    if (!FetchPiece(HttpRequestBytesFrom(Position, std::min(HttpReaderWindowBytes, Size - Position)), Bytes))
    {
        return false;
    }
    // Replaced only after a successful fetch, so a failure leaves the old window matching its
    // WindowStart.
    Window = std::move(Bytes);
    WindowStart = Position;
    return true;
}

bool FHttpFileReader::FetchPiece(int64 Count, std::string& Bytes)
{
    int64 CompleteLength = -1;
    if (FetchBytes(Transfer, Url, Position, Count, Bytes, CompleteLength))
    {
        return true;
    }
    // A length of -1 is unknown and leaves Size alone; Size can only shrink.
    if (CompleteLength >= 0 && CompleteLength < Size)
    {
        Size = CompleteLength;
    }
    return false;
}
