/*
 * Builds the command lines for the helper process and reads back two kinds of text: a count from
 * the environment and a number from a line. Both start functions launch the same executable, told
 * apart by the first argument, and hand the child to the caller as its owner. Malformed text
 * yields a fallback value instead of an error.
 */
#include "tests/reliability/ProcessTestSupport.h"

#include <cstdlib>

namespace ReliabilityTest
{

std::unique_ptr<FChildProcess> StartRecorderProcess(const std::string& SavedDir,
                                                    const FRecorderOptions& Options)
{
    std::vector<std::string> Arguments{"record",
                                       "--saved-dir",
                                       SavedDir,
                                       "--name",
                                       Options.Name,
                                       "--seed",
                                       std::to_string(Options.Seed),
                                       "--frames",
                                       std::to_string(Options.Frames),
                                       "--checkpoint-every",
                                       std::to_string(Options.CheckpointEvery),
                                       "--frames-per-tick",
                                       std::to_string(Options.FramesPerTick),
                                       "--frame-delay-us",
                                       std::to_string(Options.FrameDelayMicroseconds)};
    if (!Options.HoldUntilFile.empty())
    {
        // Left out when empty, so the recorder gets the option only with a path to wait for.
        Arguments.insert(Arguments.end(), {"--hold-until", Options.HoldUntilFile});
    }
    return std::make_unique<FChildProcess>(RELIABILITY_PROCESS_PATH, Arguments);
}

std::unique_ptr<FChildProcess> StartPlayerProcess(const std::string& SavedDir, const std::string& Name,
                                                  const std::string& OutputPath)
{
    return std::make_unique<FChildProcess>(
        RELIABILITY_PROCESS_PATH,
        std::vector<std::string>{"play", "--saved-dir", SavedDir, "--name", Name, "--out", OutputPath});
}

int32 CountFromEnvironment(const char* Name, int32 Default)
{
    const char* const Configured = std::getenv(Name);
    // atoi gives 0 for text without a leading number, so "abc", "0" and "-5" end in Default, while
    // "12x" counts as 12.
    const int32 Count = Configured ? std::atoi(Configured) : 0;
    return Count > 0 ? Count : Default;
}

int64 NumberAfter(const std::string& Line, const std::string& Prefix)
{
    if (Line.rfind(Prefix, 0) != 0)
    {
        return -1;
    }
    const std::string Rest = Line.substr(Prefix.size());
    char* End = nullptr;
    const long long Value = std::strtoll(Rest.c_str(), &End, 10);
    // End stays at the start when no digits were converted: after "stopped ", "x" gives -1 but "12
    // ms" gives 12.
    return End == Rest.c_str() ? -1 : static_cast<int64>(Value);
}

} // namespace ReliabilityTest
