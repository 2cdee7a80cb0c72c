#pragma once

// Option tables of the command line and the global options that come before the command.

#include "host/Core/CoreTypes.h"

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace ReplayTool
{

enum class EParseOutcome
{
    Parsed,
    HelpRequested,
    UsageError,
};

// The options one command (or the program itself) accepts. Each option writes into a variable of
// the caller's, which must outlive the table; an option that is not given leaves its variable alone.
// Values are given as "--name VALUE" or "--name=VALUE"; "--" ends the options.
class FOptionTable
{
public:
    void AddFlag(const std::string& Name, bool& Target, const std::string& Help);
    // A flag that raises Target to Level (for -v and -vv).
    void AddLevel(const std::string& Name, int& Target, int Level, const std::string& Help);
    // A whole decimal number from Minimum to Maximum.
    void AddNumber(const std::string& Name, const std::string& ValueName, std::optional<int64>& Target,
                   int64 Minimum, int64 Maximum, const std::string& Help);
    void AddText(const std::string& Name, const std::string& ValueName, std::optional<std::string>& Target,
                 const std::string& Help);
    // A text that follows the name only after "=" ("--wait=10m"); the name alone sets Target to Default.
    void AddOptionalText(const std::string& Name, const std::string& ValueName,
                         std::optional<std::string>& Target, const std::string& Default,
                         const std::string& Help);

    // Parses Args from First on. Arguments that are not options are appended to Positionals; with
    // bStopAtPositional the first of them ends the parse and Next is left pointing at it. "--help" or
    // "-h" answers HelpRequested; on a usage error Error names the argument and what is wrong with it.
    EParseOutcome Parse(const std::vector<std::string>& Args, size_t First, bool bStopAtPositional,
                        std::vector<std::string>& Positionals, size_t& Next, std::string& Error) const;
    EParseOutcome Parse(const std::vector<std::string>& Args, std::vector<std::string>& Positionals,
                        std::string& Error) const;

    // One line per option, aligned, for the help text.
    std::string Describe() const;

private:
    struct FNumberTarget
    {
        std::optional<int64>* Value;
        int64 Minimum;
        int64 Maximum;
    };
    struct FLevelTarget
    {
        int* Value;
        int Level;
    };
    struct FOptionalTextTarget
    {
        std::optional<std::string>* Value;
        std::string Default;
    };
    struct FOption
    {
        std::string Name;
        std::string ValueName;
        std::string Help;
        std::variant<bool*, FLevelTarget, FNumberTarget, std::optional<std::string>*, FOptionalTextTarget>
            Target;
    };

    const FOption* FindOption(const std::string& Name) const;
    static bool TakesValue(const FOption& Option);
    static bool Apply(const FOption& Option, const std::string& Value, std::string& Error);

    std::vector<FOption> Options;
};

// Reads a whole decimal number (an optional "-" and digits, nothing else) within the range.
bool ParseWholeNumber(const std::string& Text, int64 Minimum, int64 Maximum, int64& Value);

// The options that come before the command: the host settings, where the plug-in is, and how the
// program reports. --json, -q, -v and -vv may also follow the command.
struct FGlobalOptions
{
    std::optional<std::string> SavedDir;
    std::optional<std::string> ModulePath;
    std::optional<int64> Changelist;
    std::optional<int64> MaxAutomaticReplays;
    // How patiently a saved-data folder given as a URL is read: seconds to connect, seconds a request
    // may take in all, and the transfer speed (bytes per second) below which a transfer is given up once
    // it lasted LowSpeedTime seconds.
    std::optional<int64> ConnectTimeoutSeconds;
    std::optional<int64> RequestTimeoutSeconds;
    std::optional<int64> LowSpeedLimitBytes;
    std::optional<int64> LowSpeedTimeSeconds;
    // 0: the module logs at Display; 1 (-v): Log; 2 (-vv): VeryVerbose.
    int VerboseLevel = 0;
    bool bJson = false;
    // -q: only errors, no human-readable report.
    bool bQuiet = false;
    bool bVersion = false;

    // The saved-data folder: --saved-dir, else $REPLAY_SAVED_DIR, else "Saved".
    std::string ResolveSavedDir() const;
    // The saved-data folder is an http:// or https:// URL, read through the read-only HTTP file manager.
    bool IsSavedDirRemote() const;
    // The saved-data folder as messages show it: a URL without its user name and password.
    std::string ShownSavedDir() const;
};

// Declares the options valid before the command.
void AddGlobalOptions(FOptionTable& Table, FGlobalOptions& Options);
// Declares the options that every command accepts after its name too.
void AddReportingOptions(FOptionTable& Table, FGlobalOptions& Options);

} // namespace ReplayTool
