#include "host/Engine/Tickable.h"

#include <algorithm>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// One registration. The serial tells a new object apart from a destroyed one at the same address.
struct FTickableEntry
{
    FTickableGameObject* Object;
    uint64 Serial;
    // The thread inside the object's IsTickable or Tick; none while it is not being ticked.
    std::thread::id TickingThread;
    // An unregistration waits for the Tick in progress; no new Tick may start.
    bool bUnregistering = false;
};

// No lock is held while an object ticks, so a Tick may create and destroy tickables, and another
// thread may destroy one meanwhile; TickEnded wakes an unregistration waiting for a Tick to end.
struct FTickableList
{
    std::mutex Mutex;
    std::condition_variable TickEnded;
    // In registration order, and so in order of serials.
    std::vector<FTickableEntry> Entries;
    uint64 NextSerial = 1;
};

FTickableList& GetTickableList()
{
    static FTickableList* const List = new FTickableList();
    return *List;
}

std::vector<FTickableEntry>::iterator FindBySerial(FTickableList& List, uint64 Serial)
{
    const auto Found =
        std::lower_bound(List.Entries.begin(), List.Entries.end(), Serial,
                         [](const FTickableEntry& Entry, uint64 Wanted) { return Entry.Serial < Wanted; });
    return Found != List.Entries.end() && Found->Serial == Serial ? Found : List.Entries.end();
}

std::vector<FTickableEntry>::iterator FindByObject(FTickableList& List, const FTickableGameObject* Object)
{
    return std::find_if(List.Entries.begin(), List.Entries.end(),
                        [Object](const FTickableEntry& Entry) { return Entry.Object == Object; });
}

std::vector<uint64> SnapshotSerials(FTickableList& List)
{
    std::lock_guard Lock(List.Mutex);
    std::vector<uint64> Serials;
    Serials.reserve(List.Entries.size());
    for (const FTickableEntry& Entry : List.Entries)
    {
        Serials.push_back(Entry.Serial);
    }
    return Serials;
}

// Marks the registration as being ticked by this thread and answers its object, or null when it is
// gone, being unregistered, or already being ticked.
FTickableGameObject* BeginTick(FTickableList& List, uint64 Serial)
{
    std::lock_guard Lock(List.Mutex);
    const auto Found = FindBySerial(List, Serial);
    if (Found == List.Entries.end() || Found->bUnregistering || Found->TickingThread != std::thread::id())
    {
        return nullptr;
    }
    Found->TickingThread = std::this_thread::get_id();
    return Found->Object;
}

// The object may have unregistered itself during its Tick; then there is nothing left to mark.
void EndTick(FTickableList& List, uint64 Serial)
{
    bool bWaitedFor = false;
    {
        std::lock_guard Lock(List.Mutex);
        const auto Found = FindBySerial(List, Serial);
        if (Found == List.Entries.end())
        {
            return;
        }
        Found->TickingThread = std::thread::id();
        bWaitedFor = Found->bUnregistering;
    }
    if (bWaitedFor)
    {
        List.TickEnded.notify_all();
    }
}

} // namespace

FTickableGameObject::FTickableGameObject()
{
    FTickableList& List = GetTickableList();
    std::lock_guard Lock(List.Mutex);
    List.Entries.push_back({this, List.NextSerial++, std::thread::id(), false});
}

FTickableGameObject::~FTickableGameObject()
{
    UnregisterTickable();
}

void FTickableGameObject::UnregisterTickable()
{
    FTickableList& List = GetTickableList();
    std::unique_lock Lock(List.Mutex);
    auto Found = FindByObject(List, this);
    if (Found == List.Entries.end())
    {
        return;
    }
    const std::thread::id Ticking = Found->TickingThread;
    if (Ticking != std::thread::id() && Ticking != std::this_thread::get_id())
    {
        Found->bUnregistering = true;
        const uint64 Serial = Found->Serial;
        List.TickEnded.wait(Lock,
                            [&List, Serial]
                            {
                                const auto Waited = FindBySerial(List, Serial);
                                return Waited == List.Entries.end() ||
                                       Waited->TickingThread == std::thread::id();
                            });
        Found = FindBySerial(List, Serial);
    }
    if (Found != List.Entries.end())
    {
        List.Entries.erase(Found);
    }
}

void FTickableGameObject::TickObjects(float DeltaTime)
{
    FTickableList& List = GetTickableList();
    // The step covers the objects registered when it began.
    for (const uint64 Serial : SnapshotSerials(List))
    {
        FTickableGameObject* const Object = BeginTick(List, Serial);
        if (!Object)
        {
            continue;
        }
        if (Object->IsTickable())
        {
            Object->Tick(DeltaTime);
        }
        EndTick(List, Serial);
    }
}

int32 FTickableGameObject::GetNumRegistered()
{
    FTickableList& List = GetTickableList();
    std::lock_guard Lock(List.Mutex);
    return static_cast<int32>(List.Entries.size());
}
