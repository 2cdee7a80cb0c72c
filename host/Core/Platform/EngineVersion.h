#pragma once

#include "host/Core/CoreTypes.h"

#include <atomic>

// The host build's version; its changelist is a setting (default 0).
class HOST_API FEngineVersion
{
public:
    static const FEngineVersion& Current();
    static void SetCurrentChangelist(uint32 Changelist);
    uint32 GetChangelist() const { return Changelist.load(std::memory_order_relaxed); }

private:
    std::atomic<uint32> Changelist{0};
};
