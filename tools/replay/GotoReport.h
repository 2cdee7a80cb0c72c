#pragma once

#include "host/NetworkReplayStreaming/ReplayResults.h"
#include "tools/replay/JsonOutput.h"

#include <string>

namespace ReplayTool
{

// The fields of a seek's result and the stream position it reached, for people ...
std::string DescribeGotoResult(const FGotoResult& Result, int64 StreamPosition);
// ... and as the members of a JSON object that the caller has opened.
void WriteGotoResultFields(FJsonOutput& Json, const FGotoResult& Result, int64 StreamPosition);

} // namespace ReplayTool
