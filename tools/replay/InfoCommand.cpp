/*
 * Gathers what the files of one stored replay say into a single details record and prints it as a
 * JSON document or a text report. RunInfoCommand locates the replay, ReadDetails queries its
 * files, and both printers work from that one result, so the two forms agree on sizes, state and
 * checkpoint notes. Missing or damaged parts become words, "?" or -1 in the output instead of
 * ending the command. The exit code is settled only after printing, so a damaged replay still
 * shows what could be read.
 */
#include "host/Core/CoreTypes.h"
#include "host/Core/Files/FileManager.h"
#include "tools/match/SyntheticMatch.h"
#include "tools/replay/Command.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/Output.h"
#include "tools/replay/ReplayStore.h"
#include "tools/replay/TextFormat.h"

#include <algorithm>
#include <string>
#include <vector>

namespace ReplayTool
{

// One line that places the checkpoints along a replay's length: "-" for replay time, the last digit
// of a checkpoint's number where it stands, "*" where several share a column. Width is the number of
// columns between the bars.
std::string DrawCheckpointTimeline(int64 LengthMs, const std::vector<std::pair<int32, int64>>& IndexAndTimeMs,
                                   size_t Width = 60);

// Maps each time to a column by integer division. With a length of 60000 ms and a width of 60,
// checkpoint 12 at 30000 ms lands in column 30000 * 59 / 60000 = 29 and is drawn as "2".
std::string DrawCheckpointTimeline(int64 LengthMs, const std::vector<std::pair<int32, int64>>& IndexAndTimeMs,
                                   size_t Width)
{
    std::string Track(Width, '-');
    // A length of 0 is raised to 1, which keeps the division below defined and the clamp's upper
    // bound above its lower one.
    const int64 Span = std::max<int64>(LengthMs, 1);
    for (const auto& [Index, TimeMs] : IndexAndTimeMs)
    {
        // A checkpoint later than the recorded length is drawn in the last column instead of being
        // written outside the track.
        const int64 Clamped = std::clamp<int64>(TimeMs, 0, Span);
        // Scaling by Width - 1 makes a time equal to the span give the last valid index. The
        // multiplication comes first, as dividing first would round nearly every position to 0.
        const size_t Column = static_cast<size_t>(Clamped * static_cast<int64>(Width - 1) / Span);
        // Any character other than "-" counts as taken, so two checkpoints whose numbers end in
        // the same digit still become "*", and a third leaves the "*" as it is.
        Track[Column] = Track[Column] == '-' ? static_cast<char>('0' + Index % 10) : '*';
    }
    return FormatDuration(0) + " |" + Track + "| " + FormatDuration(LengthMs);
}

namespace
{
constexpr const char* CommandName = "info";

constexpr const char* Description =
    "Shows a replay's info record (live or finished), the sizes of its header and stream files, its\n"
    "checkpoints (number, time, stream position, snapshot size) and a timeline of the checkpoints\n"
    "along the replay's length. A size of -1 means the file is missing. A damaged info file is named\n"
    "as such, what the other files hold is still shown, and the exit code is 1.";

// ReadDetails fills this once and the printers only read it. The defaults describe a replay of
// which nothing has been found yet.
struct FReplayDetails
{
    FStoredInfo Info;
    // Rests on the final marker's absence alone. Whether a recorder is still at work is told by
    // Recording, so an abandoned recording can be live here too.
    bool bLive = false;
    FRecordingStatus Recording;
    bool bKept = false;
    // Here and in StreamBytes a negative value stands for a missing file, which keeps it apart
    // from an empty file of 0 bytes.
    int64 HeaderBytes = -1;
    int64 StreamBytes = -1;
    // Stays empty when the header file has another size or does not decode as a match header. That
    // is not treated as damage: DescribeHeader then prints just the size.
    std::optional<FMatchHeader> MatchHeader;
    std::vector<FStoredCheckpoint> Checkpoints;
    // Checkpoint folders that exist but could not be listed: the checkpoints shown are not all there are.
    std::vector<std::string> ListingProblems;
};

FReplayDetails ReadDetails(const FReplayFiles& Files)
{
    IFileManager& FileManager = IFileManager::Get();
    FReplayDetails Details;
    Details.Info = ReadStoredInfo(Files.InfoFile);
    Details.Recording = GetRecordingStatus(Files);
    Details.bLive = !FileManager.FileExists(*Files.FinalMarker);
    Details.bKept = IsKept(Files);
    Details.HeaderBytes = FileManager.FileSize(*Files.HeaderFile);
    Details.StreamBytes = FileManager.FileSize(*Files.StreamFile);
    std::vector<uint8> HeaderBytes;
    int64 HeaderFileBytes = 0;
    // The size is compared before reading, so a header file of any other length is never loaded.
    // The local HeaderBytes holds the content, while Details.HeaderBytes is the size.
    if (Details.HeaderBytes == static_cast<int64>(FMatchHeader::Bytes) &&
        ReadFileHead(Files.HeaderFile, FMatchHeader::Bytes, HeaderBytes, HeaderFileBytes))
    {
        Details.MatchHeader = FMatchHeader::FromBytes(HeaderBytes);
    }
    // Problems are collected beside the checkpoints instead of replacing them, so the ones that
    // could be read are still printed before RunInfoCommand reports the failure.
    Details.Checkpoints = ReadStoredCheckpoints(Files, &Details.ListingProblems);
    return Details;
}

// Stream bytes past the published offset: not published yet while live, lost to players once finished.
int64 UnpublishedBytes(const FReplayDetails& Details)
{
    const FStoredInfo& Info = Details.Info;
    // A stream of 1000 bytes with a published offset of 900 gives 100. A missing stream gives 0
    // without a test of its own, because -1 is never greater than an offset that has passed the >=
    // 0 check.
    return Info.bParsed && Info.DemoFileLastOffset >= 0 && Details.StreamBytes > Info.DemoFileLastOffset
               ? Details.StreamBytes - Info.DemoFileLastOffset
               : 0;
}

std::string DescribeStreamFile(const FReplayDetails& Details)
{
    if (Details.StreamBytes < 0)
    {
        return "missing";
    }
    const int64 Unpublished = UnpublishedBytes(Details);
    const std::string Text = std::to_string(Details.StreamBytes) + " bytes";
    if (Unpublished == 0)
    {
        return Text;
    }
    return Text + " (" + std::to_string(Unpublished) + " past the published offset, " +
           (Details.bLive ? "not published yet)" : "never published: players stop at the offset)");
}

std::string DescribeHeader(const FReplayDetails& Details)
{
    std::string Text = std::to_string(Details.HeaderBytes) + " bytes";
    // The match header is decoded only when the size fits, so a missing file always ends in this
    // branch and "-1 bytes" is never printed.
    if (!Details.MatchHeader)
    {
        return Details.HeaderBytes < 0 ? "missing" : Text;
    }
    const FMatchHeader& Header = *Details.MatchHeader;
    if (Header.Kind == EMatchKind::Synthetic)
    {
        return Text + " (synthetic match, seed " + std::to_string(Header.Seed) + ", " +
               std::to_string(Header.TickHz) + " Hz)";
    }
    return Text + " (recorded from a file of " + std::to_string(Header.InputBytes) + " bytes, " +
           std::to_string(Header.TickHz) + " Hz)";
}

std::string DescribeState(const FReplayDetails& Details)
{
    switch (Details.Recording.State)
    {
    case ERecordingState::Finished:
        return "finished";
    case ERecordingState::Recording:
        return "live (" + EscapeForTerminal(Details.Recording.Describe()) + ")";
    case ERecordingState::Abandoned:
        return "live, not finished (" + EscapeForTerminal(Details.Recording.Describe()) + ")";
    }
    return "";
}

// Why a player cannot resume from the checkpoint, or empty when it can.
std::string DescribeCheckpointNote(const FStoredCheckpoint& Checkpoint, const FReplayDetails& Details)
{
    // The offset tests further down rely on this: the position in a damaged record means nothing,
    // so such a record is turned away before it is compared with the info or the stream size.
    const bool bKnown = Checkpoint.bRecordParsed && Checkpoint.RecordProblems.empty();
    if (!Checkpoint.bRecordExists)
    {
        return "no record";
    }
    if (!bKnown)
    {
        return "damaged record";
    }
    // Tested before the stream's real end, so a checkpoint that lies beyond both limits is
    // described by the published offset.
    if (IsPastPublishedOffset(Checkpoint, Details.Info))
    {
        return "past the published offset: " + DescribeUnpublishedCheckpoint(Details.bLive);
    }
    if (Details.StreamBytes >= 0 && Checkpoint.StreamOffset > Details.StreamBytes)
    {
        return "past the end of the stream file";
    }
    return Checkpoint.bSnapshotExists ? "" : "no snapshot";
}

void PrintJson(const FReplayFiles& Files, const FReplayDetails& Details)
{
    const FStoredInfo& Info = Details.Info;
    FJsonOutput Json;
    Json.BeginObject();
    Json.Field("name", Files.StoredName.ToUtf8());
    Json.Field("infoDamage", Info.DescribeDamage());
    // These fields are left out altogether when the info file could not be parsed, so a consumer
    // has to expect their absence. The damage text above is written in either case and gives the
    // reason.
    if (Info.bParsed)
    {
        Json.Field("lengthMs", Info.GetLengthMs());
        Json.Field("networkVersion", Info.NetworkVersion);
        Json.Field("changelist", Info.Changelist);
        Json.Field("friendlyName", Info.FriendlyName.ToUtf8());
        Json.Field("demoFileLastOffset", Info.DemoFileLastOffset);
    }
    Json.Field("live", Details.bLive);
    Json.Field("state", StateName(Details.Recording.State));
    Json.Field("kept", Details.bKept);
    Json.Field("headerBytes", Details.HeaderBytes);
    Json.Field("streamBytes", Details.StreamBytes);
    Json.Field("unpublishedBytes", UnpublishedBytes(Details));
    Json.BeginArray("checkpoints");
    for (const FStoredCheckpoint& Checkpoint : Details.Checkpoints)
    {
        const bool bKnown = Checkpoint.bRecordParsed && Checkpoint.RecordProblems.empty();
        Json.BeginObject();
        Json.Field("index", Checkpoint.Index);
        // The cast settles the type of the whole expression as int64. If TimeMs were a 32-bit
        // unsigned value without it, the -1 would be converted to 4294967295.
        Json.Field("timeMs", bKnown ? static_cast<int64>(Checkpoint.TimeMs) : -1);
        Json.Field("streamOffset", bKnown ? Checkpoint.StreamOffset : -1);
        Json.Field("snapshotBytes", Checkpoint.SnapshotBytes);
        // Without a readable info file the published offset, and so whether a player can use it, is unknown.
        const std::string Note = DescribeCheckpointNote(Checkpoint, Details);
        Json.Field("usable", Note.empty() && Info.bParsed);
        Json.Field("note", Note);
        Json.EndObject();
    }
    Json.EndArray();
    Json.EndObject();
    Json.Print();
}

// Uses "?" for values that a missing or damaged record cannot supply and "-" for an absent
// snapshot, so each row keeps all six cells and NOTE gives the reason.
std::string CheckpointTable(const FReplayDetails& Details)
{
    FTextTable Table;
    Table.AddColumn("#", FTextTable::EAlign::Right);
    Table.AddColumn("TIME", FTextTable::EAlign::Right);
    Table.AddColumn("TIME MS", FTextTable::EAlign::Right);
    Table.AddColumn("STREAM OFFSET", FTextTable::EAlign::Right);
    Table.AddColumn("SNAPSHOT", FTextTable::EAlign::Right);
    Table.AddColumn("NOTE");
    for (const FStoredCheckpoint& Checkpoint : Details.Checkpoints)
    {
        const bool bKnown = Checkpoint.bRecordParsed && Checkpoint.RecordProblems.empty();
        Table.AddRow({std::to_string(Checkpoint.Index), bKnown ? FormatDuration(Checkpoint.TimeMs) : "?",
                      bKnown ? std::to_string(Checkpoint.TimeMs) : "?",
                      bKnown ? std::to_string(Checkpoint.StreamOffset) : "?",
                      Checkpoint.bSnapshotExists ? std::to_string(Checkpoint.SnapshotBytes) : "-",
                      DescribeCheckpointNote(Checkpoint, Details)});
    }
    return Table.Render();
}

void PrintHuman(const FReplayFiles& Files, const FReplayDetails& Details)
{
    const FStoredInfo& Info = Details.Info;
    // Without a readable record its fields are unknown.
    const auto Known = [&Info](const std::string& Text) { return Info.bParsed ? Text : std::string("?"); };
    std::string Text;
    Text += "Replay            " + EscapeForTerminal(Files.StoredName.ToUtf8()) + "\n";
    // Damage is judged by IsSound and the values below by bParsed, so a file that parsed but is
    // not sound gets this line and still shows its values.
    if (!Info.IsSound())
    {
        Text += "Info file         " + Info.DescribeDamage() + "\n";
    }
    Text += "Friendly name     " + Known(EscapeForTerminal(Info.FriendlyName.ToUtf8())) + "\n";
    Text += "State             " + DescribeState(Details) + "\n";
    Text += std::string("Kept              ") +
            (Details.bKept ? "yes: prune passes it over, delete needs --force" : "no") + "\n";
    Text += "Length            " +
            Known(FormatDuration(Info.GetLengthMs()) + " (" + std::to_string(Info.GetLengthMs()) + " ms)") +
            "\n";
    Text += "Network version   " + Known(std::to_string(Info.NetworkVersion)) + "\n";
    Text += "Changelist        " + Known(std::to_string(Info.Changelist)) + "\n";
    Text += "Published bytes   " + Known(std::to_string(Info.DemoFileLastOffset)) + "\n";
    Text += "Stream file       " + DescribeStreamFile(Details) + "\n";
    Text += "Header file       " + DescribeHeader(Details) + "\n";
    Text += "Checkpoints       " + std::to_string(Details.Checkpoints.size()) + "\n";
    if (!Details.Checkpoints.empty())
    {
        Text += "\n" + CheckpointTable(Details);
    }
    // Holds just the checkpoints with a readable record, so the timeline can show fewer marks than
    // the count printed above it.
    std::vector<std::pair<int32, int64>> Marks;
    for (const FStoredCheckpoint& Checkpoint : Details.Checkpoints)
    {
        if (Checkpoint.bRecordParsed && Checkpoint.RecordProblems.empty())
        {
            Marks.emplace_back(Checkpoint.Index, Checkpoint.TimeMs);
        }
    }
    // Without a parsed info file there is no length to scale by. A replay without checkpoints
    // still gets its timeline, as a plain row of dashes.
    if (Info.bParsed)
    {
        Text += "\nTimeline  " + DrawCheckpointTimeline(Info.GetLengthMs(), Marks) + "\n";
    }
    PrintReport(Text);
}
} // namespace

EExitCode RunInfoCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    FOptionTable Table;
    FHostSession Session;
    std::optional<FReplayFiles> Located;
    // An exit code returned here ends the command at once. Without one, Located has to hold the
    // replay's files, which the dereference below relies on.
    if (const std::optional<EExitCode> Exit =
            OpenNamedReplay(CommandName, Description, Table, Globals, Args, Session, Located))
    {
        return *Exit;
    }
    const FReplayFiles& Files = *Located;
    const FReplayDetails Details = ReadDetails(Files);
    if (Globals.bJson)
    {
        PrintJson(Files, Details);
    }
    else
    {
        PrintHuman(Files, Details);
    }
    // Comes after printing, so the report is complete even when the command fails. Damage to the
    // info file takes precedence over listing problems, because this return comes first.
    if (!Details.Info.IsSound())
    {
        return ReportFailure(CommandName, EscapeForTerminal(Files.StoredName.ToUtf8()) + ": " +
                                              Details.Info.DescribeDamage() + " (see 'replay verify')");
    }
    // Of several listing problems just the first is reported; one is enough to show that the
    // checkpoint list is incomplete.
    if (!Details.ListingProblems.empty())
    {
        return ReportFailure(CommandName, EscapeForTerminal(Details.ListingProblems.front()));
    }
    return EExitCode::Success;
}

} // namespace ReplayTool
