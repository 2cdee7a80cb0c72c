/*
 * Keeps the list of sub-commands that connects a typed name with its help texts and the function
 * that runs it. FindCommand searches the same list that GetCommands hands out, so adding an entry
 * makes a command both listed and callable.
 */
#include "tools/replay/Commands.h"

#include <algorithm>

namespace ReplayTool
{

const std::vector<FCommandEntry>& GetCommands()
{
    // Initialised once, on first use. The fields follow the order name, synopsis, summary,
    // function; the first three share a type, so the compiler would not notice a swap.
    static const std::vector<FCommandEntry> Commands = {
        {"record", "[NAME] [--force] [OPTIONS]", "record a synthetic match (or a file) as a replay",
         RunRecordCommand},
        {"list", "[--network-version N] [--changelist N]", "list the stored replays", RunListCommand},
        {"info", "NAME", "show a replay's info record, files and checkpoints", RunInfoCommand},
        {"play", "NAME [--out FILE] [--header-out FILE] [--follow] [--from-time MS | --from-checkpoint K]",
         "play a replay back, or follow one while it is recorded", RunPlayCommand},
        {"goto", "NAME (--time MS | --checkpoint K)", "seek in a replay and show where playback resumes",
         RunGotoCommand},
        {"verify", "NAME", "check a stored replay's files and every frame", RunVerifyCommand},
        {"delete", "NAME [--force]", "delete a finished replay", RunDeleteCommand},
        {"keep", "NAME", "confirm that a replay exists (replays stay until deleted)", RunKeepCommand},
        {"prune", "[--keep-last N] [--older-than DURATION] [--max-size SIZE] [--dry-run]",
         "delete the oldest finished replays beyond a count, an age or a size", RunPruneCommand},
        {"demo", "[--seed N] [--realtime]",
         "record a 60-second match while following it live, seek, check and report", RunDemoCommand},
    };
    return Commands;
}

// A linear search for an exact match; nullptr tells the caller that no such command exists. A
// found entry lives as long as the table.
const FCommandEntry* FindCommand(const std::string& Name)
{
    const std::vector<FCommandEntry>& Commands = GetCommands();
    const auto Found = std::find_if(Commands.begin(), Commands.end(),
                                    [&Name](const FCommandEntry& Entry) { return Name == Entry.Name; });
    return Found == Commands.end() ? nullptr : &*Found;
}

} // namespace ReplayTool
