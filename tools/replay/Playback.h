#pragma once

// Playing a replay back: its start, the reading loop, the checks of the stream played, seeks and their
// report.

#include "host/NetworkReplayStreaming/NetworkReplayStreamer.h"
#include "host/NetworkReplayStreaming/ReplayResults.h"
#include "tools/match/FrameChecker.h"
#include "tools/replay/Command.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/OutputFile.h"
#include "tools/replay/ReplayStore.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace ReplayTool
{

// Opens the replay Files names for playback. When the streamer refuses, reports why as Command's
// failure, "cannot open <name> for playback: ...", and answers the exit code.
std::optional<EExitCode> StartPlaybackOrReport(const std::string& Command, INetworkReplayStreamer& Streamer,
                                               const FReplayFiles& Files);

// The most a player reads in one piece: memory stays bounded whatever sizes a file claims.
inline constexpr int64 MaxReadPieceBytes = 1024 * 1024;

// Reads the header a playback streamer opened, the whole header archive, handing it to Consume in
// pieces of at most MaxReadPieceBytes; answers the number of bytes read.
int64 ReadHeader(INetworkReplayStreamer& Streamer, const std::function<void(const uint8*, size_t)>& Consume);

// Appends to Bytes the stream bytes that the recorder has published past the current position, at most
// MaxReadPieceBytes of them, and answers how many there were. Nothing past the published offset is
// ever read; when the file holds fewer bytes than were published, only those present are taken.
int64 ReadPublishedBytes(INetworkReplayStreamer& Streamer, std::vector<uint8>& Bytes);

// The stream archive's position, or -1 when none is open.
int64 GetStreamPosition(INetworkReplayStreamer& Streamer);

// The stream bytes a player has read, from the position playback started at: counted, copied to an
// output archive when one is given, and, when they turn out to be a synthetic match (the first bytes
// are a frame head), checked frame by frame.
class FPlayedStream
{
public:
    // ExpectedFirstFrame: the frame that must begin at StartPosition, when known. bSyntheticByHeader,
    // when the replay's header tells, decides whether frames are checked; otherwise the first bytes do.
    FPlayedStream(int64 StartPosition, std::optional<uint32> ExpectedFirstFrame, FOutputFile* Output,
                  std::optional<bool> bSyntheticByHeader = std::nullopt);

    void Take(std::vector<uint8>& Bytes);
    // The stream has ended: decides about a stream shorter than a frame tag, reports a cut frame.
    void Finish();

    int64 GetBytes() const { return Bytes; }
    bool IsSynthetic() const { return bSynthetic.value_or(false); }
    const FFrameChecker& GetChecker() const { return Checker; }

private:
    void Decide();

    FOutputFile* Output;
    FFrameChecker Checker;
    std::optional<bool> bSynthetic;
    std::vector<uint8> Undecided;
    int64 Bytes = 0;
};

struct FSeekTarget
{
    // By replay time (GotoTime) or by checkpoint number (GotoCheckpointIndex).
    bool bByTime = true;
    int64 Value = 0;
};

struct FSeekOutcome
{
    FGotoResult Result;
    int64 StreamPosition = -1;
    // The snapshot of the checkpoint reached, when this program wrote it.
    std::optional<FCheckpointSnapshot> Snapshot;
    // Disagreements between the result, the snapshot and the stream position.
    std::vector<std::string> Problems;
};

// Whether the seek put playback at a checkpoint or at the start of the replay. Besides a failed result,
// the streamer answers Success with the checkpoint time -2, leaving the stream where it was, when the
// record of a numbered checkpoint does not open or lies past the published offset. (A checkpoint at
// 4294967294 ms reads back as -2 too, and is taken as not reached.)
bool IsSeekComplete(const FGotoResult& Result);

// Seeks a playback streamer and checks what it reached: after a successful seek to a checkpoint the
// snapshot read from the checkpoint archive must name that checkpoint, its time and the stream
// position reached; a seek to the start of the replay must leave the stream at position 0. With
// StreamFileBytes given (0 or more), a position past the end of the stream file is a problem too.
FSeekOutcome SeekPlayback(INetworkReplayStreamer& Streamer, const FSeekTarget& Target,
                          int64 StreamFileBytes = -1);

// The fields of a seek's result and the stream position it reached, for people ("n/a" where a value
// does not apply) ...
std::string DescribeGotoResult(const FGotoResult& Result, int64 StreamPosition);
// ... and as the members of a JSON object that the caller has opened: "reached" says whether the seek
// is complete; the values follow only when it is, -1 where one does not apply.
void WriteGotoResultFields(FJsonOutput& Json, const FGotoResult& Result, int64 StreamPosition);

// Why a seek failed or did not complete, from the replay's files: "no checkpoint 9 (0–3)", ...
std::string ExplainFailedSeek(const FSeekTarget& Target, const FReplayFiles& Files);
// A warning for a seek by time past the replay's length, which succeeds without reaching that time.
std::optional<std::string> WarnAboutSeekTime(const FSeekTarget& Target, const FStoredInfo& Info,
                                             const std::string& Name);

} // namespace ReplayTool
