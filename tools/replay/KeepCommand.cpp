/*
 * Sets or lifts the mark that shields a replay from prune and from an unforced delete. The keep
 * and unkeep commands share ApplyKeep and differ in their name, description and source of the undo
 * flag. ApplyKeep opens the named replay, changes its marker through SetKept and reports the new
 * state as JSON or as a sentence. Arguments must be parsed before the undo flag is read, because
 * the option table writes into the caller's variable.
 */
#include "tools/replay/Command.h"
#include "tools/replay/Host.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/Output.h"
#include "tools/replay/ReplayStore.h"

#include <algorithm>

namespace ReplayTool
{

namespace
{
constexpr const char* KeepName = "keep";
constexpr const char* UnkeepName = "unkeep";

constexpr const char* KeepDescription =
    "Marks a replay as kept: prune passes it over and delete refuses it unless --force is given.\n"
    "--undo (or unkeep NAME) lifts the mark. The mark is a file of its own in the replay folder, which the "
    "streamer does\n"
    "not read (its KeepReplay stays unsupported); the streamer's delete and a new recording of the same\n"
    "name remove it. An automatically named replay (demo1, demo2, ...) is not protected by it: once\n"
    "--max-auto automatic replays exist, the next recording without a name reuses the oldest of them.";

constexpr const char* UnkeepDescription =
    "Lifts the keep mark of a replay (as keep --undo): prune and delete may remove it again.";

// "demo" followed by a number without leading zeros: a name the streamer chooses and reuses.
bool IsAutomaticName(const std::string& Name)
{
    const std::string Prefix = "demo";
    // The length test has to come first: it guarantees a character after the prefix and keeps
    // all_of from accepting an empty rest. So "demo1" and "demo12" match, while "demo", "demo0",
    // "demo07" and "demo1a" do not.
    return Name.size() > Prefix.size() && Name.compare(0, Prefix.size(), Prefix) == 0 &&
           Name[Prefix.size()] != '0' &&
           std::all_of(Name.begin() + static_cast<std::ptrdiff_t>(Prefix.size()), Name.end(),
                       [](char C) { return C >= '0' && C <= '9'; });
}

std::string DescribeKeep(const std::string& Name, bool bKept)
{
    const std::string Shown = EscapeForTerminal(Name);
    if (!bKept)
    {
        return Shown + " is no longer kept: prune and delete may remove it.\n";
    }
    std::string Text = Shown + " is kept: prune passes it over and delete refuses it without --force.\n";
    // The warning belongs to the kept case alone, as the lifted case has already returned. The
    // mark is set for such a name all the same.
    if (IsAutomaticName(Name))
    {
        Text += "Note: " + Shown +
                " is an automatic name; once --max-auto automatic replays exist, the next "
                "recording without a name reuses the oldest of them, kept or not. Record under a name of "
                "your own to keep a match for good.\n";
    }
    return Text;
}

void PrintJson(const std::string& Name, bool bKept)
{
    FJsonOutput Json;
    Json.BeginObject();
    Json.Field("result", std::string("Success"));
    Json.Field("name", Name);
    Json.Field("kept", bKept);
    Json.EndObject();
    Json.Print();
}

// Puts the mark on the replay the arguments name, or lifts it when bUndo holds once Table has parsed
// them, and reports.
EExitCode ApplyKeep(const char* CommandName, const char* Description, FOptionTable& Table,
                    FGlobalOptions& Globals, const std::vector<std::string>& Args, const bool& bUndo)
{
    FHostSession Session;
    std::optional<FReplayFiles> Located;
    if (const std::optional<EExitCode> Exit =
            OpenNamedReplay(CommandName, Description, Table, Globals, Args, Session, Located))
    {
        return *Exit;
    }
    const FReplayFiles& Files = *Located;
    const std::string Name = Files.StoredName.ToUtf8();
    // bUndo is a reference to the variable that --undo is bound to, and it is read only after
    // OpenNamedReplay has handled the arguments. Passed by value, it would still hold the false
    // from before parsing, and keep --undo would set the mark.
    const bool bKept = !bUndo;
    // A failed change returns before any report, so the success texts appear only when SetKept
    // succeeded.
    if (!SetKept(Files, bKept))
    {
        return ReportFailure(CommandName,
                             std::string(bKept ? "cannot keep " : "cannot lift the keep mark of ") +
                                 EscapeForTerminal(Name) + ": cannot " + (bKept ? "write " : "remove ") +
                                 Files.KeepMarker.ToUtf8());
    }
    if (Globals.bJson)
    {
        PrintJson(Name, bKept);
    }
    else
    {
        PrintReport(DescribeKeep(Name, bKept));
    }
    return EExitCode::Success;
}
} // namespace

EExitCode RunKeepCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    bool bUndo = false;
    FOptionTable Table;
    // Binds the flag to the local that is also passed to ApplyKeep, so both have to refer to the
    // same variable.
    Table.AddFlag("--undo", bUndo, "lift the mark: prune and delete may remove the replay again");
    return ApplyKeep(KeepName, KeepDescription, Table, Globals, Args, bUndo);
}

EExitCode RunUnkeepCommand(FGlobalOptions& Globals, const std::vector<std::string>& Args)
{
    FOptionTable Table;
    // Fixed to true, with no --undo in the table: the shared path then always takes the lifting
    // branch.
    const bool bUndo = true;
    return ApplyKeep(UnkeepName, UnkeepDescription, Table, Globals, Args, bUndo);
}

} // namespace ReplayTool
