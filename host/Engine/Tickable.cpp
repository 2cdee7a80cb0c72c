#include "host/Engine/Tickable.h"

#include <algorithm>
#include <mutex>
#include <vector>

namespace
{

// One registration. The serial tells a new object apart from a destroyed one at the same address.
struct FTickableEntry
{
    FTickableGameObject* Object;
    uint64 Serial;

    bool operator==(const FTickableEntry&) const = default;
};

// Recursive, so that a Tick may create or destroy tickable objects on the ticking thread.
struct FTickableList
{
    std::recursive_mutex Mutex;
    std::vector<FTickableEntry> Entries;
    uint64 NextSerial = 1;
};

FTickableList& GetTickableList()
{
    static FTickableList* const List = new FTickableList();
    return *List;
}

bool IsRegistered(const FTickableList& List, const FTickableEntry& Entry)
{
    return std::find(List.Entries.begin(), List.Entries.end(), Entry) != List.Entries.end();
}

} // namespace

FTickableGameObject::FTickableGameObject()
{
    FTickableList& List = GetTickableList();
    std::lock_guard Lock(List.Mutex);
    List.Entries.push_back({this, List.NextSerial++});
}

FTickableGameObject::~FTickableGameObject()
{
    FTickableList& List = GetTickableList();
    std::lock_guard Lock(List.Mutex);
    std::erase_if(List.Entries, [this](const FTickableEntry& Entry) { return Entry.Object == this; });
}

void FTickableGameObject::TickObjects(float DeltaTime)
{
    FTickableList& List = GetTickableList();
    std::vector<FTickableEntry> Snapshot;
    {
        std::lock_guard Lock(List.Mutex);
        Snapshot = List.Entries;
    }
    // The step covers the objects registered when it began. The lock is held while each one ticks, so
    // another thread cannot destroy an object in the middle of its Tick.
    for (const FTickableEntry& Entry : Snapshot)
    {
        std::lock_guard Lock(List.Mutex);
        if (IsRegistered(List, Entry) && Entry.Object->IsTickable())
        {
            Entry.Object->Tick(DeltaTime);
        }
    }
}

int32 FTickableGameObject::GetNumRegistered()
{
    FTickableList& List = GetTickableList();
    std::lock_guard Lock(List.Mutex);
    return static_cast<int32>(List.Entries.size());
}
