/*
 * Holds the automatic-replay limit in one process-wide atomic, so threads may read and set it
 * without a lock.
 */
#include "host/NetworkReplayStreaming/NetworkReplayStreaming.h"

#include <atomic>

namespace
{

std::atomic<int32> MaxNumberOfAutomaticReplays{10};

} // namespace

int32 FNetworkReplayStreaming::GetMaxNumberOfAutomaticReplays()
{
    return MaxNumberOfAutomaticReplays.load(std::memory_order_relaxed);
}

void FNetworkReplayStreaming::SetMaxNumberOfAutomaticReplays(int32 Maximum)
{
    // Relaxed order is enough, since no other data is published through this value.
    MaxNumberOfAutomaticReplays.store(Maximum, std::memory_order_relaxed);
}
