#include "host/Core/Platform/EngineVersion.h"

namespace
{

// Never destroyed, so code running in other libraries' static destructors can still ask for it.
FEngineVersion& GetMutableCurrent()
{
    static FEngineVersion* const Version = new FEngineVersion();
    return *Version;
}

} // namespace

const FEngineVersion& FEngineVersion::Current()
{
    return GetMutableCurrent();
}

void FEngineVersion::SetCurrentChangelist(uint32 NewChangelist)
{
    GetMutableCurrent().Changelist.store(NewChangelist, std::memory_order_relaxed);
}
