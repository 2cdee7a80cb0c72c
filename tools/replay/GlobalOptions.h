#pragma once

#include "host/Core/CoreTypes.h"
#include "tools/replay/CommandLine.h"

#include <optional>
#include <string>
#include <vector>

namespace ReplayTool
{

// The options that come before the command: the host settings, where the plug-in is, and how the
// program reports. --json, -q, -v and -vv may also follow the command.
struct FGlobalOptions
{
    std::optional<std::string> SavedDir;
    std::optional<std::string> ModulePath;
    std::optional<int64> Changelist;
    std::optional<int64> MaxAutomaticReplays;
    // 0: the module logs at Display; 1 (-v): Log; 2 (-vv): VeryVerbose.
    int VerboseLevel = 0;
    bool bJson = false;
    // -q: only errors, no human-readable report.
    bool bQuiet = false;
    bool bVersion = false;

    // The saved-data folder: --saved-dir, else $REPLAY_SAVED_DIR, else "Saved".
    std::string ResolveSavedDir() const;
};

// Declares the options valid before the command.
void AddGlobalOptions(FOptionTable& Table, FGlobalOptions& Options);
// Declares the options that every command accepts after its name too.
void AddReportingOptions(FOptionTable& Table, FGlobalOptions& Options);

} // namespace ReplayTool
