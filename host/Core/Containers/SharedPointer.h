/*
 * Wraps std::shared_ptr in two types, one that may be null and one meant to hold an object at all
 * times. A reference converts to a pointer implicitly, while the way back takes an explicit
 * ToSharedRef, so the caller has to settle the null case there. Conversions and casts pass the
 * underlying std::shared_ptr along, so the results share one set of counts. Mode is part of the
 * type only: it keeps the two modes from converting into each other but does not change the
 * storage.
 */
#pragma once

#include "host/Core/CoreTypes.h"

#include <memory>
#include <type_traits>
#include <utility>

// Reference-counting mode; the host's shared pointers always count atomically (ThreadSafe).
enum class ESPMode : uint8
{
    NotThreadSafe = 0,
    ThreadSafe = 1,
};

// Declared ahead because TSharedPtr names it. The default for Mode belongs here, as the later
// definition may not repeat it.
template <typename ObjectType, ESPMode Mode = ESPMode::ThreadSafe>
class TSharedRef;

// Admits a conversion from a pointer to FromType only where FromType* converts to ToType*.
template <typename FromType, typename ToType>
using TEnableIfConvertible = std::enable_if_t<std::is_convertible_v<FromType*, ToType*>>;

// A nullable shared pointer with atomic counts, over std::shared_ptr.
template <typename ObjectType, ESPMode Mode = ESPMode::ThreadSafe>
class TSharedPtr
{
public:
    TSharedPtr() = default;
    // Left implicit so that nullptr can be passed, returned or assigned as an empty pointer.
    TSharedPtr(std::nullptr_t) {}
    explicit TSharedPtr(std::shared_ptr<ObjectType> Pointer) : Pointer(std::move(Pointer)) {}
    template <typename OtherType, typename = TEnableIfConvertible<OtherType, ObjectType>>
    TSharedPtr(const TSharedPtr<OtherType, Mode>& Other) : Pointer(Other.GetStd())
    {
    }
    // Takes over the source's share without touching the counts and leaves the source null.
    template <typename OtherType, typename = TEnableIfConvertible<OtherType, ObjectType>>
    TSharedPtr(TSharedPtr<OtherType, Mode>&& Other) : Pointer(std::move(Other).TakeStd())
    {
    }
    template <typename OtherType, typename = TEnableIfConvertible<OtherType, ObjectType>>
    TSharedPtr(const TSharedRef<OtherType, Mode>& Other) : Pointer(Other.GetStd())
    {
    }

    ObjectType* Get() const { return Pointer.get(); }
    ObjectType* operator->() const { return Pointer.get(); }
    ObjectType& operator*() const { return *Pointer; }
    bool IsValid() const { return Pointer != nullptr; }
    explicit operator bool() const { return Pointer != nullptr; }
    void Reset() { Pointer.reset(); }
    // Gives 0 for a null pointer. While other threads hold copies, the number may be outdated as
    // soon as it is read.
    int32 GetSharedReferenceCount() const { return static_cast<int32>(Pointer.use_count()); }

    // The pointer must be valid.
    TSharedRef<ObjectType, Mode> ToSharedRef() const { return TSharedRef<ObjectType, Mode>(Pointer); }

    const std::shared_ptr<ObjectType>& GetStd() const& { return Pointer; }
    // Callable only on an rvalue, so giving up the share has to be spelled out with std::move.
    std::shared_ptr<ObjectType> TakeStd() && { return std::move(Pointer); }

    // Compares addresses, not the objects behind them.
    friend bool operator==(const TSharedPtr& A, const TSharedPtr& B) { return A.Pointer == B.Pointer; }
    friend bool operator==(const TSharedPtr& A, std::nullptr_t) { return A.Pointer == nullptr; }

private:
    std::shared_ptr<ObjectType> Pointer;
};

// A shared pointer that is never null.
template <typename ObjectType, ESPMode Mode>
class TSharedRef
{
public:
    // The pointer is stored unchecked, so passing one that is not null is up to the caller.
    explicit TSharedRef(std::shared_ptr<ObjectType> Pointer) : Pointer(std::move(Pointer)) {}
    template <typename OtherType, typename = TEnableIfConvertible<OtherType, ObjectType>>
    TSharedRef(const TSharedRef<OtherType, Mode>& Other) : Pointer(Other.GetStd())
    {
    }

    ObjectType* Get() const { return Pointer.get(); }
    ObjectType* operator->() const { return Pointer.get(); }
    ObjectType& operator*() const { return *Pointer; }
    int32 GetSharedReferenceCount() const { return static_cast<int32>(Pointer.use_count()); }
    TSharedPtr<ObjectType, Mode> ToSharedPtr() const { return TSharedPtr<ObjectType, Mode>(Pointer); }

    const std::shared_ptr<ObjectType>& GetStd() const { return Pointer; }

    friend bool operator==(const TSharedRef& A, const TSharedRef& B) { return A.Pointer == B.Pointer; }

private:
    std::shared_ptr<ObjectType> Pointer;
};

template <typename ObjectType, typename... ArgTypes>
TSharedRef<ObjectType> MakeShared(ArgTypes&&... Args)
{
    // The object and its counts share one allocation, and a failure throws, so the reference gets
    // a real object.
    return TSharedRef<ObjectType>(std::make_shared<ObjectType>(std::forward<ArgTypes>(Args)...));
}

// Takes ownership of an object made with new; the counts live in a block of their own.
template <typename ObjectType>
TSharedPtr<ObjectType> MakeShareable(ObjectType* Object)
{
    // Object must not have an owner yet: a second set of counts would delete it twice.
    return TSharedPtr<ObjectType>(std::shared_ptr<ObjectType>(Object));
}

// Takes ownership of an object that Deleter destroys.
template <typename ObjectType, typename DeleterType>
TSharedPtr<ObjectType> MakeShareable(ObjectType* Object, DeleterType Deleter)
{
    // The deleter is kept beside the counts and runs when the last owner lets go.
    return TSharedPtr<ObjectType>(std::shared_ptr<ObjectType>(Object, std::move(Deleter)));
}

template <typename ToType, typename FromType, ESPMode Mode>
TSharedPtr<ToType, Mode> StaticCastSharedPtr(const TSharedPtr<FromType, Mode>& From)
{
    // Nothing is checked at run time, so the object must really be a ToType; a null pointer stays
    // null.
    return TSharedPtr<ToType, Mode>(std::static_pointer_cast<ToType>(From.GetStd()));
}

template <typename ToType, typename FromType, ESPMode Mode>
TSharedRef<ToType, Mode> StaticCastSharedRef(const TSharedRef<FromType, Mode>& From)
{
    return TSharedRef<ToType, Mode>(std::static_pointer_cast<ToType>(From.GetStd()));
}
