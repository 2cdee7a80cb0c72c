/*
 * Puts signed 32-bit counts and indices in front of std::vector, converting to SIZE_T at each call
 * that needs it. Storage and element lifetimes stay with the vector, so its rules apply: growth
 * that reallocates invalidates references, pointers and iterators. Element access does not check
 * its index; IsValidIndex is there for callers that need the test. GetStd hands out the vector
 * itself for operations the wrapper lacks.
 */
#pragma once

#include "host/Core/CoreTypes.h"
#include "host/Core/Memory/ContainerAllocator.h"

#include <algorithm>
#include <initializer_list>
#include <utility>
#include <vector>

// A growable array with a 32-bit element count, over std::vector with the host's container allocator.
template <typename T>
class TArray
{
public:
    using ElementType = T;
    using FElements = std::vector<T, TContainerAllocator<T>>;

    TArray() = default;
    TArray(std::initializer_list<T> Items) : Elements(Items) {}
    // Copies the elements, so the caller keeps its buffer; a Count of 0 gives an empty array.
    TArray(const T* Items, int32 Count) : Elements(Items, Items + Count) {}

    int32 Num() const { return static_cast<int32>(Elements.size()); }
    bool IsEmpty() const { return Elements.empty(); }
    bool IsValidIndex(int32 Index) const { return Index >= 0 && Index < Num(); }

    T* GetData() { return Elements.data(); }
    const T* GetData() const { return Elements.data(); }

    T& operator[](int32 Index) { return Elements[static_cast<SIZE_T>(Index)]; }
    const T& operator[](int32 Index) const { return Elements[static_cast<SIZE_T>(Index)]; }

    T& Last(int32 IndexFromEnd = 0)
    {
        // Counts back from the end: with 5 elements, IndexFromEnd 1 reads index 5 - 1 - 1 = 3. The
        // array must hold more than IndexFromEnd elements, since the unsigned subtraction would
        // otherwise wrap.
        return Elements[Elements.size() - 1 - static_cast<SIZE_T>(IndexFromEnd)];
    }
    const T& Last(int32 IndexFromEnd = 0) const
    {
        return Elements[Elements.size() - 1 - static_cast<SIZE_T>(IndexFromEnd)];
    }
    T& Top() { return Last(); }
    const T& Top() const { return Last(); }

    T Pop()
    {
        // Moved out first, because pop_back destroys the element; the array must not be empty.
        T Result = std::move(Elements.back());
        Elements.pop_back();
        return Result;
    }

    int32 Add(const T& Item)
    {
        Elements.push_back(Item);
        return Num() - 1;
    }
    int32 Add(T&& Item)
    {
        Elements.push_back(std::move(Item));
        return Num() - 1;
    }
    template <typename... ArgTypes>
    int32 Emplace(ArgTypes&&... Args)
    {
        Elements.emplace_back(std::forward<ArgTypes>(Args)...);
        return Num() - 1;
    }
    template <typename... ArgTypes>
    T& Emplace_GetRef(ArgTypes&&... Args)
    {
        // The reference holds only until the array next reallocates or the element is moved or
        // removed.
        return Elements.emplace_back(std::forward<ArgTypes>(Args)...);
    }
    void Push(const T& Item) { Elements.push_back(Item); }
    void Push(T&& Item) { Elements.push_back(std::move(Item)); }

    void Append(const TArray& Other)
    {
        // Other must not be this array, as vector insert forbids a range from the vector itself.
        Elements.insert(Elements.end(), Other.Elements.begin(), Other.Elements.end());
    }
    void Append(const T* Items, int32 Count) { Elements.insert(Elements.end(), Items, Items + Count); }

    // Adds Count elements at the end and returns the index of the first one. The new elements are
    // value-initialised (std::vector cannot leave them uninitialised).
    int32 AddUninitialized(int32 Count = 1)
    {
        // Read before the resize: with 3 elements and a Count of 2, this returns 3 and Num becomes
        // 5.
        const int32 First = Num();
        Elements.resize(Elements.size() + static_cast<SIZE_T>(Count));
        return First;
    }
    int32 AddZeroed(int32 Count = 1) { return AddUninitialized(Count); }

    void Insert(const T& Item, int32 Index) { Elements.insert(Elements.begin() + Index, Item); }
    void RemoveAt(int32 Index, int32 Count = 1)
    {
        // Later elements shift down and keep their order: removing 2 at index 1 from A, B, C, D
        // leaves A, D.
        Elements.erase(Elements.begin() + Index, Elements.begin() + Index + Count);
    }

    void SetNum(int32 NewNum) { Elements.resize(static_cast<SIZE_T>(NewNum)); }
    void SetNumUninitialized(int32 NewNum) { Elements.resize(static_cast<SIZE_T>(NewNum)); }
    void Reserve(int32 Count) { Elements.reserve(static_cast<SIZE_T>(Count)); }
    // Removes every element and keeps room for at least Slack of them.
    void Reset(int32 Slack = 0)
    {
        Elements.clear();
        Elements.reserve(static_cast<SIZE_T>(Slack));
    }
    // Removes every element and releases the storage beyond Slack.
    void Empty(int32 Slack = 0)
    {
        // The temporary leaves with the old buffer and frees it at the end of the statement; clear
        // alone would keep the capacity.
        FElements().swap(Elements);
        Elements.reserve(static_cast<SIZE_T>(Slack));
    }

    int32 Find(const T& Item) const
    {
        const auto Found = std::find(Elements.begin(), Elements.end(), Item);
        // A linear search that gives the first of several equal elements.
        return Found == Elements.end() ? INDEX_NONE : static_cast<int32>(Found - Elements.begin());
    }
    bool Contains(const T& Item) const { return Find(Item) != INDEX_NONE; }

    auto begin() { return Elements.begin(); }
    auto end() { return Elements.end(); }
    auto begin() const { return Elements.begin(); }
    auto end() const { return Elements.end(); }

    bool operator==(const TArray& Other) const = default;

    FElements& GetStd() { return Elements; }
    const FElements& GetStd() const { return Elements; }

private:
    FElements Elements;
};
