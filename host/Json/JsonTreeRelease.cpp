#include "host/Json/JsonTreeRelease.h"

#include <vector>

namespace JsonTreeRelease
{
namespace
{

struct FPendingReleases
{
    std::vector<TSharedPtr<FJsonValue>> Values;
    std::vector<TSharedPtr<FJsonObject>> Objects;
    bool bDraining = false;
};

thread_local FPendingReleases Pending;

bool IsContainer(const TSharedPtr<FJsonValue>& Value)
{
    return Value.IsValid() && (Value->Type == EJson::Array || Value->Type == EJson::Object);
}

void QueueValue(TSharedPtr<FJsonValue>& Value)
{
    if (IsContainer(Value))
    {
        Pending.Values.push_back(std::move(Value));
    }
}

// Destroys what was queued, unless an outer call on this thread is already doing so.
void DrainQueue()
{
    if (Pending.bDraining)
    {
        return;
    }
    Pending.bDraining = true;
    while (!Pending.Values.empty() || !Pending.Objects.empty())
    {
        if (!Pending.Values.empty())
        {
            TSharedPtr<FJsonValue> Value = std::move(Pending.Values.back());
            Pending.Values.pop_back();
            Value.Reset();
        }
        else
        {
            TSharedPtr<FJsonObject> Object = std::move(Pending.Objects.back());
            Pending.Objects.pop_back();
            Object.Reset();
        }
    }
    Pending.bDraining = false;
}

} // namespace

void ReleaseValues(TArray<TSharedPtr<FJsonValue>>& Values)
{
    for (TSharedPtr<FJsonValue>& Value : Values)
    {
        QueueValue(Value);
    }
    DrainQueue();
}

void ReleaseFields(TMap<FString, TSharedPtr<FJsonValue>>& Fields)
{
    for (auto& Field : Fields)
    {
        QueueValue(Field.Value);
    }
    DrainQueue();
}

void ReleaseObject(TSharedPtr<FJsonObject>& Object)
{
    if (Object.IsValid())
    {
        Pending.Objects.push_back(std::move(Object));
    }
    DrainQueue();
}

} // namespace JsonTreeRelease
