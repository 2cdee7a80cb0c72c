// Wrong calls exit with 2 and one line that says what is wrong; help and version exit with 0.
#include "tests/tools/ToolTestSupport.h"

#include <algorithm>

namespace ReplayToolTest
{

namespace
{
// Starts the replay program with fixed argument lists and judges its exit code, standard error and
// standard output. One row type serves two tables: calls that are wrong in themselves, which must
// exit with 2, and well-formed calls that fail while being carried out, which must exit with 1.
// Both tables look for the fragment anywhere in the error text, so the wording around it may
// change, and both require a single newline. Checks inside the loops don't stop them, so one
// failing row still lets the later rows run.
struct FUsageCase
{
    std::vector<std::string> Args;
    std::string ExpectedFragment;
};

// Counts newline characters, not pieces of text: a message without its final newline gives 0 and
// fails the comparison with 1.
int CountLines(const std::string& Text)
{
    return static_cast<int>(std::count(Text.begin(), Text.end(), '\n'));
}

class Usage : public FReplayToolTest
{
};
} // namespace

TEST_F(Usage, WrongCallsExitWithTwoAndOneLineNamingTheProblem)
{
    // An unknown option is tried both before and after the command. The seed of twenty nines is
    // above the largest 64-bit value, 18446744073709551615, so it must be refused and not wrapped.
    // For goto, giving neither position and giving both must lead to the same message, while play
    // may go without one and objects only to both.
    const FUsageCase Cases[] = {
        {{}, "missing COMMAND"},
        {{"bogus"}, "unknown command 'bogus'"},
        {{"--frobnicate", "list"}, "unknown option --frobnicate"},
        {{"list", "--frobnicate"}, "unknown option --frobnicate"},
        {{"--saved-dir"}, "option --saved-dir needs a value"},
        {{"--max-auto", "-3", "list"}, "invalid value '-3' for --max-auto"},
        {{"record", "--duration", "0"}, "invalid value '0' for --duration"},
        {{"record", "--tick-hz", "sixty"}, "invalid value 'sixty' for --tick-hz"},
        {{"record", "--seed", "99999999999999999999"}, "invalid value '99999999999999999999' for --seed"},
        {{"record", "a", "b"}, "unexpected argument 'b'"},
        {{"record", "--json=yes"}, "option --json takes no value"},
        {{"list", "extra"}, "unexpected argument 'extra'"},
        {{"info"}, "missing NAME"},
        {{"verify"}, "missing NAME"},
        {{"goto", "x"}, "give exactly one of --time MS and --checkpoint K"},
        {{"goto", "x", "--time", "1", "--checkpoint", "0"},
         "give exactly one of --time MS and --checkpoint K"},
        {{"goto", "x", "--checkpoint", "-2"}, "invalid value '-2' for --checkpoint"},
        {{"play", "x", "--from-time", "1", "--from-checkpoint", "0"},
         "at most one of --from-time and --from-checkpoint"},
        {{"play", "x", "--out"}, "option --out needs a value"},
        {{"delete"}, "missing NAME"},
        {{"keep", "a", "b"}, "unexpected argument 'b'"},
        {{"demo", "now"}, "unexpected argument 'now'"},
    };
    for (const FUsageCase& Case : Cases)
    {
        const FProcessResult Result = Replay(Case.Args);
        EXPECT_EQ(Result.ExitCode, 2) << DescribeArgs(Case.Args);
        EXPECT_NE(Result.Err.find(Case.ExpectedFragment), std::string::npos)
            << DescribeArgs(Case.Args) << "\n"
            << Result.Err;
        EXPECT_EQ(CountLines(Result.Err), 1) << DescribeArgs(Case.Args) << "\n" << Result.Err;
        // An error must leave standard output empty, so that a caller reading results from it
        // never takes an error for data.
        EXPECT_TRUE(Result.Out.empty()) << DescribeArgs(Case.Args) << "\n" << Result.Out;
    }
}

TEST_F(Usage, HelpForTheProgramAndEachCommand)
{
    // Commands such as info and verify appear here without their NAME, which alone would exit with
    // 2, so help has to win over the check for missing arguments.
    const std::vector<std::vector<std::string>> Calls = {
        {"--help"},           {"-h"},
        {"record", "--help"}, {"list", "--help"},
        {"info", "--help"},   {"play", "--help"},
        {"goto", "--help"},   {"verify", "--help"},
        {"delete", "--help"}, {"keep", "--help"},
        {"unkeep", "--help"}, {"demo", "--help"},
        {"watch", "--help"},  {"export", "--help"},
        {"import", "--help"},
    };
    for (const std::vector<std::string>& Args : Calls)
    {
        const FProcessResult Result = Replay(Args);
        EXPECT_EQ(Result.ExitCode, 0) << DescribeArgs(Args);
        // rfind with position 0 can match only at the very start, which makes this a prefix test.
        // What follows the prefix is left open, so one check suits the program and its commands.
        EXPECT_EQ(Result.Out.rfind("usage: replay [GLOBAL OPTIONS] ", 0), 0u) << DescribeArgs(Args) << "\n"
                                                                              << Result.Out;
        EXPECT_TRUE(Result.Err.empty()) << DescribeArgs(Args) << "\n" << Result.Err;
    }
    // The loop above looks only at the first words, so the options of record are checked here,
    // together with the names of their values.
    const FProcessResult Record = Replay({"record", "--help"});
    for (const char* Option :
         {"--friendly-name TEXT", "--duration MS", "--tick-hz HZ", "--checkpoint-every MS", "--input FILE",
          "--header FILE", "--seed N", "--realtime"})
    {
        EXPECT_NE(Record.Out.find(Option), std::string::npos) << Option;
    }
}

TEST_F(Usage, VersionPrintsTheProgramsVersion)
{
    const FProcessResult Result = Replay({"--version"});
    EXPECT_EQ(Result.ExitCode, 0);
    // The version macro has to expand to a string literal, because it is joined to its neighbours
    // at compile time. Equality also rules out further output.
    EXPECT_EQ(Result.Out, "replay " REPLAY_TOOL_TEST_VERSION "\n");
}

TEST_F(Usage, FailuresExitWithOneAndOneLine)
{
    // These rows pass the argument checks and fail on something absent: a replay, a plug-in or an
    // input file. Standard output is not checked for them.
    const FUsageCase Cases[] = {
        {{"info", "nothing"}, "no replay named nothing"},
        {{"play", "nothing"}, "no replay named nothing"},
        {{"verify", "nothing"}, "no replay named nothing"},
        {{"keep", "nothing"}, "no replay named nothing"},
        {{"--module", "/nonexistent/plugin.so", "list"}, "cannot load the plug-in /nonexistent/plugin.so"},
        {{"record", "--input", "/nonexistent/input.bin"}, "cannot read --input /nonexistent/input.bin"},
    };
    for (const FUsageCase& Case : Cases)
    {
        const FProcessResult Result = Replay(Case.Args);
        EXPECT_EQ(Result.ExitCode, 1) << DescribeArgs(Case.Args);
        EXPECT_NE(Result.Err.find(Case.ExpectedFragment), std::string::npos)
            << DescribeArgs(Case.Args) << "\n"
            << Result.Err;
        EXPECT_EQ(CountLines(Result.Err), 1) << DescribeArgs(Case.Args) << "\n" << Result.Err;
    }
}

} // namespace ReplayToolTest
