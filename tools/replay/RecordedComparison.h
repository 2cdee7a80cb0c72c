/*
 * Checks a replayed stream piece by piece against the recorded bytes. A running position moves on
 * with each byte handed in, so pieces must arrive in stream order without gaps, and the tallies
 * behind the verdict build up across calls.
 */
#pragma once

#include "host/Core/CoreTypes.h"

#include <string>
#include <vector>

namespace ReplayTool
{

// Compares the bytes a player reads with the bytes the recorder wrote at the same positions.
class FRecordedComparison
{
public:
    FRecordedComparison(const std::vector<uint8>& InRecorded, int64 StartOffset)
        : Recorded(InRecorded), Offset(StartOffset)
    {
    }

    void Compare(const std::vector<uint8>& Piece)
    {
        for (const uint8 Byte : Piece)
        {
            // A byte past the recorded end counts as a difference: with 10 recorded bytes and a
            // start at 8, three bytes whose first two match give one difference, at position 10.
            const bool bInside = Offset < static_cast<int64>(Recorded.size());
            if (!bInside || Recorded[static_cast<size_t>(Offset)] != Byte)
            {
                FirstDifference = FirstDifference < 0 ? Offset : FirstDifference;
                ++Differences;
            }
            ++Offset;
        }
    }

    // Every byte equal and nothing missing at the end.
    bool IsExact() const { return Differences == 0 && Offset == static_cast<int64>(Recorded.size()); }
    std::string Describe() const
    {
        if (IsExact())
        {
            return "every byte equal";
        }
        if (Differences == 0)
        {
            return "stopped at position " + std::to_string(Offset) + " of " + std::to_string(Recorded.size());
        }
        return std::to_string(Differences) + " bytes differ, the first at position " +
               std::to_string(FirstDifference);
    }

private:
    // Held by reference, so the recorded bytes must outlive this object.
    const std::vector<uint8>& Recorded;
    int64 Offset;
    int64 FirstDifference = -1;
    int64 Differences = 0;
};

} // namespace ReplayTool
