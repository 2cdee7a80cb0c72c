/*
 * Counts and copies each piece of a played stream, and passes it to the frame checker once the
 * stream is known to be synthetic. Until then pieces gather in Undecided, so the checker still
 * gets every byte in order. Finish must follow the last Take.
 */
#include "tools/replay/PlayedStream.h"

namespace ReplayTool
{

FPlayedStream::FPlayedStream(int64 StartPosition, std::optional<uint32> ExpectedFirstFrame,
                             FOutputFile* InOutput, std::optional<bool> bSyntheticByHeader)
    : Output(InOutput), Checker(StartPosition, ExpectedFirstFrame), bSynthetic(bSyntheticByHeader)
{
}

void FPlayedStream::Take(std::vector<uint8>& Piece)
{
    if (Piece.empty())
    {
        return;
    }
    Bytes += static_cast<int64>(Piece.size());
    if (Output)
    {
        Output->Write(Piece.data(), Piece.size());
    }
    if (!bSynthetic)
    {
        // A piece may end inside the tag, so the bytes are joined until they can hold a whole one.
        Undecided.insert(Undecided.end(), Piece.begin(), Piece.end());
        if (Undecided.size() >= FrameTag.size())
        {
            Decide();
        }
        return;
    }
    if (*bSynthetic)
    {
        Checker.Feed(Piece.data(), Piece.size());
    }
}

void FPlayedStream::Decide()
{
    bSynthetic = StartsWithFrameTag(Undecided);
    if (*bSynthetic)
    {
        Checker.Feed(Undecided.data(), Undecided.size());
    }
    Undecided.clear();
}

void FPlayedStream::Finish()
{
    if (!bSynthetic)
    {
        Decide();
    }
    if (*bSynthetic)
    {
        Checker.Finish();
    }
}

} // namespace ReplayTool
