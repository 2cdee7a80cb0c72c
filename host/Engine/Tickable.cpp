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
    // Set when the object is unregistered while it ticks: no new Tick starts, and the end of the Tick
    // in progress removes the entry.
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

// Ends the Tick; an entry unregistered meanwhile is removed now, and whoever waits for that is woken.
void EndTick(FTickableList& List, uint64 Serial)
{
    {
        std::lock_guard Lock(List.Mutex);
        const auto Found = FindBySerial(List, Serial);
        if (!Found->bUnregistering)
        {
            Found->TickingThread = std::thread::id();
            return;
        }
        List.Entries.erase(Found);
    }
    List.TickEnded.notify_all();
}

} // namespace

FTickableGameObject::FTickableGameObject()
{
    FTickableList& List = GetTickableList();
    std::lock_guard Lock(List.Mutex);
    TickableSerial = List.NextSerial++;
    List.Entries.push_back({this, TickableSerial, std::thread::id(), false});
}

FTickableGameObject::~FTickableGameObject()
{
    UnregisterTickable();
}

void FTickableGameObject::UnregisterTickable()
{
    FTickableList& List = GetTickableList();
    std::unique_lock Lock(List.Mutex);
    const auto Found = FindBySerial(List, TickableSerial);
    if (Found == List.Entries.end())
    {
        return;
    }
    if (Found->TickingThread == std::thread::id())
    {
        List.Entries.erase(Found);
        return;
    }
    Found->bUnregistering = true;
    if (Found->TickingThread == std::this_thread::get_id())
    {
        return;
    }
    const uint64 Serial = TickableSerial;
    List.TickEnded.wait(Lock, [&List, Serial] { return FindBySerial(List, Serial) == List.Entries.end(); });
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
