#pragma once

#include "Runtime/Core/Public/Serialization/BufferReader.h"
#include "Runtime/Json/Public/Serialization/JsonTypes.h"
#include "host/Core/Containers/Array.h"
#include "host/Core/Containers/SharedPointer.h"
#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Diagnostics/Assertion.h"
#include "host/Core/Files/Archive.h"
#include "host/Core/Strings/String.h"

#include <type_traits>

// What one read step found.
enum class EJsonEvent : uint32
{
    ObjectStart = 0,
    ObjectEnd = 1,
    ArrayStart = 2,
    ArrayEnd = 3,
    Boolean = 4,
    String = 5,
    Number = 6,
    Null = 7,
    Error = 8,
};

// What reading a whole document step by step leaves in a reader: the root closed by LastToken at the
// end of the text, the position there, and the values of the last tokens of each kind. The deserializer
// hands it over when it has read a text in memory in one pass.
struct FJsonReadToEnd
{
    EJsonToken LastToken = EJsonToken::None;
    uint32 LineNumber = 1;
    uint32 CharNumber = 0;
    // The decoded text of the last string or the text of the last number, whichever came last.
    FString LastText;
    double LastNumber = 0.0;
    bool bLastBool = false;
};

// A pull reader of JSON text made of 16-bit code units. Each ReadNextEvent consumes the text up to the
// next value, bracket or error. The root must be an object or an array; literals are accepted in any
// letter case. The first error is kept with its line and character position and ends the reading.
// Nesting depth is limited only by memory: nothing here recurses.
template <class CharType = TCHAR>
class TJsonReader
{
    static_assert(std::is_same_v<CharType, TCHAR>, "the reader reads UTF-16 text");

public:
    // Reads from Archive (which may be null: the first step then reports "Null Stream"); the archive
    // must outlive the reader.
    explicit TJsonReader(FArchive* const Archive) : Stream(Archive) {}
    virtual ~TJsonReader() = default;
    TJsonReader(const TJsonReader&) = delete;
    TJsonReader& operator=(const TJsonReader&) = delete;

    // One read step. Answers false when there is nothing more to read (the root was closed and only
    // whitespace followed) or when an earlier step failed; answers true otherwise, also in the step that
    // finds an error (Event is then Error).
    bool ReadNextEvent(EJsonEvent& Event);

    // The member name read in this step; empty for array elements, the root and closing brackets.
    virtual const FString& GetIdentifier() const { return Identifier; }
    // The decoded text of the string just read.
    virtual const FString& GetStringValue() const;
    double GetNumberValue() const
    {
        check(CurrentToken == EJsonToken::Number);
        return NumberValue;
    }
    // The exact text of the number just read.
    const FString& GetNumberText() const
    {
        check(CurrentToken == EJsonToken::Number);
        return StringValue;
    }
    bool GetBoolValue() const
    {
        check((CurrentToken == EJsonToken::True) || (CurrentToken == EJsonToken::False));
        return BoolValue;
    }
    // The error with its position (" Line: %u Ch: %u"), or empty.
    const FString& GetErrorMessage() const { return ErrorMessage; }

protected:
    // A reader that owns the buffer reader it reads from names it here. The buffer must hold whole
    // code units (an FString's storage); they are then taken from memory through a cursor without a
    // call per unit, and the archive's position is brought up to date at the end of every step.
    void SetBufferStream(FBufferReaderBase* const InBufferStream)
    {
        Stream = InBufferStream;
        BufferStream = InBufferStream;
    }

private:
    // The deserializer reads a whole text in memory in one pass when it can (JsonSerializer.cpp).
    friend class FJsonSerializer;

    // The whole text, when this reader takes it from memory and no step has been read yet.
    bool GetUnreadTextInMemory(const TCHAR*& OutBegin, const TCHAR*& OutEnd) const;
    // Leaves the reader as if every step up to the end of the text had been read.
    void MarkReadToEnd(FJsonReadToEnd&& State);

    // The grammar, over the units of the buffer in memory or of any archive (JsonReader.cpp).
    template <class UnitsType>
    bool ReadStep(UnitsType& Units, EJsonEvent& Event);
    template <class UnitsType>
    bool ReadRoot(UnitsType& Units);
    template <class UnitsType>
    bool ReadObjectMember(UnitsType& Units);
    template <class UnitsType>
    bool ReadArrayElement(UnitsType& Units);
    template <class UnitsType>
    bool ReadToken(UnitsType& Units);
    template <class UnitsType>
    bool ReadUnitAfterWhitespace(UnitsType& Units, TCHAR& Unit);
    template <class UnitsType>
    bool ReadCountedUnit(UnitsType& Units, TCHAR& Unit);
    template <class UnitsType>
    bool ReadNumberToken(UnitsType& Units, TCHAR FirstUnit);
    template <class UnitsType>
    bool ReadNumberUnitByUnit(UnitsType& Units, TCHAR FirstUnit);
    template <class UnitsType>
    bool ReadStringToken(UnitsType& Units);
    template <class UnitsType>
    bool ReadEscapeSequence(UnitsType& Units);
    template <class UnitsType>
    bool ReadLiteralToken(UnitsType& Units, TCHAR FirstUnit);
    template <class UnitsType>
    bool SkipWhitespace(UnitsType& Units);
    void SetErrorMessage(const TCHAR* Message);

    TArray<EJson> OpenScopes;
    EJsonToken CurrentToken = EJsonToken::None;
    FArchive* Stream;
    FString Identifier;
    FString ErrorMessage;
    FString StringValue;
    double NumberValue = 0.0;
    uint32 LineNumber = 1;
    uint32 CharNumber = 0;
    bool BoolValue = false;
    bool bRootFinished = false;
    FBufferReaderBase* BufferStream = nullptr;
};

extern template class TJsonReader<TCHAR>;

// Reads a text that it owns: the caller gives the string up. An empty text leaves the reader without a
// stream, so its first step reports "Null Stream".
class FJsonStringReader : public TJsonReader<TCHAR>
{
public:
    explicit FJsonStringReader(FString&& InContent)
        : TJsonReader<TCHAR>(nullptr), Content(std::move(InContent))
    {
        if (!Content.IsEmpty())
        {
            Reader = MakeUnique<FBufferReader>(
                const_cast<TCHAR*>(*Content),
                static_cast<int64>(Content.Len()) * static_cast<int64>(sizeof(TCHAR)), false);
            SetBufferStream(Reader.get());
        }
    }
    ~FJsonStringReader() override = default;

private:
    FString Content;
    TUniquePtr<FBufferReader> Reader;
};

// Makes readers held through shared references.
template <class CharType = TCHAR>
class TJsonReaderFactory
{
public:
    static TSharedRef<TJsonReader<CharType>> Create(FString&& JsonText)
    {
        return MakeShared<FJsonStringReader>(std::move(JsonText));
    }
    static TSharedRef<TJsonReader<CharType>> Create(const FString& JsonText)
    {
        return Create(FString(JsonText));
    }
    // A reader over an archive that the caller keeps alive.
    static TSharedRef<TJsonReader<CharType>> Create(FArchive* const Stream)
    {
        return MakeShared<TJsonReader<CharType>>(Stream);
    }
};
