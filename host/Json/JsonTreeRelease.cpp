#include "host/Json/JsonTreeRelease.h"

#include <vector>

namespace JsonTreeRelease
{
namespace
{

// The containers waiting to be destroyed by the outermost release on a thread.
struct FReleaseQueue
{
    std::vector<TSharedPtr<FJsonValue>> Values;
    std::vector<TSharedPtr<FJsonObject>> Objects;
};

// The queue lives on the stack of the outermost release; a plain pointer has no destructor, so trees
// held by static objects can still be released while the program ends.
thread_local FReleaseQueue* ActiveQueue = nullptr;

bool IsContainer(const TSharedPtr<FJsonValue>& Value)
{
    return Value.IsValid() && (Value->Type == EJson::Array || Value->Type == EJson::Object);
}

// Runs Enqueue(Queue) and, unless an outer release on this thread is under way, destroys what was
// queued one container at a time; those containers queue their own children instead of recursing.
template <typename EnqueueType>
void Release(EnqueueType&& Enqueue)
{
    if (ActiveQueue)
    {
        Enqueue(*ActiveQueue);
        return;
    }
    FReleaseQueue Queue;
    Enqueue(Queue);
    if (Queue.Values.empty() && Queue.Objects.empty())
    {
        return;
    }
    ActiveQueue = &Queue;
    while (!Queue.Values.empty() || !Queue.Objects.empty())
    {
        if (!Queue.Values.empty())
        {
            TSharedPtr<FJsonValue> Value = std::move(Queue.Values.back());
            Queue.Values.pop_back();
            Value.Reset();
        }
        else
        {
            TSharedPtr<FJsonObject> Object = std::move(Queue.Objects.back());
            Queue.Objects.pop_back();
            Object.Reset();
        }
    }
    ActiveQueue = nullptr;
}

void QueueIfContainer(FReleaseQueue& Queue, TSharedPtr<FJsonValue>& Value)
{
    if (IsContainer(Value))
    {
        Queue.Values.push_back(std::move(Value));
    }
}

} // namespace

void ReleaseValues(TArray<TSharedPtr<FJsonValue>>& Values)
{
    Release(
        [&Values](FReleaseQueue& Queue)
        {
            for (TSharedPtr<FJsonValue>& Value : Values)
            {
                QueueIfContainer(Queue, Value);
            }
        });
}

void ReleaseFields(TMap<FString, TSharedPtr<FJsonValue>>& Fields)
{
    Release(
        [&Fields](FReleaseQueue& Queue)
        {
            for (auto& Field : Fields)
            {
                QueueIfContainer(Queue, Field.Value);
            }
        });
}

void ReleaseObject(TSharedPtr<FJsonObject>& Object)
{
    Release(
        [&Object](FReleaseQueue& Queue)
        {
            if (Object.IsValid())
            {
                Queue.Objects.push_back(std::move(Object));
            }
        });
}

} // namespace JsonTreeRelease
