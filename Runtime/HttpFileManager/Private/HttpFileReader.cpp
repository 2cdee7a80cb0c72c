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
    const int64 Available = std::clamp<int64>(Size - Position, 0, Num);
    if (!ReadAvailable(Out, Available) || Available < Num)
    {
        // As the POSIX reader: a read that cannot be whole yields zeros and the error flag.
        std::memset(Out, 0, static_cast<SIZE_T>(Num));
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

bool FHttpFileReader::ReadAvailable(uint8* Out, int64 Count)
{
    while (Count > 0)
    {
        const int64 WindowBytes = static_cast<int64>(Window.size());
        if (Position >= WindowStart && Position < WindowStart + WindowBytes)
        {
            const int64 Offset = Position - WindowStart;
            const int64 Chunk = std::min(Count, WindowBytes - Offset);
            std::memcpy(Out, Window.data() + Offset, static_cast<SIZE_T>(Chunk));
            Out += Chunk;
            Count -= Chunk;
            Position += Chunk;
            continue;
        }
        if (Count >= HttpReaderWindowBytes)
        {
            // Large reads fetch their own bytes and leave the window as it is.
            std::string Bytes;
            if (!FetchBytes(Transfer, Url, Position, Count, Bytes))
            {
                return false;
            }
            std::memcpy(Out, Bytes.data(), static_cast<SIZE_T>(Count));
            Position += Count;
            return true;
        }
        if (!FillWindow())
        {
            return false;
        }
    }
    return true;
}

bool FHttpFileReader::FillWindow()
{
    const int64 Wanted = std::min(HttpReaderWindowBytes, Size - Position);
    std::string Bytes;
    if (!FetchBytes(Transfer, Url, Position, Wanted, Bytes))
    {
        return false;
    }
    Window = std::move(Bytes);
    WindowStart = Position;
    return true;
}
