/*
 * Turns command-line words into values in variables that the caller owns. Registering an option
 * stores its name, help text and a typed pointer to its variable; the pointer's type then decides
 * how the option is parsed, applied and described. Parsing walks the words from left to right,
 * looks up the option, works out where its value comes from and writes it at once, so options
 * before a bad word have already taken effect. The help text is built from the same rows. The rest
 * of the code registers the program-wide options and settles which saved-data folder is in force.
 */
#include "tools/replay/Options.h"

#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace ReplayTool
{

void FOptionTable::AddFlag(const std::string& Name, bool& Target, const std::string& Help)
{
    // The empty value name makes Describe print the option's name alone.
    Options.push_back({Name, std::string(), Help, &Target});
}

void FOptionTable::AddLevel(const std::string& Name, int& Target, int Level, const std::string& Help)
{
    // Several options may share one Target, since Apply only ever raises it.
    Options.push_back({Name, std::string(), Help, FLevelTarget{&Target, Level}});
}

void FOptionTable::AddNumber(const std::string& Name, const std::string& ValueName,
                             std::optional<int64>& Target, int64 Minimum, int64 Maximum,
                             const std::string& Help)
{
    Options.push_back({Name, ValueName, Help, FNumberTarget{&Target, Minimum, Maximum}});
}

void FOptionTable::AddText(const std::string& Name, const std::string& ValueName,
                           std::optional<std::string>& Target, const std::string& Help)
{
    // The bare pointer to the optional is what tells a text with a required value from
    // FOptionalTextTarget, which wraps the same kind of pointer.
    Options.push_back({Name, ValueName, Help, &Target});
}

void FOptionTable::AddOptionalText(const std::string& Name, const std::string& ValueName,
                                   std::optional<std::string>& Target, const std::string& Default,
                                   const std::string& Help)
{
    Options.push_back({Name, ValueName, Help, FOptionalTextTarget{&Target, Default}});
}

// Matches the whole name, so neither abbreviations nor joined short flags such as "-qv" are
// recognised. If a name was added twice, the first row wins. The pointer leads into Options and
// holds only until another option is added.
const FOptionTable::FOption* FOptionTable::FindOption(const std::string& Name) const
{
    const auto Found = std::find_if(Options.begin(), Options.end(),
                                    [&Name](const FOption& Option) { return Option.Name == Name; });
    return Found == Options.end() ? nullptr : &*Found;
}

// Says whether the option must have a value and may therefore use up the next word.
// FOptionalTextTarget is left out on purpose: its value can only come after "=", so a word that
// follows it stays a separate argument.
bool FOptionTable::TakesValue(const FOption& Option)
{
    return std::holds_alternative<FNumberTarget>(Option.Target) ||
           std::holds_alternative<std::optional<std::string>*>(Option.Target);
}

// Writes through the pointer held by the row's variant. Value is ignored for flags and levels, and
// only a number can fail here.
bool FOptionTable::Apply(const FOption& Option, const std::string& Value, std::string& Error)
{
    if (bool* const* Flag = std::get_if<bool*>(&Option.Target))
    {
        **Flag = true;
        return true;
    }
    // Taking the larger level makes the order irrelevant: "-vv -v" and "-v -vv" both end at 2.
    if (const FLevelTarget* Level = std::get_if<FLevelTarget>(&Option.Target))
    {
        *Level->Value = std::max(*Level->Value, Level->Level);
        return true;
    }
    if (const FNumberTarget* Number = std::get_if<FNumberTarget>(&Option.Target))
    {
        int64 Parsed = 0;
        // The number goes into Parsed first, so a rejected value leaves the caller's variable as
        // it was.
        if (!ParseWholeNumber(Value, Number->Minimum, Number->Maximum, Parsed))
        {
            Error = "invalid value '" + Value + "' for " + Option.Name + ": expected a whole number from " +
                    std::to_string(Number->Minimum) + " to " + std::to_string(Number->Maximum);
            return false;
        }
        *Number->Value = Parsed;
        return true;
    }
    if (const FOptionalTextTarget* Optional = std::get_if<FOptionalTextTarget>(&Option.Target))
    {
        *Optional->Value = Value;
        return true;
    }
    *std::get<std::optional<std::string>*>(Option.Target) = Value;
    return true;
}

EParseOutcome FOptionTable::Parse(const std::vector<std::string>& Args, size_t First, bool bStopAtPositional,
                                  std::vector<std::string>& Positionals, size_t& Next,
                                  std::string& Error) const
{
    bool bOptionsEnded = false;
    size_t Index = First;
    while (Index < Args.size())
    {
        const std::string& Argument = Args[Index];
        // A lone "-" is too short to be an option and counts as a positional. After "--" every
        // word does, even one that starts with a dash.
        const bool bLooksLikeOption = !bOptionsEnded && Argument.size() > 1 && Argument[0] == '-';
        if (!bLooksLikeOption)
        {
            // Stops before Index moves on, so Next names this word and a second parse can begin
            // with it.
            if (bStopAtPositional)
            {
                break;
            }
            Positionals.push_back(Argument);
            ++Index;
            continue;
        }
        ++Index;
        if (Argument == "--")
        {
            bOptionsEnded = true;
            continue;
        }
        // Help ends the parse immediately, so mistakes after it go unreported, while a mistake
        // before it has already returned a usage error.
        if (Argument == "--help" || Argument == "-h")
        {
            Next = Index;
            return EParseOutcome::HelpRequested;
        }

        // Only the first "=" separates, so a value may contain more of them: "--saved-dir=a=b"
        // gives the name "--saved-dir" and the value "a=b". Without "=", find returns npos and
        // substr keeps the whole word as the name.
        const size_t Equals = Argument.find('=');
        const std::string Name = Argument.substr(0, Equals);
        const FOption* Option = FindOption(Name);
        if (!Option)
        {
            Error = "unknown option " + Name;
            return EParseOutcome::UsageError;
        }
        std::string Value;
        if (TakesValue(*Option))
        {
            if (Equals != std::string::npos)
            {
                // "--name=" gives an empty value, which a text option accepts and ParseWholeNumber
                // refuses.
                Value = Argument.substr(Equals + 1);
            }
            else if (Index < Args.size())
            {
                // The next word is taken whatever it looks like, which lets a negative number
                // through; it also means "--saved-dir --json" names a folder called "--json".
                Value = Args[Index++];
            }
            else
            {
                Error = "option " + Name + " needs a value (" + Option->ValueName + ")";
                return EParseOutcome::UsageError;
            }
        }
        else if (const FOptionalTextTarget* Optional = std::get_if<FOptionalTextTarget>(&Option->Target))
        {
            // With "=" present, even an empty text after it replaces the default.
            Value = Equals != std::string::npos ? Argument.substr(Equals + 1) : Optional->Default;
        }
        else if (Equals != std::string::npos)
        {
            Error = "option " + Name + " takes no value";
            return EParseOutcome::UsageError;
        }
        if (!Apply(*Option, Value, Error))
        {
            return EParseOutcome::UsageError;
        }
    }
    // Next is set here and on a help request, but not on a usage error.
    Next = Index;
    return EParseOutcome::Parsed;
}

EParseOutcome FOptionTable::Parse(const std::vector<std::string>& Args, std::vector<std::string>& Positionals,
                                  std::string& Error) const
{
    // Starting at 0 without stopping at positionals reads all the words, so the resulting Next
    // carries no news and is dropped.
    size_t Next = 0;
    return Parse(Args, 0, false, Positionals, Next, Error);
}

std::string FOptionTable::Describe() const
{
    // Every table answers -h and --help (Parse handles them before the options).
    std::vector<std::pair<std::string, std::string>> Lines = {{"-h, --help", "describe this and exit"}};
    for (const FOption& Option : Options)
    {
        const bool bOptionalValue = std::holds_alternative<FOptionalTextTarget>(Option.Target);
        // The brackets show that the value may be left out and that it needs the "=", the same
        // rule Parse follows.
        const std::string Head = Option.ValueName.empty() ? Option.Name
                                 : bOptionalValue         ? Option.Name + "[=" + Option.ValueName + "]"
                                                          : Option.Name + " " + Option.ValueName;
        Lines.emplace_back(Head, Option.Help);
    }
    size_t Widest = 0;
    for (const auto& [Head, Help] : Lines)
    {
        Widest = std::max(Widest, Head.size());
    }
    std::string Text;
    for (const auto& [Head, Help] : Lines)
    {
        // Pads each head to the widest one plus two spaces: with a widest head of 20 characters,
        // "-h, --help" (10) is followed by 12 spaces.
        Text += "  " + Head + std::string(Widest - Head.size() + 2, ' ') + Help + "\n";
    }
    return Text;
}

bool ParseWholeNumber(const std::string& Text, int64 Minimum, int64 Maximum, int64& Value)
{
    const bool bNegative = !Text.empty() && Text[0] == '-';
    const size_t FirstDigit = bNegative ? 1 : 0;
    // Refuses both an empty text and a lone "-".
    if (FirstDigit >= Text.size())
    {
        return false;
    }
    // Accumulated as a negative number, whose range includes the most negative int64.
    int64 Negated = 0;
    for (size_t Index = FirstDigit; Index < Text.size(); ++Index)
    {
        const char Digit = Text[Index];
        if (Digit < '0' || Digit > '9')
        {
            return false;
        }
        // Tests before multiplying, because signed overflow is undefined. With Negated at
        // -922337203685477580, the digit 8 gives a bound of -922337203685477580 and passes,
        // landing exactly on the minimum; the digit 9 gives -922337203685477579 and is refused.
        if (Negated < (std::numeric_limits<int64>::min() + (Digit - '0')) / 10)
        {
            return false;
        }
        Negated = Negated * 10 - (Digit - '0');
    }
    // The minimum has no positive counterpart in int64, so 9223372036854775808 without a sign must
    // be refused before the negation below.
    if (!bNegative && Negated == std::numeric_limits<int64>::min())
    {
        return false;
    }
    const int64 Parsed = bNegative ? Negated : -Negated;
    if (Parsed < Minimum || Parsed > Maximum)
    {
        return false;
    }
    // Reached only on success; on every failure Value keeps what it held.
    Value = Parsed;
    return true;
}

std::string FGlobalOptions::ResolveSavedDir() const
{
    if (SavedDir)
    {
        return *SavedDir;
    }
    const char* FromEnvironment = std::getenv("REPLAY_SAVED_DIR");
    // A variable that is set but empty counts as not set, whereas an empty --saved-dir is returned
    // as given.
    if (FromEnvironment && *FromEnvironment)
    {
        return FromEnvironment;
    }
    return "Saved";
}

bool FGlobalOptions::IsSavedDirRemote() const
{
    return IsHttpUrl(FString::FromUtf8(ResolveSavedDir()));
}

std::string FGlobalOptions::ShownSavedDir() const
{
    return RemoveUrlCredentials(FString::FromUtf8(ResolveSavedDir())).ToUtf8();
}

namespace
{
std::string DefaultText(double Value)
{
    // The cast drops any fraction, so 2.5 would be shown as 2.
    return " (default " + std::to_string(static_cast<int64>(Value)) + ")";
}

// The patience of the HTTP file manager, which only a saved-data folder given as a URL uses.
void AddRemoteOptions(FOptionTable& Table, FGlobalOptions& Options)
{
    // Defaults come from the file manager's own settings, so the help text follows when they
    // change.
    const FHttpFileManagerSettings Defaults;
    constexpr int64 MaxSeconds = 24 * 60 * 60;
    // The minimum of 1 here and below means that 0 cannot be given to switch a limit off.
    Table.AddNumber("--connect-timeout", "SECONDS", Options.ConnectTimeoutSeconds, 1, MaxSeconds,
                    "over HTTP: give up connecting after SECONDS" +
                        DefaultText(Defaults.ConnectTimeoutSeconds));
    Table.AddNumber("--request-timeout", "SECONDS", Options.RequestTimeoutSeconds, 1, MaxSeconds,
                    "over HTTP: give up a request not complete after SECONDS, however fast it goes" +
                        DefaultText(Defaults.RequestTimeoutSeconds));
    Table.AddNumber("--low-speed-limit", "BYTES", Options.LowSpeedLimitBytes, 1,
                    std::numeric_limits<int32>::max(),
                    "over HTTP: the slowest transfer kept up, in bytes per second" +
                        DefaultText(static_cast<double>(Defaults.LowSpeedLimitBytesPerSecond)));
    Table.AddNumber("--low-speed-time", "SECONDS", Options.LowSpeedTimeSeconds, 1, MaxSeconds,
                    "over HTTP: how long a transfer may stay slower than that" +
                        DefaultText(Defaults.LowSpeedTimeSeconds));
}
} // namespace

// The order of the calls is the order of the lines in the help text. Options must outlive Table,
// which keeps pointers into it.
void AddGlobalOptions(FOptionTable& Table, FGlobalOptions& Options)
{
    Table.AddText(
        "--saved-dir", "DIR", Options.SavedDir,
        "project saved-data folder, or its http:// URL to read it over HTTP; replays live in DIR/Demos/ "
        "(default $REPLAY_SAVED_DIR or Saved)");
    Table.AddText("--module", "PATH", Options.ModulePath,
                  "the plug-in to load (default NullNetworkReplayStreaming.so next to replay)");
    // The upper bound lets an accepted value fit in a uint32.
    Table.AddNumber("--changelist", "N", Options.Changelist, 0, std::numeric_limits<uint32>::max(),
                    "the host build's changelist (default 0)");
    Table.AddNumber("--max-auto", "N", Options.MaxAutomaticReplays, 0, std::numeric_limits<int32>::max(),
                    "maximum number of automatically named replays, 0 for no limit (default 10)");
    AddRemoteOptions(Table, Options);
    AddReportingOptions(Table, Options);
    Table.AddFlag("--version", Options.bVersion, "print the program's version and exit");
}

void AddReportingOptions(FOptionTable& Table, FGlobalOptions& Options)
{
    // "-v" and "-vv" are two separate names, so "-vvv" is an unknown option.
    Table.AddLevel("-v", Options.VerboseLevel, 1,
                   "log the module's messages (verbosity Log) on standard error");
    Table.AddLevel("-vv", Options.VerboseLevel, 2, "log everything the module says (verbosity VeryVerbose)");
    Table.AddFlag("--json", Options.bJson, "print the result as one JSON document on standard output");
    Table.AddFlag("-q", Options.bQuiet,
                  "quiet: print no report, only errors (the exit code tells the outcome)");
}

} // namespace ReplayTool
