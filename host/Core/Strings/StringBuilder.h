#pragma once

#include "host/Core/Strings/String.h"

#include <cstring>

// A string builder that writes into storage supplied by its owner (normally an inline buffer on the
// stack, see TStringBuilder) and moves to the heap only when the text outgrows it. Always NUL-terminated.
template <typename CharType>
class TStringBuilderBase
{
public:
    TStringBuilderBase(const TStringBuilderBase&) = delete;
    TStringBuilderBase& operator=(const TStringBuilderBase&) = delete;
    ~TStringBuilderBase()
    {
        if (Base != InlineStorage)
        {
            delete[] Base;
        }
    }

    int32 Len() const { return Length; }
    const CharType* GetData() const { return Base; }
    const CharType* operator*() const { return Base; }
    void Reset()
    {
        Length = 0;
        Base[0] = CharType(0);
    }

    TStringBuilderBase& AppendChar(CharType Char)
    {
        EnsureAdditional(1);
        Base[Length++] = Char;
        Base[Length] = CharType(0);
        return *this;
    }
    TStringBuilderBase& Append(const CharType* Text, int32 Count)
    {
        EnsureAdditional(Count);
        std::memcpy(Base + Length, Text, static_cast<SIZE_T>(Count) * sizeof(CharType));
        Length += Count;
        Base[Length] = CharType(0);
        return *this;
    }

    // Appends printf-style formatted text (the conversions of FString::PrintfImpl; in an 8-bit builder
    // %s takes a const char*).
    static TStringBuilderBase& AppendfImpl(TStringBuilderBase& Self, const CharType* Format, ...);

    template <typename... ArgTypes>
    TStringBuilderBase& Appendf(const CharType* Format, ArgTypes... Args)
    {
        static_assert((!std::is_class_v<ArgTypes> && ...), "Pass *String for %s, not an object");
        return AppendfImpl(*this, Format, Args...);
    }

    // A member template, so that the explicit instantiation for ANSICHAR does not instantiate it.
    template <typename SelfCharType = CharType>
    FString ToString() const
    {
        static_assert(std::is_same_v<SelfCharType, TCHAR>, "Only a 16-bit builder converts to FString");
        return FString(Base, Length);
    }

protected:
    TStringBuilderBase(CharType* Storage, int32 Capacity)
        : Base(Storage), InlineStorage(Storage), Capacity(Capacity)
    {
        Base[0] = CharType(0);
    }

private:
    void EnsureAdditional(int32 Count)
    {
        if (Length + Count + 1 <= Capacity)
        {
            return;
        }
        int32 NewCapacity = Capacity * 2;
        while (NewCapacity < Length + Count + 1)
        {
            NewCapacity *= 2;
        }
        CharType* NewBase = new CharType[static_cast<SIZE_T>(NewCapacity)];
        std::memcpy(NewBase, Base, static_cast<SIZE_T>(Length + 1) * sizeof(CharType));
        if (Base != InlineStorage)
        {
            delete[] Base;
        }
        Base = NewBase;
        Capacity = NewCapacity;
    }

    CharType* Base;
    CharType* InlineStorage;
    int32 Capacity;
    int32 Length = 0;
};

// A string builder with room for BufferSize code units (terminator included) on the stack.
template <typename CharType, int32 BufferSize>
class TStringBuilderWithBuffer : public TStringBuilderBase<CharType>
{
public:
    TStringBuilderWithBuffer() : TStringBuilderBase<CharType>(Buffer, BufferSize) {}

private:
    CharType Buffer[BufferSize];
};

template <int32 BufferSize>
using TStringBuilder = TStringBuilderWithBuffer<TCHAR, BufferSize>;
template <int32 BufferSize>
using TAnsiStringBuilder = TStringBuilderWithBuffer<ANSICHAR, BufferSize>;

extern template class TStringBuilderBase<TCHAR>;
extern template class TStringBuilderBase<ANSICHAR>;
