/*
 * Judges one stored replay by its files and gathers the findings as text in an FVerifyReport,
 * where Problems make the replay fail and Notes do not. VerifyStoredReplay first settles whether
 * the replay is live, because several checks are stricter for a finished one, then looks at the
 * info file, the stream's size, the checkpoints and last the stream's bytes. The checkpoint pass
 * has to come before the stream pass: it fills a map from stream position to the frame number a
 * snapshot names, which the stream pass compares with the frames it finds. A failed check adds its
 * text, and later checks still run where their input can be used.
 */
#include "tools/replay/ReplayVerifier.h"

#include "host/Core/Files/FileManager.h"
#include "tools/match/FrameChecker.h"
#include "tools/replay/Output.h"
#include "tools/replay/ProgressLine.h"

#include <algorithm>
#include <map>

namespace ReplayTool
{

namespace
{
std::string Quote(const FString& Path)
{
    std::string Quoted(1, '\'');
    Quoted.append(Path.ToUtf8()).push_back('\'');
    return Quoted;
}

// The info file: present, readable, a JSON object, every member of the right kind.
void CheckInfo(const FStoredInfo& Info, FVerifyReport& Report)
{
    // Without a parsed JSON object there are no members to judge one by one, so one description of
    // the damage stands for the whole file.
    if (!Info.bParsed)
    {
        Report.Problems.push_back(Info.DescribeDamage());
        return;
    }
    for (const std::string& Problem : Info.MemberProblems)
    {
        Report.Problems.push_back("the info file is damaged: " + Problem);
    }
}

// Compares the published offset with the size of the stream file. With 1200 bytes and an offset of
// 1000, a finished replay gets a problem about 200 bytes, while a live one gets none, as its
// recorder may still publish them. With the two numbers swapped the stream was cut short, which is
// a problem in both states.
void CheckStreamExtent(const FStoredInfo& Info, int64 StreamBytes, FVerifyReport& Report)
{
    // A finished replay publishes nothing more: stream bytes past its offset are lost to every player (a
    // stream grown past the largest offset, bytes written after the last publication).
    if (!Report.bLive && Info.DemoFileLastOffset >= 0 && StreamBytes > Info.DemoFileLastOffset)
    {
        Report.Problems.push_back(
            "the stream file holds " + std::to_string(StreamBytes - Info.DemoFileLastOffset) +
            " bytes past the published offset " + std::to_string(Info.DemoFileLastOffset) +
            " that were never published: players stop at the offset");
    }
    if (Info.DemoFileLastOffset < 0)
    {
        Report.Problems.push_back("the published offset " + std::to_string(Info.DemoFileLastOffset) +
                                  " is negative");
    }
    else if (Info.DemoFileLastOffset > StreamBytes)
    {
        Report.Problems.push_back("the published offset " + std::to_string(Info.DemoFileLastOffset) +
                                  " lies past the end of the stream file (" + std::to_string(StreamBytes) +
                                  " bytes): the stream was truncated");
    }
}

// Checks a snapshot against its own checksum and then against the checkpoint's record. Its frame
// number reaches SnapshotNextFrames only when both agree, so the later frame check does not build
// on a damaged snapshot.
void CheckSnapshotContent(const FReplayFiles& Files, const FStoredCheckpoint& Checkpoint,
                          FVerifyReport& Report, std::map<int64, uint32>& SnapshotNextFrames)
{
    // One byte more than a snapshot holds tells a longer file from one of the right size.
    std::vector<uint8> Bytes;
    int64 FileBytes = 0;
    if (!ReadFileHead(Files.SnapshotFile(Checkpoint.Index), FCheckpointSnapshot::Bytes + 1, Bytes,
                      FileBytes) ||
        !HasTag(Bytes, FCheckpointSnapshot::Tag))
    {
        // A snapshot some other host wrote: its bytes are that host's business.
        return;
    }
    const std::string Name = "checkpoint " + std::to_string(Checkpoint.Index);
    const std::optional<FCheckpointSnapshot> Snapshot = FCheckpointSnapshot::FromBytes(Bytes);
    if (!Snapshot)
    {
        Report.Problems.push_back(Name + ": its snapshot is damaged (checksum or size)");
        return;
    }
    // With no sound record there is nothing to compare the snapshot with. CheckCheckpoints reports
    // on the record itself, so this adds no second message.
    if (!Checkpoint.bRecordParsed || !Checkpoint.RecordProblems.empty())
    {
        return;
    }
    if (Snapshot->CheckpointIndex != static_cast<uint32>(Checkpoint.Index) ||
        Snapshot->TimeMs != Checkpoint.TimeMs ||
        Snapshot->StreamOffset != static_cast<uint64>(Checkpoint.StreamOffset))
    {
        Report.Problems.push_back(Name + ": its snapshot describes checkpoint " +
                                  std::to_string(Snapshot->CheckpointIndex) + " at " +
                                  std::to_string(Snapshot->TimeMs) + " ms, stream position " +
                                  std::to_string(Snapshot->StreamOffset) + ", but its record says " +
                                  std::to_string(Checkpoint.TimeMs) + " ms, stream position " +
                                  std::to_string(Checkpoint.StreamOffset));
        return;
    }
    // The map is keyed by stream position, so when two checkpoints share a position the later
    // one's frame number is the one kept.
    if (Snapshot->Kind == EMatchKind::Synthetic)
    {
        SnapshotNextFrames[Checkpoint.StreamOffset] = Snapshot->NextFrame;
    }
}

// A recorder writes a checkpoint's snapshot, then its record, and publishes the stream up to its
// position at the next tick; a recorder killed in between leaves its last checkpoint without a record,
// or with a position past the published offset, which players treat as not there yet.
bool IsCrashState(const FVerifyReport& Report, const FStoredCheckpoint& Checkpoint,
                  const std::vector<FStoredCheckpoint>& Checkpoints)
{
    // This compares addresses, not numbers: Checkpoint must be the element inside Checkpoints, and
    // a copy would never match. The list is in number order, so back() is the checkpoint written
    // last.
    return Report.bLive && &Checkpoint == &Checkpoints.back();
}

// Walks the checkpoints in number order, which both the gap search and the time comparison depend
// on.
void CheckCheckpoints(const FReplayFiles& Files, const FStoredInfo& Info,
                      const std::vector<FStoredCheckpoint>& Checkpoints, FVerifyReport& Report,
                      std::map<int64, uint32>& SnapshotNextFrames)
{
    int32 ExpectedIndex = 0;
    const FStoredCheckpoint* Previous = nullptr;
    for (const FStoredCheckpoint& Checkpoint : Checkpoints)
    {
        const std::string Name = "checkpoint " + std::to_string(Checkpoint.Index);
        // Reports each number skipped since the last checkpoint. For checkpoints 0, 1 and 4,
        // ExpectedIndex is 2 on reaching 4, so 2 and 3 are reported and the count goes on from 5.
        // Counting starts at 0, so a missing first checkpoint is found too, but one missing after
        // the last cannot be.
        for (; ExpectedIndex < Checkpoint.Index; ++ExpectedIndex)
        {
            Report.Problems.push_back("checkpoint " + std::to_string(ExpectedIndex) +
                                      " has neither record nor snapshot; seeking by time stops before it");
        }
        ExpectedIndex = Checkpoint.Index + 1;
        ++Report.CheckpointsChecked;

        const bool bCrashState = IsCrashState(Report, Checkpoint, Checkpoints);
        if (!Checkpoint.bRecordExists)
        {
            (bCrashState ? Report.Notes : Report.Problems)
                .push_back(Name + ": its record " + Quote(Files.RecordFile(Checkpoint.Index)) +
                           (bCrashState ? " is missing, as a recorder stopped between the snapshot and the "
                                          "record leaves it; seeking does not use this checkpoint"
                                        : " is missing"));
        }
        for (const std::string& Problem : Checkpoint.RecordProblems)
        {
            Report.Problems.push_back(Name + ": its record " + Quote(Files.RecordFile(Checkpoint.Index)) +
                                      " is damaged: " + Problem);
        }
        const bool bRecordSound = Checkpoint.bRecordParsed && Checkpoint.RecordProblems.empty();
        // The time is compared with the nearest earlier checkpoint whose record is sound, not just
        // with the number before. If checkpoint 0 is at 1000 ms, 1 is damaged and 2 is at 900 ms,
        // then 2 is reported against 0. Equal times pass.
        if (bRecordSound && Previous && Checkpoint.TimeMs < Previous->TimeMs)
        {
            Report.Problems.push_back(Name + ": its time " + std::to_string(Checkpoint.TimeMs) +
                                      " ms is before checkpoint " + std::to_string(Previous->Index) + "'s " +
                                      std::to_string(Previous->TimeMs) + " ms");
        }
        if (IsPastPublishedOffset(Checkpoint, Info))
        {
            const std::string Text =
                Name + ": its stream position " + std::to_string(Checkpoint.StreamOffset) +
                " lies past the published offset " + std::to_string(Info.DemoFileLastOffset) + ": " +
                DescribeUnpublishedCheckpoint(Report.bLive);
            if (Report.bLive)
            {
                Report.Notes.push_back(Text + " (a recorder may write a checkpoint's record before it "
                                              "publishes the stream up to it)");
            }
            else
            {
                Report.Problems.push_back(Text);
            }
        }
        // This is a problem even for the last checkpoint of a live replay: the snapshot is written
        // before the record, so a stopped recorder can leave a snapshot without a record but not
        // the reverse.
        if (!Checkpoint.bSnapshotExists)
        {
            Report.Problems.push_back(Name + ": its snapshot " + Quote(Files.SnapshotFile(Checkpoint.Index)) +
                                      " is missing");
        }
        else
        {
            CheckSnapshotContent(Files, Checkpoint, Report, SnapshotNextFrames);
        }
        // A checkpoint whose time went backwards still becomes the one to compare with. Times of
        // 1000, 500 and 700 ms therefore give one problem, at 500. The pointer stays valid because
        // the list is not changed during the loop.
        if (bRecordSound)
        {
            Previous = &Checkpoint;
        }
    }
}

// A checkpoint of a synthetic match resumes at the head of the frame its snapshot names.
void CheckFramesAtCheckpoints(const FFrameChecker& Checker, const std::map<int64, uint32>& SnapshotNextFrames,
                              FVerifyReport& Report)
{
    // The map holds pointers to the checker's frame starts, so these must stay in place until the
    // last lookup below.
    std::map<int64, const FFrameStart*> StartsByOffset;
    for (const FFrameStart& Start : Checker.FrameStarts())
    {
        StartsByOffset[Start.Offset] = &Start;
    }
    for (const auto& [Offset, NextFrame] : SnapshotNextFrames)
    {
        const auto Found = StartsByOffset.find(Offset);
        if (Found == StartsByOffset.end())
        {
            // Positions past the data that was there are covered by the truncation problem.
            if (!Checker.IsLost() && Offset < Checker.BytesFed())
            {
                Report.Problems.push_back("stream position " + std::to_string(Offset) +
                                          " of a checkpoint is not the start of a frame");
            }
            continue;
        }
        if (Found->second->FrameNumber != NextFrame)
        {
            Report.Problems.push_back("stream position " + std::to_string(Offset) +
                                      " of a checkpoint holds frame " +
                                      std::to_string(Found->second->FrameNumber) +
                                      ", its snapshot names frame " + std::to_string(NextFrame));
        }
    }
}

// Gives no header when the file cannot be opened or its bytes are not a valid match header, and
// adds no problem for either; VerifyStoredReplay reports a missing file. The one extra byte lets a
// file that is too long be told from one of the right size.
std::optional<FMatchHeader> ReadMatchHeader(const FReplayFiles& Files)
{
    std::vector<uint8> Bytes;
    int64 FileBytes = 0;
    if (!ReadFileHead(Files.HeaderFile, FMatchHeader::Bytes + 1, Bytes, FileBytes))
    {
        return std::nullopt;
    }
    return FMatchHeader::FromBytes(Bytes);
}

// Reads the stream twice: a few bytes to learn its kind, then the whole published part for the
// frames or the checksum. Bytes past the published offset are left out of both.
void CheckStreamContent(const FReplayFiles& Files, const FStoredInfo& Info, int64 StreamBytes,
                        const std::map<int64, uint32>& SnapshotNextFrames, FVerifyReport& Report)
{
    // Limits the check to bytes that are both published and present: an offset of -5 gives 0, and
    // an offset of 1200 in a stream of 1000 bytes gives 1000. The inner max keeps the upper bound
    // from falling below 0, which std::clamp requires.
    const int64 Published = std::clamp<int64>(Info.DemoFileLastOffset, 0, std::max<int64>(StreamBytes, 0));
    const std::optional<FMatchHeader> Header = ReadMatchHeader(Files);
    std::vector<uint8> FirstBytes;
    ReadFilePrefix(Files.StreamFile, std::min<int64>(Published, FrameTag.size()),
                   [&FirstBytes](const uint8* Data, size_t Num)
                   { FirstBytes.insert(FirstBytes.end(), Data, Data + Num); });
    // The stream's own first bytes decide, not the header, so the frames are checked even when the
    // header is missing or damaged.
    const bool bSynthetic = StartsWithFrameTag(FirstBytes);
    // A replay that has published nothing yet has no first frame to show, so an empty stream is
    // not held against a synthetic header.
    if (!bSynthetic && Header && Header->Kind == EMatchKind::Synthetic && Published > 0)
    {
        Report.Problems.push_back(
            "the header describes a synthetic match but the stream does not begin with a frame");
        return;
    }

    FFrameChecker Checker(0, 0u);
    // Start value of a 64-bit FNV-1a hash. The loop below XORs a byte in before it multiplies;
    // changing that order or either constant would make sums differ from the InputChecksum kept in
    // headers.
    uint64 Checksum = 14695981039346656037ull;
    FProgressLine Progress("verify " + Files.StoredName.ToUtf8(), Published);
    int64 Done = 0;
    // The data comes in pieces of no fixed size, so the checker, the checksum and the count live
    // outside the callback and carry over from piece to piece.
    ReadFilePrefix(Files.StreamFile, Published,
                   [&](const uint8* Data, size_t Num)
                   {
                       if (bSynthetic)
                       {
                           Checker.Feed(Data, Num);
                       }
                       for (size_t Index = 0; Index < Num; ++Index)
                       {
                           Checksum = (Checksum ^ Data[Index]) * 1099511628211ull;
                       }
                       Done += static_cast<int64>(Num);
                       Progress.Update(Done);
                   });
    Progress.Finish();

    if (bSynthetic)
    {
        // Must follow the last piece and come before the results are read.
        Checker.Finish();
        Report.bFramesChecked = true;
        Report.FramesChecked = Checker.FramesChecked();
        Report.Problems.insert(Report.Problems.end(), Checker.Problems().begin(), Checker.Problems().end());
        // The checker can count more problems than it lists. With 130 counted and 100 listed, the
        // line added below speaks of 30 more.
        const int64 Unlisted = Checker.ProblemCount() - static_cast<int64>(Checker.Problems().size());
        if (Unlisted > 0)
        {
            Report.Problems.push_back("... and " + std::to_string(Unlisted) + " more problems in the frames");
        }
        CheckFramesAtCheckpoints(Checker, SnapshotNextFrames, Report);
        return;
    }
    // The header gives the size and checksum of the whole recorded file, which a live replay may
    // have published only in part. A live one is therefore not compared and gets the note at the
    // end instead.
    if (Header && Header->Kind == EMatchKind::InputFile && !Report.bLive)
    {
        if (static_cast<uint64>(Published) != Header->InputBytes || Checksum != Header->InputChecksum)
        {
            Report.Problems.push_back("the published stream (" + std::to_string(Published) +
                                      " bytes) does not match the recorded file (" +
                                      std::to_string(Header->InputBytes) + " bytes) named in the header");
        }
        return;
    }
    Report.Notes.push_back("the stream is not a synthetic match; its frames were not checked");
}
} // namespace

FVerifyReport VerifyStoredReplay(const FReplayFiles& Files)
{
    IFileManager& FileManager = IFileManager::Get();
    FVerifyReport Report;
    // Live here means only that the final marker is absent. A replay whose recorder died is judged
    // by the same milder rules as one still being recorded.
    Report.bLive = !FileManager.FileExists(*Files.FinalMarker);

    const FStoredInfo Info = ReadStoredInfo(Files.InfoFile);
    CheckInfo(Info, Report);
    // Kept as the info file stores it, before any range check, so it can be negative or larger
    // than the stream.
    Report.PublishedBytes = Info.DemoFileLastOffset;

    const int64 StreamBytes = FileManager.FileSize(*Files.StreamFile);
    if (StreamBytes < 0)
    {
        Report.Problems.push_back("the stream file " + Quote(Files.StreamFile) + " is missing");
    }
    else if (Info.bParsed)
    {
        CheckStreamExtent(Info, StreamBytes, Report);
    }
    if (!FileManager.FileExists(*Files.HeaderFile))
    {
        Report.Problems.push_back("the header file " + Quote(Files.HeaderFile) + " is missing");
    }

    std::map<int64, uint32> SnapshotNextFrames;
    // The folders are listed before CheckCheckpoints starts, so listing problems come ahead of
    // those of single checkpoints. The temporary list lives until the call returns, which keeps
    // the references and pointers into it valid.
    CheckCheckpoints(Files, Info, ReadStoredCheckpoints(Files, &Report.Problems), Report, SnapshotNextFrames);
    // The frame check needs both a stream and a known published offset. With the stream missing
    // neither branch runs, as that problem is already in the report.
    if (StreamBytes >= 0 && Info.bParsed)
    {
        CheckStreamContent(Files, Info, StreamBytes, SnapshotNextFrames, Report);
    }
    else if (StreamBytes >= 0)
    {
        Report.Notes.push_back("the stream's frames were not checked: with the info file damaged, the "
                               "published offset is unknown");
    }
    return Report;
}

} // namespace ReplayTool
