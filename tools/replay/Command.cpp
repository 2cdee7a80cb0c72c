/*
 * Holds the command table and the steps that commands share on the way from arguments to an open
 * replay. OpenNamedReplay runs the full path: parse and check the arguments, open the session,
 * then turn the name into an existing folder. Steps that return an optional exit code end the
 * command with a value and let it go on with none. NameReplay and LocateReplay work the other way
 * round: none means failure, already reported.
 */
#include "tools/replay/Command.h"

#include "host/Core/Files/FileManager.h"
#include "tools/replay/Output.h"
#include "tools/replay/ReplayListing.h"
#include "tools/replay/ReplayNames.h"

#include <algorithm>

namespace ReplayTool
{

// Built on the first call and not changed afterwards, so the pointers FindCommand hands out stay
// valid. The order here is the order in the program's help. The last column matters beyond the
// help: OpenHostSession refuses a command marked Writes when the saved-data folder is remote, so a
// new command that changes stored data needs that mark.
const std::vector<FCommandEntry>& GetCommands()
{
    constexpr ESavedDataAccess Reads = ESavedDataAccess::Reads;
    constexpr ESavedDataAccess Writes = ESavedDataAccess::Writes;
    static const std::vector<FCommandEntry> Commands = {
        {"record", "[NAME] [--force] [OPTIONS]", "record a synthetic match (or a file) as a replay",
         RunRecordCommand, Writes},
        {"list", "[--network-version N] [--changelist N]", "list the stored replays", RunListCommand, Reads},
        {"info", "NAME", "show a replay's info record, files and checkpoints", RunInfoCommand, Reads},
        {"play",
         "NAME [--out FILE] [--header-out FILE] [--follow] [--from-time MS | --from-checkpoint K | "
         "--live-edge] "
         "[--pace[=FACTOR]] [--wait[=DURATION]]",
         "play a replay back, or follow one while it is recorded", RunPlayCommand, Reads},
        {"goto", "NAME (--time MS | --checkpoint K)", "seek in a replay and show where playback resumes",
         RunGotoCommand, Reads},
        {"verify", "NAME", "check a stored replay's files and every frame", RunVerifyCommand, Reads},
        {"delete", "NAME [--force]", "delete a finished replay that is not kept", RunDeleteCommand, Writes},
        {"keep", "NAME [--undo]", "keep a replay from prune and delete, or lift that", RunKeepCommand,
         Writes},
        {"unkeep", "NAME", "lift the keep mark of a replay", RunUnkeepCommand, Writes},
        {"prune", "[--keep-last N] [--older-than DURATION] [--max-size SIZE] [--dry-run] [--yes]",
         "delete the oldest finished replays beyond a count, an age or a size", RunPruneCommand, Writes},
        {"watch", "", "print a line when a replay appears, goes live, finishes or is deleted",
         RunWatchCommand, Reads},
        {"export", "NAME [FILE|-] [--zstd | --compress zstd]",
         "write a replay as one portable file (a tar archive)", RunExportCommand, Reads},
        {"import", "FILE|- [--as NAME] [--force]", "put a replay written by export back", RunImportCommand,
         Writes},
        {"demo", "[--seed N] [--realtime]",
         "record a 60-second match while following it live, seek, check and report", RunDemoCommand, Writes},
    };
    return Commands;
}

// Null for a name not in the table, which callers have to allow for.
const FCommandEntry* FindCommand(const std::string& Name)
{
    const std::vector<FCommandEntry>& Commands = GetCommands();
    const auto Found = std::find_if(Commands.begin(), Commands.end(),
                                    [&Name](const FCommandEntry& Entry) { return Name == Entry.Name; });
    return Found == Commands.end() ? nullptr : &*Found;
}

// The synopsis comes from the command table, the description from the caller. Table must already
// hold the reporting options, or the help would leave them out.
static std::string DescribeCommand(const FCommandArguments& Command, const FOptionTable& Table)
{
    const FCommandEntry* Entry = FindCommand(Command.CommandName);
    std::string Text = "usage: replay [GLOBAL OPTIONS] " + std::string(Command.CommandName);
    // A command without arguments, such as watch, has an empty synopsis and gets no trailing
    // space.
    if (Entry && *Entry->Synopsis)
    {
        Text.append(" ").append(Entry->Synopsis);
    }
    Text += "\n\n" + std::string(Command.Description) + "\n\nOptions:\n" + Table.Describe();
    Text += "\nGlobal options (before the command) are listed by 'replay --help'.\n";
    return Text;
}

// Gives none only when the options parsed and the positionals fit in number and are not empty.
// Otherwise help or an error has been printed, and the caller should return the exit code as it
// is.
std::optional<EExitCode> ParseCommandArguments(const FCommandArguments& Command, FOptionTable& Table,
                                               FGlobalOptions& Globals, const std::vector<std::string>& Args,
                                               std::vector<std::string>& Positionals)
{
    // Added before Parse, so that Parse knows them and the help lists them.
    AddReportingOptions(Table, Globals);
    // Set with the values Globals came with and again after Parse, so that the messages below
    // follow what the command's own arguments changed.
    SetOutputMode(Globals.bJson, Globals.bQuiet);
    std::string Error;
    const EParseOutcome Outcome = Table.Parse(Args, Positionals, Error);
    SetOutputMode(Globals.bJson, Globals.bQuiet);
    switch (Outcome)
    {
    case EParseOutcome::HelpRequested:
        PrintOut(DescribeCommand(Command, Table));
        return EExitCode::Success;
    case EParseOutcome::UsageError:
        return ReportUsageError(Command.CommandName, Error);
    case EParseOutcome::Parsed:
        break;
    }
    if (Positionals.size() < Command.MinPositionals)
    {
        return ReportUsageError(Command.CommandName, std::string("missing ") + Command.PositionalsText);
    }
    if (Positionals.size() > Command.MaxPositionals)
    {
        // The index is that of the first argument too many: with one allowed, the arguments a b
        // lead to a complaint about b, at index 1.
        return ReportUsageError(Command.CommandName,
                                "unexpected argument '" + Positionals[Command.MaxPositionals] + "'");
    }
    // An empty name would stand for the replay root itself.
    if (std::any_of(Positionals.begin(), Positionals.end(),
                    [](const std::string& Text) { return Text.empty(); }))
    {
        return ReportUsageError(Command.CommandName, std::string("empty ") + Command.PositionalsText);
    }
    return std::nullopt;
}

// An empty Command stands for the program itself and points to the general help.
EExitCode ReportUsageError(const std::string& Command, const std::string& Message)
{
    const std::string HelpCommand = Command.empty() ? "replay --help" : "replay " + Command + " --help";
    PrintError(Command, Message + " (see '" + HelpCommand + "')", static_cast<int>(EExitCode::Usage));
    return EExitCode::Usage;
}

EExitCode ReportFailure(const std::string& Command, const std::string& Message)
{
    PrintError(Command, Message, static_cast<int>(EExitCode::Failed));
    return EExitCode::Failed;
}

// Counts as a failed operation, not as wrong usage. The name is escaped because it may hold
// characters that a terminal would act on.
EExitCode ReportNotAReplayName(const std::string& Command, const std::string& Name)
{
    // Appended piece by piece: a literal joined to a temporary string trips a false -Wrestrict in GCC 12.
    std::string Message(1, '\'');
    Message += EscapeForTerminal(Name);
    Message += "' is not a replay name";
    return ReportFailure(Command, Message);
}

std::optional<EExitCode> OpenHostSession(FHostSession& Session, const FGlobalOptions& Globals,
                                         const std::string& Command)
{
    const FCommandEntry* Entry = FindCommand(Command);
    // Refused before Session.Open, so no session is opened for a command that could not write. A
    // name missing from the table skips this test.
    if (Entry && Entry->Access == ESavedDataAccess::Writes && Globals.IsSavedDirRemote())
    {
        PrintError(Command, "the saved-data folder at " + Globals.ShownSavedDir() + " is read-only",
                   static_cast<int>(EExitCode::Usage));
        return EExitCode::Usage;
    }
    FSessionError Error;
    if (!Session.Open(Globals, Error))
    {
        const EExitCode Exit = Error.bUsage ? EExitCode::Usage : EExitCode::Failed;
        PrintError(Command, Error.Message, static_cast<int>(Exit));
        return Exit;
    }
    return std::nullopt;
}

// Parsing comes first, so --help and wrong usage end the command before a session is opened.
std::optional<EExitCode> StartCommand(const FCommandArguments& Command, FOptionTable& Table,
                                      FGlobalOptions& Globals, const std::vector<std::string>& Args,
                                      std::vector<std::string>& Positionals, FHostSession& Session)
{
    if (const std::optional<EExitCode> Exit =
            ParseCommandArguments(Command, Table, Globals, Args, Positionals))
    {
        return Exit;
    }
    return OpenHostSession(Session, Globals, Command.CommandName);
}

// Checks only the form of the name, not whether the replay exists, so it also serves for a replay
// still to come.
std::optional<FReplayFiles> NameReplay(const std::string& Command, const FHostSession& Session,
                                       const std::string& NameArgument)
{
    const FString Root = Session.GetDemosRoot();
    // The checks below judge the stored form of the name, not the argument as typed, and the
    // messages show that form too.
    FReplayFiles Files(Root, ToStoredName(ToHostString(NameArgument)));
    const std::string Name = Files.StoredName.ToUtf8();
    if (!IsReplayFolderName(Files.StoredName))
    {
        ReportNotAReplayName(Command, Name);
        return std::nullopt;
    }
    // Counted in UTF-8 bytes, not characters: a letter such as é counts as two.
    if (Name.size() > MaxStoredNameBytes)
    {
        ReportFailure(Command, "the name " + EscapeForTerminal(Name) +
                                   " is too long: " + std::to_string(Name.size()) + " bytes, at most " +
                                   std::to_string(MaxStoredNameBytes) + " fit a file name of the replay");
        return std::nullopt;
    }
    return Files;
}

std::optional<FReplayFiles> LocateReplay(const std::string& Command, const FHostSession& Session,
                                         const std::string& NameArgument)
{
    std::optional<FReplayFiles> Named = NameReplay(Command, Session, NameArgument);
    if (!Named)
    {
        return std::nullopt;
    }
    const FReplayFiles& Files = *Named;
    const FString Root = Session.GetDemosRoot();
    const std::string Name = Files.StoredName.ToUtf8();
    // The usual case ends here; the listing below is made only to tell why the folder was not
    // seen.
    if (IFileManager::Get().DirectoryExists(*Files.Folder))
    {
        return Files;
    }
    // Not there, or not to be seen: a folder that cannot be read (a server that does not answer) is not
    // reported as a missing replay.
    const FFolderListingResult Look = LookAtFolder(Files.Folder);
    if (Look.Outcome == EFolderListing::Missing)
    {
        ReportFailure(Command, "no replay named " + EscapeForTerminal(Name) + " in " + Root.ToUtf8());
        return std::nullopt;
    }
    if (Look.Outcome == EFolderListing::Unreadable)
    {
        ReportFailure(Command, "cannot read the replay folder " + EscapeForTerminal(Files.Folder.ToUtf8()) +
                                   ": " + Look.Reason.ToUtf8());
        return std::nullopt;
    }
    // Neither missing nor unreadable, so the folder counts as found although DirectoryExists said
    // no just before.
    return Files;
}

// The order follows from what each step needs: options are judged before a session is opened,
// Await needs the session and a well-formed name, and LocateReplay runs after Await because a
// replay waited for may only appear by then. An exit before that last step leaves Files as it was;
// when the last step itself fails, Files is empty.
std::optional<EExitCode> OpenNamedReplay(const char* CommandName, const char* Description,
                                         FOptionTable& Table, FGlobalOptions& Globals,
                                         const std::vector<std::string>& Args, FHostSession& Session,
                                         std::optional<FReplayFiles>& Files,
                                         const FOptionsCheck& CheckOptions, const FReplayAwait& Await)
{
    std::vector<std::string> Positionals;
    const FCommandArguments Command{CommandName, Description, 1, 1, "NAME"};
    if (const std::optional<EExitCode> Exit =
            ParseCommandArguments(Command, Table, Globals, Args, Positionals))
    {
        return Exit;
    }
    // CheckOptions may be unset, which means no further check. Otherwise it runs once the options
    // are parsed, and any text it returns is reported as wrong usage.
    if (const std::string Misuse = CheckOptions ? CheckOptions() : std::string(); !Misuse.empty())
    {
        return ReportUsageError(CommandName, Misuse);
    }
    if (const std::optional<EExitCode> Exit = OpenHostSession(Session, Globals, CommandName))
    {
        return Exit;
    }
    if (Await)
    {
        const std::optional<FReplayFiles> Named = NameReplay(CommandName, Session, Positionals[0]);
        if (!Named)
        {
            return EExitCode::Failed;
        }
        if (const std::optional<EExitCode> Exit = Await(*Named))
        {
            return Exit;
        }
    }
    Files = LocateReplay(CommandName, Session, Positionals[0]);
    if (!Files)
    {
        return EExitCode::Failed;
    }
    return std::nullopt;
}

std::string DescribeProgram()
{
    // Only gives AddGlobalOptions something to work on; no arguments are parsed into it.
    FGlobalOptions Unused;
    FOptionTable Globals;
    AddGlobalOptions(Globals, Unused);
    std::string Text =
        "usage: replay [GLOBAL OPTIONS] COMMAND [ARGS]\n\n"
        "Records, lists, inspects, plays, follows, seeks in and verifies replays stored by the\n"
        "replay-streaming plug-in under SAVED-DIR/Demos/.\n\nCommands:\n";
    size_t Widest = 0;
    for (const FCommandEntry& Entry : GetCommands())
    {
        Widest = std::max(Widest, std::string(Entry.Name).size());
    }
    for (const FCommandEntry& Entry : GetCommands())
    {
        // Pads each name to the widest plus two spaces: with a widest name of 6 letters, list gets
        // 4 spaces and record 2, so the summaries line up.
        Text += "  " + std::string(Entry.Name) +
                std::string(Widest - std::string(Entry.Name).size() + 2, ' ') + Entry.Summary + "\n";
    }
    Text += "\nGlobal options:\n" + Globals.Describe();
    Text += "\n'replay COMMAND --help' describes a command. Exit codes: 0 success, 1 the operation failed,\n"
            "2 wrong usage.\n";
    return Text;
}

} // namespace ReplayTool
