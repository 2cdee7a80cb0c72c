/*
 * Moves a playback streamer to a time or a checkpoint, then cross-checks where it landed by three
 * accounts: the seek's result, the stream archive's position and the snapshot in the checkpoint
 * archive. A failed seek returns at once with its result and position. After a successful one,
 * disagreements are collected as text in Problems, so callers must look there even when the result
 * reports success.
 */
#include "tools/replay/PlaybackSeek.h"

#include "tools/replay/ByteForm.h"
#include "tools/replay/StreamPlayer.h"
#include "tools/replay/StreamerCalls.h"

#include <algorithm>

namespace ReplayTool
{

namespace
{
// The snapshot's first bytes: one more than a snapshot of this program holds, so that a longer one is
// told apart, and never more, whatever size the file has.
std::vector<uint8> ReadCheckpointArchive(INetworkReplayStreamer& Streamer)
{
    FArchive* const Archive = Streamer.GetCheckpointArchive();
    if (!Archive)
    {
        return {};
    }
    // Only the bytes from the current position on count. The floor of zero keeps a position past
    // the end from turning into a huge unsigned size below.
    const int64 Available = std::max<int64>(Archive->TotalSize() - Archive->Tell(), 0);
    std::vector<uint8> Bytes(static_cast<size_t>(std::min<int64>(Available, FCheckpointSnapshot::Bytes + 1)));
    if (!Bytes.empty())
    {
        Archive->Serialize(Bytes.data(), static_cast<int64>(Bytes.size()));
    }
    return Bytes;
}

void CheckSnapshot(const FSeekOutcome& Outcome, const std::vector<uint8>& Bytes,
                   std::vector<std::string>& Problems)
{
    // Bytes without the tag are taken as another program's checkpoint data, which is no problem to
    // report.
    if (!HasTag(Bytes, FCheckpointSnapshot::Tag))
    {
        return;
    }
    // The tag is there but parsing gave nothing, so the snapshot is one of ours and cut, overlong
    // or otherwise unreadable.
    if (!Outcome.Snapshot)
    {
        Problems.push_back("the snapshot of checkpoint " + std::to_string(Outcome.Result.CheckpointIndex) +
                           " is damaged");
        return;
    }
    const FCheckpointSnapshot& Snapshot = *Outcome.Snapshot;
    if (static_cast<int64>(Snapshot.CheckpointIndex) != Outcome.Result.CheckpointIndex ||
        static_cast<int64>(Snapshot.TimeMs) != Outcome.Result.CheckpointTimeInMS ||
        static_cast<int64>(Snapshot.StreamOffset) != Outcome.StreamPosition)
    {
        Problems.push_back(
            "the seek reached checkpoint " + std::to_string(Outcome.Result.CheckpointIndex) + " at " +
            std::to_string(Outcome.Result.CheckpointTimeInMS) + " ms, stream position " +
            std::to_string(Outcome.StreamPosition) + ", but its snapshot describes checkpoint " +
            std::to_string(Snapshot.CheckpointIndex) + " at " + std::to_string(Snapshot.TimeMs) +
            " ms, stream position " + std::to_string(Snapshot.StreamOffset));
    }
}
} // namespace

FSeekOutcome SeekPlayback(INetworkReplayStreamer& Streamer, const FSeekTarget& Target, int64 StreamFileBytes)
{
    FSeekOutcome Outcome;
    // Value is narrowed to 32 bits here, so the caller must pass a time that fits uint32 or an
    // index that fits int32.
    Outcome.Result = Target.bByTime ? GotoTime(Streamer, static_cast<uint32>(Target.Value))
                                    : GotoCheckpointIndex(Streamer, static_cast<int32>(Target.Value));
    Outcome.StreamPosition = GetStreamPosition(Streamer);
    if (!Outcome.Result.WasSuccessful())
    {
        return Outcome;
    }
    // A position equal to the file size is accepted: with 500 bytes, 500 passes and 501 is a
    // problem.
    if (StreamFileBytes >= 0 && Outcome.StreamPosition > StreamFileBytes)
    {
        Outcome.Problems.push_back("the stream position " + std::to_string(Outcome.StreamPosition) +
                                   " of checkpoint " + std::to_string(Outcome.Result.CheckpointIndex) +
                                   " lies past the end of the stream file (" +
                                   std::to_string(StreamFileBytes) + " bytes)");
    }
    // Index -1 in a successful result means the start of the replay, which has no snapshot to
    // compare, so the checkpoint archive is not read.
    if (Outcome.Result.CheckpointIndex == -1)
    {
        if (Outcome.StreamPosition != 0)
        {
            Outcome.Problems.push_back(
                "the seek reached the start of the replay but left the stream at position " +
                std::to_string(Outcome.StreamPosition));
        }
        return Outcome;
    }
    const std::vector<uint8> Bytes = ReadCheckpointArchive(Streamer);
    Outcome.Snapshot = FCheckpointSnapshot::FromBytes(Bytes);
    CheckSnapshot(Outcome, Bytes, Outcome.Problems);
    return Outcome;
}

} // namespace ReplayTool
