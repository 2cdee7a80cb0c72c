// Loading archive strings from arbitrary bytes through a memory reader: never a crash, never a read
// outside the bytes, and every string that loads without error saves and loads back unchanged.

#include "FuzzSupport.h"

#include "Runtime/Core/Public/Serialization/BufferReader.h"
#include "Runtime/Core/Public/Serialization/MemoryWriter.h"

#include <vector>

namespace
{

void ExpectRoundTrip(const FString& Loaded)
{
    TArray<uint8> Bytes;
    FMemoryWriter Writer(Bytes);
    FString Saved = Loaded;
    Writer << Saved;
    FBufferReader Reader(Bytes.GetData(), Bytes.Num(), false);
    FString Again;
    Reader << Again;
    if (Reader.IsError() || !Reader.AtEnd() || !(Again == Loaded))
    {
        ReplayFuzz::FailInvariant("a loaded string does not save and load back unchanged");
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    // A copy of exactly the input's size, so the sanitizer sees any read past its end.
    std::vector<uint8_t> Bytes(Data, Data + Size);
    FBufferReader Reader(Bytes.data(), static_cast<int64>(Bytes.size()), false);
    while (!Reader.AtEnd() && !Reader.IsError())
    {
        const int64 Before = Reader.Tell();
        FString Loaded;
        Reader << Loaded;
        if (Reader.IsError())
        {
            if (!Loaded.IsEmpty())
            {
                ReplayFuzz::FailInvariant("a failed load yielded text");
            }
            break;
        }
        if (Reader.Tell() <= Before)
        {
            ReplayFuzz::FailInvariant("a load that succeeded consumed nothing");
        }
        ExpectRoundTrip(Loaded);
    }
    return 0;
}
