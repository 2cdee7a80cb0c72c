#include "host/Json/JsonTreeRelease.h"

#include "host/Core/Memory/BlockArena.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <new>
#include <typeinfo>
#include <vector>

namespace JsonTreeRelease
{
namespace
{

using FValueList = TArray<TSharedPtr<FJsonValue>>;
using FFieldMap = TMap<FString, TSharedPtr<FJsonValue>>;

// How many elements or fields ahead of the one released the walk asks for the node: the nodes lie apart
// from the pointers to them, and the walk would otherwise wait for each one's count from memory.
constexpr int32 PrefetchDistance = 8;

// Asks for the line of a node's count (its count block lies just before it) and of its kind.
void Prefetch(const void* Node)
{
    __builtin_prefetch(static_cast<const std::byte*>(Node) - sizeof(void*));
}

// Whether the string's units lie inside the string itself (a short string) rather than in storage of
// their own.
bool IsInline(const FStringUnits& Units)
{
    const std::uintptr_t Object = reinterpret_cast<std::uintptr_t>(&Units);
    const std::uintptr_t Data = reinterpret_cast<std::uintptr_t>(Units.data());
    return Data - Object < sizeof(Units);
}

// The release of the values below a container being destroyed, outermost on its thread.
//
// A node of a parsed tree lies in the tree's arena, and so, mostly, do its strings, arrays and maps.
// Such a node that its parent alone holds (its reference count is 1) dies with its parent: its
// destructor is not run and its count block is not touched; the walk reads what it holds, counts each
// piece of the arena it finds in the batch, which gives a block all its pieces back in one atomic step,
// and gives back on the spot only what lies elsewhere (on the heap: containers beyond the arena's
// largest storage, strings and arrays a caller put in). A node held elsewhere too (a sub-value a caller
// keeps) loses only its parent's reference and lives on, with everything below it; so does a node not
// in the arena, which is released as any shared value, one container at a time: containers destroyed that
// way hand their children to the walk instead of recursing, so a tree of any depth is let go on a small
// stack.
class FTreeRelease
{
public:
    FTreeRelease() = default;
    FTreeRelease(const FTreeRelease&) = delete;
    FTreeRelease& operator=(const FTreeRelease&) = delete;

    // Takes over the value the parent's pointer held. The pointer is left empty when it will be destroyed
    // (bEdgeDestroyed); the pointers of a node the walk owns, in the arena, are never destroyed and are
    // not written to, so the walk leaves no cache line of the tree to write back.
    [[gnu::always_inline]] void TakeValue(TSharedPtr<FJsonValue>& Edge, bool bEdgeDestroyed);
    [[gnu::always_inline]] void TakeObject(TSharedPtr<FJsonObject>& Edge, bool bEdgeDestroyed);
    // Releases everything taken, and what that brings in, until nothing is left.
    void Drain();

private:
    static bool IsContainer(const FJsonValue& Value)
    {
        return Value.Type == EJson::Array || Value.Type == EJson::Object;
    }
    // Whether Edge alone holds a node of the arena: then the walk owns the node.
    template <typename NodeType>
    bool OwnsArenaNode(const TSharedPtr<NodeType>& Edge) const
    {
        if (!Range.Holds(Edge.Get()) || Edge.GetSharedReferenceCount() != 1)
        {
            return false;
        }
        // What the threads that held the node before wrote to it is seen before it is read.
        std::atomic_thread_fence(std::memory_order_acquire);
        return true;
    }
    // Leaves the pointer empty without giving up its reference: the walk owns the node now.
    template <typename NodeType>
    static void Forget(TSharedPtr<NodeType>& Edge)
    {
        new (&Edge) TSharedPtr<NodeType>();
    }

    // Reached for every value the walk owns, so kept in line in its caller, with the rarer steps out of
    // line.
    [[gnu::always_inline]] void ReleaseOwnedValue(FJsonValue& Value);
    // A value or object held elsewhere too, or not in the arena.
    [[gnu::noinline]] void TakeSharedValue(TSharedPtr<FJsonValue>& Edge);
    [[gnu::noinline]] void TakeSharedObject(TSharedPtr<FJsonObject>& Edge)
    {
        SharedObjects.push_back(std::move(Edge));
    }
    [[gnu::noinline]] void QueueArray(FJsonValueArray& Array) { OwnedArrays.push_back(&Array); }
    [[gnu::noinline]] void QueueObject(FJsonObject& Object) { OwnedObjects.push_back(&Object); }
    void ReleaseOwnedArray(FJsonValueArray& Array);
    void ReleaseOwnedObject(FJsonObject& Object);
    // Gives back a string's storage; the string is left empty when it will be destroyed (bDestroyed).
    [[gnu::always_inline]] void ReleaseString(FString& String, bool bDestroyed);
    // Storage on the heap, given back on the spot; the string or array is left empty.
    [[gnu::noinline]] static void ReleaseHeapString(FStringUnits& Units)
    {
        const FStringUnits Released = std::move(Units);
    }
    template <typename ElementsType>
    [[gnu::noinline]] static void ReleaseHeapStorage(ElementsType& Elements)
    {
        const ElementsType Released = std::move(Elements);
    }
    // Gives back the storage of an array of a node the walk owns, whose elements are given back already.
    template <typename ElementType>
    [[gnu::always_inline]] void ReleaseStorage(TArray<ElementType>& Array);
    // Whether the array's storage, if any, lies in the arena: then the array is never destroyed.
    template <typename ElementType>
    bool InArena(const TArray<ElementType>& Array) const
    {
        return Array.GetData() == nullptr || Range.Holds(Array.GetData());
    }

    // Read once: the range never moves once reserved.
    const FBlockArena::FAddressRange Range = FBlockArena::GetRange();
    FBlockArena::FReleaseBatch Batch;
    // Nodes of the arena the walk owns, whose children are still to be released.
    std::vector<FJsonValueArray*> OwnedArrays;
    std::vector<FJsonObject*> OwnedObjects;
    // Containers held elsewhere too, or not in the arena, released as shared values one at a time.
    std::vector<TSharedPtr<FJsonValue>> SharedValues;
    std::vector<TSharedPtr<FJsonObject>> SharedObjects;
};

// The release under way on this thread, which the containers it destroys hand their children to. Read
// at every container's destruction: the initial-exec model reads it straight from the thread's block,
// where the default model of a shared library calls __tls_get_addr. A plain pointer has no destructor,
// so trees held by static objects can still be released while the program ends.
thread_local FTreeRelease* ActiveRelease __attribute__((tls_model("initial-exec"))) = nullptr;

inline void FTreeRelease::TakeValue(TSharedPtr<FJsonValue>& Edge, bool bEdgeDestroyed)
{
    FJsonValue* const Value = Edge.Get();
    if (Value == nullptr)
    {
        return;
    }
    if (!OwnsArenaNode(Edge))
    {
        TakeSharedValue(Edge);
        return;
    }
    if (bEdgeDestroyed)
    {
        Forget(Edge);
    }
    ReleaseOwnedValue(*Value);
}

void FTreeRelease::TakeSharedValue(TSharedPtr<FJsonValue>& Edge)
{
    if (IsContainer(*Edge))
    {
        SharedValues.push_back(std::move(Edge));
    }
    else
    {
        Edge.Reset();
    }
}

inline void FTreeRelease::TakeObject(TSharedPtr<FJsonObject>& Edge, bool bEdgeDestroyed)
{
    FJsonObject* const Object = Edge.Get();
    if (Object == nullptr)
    {
        return;
    }
    if (OwnsArenaNode(Edge))
    {
        if (bEdgeDestroyed)
        {
            Forget(Edge);
        }
        QueueObject(*Object);
    }
    else
    {
        TakeSharedObject(Edge);
    }
}

// The node itself is counted last: its block may go back once it is.
inline void FTreeRelease::ReleaseOwnedValue(FJsonValue& Value)
{
    switch (Value.Type)
    {
    case EJson::String:
        ReleaseString(static_cast<FJsonValueString&>(Value).Value, false);
        break;
    case EJson::Number:
        // The tree builder makes numbers of two kinds; the one that keeps its text is the rare one.
        if (typeid(Value) != typeid(FJsonValueNumber))
        {
            ReleaseString(static_cast<FJsonValueNumberString&>(Value).Value, false);
        }
        break;
    case EJson::Array:
        QueueArray(static_cast<FJsonValueArray&>(Value));
        return;
    case EJson::Object:
        TakeObject(static_cast<FJsonValueObject&>(Value).Value, false);
        break;
    default:
        break;
    }
    Batch.Release(&Value);
}

void FTreeRelease::ReleaseOwnedArray(FJsonValueArray& Array)
{
    const bool bElementsDestroyed = !InArena(Array.Value);
    TSharedPtr<FJsonValue>* const Elements = Array.Value.GetData();
    const int32 Count = Array.Value.Num();
    for (int32 Index = 0; Index < Count; ++Index)
    {
        if (Index + PrefetchDistance < Count)
        {
            Prefetch(Elements[Index + PrefetchDistance].Get());
        }
        TakeValue(Elements[Index], bElementsDestroyed);
    }
    ReleaseStorage(Array.Value);
    Batch.Release(&Array);
}

void FTreeRelease::ReleaseOwnedObject(FJsonObject& Object)
{
    TArray<FFieldMap::PairType>& Pairs = Object.Values.GetPairArray();
    const bool bFieldsDestroyed = !InArena(Pairs);
    const int32 Count = Pairs.Num();
    for (int32 Index = 0; Index < Count; ++Index)
    {
        if (Index + PrefetchDistance < Count)
        {
            Prefetch(Pairs[Index + PrefetchDistance].Value.Get());
        }
        ReleaseString(Pairs[Index].Key, bFieldsDestroyed);
        TakeValue(Pairs[Index].Value, bFieldsDestroyed);
    }
    ReleaseStorage(Object.Values.GetPairArray());
    ReleaseStorage(Object.Values.GetIndexArray());
    Batch.Release(&Object);
}

inline void FTreeRelease::ReleaseString(FString& String, bool bDestroyed)
{
    FStringUnits& Units = String.GetStd();
    if (IsInline(Units))
    {
        return;
    }
    if (Range.Holds(Units.data()))
    {
        Batch.Release(Units.data());
        if (bDestroyed)
        {
            new (&Units) FStringUnits();
        }
        return;
    }
    ReleaseHeapString(Units);
}

template <typename ElementType>
inline void FTreeRelease::ReleaseStorage(TArray<ElementType>& Array)
{
    auto& Elements = Array.GetStd();
    const ElementType* const Storage = Elements.data();
    if (Storage == nullptr)
    {
        return;
    }
    if (Range.Holds(Storage))
    {
        Batch.Release(Storage);
        return;
    }
    ReleaseHeapStorage(Elements);
}

void FTreeRelease::Drain()
{
    for (;;)
    {
        if (!OwnedArrays.empty())
        {
            FJsonValueArray* const Array = OwnedArrays.back();
            OwnedArrays.pop_back();
            ReleaseOwnedArray(*Array);
        }
        else if (!OwnedObjects.empty())
        {
            FJsonObject* const Object = OwnedObjects.back();
            OwnedObjects.pop_back();
            ReleaseOwnedObject(*Object);
        }
        else if (!SharedValues.empty())
        {
            TSharedPtr<FJsonValue> Value = std::move(SharedValues.back());
            SharedValues.pop_back();
            Value.Reset();
        }
        else if (!SharedObjects.empty())
        {
            TSharedPtr<FJsonObject> Object = std::move(SharedObjects.back());
            SharedObjects.pop_back();
            Object.Reset();
        }
        else
        {
            break;
        }
    }
    Batch.Flush();
}

// Runs Take(Release) in the release under way on this thread, or in a new one that it then drains.
template <typename TakeType>
void Release(TakeType&& Take)
{
    if (ActiveRelease != nullptr)
    {
        Take(*ActiveRelease);
        return;
    }
    FTreeRelease Outermost;
    ActiveRelease = &Outermost;
    Take(Outermost);
    Outermost.Drain();
    ActiveRelease = nullptr;
}

} // namespace

void ReleaseValues(FValueList& Values)
{
    Release(
        [&Values](FTreeRelease& Tree)
        {
            for (TSharedPtr<FJsonValue>& Value : Values)
            {
                Tree.TakeValue(Value, true);
            }
        });
}

void ReleaseFields(FFieldMap& Fields)
{
    Release(
        [&Fields](FTreeRelease& Tree)
        {
            for (auto& Field : Fields)
            {
                Tree.TakeValue(Field.Value, true);
            }
        });
}

void ReleaseObject(TSharedPtr<FJsonObject>& Object)
{
    Release([&Object](FTreeRelease& Tree) { Tree.TakeObject(Object, true); });
}

} // namespace JsonTreeRelease
