/*
 * Binds each global option to a field of FGlobalOptions, so the Options object has to stay alive
 * until the table has parsed the arguments. An option that was not given leaves its optional
 * empty, and the default is applied where the value is used; a default quoted in a help text must
 * therefore be kept in step with that place.
 */
#include "tools/replay/GlobalOptions.h"

#include <cstdlib>
#include <limits>

namespace ReplayTool
{

std::string FGlobalOptions::ResolveSavedDir() const
{
    if (SavedDir)
    {
        return *SavedDir;
    }
    const char* FromEnvironment = std::getenv("REPLAY_SAVED_DIR");
    // A variable that is set but empty counts as unset and falls through to "Saved". A given
    // --saved-dir has already been returned as it stands.
    if (FromEnvironment && *FromEnvironment)
    {
        return FromEnvironment;
    }
    return "Saved";
}

void AddGlobalOptions(FOptionTable& Table, FGlobalOptions& Options)
{
    Table.AddText(
        "--saved-dir", "DIR", Options.SavedDir,
        "project saved-data folder; replays live in DIR/Demos/ (default $REPLAY_SAVED_DIR or Saved)");
    Table.AddText("--module", "PATH", Options.ModulePath,
                  "the plug-in to load (default NullNetworkReplayStreaming.so next to replay)");
    // The upper bound, 4294967295, lets the session cast the parsed int64 to uint32 without losing
    // bits.
    Table.AddNumber("--changelist", "N", Options.Changelist, 0, std::numeric_limits<uint32>::max(),
                    "the host build's changelist (default 0)");
    Table.AddNumber("--max-auto", "N", Options.MaxAutomaticReplays, 0, std::numeric_limits<int32>::max(),
                    "maximum number of automatically named replays, 0 for no limit (default 10)");
    AddReportingOptions(Table, Options);
    Table.AddFlag("--version", Options.bVersion, "print the program's version and exit");
}

void AddReportingOptions(FOptionTable& Table, FGlobalOptions& Options)
{
    Table.AddLevel("-v", Options.VerboseLevel, 1,
                   "log the module's messages (verbosity Log) on standard error");
    Table.AddLevel("-vv", Options.VerboseLevel, 2, "log everything the module says (verbosity VeryVerbose)");
    Table.AddFlag("--json", Options.bJson, "print the result as one JSON document on standard output");
    Table.AddFlag("-q", Options.bQuiet,
                  "quiet: print no report, only errors (the exit code tells the outcome)");
}

} // namespace ReplayTool
