#pragma once

#include "Runtime/Core/Public/Serialization/MemoryWriter.h"
#include "Runtime/Json/Public/Serialization/JsonNumberFormat.h"
#include "Runtime/Json/Public/Serialization/JsonTypes.h"
#include "host/Core/Containers/Array.h"
#include "host/Core/Containers/SharedPointer.h"
#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Diagnostics/Assertion.h"
#include "host/Core/Files/Archive.h"
#include "host/Core/Strings/String.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

// Indented text: each member on a line of its own (line feed only), tabs for indentation, a space
// after each colon.
template <class CharType>
struct TPrettyJsonPrintPolicy
{
    template <class WriterType>
    static void PutLineBreak(WriterType& Writer)
    {
        Writer.WriteCodeUnit(u'\n');
    }
    template <class WriterType>
    static void PutIndent(WriterType& Writer, int32 Depth)
    {
        Writer.WriteRepeatedCodeUnit(u'\t', Depth);
    }
    template <class WriterType>
    static void PutSpace(WriterType& Writer)
    {
        Writer.WriteCodeUnit(u' ');
    }
};

// No whitespace at all: the same tokens, commas and escapes as the indented text.
template <class CharType>
struct TCondensedJsonPrintPolicy
{
    template <class WriterType>
    static void PutLineBreak(WriterType&)
    {
    }
    template <class WriterType>
    static void PutIndent(WriterType&, int32)
    {
    }
    template <class WriterType>
    static void PutSpace(WriterType&)
    {
    }
};

// A member name given either as an FString or as NUL-terminated text (a null pointer is empty).
struct FJsonMemberName
{
    FJsonMemberName(const FString& Name) : Text(*Name), Length(Name.Len()) {}
    FJsonMemberName(const TCHAR* Name) : Text(Name ? Name : u""), Length(Name ? CountUnits(Name) : 0) {}

    const TCHAR* Text;
    int32 Length;

private:
    static int32 CountUnits(const TCHAR* Name)
    {
        int32 Count = 0;
        while (Name[Count] != 0)
        {
            ++Count;
        }
        return Count;
    }
};

// The open containers of a writer, innermost last. Top() of an empty stack answers EJson::None, so the
// misuse checks can look at it without a separate emptiness test.
class FJsonWriterStack
{
public:
    bool IsEmpty() const { return Kinds.IsEmpty(); }
    int32 Num() const { return Kinds.Num(); }
    EJson Top() const { return Kinds.IsEmpty() ? EJson::None : Kinds.Top(); }
    void Push(EJson Kind) { Kinds.Push(Kind); }
    void Pop()
    {
        if (!Kinds.IsEmpty())
        {
            Kinds.Pop();
        }
    }

private:
    TArray<EJson> Kinds;
};

// The text of a string writer, in chunks of growing size that are filled in turn, so that nothing is
// copied while the text grows; it becomes one string only when it is asked for. The memory writer given
// at creation keeps its size limit: the text may not reach 2 GB (its fatal error).
class FJsonTextChunks
{
public:
    explicit FJsonTextChunks(FMemoryWriter& InLimitWriter) : LimitWriter(InLimitWriter) {}

    // Keeps the current chunk, of which Used units were filled, and answers the next one.
    TCHAR* StartNextChunk(int32 Used, int32& OutCapacity);
    // Replaces Target's content with the text, the current chunk holding UsedInCurrent units.
    void CopyTo(FString& Target, int32 UsedInCurrent) const;

private:
    struct FChunk
    {
        TUniquePtr<TCHAR[]> Units;
        int32 Capacity = 0;
        int32 Used = 0;
    };

    TArray<FChunk> Chunks;
    int64 UnitsBeforeCurrent = 0;
    FMemoryWriter& LimitWriter;
};

// Turns a sequence of calls into JSON text of 16-bit code units written to an archive that the writer
// does not own. The print policy decides the whitespace; misuse (a member outside an object, closing
// what is not open) fails a check. Held through shared references made by TJsonWriterFactory.
template <class CharType = TCHAR, class PrintPolicy = TPrettyJsonPrintPolicy<CharType>>
class TJsonWriter
{
    static_assert(std::is_same_v<CharType, TCHAR>, "the writer produces UTF-16 text");
    friend PrintPolicy;

public:
    // Writes to Archive, which must outlive the writer. InitialIndentDepth is the depth of the first line.
    explicit TJsonWriter(FArchive* const Archive, int32 InitialIndentDepth = 0)
        : Stream(Archive), IndentDepth(InitialIndentDepth)
    {
    }
    virtual ~TJsonWriter() = default;
    TJsonWriter(const TJsonWriter&) = delete;
    TJsonWriter& operator=(const TJsonWriter&) = delete;

    // True when nothing was written or the top-level object or array has been closed. Writes nothing.
    virtual bool Close() { return IsDocumentComplete(); }

    // A quoted, escaped string. The 8-bit form widens each byte to one code unit.
    virtual void WriteQuotedString(const ANSICHAR* Text, int32 Length)
    {
        WriteCodeUnit(u'"');
        WriteEscapedBytes(Text, Length);
        WriteCodeUnit(u'"');
    }
    virtual void WriteQuotedString(const TCHAR* Text, int32 Length) { WriteQuoted(Text, Length); }
    virtual void WriteQuotedString(const FString& Text) { WriteQuoted(*Text, Text.Len()); }

    void BeginObject()
    {
        check(CanWriteObjectWithoutIdentifier());
        Prefix<ENext::Element>();
        OpenContainer(u'{', EJson::Object, EJsonToken::CurlyOpen);
    }
    void BeginObject(const FJsonMemberName Name)
    {
        check(Stack.Top() == EJson::Object);
        WriteMemberName(Name);
        Prefix<ENext::NamedObject>();
        OpenContainer(u'{', EJson::Object, EJsonToken::CurlyOpen);
    }
    void EndObject()
    {
        check(Stack.Top() == EJson::Object);
        --IndentDepth;
        Prefix<ENext::ObjectEnd>();
        CloseContainer(u'}', EJsonToken::CurlyClose);
    }

    void BeginArray()
    {
        check(CanWriteValueWithoutIdentifier());
        Prefix<ENext::Element>();
        OpenContainer(u'[', EJson::Array, EJsonToken::SquareOpen);
    }
    void BeginArray(const FJsonMemberName Name)
    {
        BeginMemberValue(Name);
        OpenContainer(u'[', EJson::Array, EJsonToken::SquareOpen);
    }
    void EndArray()
    {
        check(Stack.Top() == EJson::Array);
        --IndentDepth;
        Prefix<ENext::ArrayEnd>();
        CloseContainer(u']', EJsonToken::SquareClose);
    }

    // Object members: the name, then the value.
    void WriteField(const FJsonMemberName Name, int32 Value) { WriteField(Name, static_cast<int64>(Value)); }
    void WriteField(const FJsonMemberName Name, int64 Value)
    {
        BeginMemberValue(Name);
        WriteInteger(Value);
        LastToken = EJsonToken::Number;
    }
    void WriteField(const FJsonMemberName Name, bool bValue)
    {
        BeginMemberValue(Name);
        WriteBoolean(bValue);
        LastToken = bValue ? EJsonToken::True : EJsonToken::False;
    }
    void WriteField(const FJsonMemberName Name, const FString& Value)
    {
        BeginMemberValue(Name);
        WriteQuotedString(Value);
        LastToken = EJsonToken::String;
    }
    // Text without an FString; without this overload a pointer would be written as a bool.
    void WriteField(const FJsonMemberName Name, const TCHAR* Value) { WriteField(Name, FString(Value)); }
    void WriteField(const FJsonMemberName Name, float Value)
    {
        BeginMemberValue(Name);
        WriteFloat(Value);
        LastToken = EJsonToken::Number;
    }
    void WriteField(const FJsonMemberName Name, double Value)
    {
        BeginMemberValue(Name);
        WriteDouble(Value);
        LastToken = EJsonToken::Number;
    }

    // Array elements (or the document itself, or the value after WriteKey).
    void WriteElement(const FString& Value)
    {
        check(CanWriteValueWithoutIdentifier());
        Prefix<ENext::Element>();
        WriteQuotedString(Value);
        LastToken = EJsonToken::String;
    }
    void WriteElement(int32 Value)
    {
        check(CanWriteValueWithoutIdentifier());
        Prefix<ENext::NumberElement>();
        WriteInteger(Value);
        LastToken = EJsonToken::Number;
    }
    void WriteElement(float Value)
    {
        check(CanWriteValueWithoutIdentifier());
        Prefix<ENext::NumberElement>();
        WriteFloat(Value);
        LastToken = EJsonToken::Number;
    }

    // A member name whose value the next call writes.
    void WriteKey(const FJsonMemberName Name)
    {
        BeginMemberValue(Name);
        LastToken = EJsonToken::Identifier;
    }

    // Text that is already JSON, written as it is.
    void WriteRawJson(const FString& Text)
    {
        check(CanWriteValueWithoutIdentifier());
        Prefix<ENext::RawText>();
        WriteCodeUnits(*Text, Text.Len());
        LastToken = EJsonToken::String;
    }

    // Longest run of plain code units handed to the archive in one write.
    static constexpr int32 MaxPlainRun = 2048;
    // Pieces up to this many units are copied into the staging buffer without a call.
    static constexpr int32 ShortPieceUnits = 8;

protected:
    bool CanWriteValueWithoutIdentifier() const
    {
        return Stack.IsEmpty() || Stack.Top() == EJson::Array || LastToken == EJsonToken::Identifier;
    }
    bool CanWriteObjectWithoutIdentifier() const
    {
        return Stack.IsEmpty() || Stack.Top() == EJson::Array || LastToken == EJsonToken::Colon ||
               LastToken == EJsonToken::Identifier;
    }
    bool IsDocumentComplete() const
    {
        return Stack.IsEmpty() && (LastToken == EJsonToken::None || LastToken == EJsonToken::CurlyClose ||
                                   LastToken == EJsonToken::SquareClose);
    }

    // Every code unit reaches the archive through these three. A string writer gathers the units in
    // chunks of its own (TextChunks, the current one being Stage) and leaves its private memory writer
    // empty; no one else sees that archive, so only the text it ends up with counts. Any other archive
    // gets one write per unit here and one per call of WriteCodeUnits.
    // The common case, room in the current chunk, is kept small enough to be inlined at every call.
    void WriteCodeUnit(TCHAR Unit)
    {
        if (StagedCount < StageCapacity)
        {
            Stage[StagedCount++] = Unit;
            return;
        }
        WriteCodeUnitPastStage(Unit);
    }
    // A count below 1 writes nothing: compared unsigned it never fits the stage, and the slow path
    // writes only positive counts.
    void WriteRepeatedCodeUnit(TCHAR Unit, int32 Count)
    {
        if (Stage != nullptr &&
            static_cast<uint32>(Count) <= static_cast<uint32>(StageCapacity - StagedCount))
        {
            TCHAR* const Target = Stage + StagedCount;
            for (int32 Index = 0; Index < Count; ++Index)
            {
                Target[Index] = Unit;
            }
            StagedCount += Count;
            return;
        }
        WriteRepeatedCodeUnitPastStage(Unit, Count);
    }
    // Without a stage (an archive of the caller's), or with the current chunk full.
    [[gnu::noinline]] void WriteCodeUnitPastStage(TCHAR Unit)
    {
        if (Stage == nullptr)
        {
            Stream->Serialize(&Unit, sizeof(TCHAR));
            return;
        }
        StartNextStage();
        Stage[StagedCount++] = Unit;
    }
    [[gnu::noinline]] void WriteRepeatedCodeUnitPastStage(TCHAR Unit, int32 Count)
    {
        if (Stage == nullptr)
        {
            for (int32 Index = 0; Index < Count; ++Index)
            {
                Stream->Serialize(&Unit, sizeof(TCHAR));
            }
            return;
        }
        while (Count > 0)
        {
            if (StagedCount == StageCapacity)
            {
                StartNextStage();
            }
            const int32 Room = StageCapacity - StagedCount;
            const int32 Taken = Count < Room ? Count : Room;
            std::fill_n(Stage + StagedCount, Taken, Unit);
            StagedCount += Taken;
            Count -= Taken;
        }
    }
    void WriteCodeUnits(const TCHAR* Units, int32 Count)
    {
        if (Stage == nullptr)
        {
            Stream->Serialize(const_cast<TCHAR*>(Units), static_cast<int64>(Count) * sizeof(TCHAR));
            return;
        }
        while (Count > StageCapacity - StagedCount)
        {
            const int32 Room = StageCapacity - StagedCount;
            std::memcpy(Stage + StagedCount, Units, static_cast<SIZE_T>(Room) * sizeof(TCHAR));
            StagedCount = StageCapacity;
            Units += Room;
            Count -= Room;
            StartNextStage();
        }
        TCHAR* const Target = Stage + StagedCount;
        // Most pieces are a few units long, where a loop beats a call.
        if (Count <= ShortPieceUnits)
        {
            for (int32 Index = 0; Index < Count; ++Index)
            {
                Target[Index] = Units[Index];
            }
        }
        else
        {
            std::memcpy(Target, Units, static_cast<SIZE_T>(Count) * sizeof(TCHAR));
        }
        StagedCount += Count;
    }
    void StartNextStage()
    {
        Stage = TextChunks->StartNextChunk(StagedCount, StageCapacity);
        StagedCount = 0;
    }

    // The quotes and the text between them with its escapes. A text that fits in the current chunk with
    // its quotes is copied straight into it up to its first unit that needs an escape; from there on,
    // or without the room, it goes run by run.
    void WriteQuoted(const TCHAR* Text, int32 Length)
    {
        // Unsigned, a negative length never fits; it writes nothing between the quotes either way.
        if (static_cast<uint32>(Length) + 2u <= static_cast<uint32>(StageCapacity - StagedCount))
        {
            TCHAR* const Out = Stage + StagedCount;
            Out[0] = u'"';
            const int32 Plain = CopyPlainUnits(Text, Length, Out + 1);
            if (Plain == Length)
            {
                Out[Length + 1] = u'"';
                StagedCount += Length + 2;
                return;
            }
            StagedCount += 1 + Plain;
            Text += Plain;
            Length -= Plain;
        }
        else
        {
            WriteCodeUnit(u'"');
        }
        WriteEscaped(Text, Length);
        WriteCodeUnit(u'"');
    }

    // Writes the text with the escapes of JSON: plain runs and escapes in turn, each escape in a write
    // of its own.
    void WriteEscaped(const TCHAR* Text, int32 Length)
    {
        const TCHAR* Cursor = Text;
        const TCHAR* const End = Text + Length;
        while (Cursor < End)
        {
            Cursor = WritePlainRun(Cursor, End);
            if (Cursor < End && NeedsEscape(*Cursor))
            {
                WriteEscapeOf(*Cursor++);
            }
        }
    }

    FArchive* Stream;
    FJsonWriterStack Stack;
    EJsonToken LastToken = EJsonToken::None;
    int32 IndentDepth;
    // Set by a string writer only: its text, and the chunk being filled.
    FJsonTextChunks* TextChunks = nullptr;
    TCHAR* Stage = nullptr;
    int32 StageCapacity = 0;
    int32 StagedCount = 0;

private:
    static bool NeedsEscape(TCHAR Unit) { return Unit < 128 && EscapeTable[Unit]; }

    // The units that JSON strings must escape: the controls below 32, the quote and the backslash.
    static constexpr std::array<bool, 128> EscapeTable = []
    {
        std::array<bool, 128> Table{};
        for (int32 Unit = 0; Unit < 32; ++Unit)
        {
            Table[Unit] = true;
        }
        Table[u'"'] = true;
        Table[u'\\'] = true;
        return Table;
    }();

#if defined(__SSE2__)
    static constexpr int32 UnitsPerBlock = static_cast<int32>(sizeof(__m128i) / sizeof(TCHAR));

    // Two bits per unit of the block, set for the units that need an escape: the controls (no bit above
    // the lowest five), the quote and the backslash.
    static uint32 EscapeMaskOf(__m128i Block)
    {
        const __m128i HighBits = _mm_set1_epi16(static_cast<int16>(0xFFE0));
        const __m128i Controls = _mm_cmpeq_epi16(_mm_and_si128(Block, HighBits), _mm_setzero_si128());
        const __m128i Quotes = _mm_cmpeq_epi16(Block, _mm_set1_epi16(u'"'));
        const __m128i Backslashes = _mm_cmpeq_epi16(Block, _mm_set1_epi16(u'\\'));
        return static_cast<uint32>(
            _mm_movemask_epi8(_mm_or_si128(Controls, _mm_or_si128(Quotes, Backslashes))));
    }
#endif

    // Copies the units of Text before the first that needs an escape to Out, which has room for Length
    // units (units from that first one on may be written too), and answers how many there are.
    static int32 CopyPlainUnits(const TCHAR* Text, int32 Length, TCHAR* Out)
    {
#if defined(__SSE2__)
        if (Length >= UnitsPerBlock)
        {
            return CopyPlainBlocks(Text, Length, Out);
        }
        if (Length >= UnitsPerBlock / 2)
        {
            return CopyPlainHalfBlocks(Text, Length, Out);
        }
#endif
        int32 Index = 0;
        while (Index < Length && !NeedsEscape(Text[Index]))
        {
            Out[Index] = Text[Index];
            ++Index;
        }
        return Index;
    }

#if defined(__SSE2__)
    // Whole blocks, then a last block that ends with the text and overlaps units already found plain,
    // so that nothing is read or written past either end.
    static int32 CopyPlainBlocks(const TCHAR* Text, int32 Length, TCHAR* Out)
    {
        int32 Done = 0;
        for (; Done + UnitsPerBlock <= Length; Done += UnitsPerBlock)
        {
            const __m128i Block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + Done));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + Done), Block);
            if (const uint32 Escapes = EscapeMaskOf(Block))
            {
                return Done + FirstMarkedUnit(Escapes);
            }
        }
        if (Done < Length)
        {
            const int32 Last = Length - UnitsPerBlock;
            const __m128i Block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(Text + Last));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(Out + Last), Block);
            if (const uint32 Escapes = EscapeMaskOf(Block))
            {
                return Last + FirstMarkedUnit(Escapes);
            }
        }
        return Length;
    }

    // Four to seven units as two half blocks, the second ending with the text.
    static int32 CopyPlainHalfBlocks(const TCHAR* Text, int32 Length, TCHAR* Out)
    {
        constexpr uint32 HalfMask = 0xFF;
        const int32 Last = Length - UnitsPerBlock / 2;
        const __m128i First = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Text));
        const __m128i Second = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(Text + Last));
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Out), First);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(Out + Last), Second);
        if (const uint32 Escapes = EscapeMaskOf(First) & HalfMask)
        {
            return FirstMarkedUnit(Escapes);
        }
        if (const uint32 Escapes = EscapeMaskOf(Second) & HalfMask)
        {
            return Last + FirstMarkedUnit(Escapes);
        }
        return Length;
    }

    static int32 FirstMarkedUnit(uint32 Escapes)
    {
        return std::countr_zero(Escapes) / static_cast<int32>(sizeof(TCHAR));
    }
#endif

    // Writes the units from Cursor on that need no escape and answers where it stopped: at the first
    // that needs one, at End, or where its room ends. A string writer copies the units into its current
    // chunk as it finds them plain; any other archive gets them in one write of at most MaxPlainRun units.
    const TCHAR* WritePlainRun(const TCHAR* Cursor, const TCHAR* const End)
    {
        if (Stage == nullptr)
        {
            const TCHAR* const Limit = (End - Cursor > MaxPlainRun) ? Cursor + MaxPlainRun : End;
            const TCHAR* RunEnd = Cursor;
            while (RunEnd < Limit && !NeedsEscape(*RunEnd))
            {
                ++RunEnd;
            }
            if (RunEnd > Cursor)
            {
                WriteCodeUnits(Cursor, static_cast<int32>(RunEnd - Cursor));
            }
            return RunEnd;
        }
        if (StagedCount == StageCapacity)
        {
            StartNextStage();
        }
        const int32 Room = StageCapacity - StagedCount;
        const int32 Count = (End - Cursor > Room) ? Room : static_cast<int32>(End - Cursor);
        const int32 Plain = CopyPlainUnits(Cursor, Count, Stage + StagedCount);
        StagedCount += Plain;
        return Cursor + Plain;
    }

    void WriteEscapeOf(TCHAR Unit)
    {
        TCHAR Escape[6] = {u'\\', 0, 0, 0, 0, 0};
        switch (Unit)
        {
        case 8:
            Escape[1] = u'b';
            break;
        case 9:
            Escape[1] = u't';
            break;
        case 10:
            Escape[1] = u'n';
            break;
        case 12:
            Escape[1] = u'f';
            break;
        case 13:
            Escape[1] = u'r';
            break;
        case u'"':
        case u'\\':
            Escape[1] = Unit;
            break;
        default:
        {
            static constexpr char16_t HexDigits[] = u"0123456789abcdef";
            Escape[1] = u'u';
            Escape[2] = HexDigits[(Unit >> 12) & 0xF];
            Escape[3] = HexDigits[(Unit >> 8) & 0xF];
            Escape[4] = HexDigits[(Unit >> 4) & 0xF];
            Escape[5] = HexDigits[Unit & 0xF];
            WriteCodeUnits(Escape, 6);
            return;
        }
        }
        WriteCodeUnits(Escape, 2);
    }

    // Widens bytes to code units a buffer at a time and escapes them like 16-bit text.
    void WriteEscapedBytes(const ANSICHAR* Text, int32 Length)
    {
        TCHAR Widened[MaxPlainRun];
        for (int32 Done = 0; Done < Length;)
        {
            const int32 Count = (Length - Done > MaxPlainRun) ? MaxPlainRun : Length - Done;
            for (int32 Index = 0; Index < Count; ++Index)
            {
                Widened[Index] = static_cast<TCHAR>(static_cast<unsigned char>(Text[Done + Index]));
            }
            WriteEscaped(Widened, Count);
            Done += Count;
        }
    }

    // What comes next, which decides the comma and the whitespace in front of it.
    enum class ENext : uint8
    {
        // A member's name.
        MemberName,
        // The brace of an object, after its member name (the colon that ends the name comes first).
        NamedObject,
        // Any other value after its member name (WriteKey writes the colon and this space before its
        // value comes).
        NamedValue,
        // A string, an object or an array that is not a member's value.
        Element,
        // An integer or float that is not a member's value.
        NumberElement,
        RawText,
        ObjectEnd,
        ArrayEnd,
    };
    enum class ESpacing : uint8
    {
        Nothing,
        Space,
        LineAndIndent,
    };

    // Sets of token kinds, one bit per kind, so that a kind is tested against a set in one step.
    static constexpr uint32 TokenSet(std::initializer_list<EJsonToken> Kinds)
    {
        uint32 Set = 0;
        for (const EJsonToken Kind : Kinds)
        {
            Set |= 1u << static_cast<uint32>(Kind);
        }
        return Set;
    }
    static constexpr bool IsIn(EJsonToken Kind, uint32 Set)
    {
        return (Set >> static_cast<uint32>(Kind)) & 1u;
    }

    // The one place that writes what precedes a token: a comma before every member or element but the
    // first of its container, or the colon that ends a member's name, then the whitespace that the last
    // token and the next one call for. A string writer with room for the most this can be writes it
    // straight into its chunk.
    template <ENext Next>
    void Prefix()
    {
        const int64 Most = 2 + static_cast<int64>(std::max(IndentDepth, 0)) + RepeatSlack;
        if (bPrefixFindsRoom && StageCapacity - StagedCount >= Most)
        {
            FReservedUnits Units{Stage + StagedCount};
            PutPrefix<Next>(Units);
            StagedCount = static_cast<int32>(Units.Cursor - Stage);
            return;
        }
        PutPrefix<Next>(*this);
    }

    template <ENext Next, class SinkType>
    void PutPrefix(SinkType& Sink)
    {
        constexpr bool bTakesComma = Next == ENext::MemberName || Next == ENext::Element ||
                                     Next == ENext::NumberElement || Next == ENext::RawText;
        constexpr bool bEndsName = Next == ENext::NamedObject || Next == ENext::NamedValue;
        using enum EJsonToken;
        constexpr uint32 NoCommaAfter = TokenSet({None, CurlyOpen, SquareOpen, Identifier});
        if (bTakesComma && !IsIn(LastToken, NoCommaAfter))
        {
            Sink.WriteCodeUnit(u',');
        }
        if (bEndsName)
        {
            Sink.WriteCodeUnit(u':');
        }
        switch (SpacingBefore(Next, LastToken))
        {
        case ESpacing::Nothing:
            break;
        case ESpacing::Space:
            PrintPolicy::PutSpace(Sink);
            break;
        case ESpacing::LineAndIndent:
            PrintPolicy::PutLineBreak(Sink);
            PrintPolicy::PutIndent(Sink, IndentDepth);
            break;
        }
    }

    // Units written straight into room already found in the current chunk; the print policies write
    // through it as through the writer. Repeated units go in blocks that may reach RepeatSlack units
    // past the last.
    struct FReservedUnits
    {
        TCHAR* Cursor;

        void WriteCodeUnit(TCHAR Unit) { *Cursor++ = Unit; }
        void WriteRepeatedCodeUnit(TCHAR Unit, int32 Count)
        {
            if (Count <= 0)
            {
                return;
            }
#if defined(__SSE2__)
            const __m128i Block = _mm_set1_epi16(static_cast<int16>(Unit));
            for (int32 Done = 0; Done < Count; Done += UnitsPerBlock)
            {
                _mm_storeu_si128(reinterpret_cast<__m128i*>(Cursor + Done), Block);
            }
#else
            std::fill_n(Cursor, Count, Unit);
#endif
            Cursor += Count;
        }
    };
#if defined(__SSE2__)
    static constexpr int32 RepeatSlack = UnitsPerBlock - 1;
#else
    static constexpr int32 RepeatSlack = 0;
#endif

    // The pretty policy writes at most a line break and one tab per level, or a space, which the prefix
    // finds room for first. Without whitespace only a comma or a colon is left, which gains nothing from
    // that; any other policy writes through the checked path.
    static constexpr bool bPrefixFindsRoom = std::is_same_v<PrintPolicy, TPrettyJsonPrintPolicy<CharType>>;

    // Nothing precedes the first token of the document. Numbers, and raw text after an opening bracket
    // or a boolean, stay on the line of what came before; members, strings and containers start a line.
    static constexpr ESpacing SpacingBefore(ENext Next, EJsonToken Last)
    {
        using enum EJsonToken;
        switch (Next)
        {
        case ENext::MemberName:
        case ENext::NamedObject:
        case ENext::ObjectEnd:
            return ESpacing::LineAndIndent;
        case ENext::NamedValue:
            return ESpacing::Space;
        case ENext::Element:
            return Last == None ? ESpacing::Nothing : ESpacing::LineAndIndent;
        case ENext::NumberElement:
            if (Last == None)
            {
                return ESpacing::Nothing;
            }
            return IsIn(Last, TokenSet({SquareOpen, Number, True, False, Null})) ? ESpacing::Space
                                                                                 : ESpacing::LineAndIndent;
        case ENext::RawText:
            if (Last == None)
            {
                return ESpacing::Nothing;
            }
            return IsIn(Last, TokenSet({SquareOpen, True, False})) ? ESpacing::Space
                                                                   : ESpacing::LineAndIndent;
        case ENext::ArrayEnd:
            if (Last == SquareOpen)
            {
                return ESpacing::Nothing;
            }
            return IsIn(Last, TokenSet({CurlyClose, SquareClose, String})) ? ESpacing::LineAndIndent
                                                                           : ESpacing::Space;
        }
        return ESpacing::Nothing;
    }

    // The name without its colon, which the prefix of the member's value writes.
    void WriteMemberName(const FJsonMemberName Name)
    {
        Prefix<ENext::MemberName>();
        WriteQuotedString(Name.Text, Name.Length);
    }

    void BeginMemberValue(const FJsonMemberName Name)
    {
        check(Stack.Top() == EJson::Object);
        WriteMemberName(Name);
        Prefix<ENext::NamedValue>();
    }

    void OpenContainer(TCHAR Bracket, EJson Kind, EJsonToken Token)
    {
        WriteCodeUnit(Bracket);
        Stack.Push(Kind);
        ++IndentDepth;
        LastToken = Token;
    }
    void CloseContainer(TCHAR Bracket, EJsonToken Token)
    {
        WriteCodeUnit(Bracket);
        Stack.Pop();
        LastToken = Token;
    }

    // Runs Format on the current chunk when MaxUnits fit in it, else on the stack and hands the text
    // on in one write. Format answers the count of units it wrote.
    template <int32 MaxUnits, class FormatType>
    void WriteFormatted(const FormatType& Format)
    {
        if (StageCapacity - StagedCount >= MaxUnits)
        {
            StagedCount += Format(Stage + StagedCount);
            return;
        }
        TCHAR Text[MaxUnits];
        WriteCodeUnits(Text, Format(Text));
    }

    // Decimal digits as printf "%lld" gives them.
    void WriteInteger(int64 Value)
    {
        WriteFormatted<JsonNumberFormat::MaxIntegerUnits>(
            [Value](TCHAR* Out) { return JsonNumberFormat::FormatInteger(Value, Out); });
    }

    void WriteBoolean(bool bValue)
    {
        if (bValue)
        {
            WriteCodeUnits(u"true", 4);
        }
        else
        {
            WriteCodeUnits(u"false", 5);
        }
    }

    // printf "%g" of the value widened to double.
    void WriteFloat(float Value)
    {
        constexpr double PlainIntegerLimit = 1e6;
        if (IsPlainInteger(Value, PlainIntegerLimit))
        {
            WriteInteger(static_cast<int64>(Value));
            return;
        }
        WriteFormattedDouble(static_cast<double>(Value), 6, TEXT("%g"));
    }
    // printf "%.17g".
    void WriteDouble(double Value)
    {
        constexpr double PlainIntegerLimit = 1e17;
        if (IsPlainInteger(Value, PlainIntegerLimit))
        {
            WriteInteger(static_cast<int64>(Value));
            return;
        }
        WriteFormattedDouble(Value, 17, TEXT("%.17g"));
    }
    // A whole number below Limit (at most 2^63), which "%g" with a precision of log10(Limit) digits
    // prints as its plain decimal digits; in that range the conversion to int64 drops exactly the
    // fraction. Negative zero is left out: it prints as "-0".
    static bool IsPlainInteger(double Value, double Limit)
    {
        return Value > -Limit && Value < Limit && static_cast<double>(static_cast<int64>(Value)) == Value &&
               !(Value == 0.0 && std::signbit(Value));
    }

    // Infinities and NaN take whatever text the host's formatting gives.
    void WriteFormattedDouble(double Value, int32 Precision, const TCHAR* Format)
    {
        if (!std::isfinite(Value))
        {
            const FString Text = FString::PrintfImpl(Format, Value);
            WriteCodeUnits(*Text, Text.Len());
            return;
        }
        WriteFormatted<JsonNumberFormat::MaxGeneralUnits>(
            [Value, Precision](TCHAR* Out)
            { return JsonNumberFormat::FormatGeneral(Value, Precision, Out); });
    }
};

// A writer whose archive is in memory; Close turns the text into the caller's string. The caller's
// string must outlive the writer.
template <class PrintPolicy = TPrettyJsonPrintPolicy<TCHAR>>
class TJsonStringWriter : public TJsonWriter<TCHAR, PrintPolicy>
{
    using Super = TJsonWriter<TCHAR, PrintPolicy>;

public:
    static TSharedRef<TJsonStringWriter> Create(FString* const InTargetString, int32 InitialIndentDepth = 0)
    {
        return MakeShared<TJsonStringWriter>(InTargetString, InitialIndentDepth);
    }

    TJsonStringWriter(FString* const InTargetString, int32 InitialIndentDepth)
        : Super(nullptr, InitialIndentDepth), TargetString(InTargetString),
          MemoryStream(MakeUnique<FMemoryWriter>(TextBytes)), Text(*MemoryStream)
    {
        this->Stream = MemoryStream.get();
        this->TextChunks = &Text;
        this->Stage = Text.StartNextChunk(0, this->StageCapacity);
    }

    // Closes the memory archive, then checks its answer: the assertion itself has no side effect.
    ~TJsonStringWriter() override
    {
        const bool bClosed = this->Stream->Close();
        check(bClosed);
    }

    // Fills the target string with the text written so far (replacing what it held) and answers the
    // base writer's Close. The text stays, so a second Close gives the same string.
    bool Close() override
    {
        Text.CopyTo(*TargetString, this->StagedCount);
        return Super::Close();
    }

private:
    TArray<uint8> TextBytes;
    FString* TargetString;
    TUniquePtr<FMemoryWriter> MemoryStream;
    FJsonTextChunks Text;
};

// Makes writers held through shared references.
template <class CharType = TCHAR, class PrintPolicy = TPrettyJsonPrintPolicy<CharType>>
class TJsonWriterFactory
{
public:
    // A writer over an archive that the caller keeps alive.
    static TSharedRef<TJsonWriter<CharType, PrintPolicy>> Create(FArchive* const Stream,
                                                                 int32 InitialIndentDepth = 0)
    {
        return MakeShared<TJsonWriter<CharType, PrintPolicy>>(Stream, InitialIndentDepth);
    }
    // A writer whose Close fills *TargetString.
    static TSharedRef<TJsonWriter<CharType, PrintPolicy>> Create(FString* const TargetString,
                                                                 int32 InitialIndentDepth = 0)
    {
        return TJsonStringWriter<PrintPolicy>::Create(TargetString, InitialIndentDepth);
    }
};
