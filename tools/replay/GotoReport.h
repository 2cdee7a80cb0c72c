#pragma once

#include "host/NetworkReplayStreaming/ReplayResults.h"
#include "tools/replay/JsonOutput.h"
#include "tools/replay/PlaybackSeek.h"
#include "tools/replay/ReplayStore.h"

#include <optional>
#include <string>

namespace ReplayTool
{

// The fields of a seek's result and the stream position it reached, for people ("n/a" where a value
// does not apply) ...
std::string DescribeGotoResult(const FGotoResult& Result, int64 StreamPosition);
// ... and as the members of a JSON object that the caller has opened (-1 where a value does not apply).
void WriteGotoResultFields(FJsonOutput& Json, const FGotoResult& Result, int64 StreamPosition);

// Why a seek failed, from the replay's files: "no checkpoint 9 (0–3)", ...
std::string ExplainFailedSeek(const FSeekTarget& Target, const FReplayFiles& Files);
// A warning for a seek by time past the replay's length, which succeeds without reaching that time.
std::optional<std::string> WarnAboutSeekTime(const FSeekTarget& Target, const FStoredInfo& Info,
                                             const std::string& Name);

} // namespace ReplayTool
