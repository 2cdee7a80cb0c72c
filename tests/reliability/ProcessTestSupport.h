#pragma once

#include "tests/reliability/ChildProcess.h"
#include "tests/reliability/ReliabilityTestSupport.h"

#include <memory>
#include <string>

namespace ReliabilityTest
{

struct FRecorderOptions
{
    std::string Name;
    uint32 Seed = 1;
    int32 Frames = 100;
    int32 CheckpointEvery = 0;
    int32 FramesPerTick = 1;
    int32 FrameDelayMicroseconds = 0;
    // When set, the recorder waits after its start until this file exists.
    std::string HoldUntilFile;
};

// The count that the environment variable Name sets for a longer campaign, or Default when it is unset
// or not a positive number.
int32 CountFromEnvironment(const char* Name, int32 Default);

// Starts the helper process as a recorder of a pattern replay under SavedDir.
std::unique_ptr<FChildProcess> StartRecorderProcess(const std::string& SavedDir,
                                                    const FRecorderOptions& Options);
// Starts the helper process as a player that follows the replay Name and writes what it read to
// OutputPath.
std::unique_ptr<FChildProcess> StartPlayerProcess(const std::string& SavedDir, const std::string& Name,
                                                  const std::string& OutputPath);

// The number after Prefix in Line ("stopped 1234" with "stopped "), or -1 when the line does not hold one.
int64 NumberAfter(const std::string& Line, const std::string& Prefix);

} // namespace ReliabilityTest
