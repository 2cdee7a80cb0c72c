#include "Runtime/Json/Private/JsonFlatObjectScan.h"

#include "Runtime/Json/Private/JsonNumberText.h"
#include "Runtime/Json/Private/JsonTextScan.h"

namespace JsonFlatObjectScan
{
namespace
{

class FScanner
{
public:
    explicit FScanner(std::u16string_view Text) : Cursor(Text.data()), End(Text.data() + Text.size()) {}

    bool ScanObject(FFlatObject& Object)
    {
        if (!Take(u'{'))
        {
            return false;
        }
        if (Take(u'}'))
        {
            return AtEndAfterWhitespace();
        }
        do
        {
            if (Object.NumMembers == FFlatObject::MaxMembers ||
                !ScanMember(Object.Members[Object.NumMembers]))
            {
                return false;
            }
            ++Object.NumMembers;
        } while (Take(u','));
        return Take(u'}') && AtEndAfterWhitespace();
    }

private:
    void SkipWhitespace()
    {
        while (Cursor < End && JsonTextScan::IsJsonWhitespace(*Cursor))
        {
            ++Cursor;
        }
    }

    // Takes Unit when it is the next unit after whitespace.
    bool Take(TCHAR Unit)
    {
        SkipWhitespace();
        if (Cursor < End && *Cursor == Unit)
        {
            ++Cursor;
            return true;
        }
        return false;
    }

    bool AtEndAfterWhitespace()
    {
        SkipWhitespace();
        return Cursor == End;
    }

    bool ScanMember(FMember& Member)
    {
        if (!Take(u'"') || !ScanPlainString(Member.Name) || !Take(u':'))
        {
            return false;
        }
        SkipWhitespace();
        return Cursor < End && ScanValue(Member);
    }

    // After the opening quote: the units up to the closing one, which must come before any backslash.
    bool ScanPlainString(std::u16string_view& Units)
    {
        const TCHAR* const Start = Cursor;
        const TCHAR* const Stop = JsonTextScan::FindQuoteOrBackslash(Cursor, End);
        if (Stop == End || *Stop != u'"')
        {
            return false;
        }
        Units = std::u16string_view(Start, static_cast<SIZE_T>(Stop - Start));
        Cursor = Stop + 1;
        return true;
    }

    bool ScanValue(FMember& Member)
    {
        const TCHAR First = *Cursor;
        if (First == u'"')
        {
            ++Cursor;
            Member.Kind = EJson::String;
            return ScanPlainString(Member.Text);
        }
        if (First == u'-' || JsonNumberText::IsDigit(First))
        {
            Member.Kind = EJson::Number;
            return ScanNumber(Member.Number);
        }
        return ScanLiteral(Member);
    }

    // The reader converts a number that this scan accepts in the same way, with the same functions.
    bool ScanNumber(double& Value)
    {
        JsonNumberText::FScannedNumber Number;
        if (!JsonNumberText::ScanWellFormedNumber(Cursor, End, Number))
        {
            return false;
        }
        if (!JsonNumberText::TryExactConversion(Number, Value))
        {
            Value = JsonNumberText::ConvertNumberText(Cursor, static_cast<int32>(Number.End - Cursor));
        }
        Cursor = Number.End;
        return true;
    }

    bool ScanLiteral(FMember& Member)
    {
        if (TakeWord(u"true"))
        {
            Member.Kind = EJson::Boolean;
            Member.bBoolean = true;
            return true;
        }
        if (TakeWord(u"false"))
        {
            Member.Kind = EJson::Boolean;
            Member.bBoolean = false;
            return true;
        }
        if (TakeWord(u"null"))
        {
            Member.Kind = EJson::Null;
            return true;
        }
        return false;
    }

    // The word in lower case. A letter right after it would be part of the word for the reader; the scan
    // then declines, since only whitespace, a comma or a brace may follow a value.
    bool TakeWord(std::u16string_view Word)
    {
        if (static_cast<SIZE_T>(End - Cursor) < Word.size() ||
            std::u16string_view(Cursor, Word.size()) != Word)
        {
            return false;
        }
        Cursor += Word.size();
        return true;
    }

    const TCHAR* Cursor;
    const TCHAR* const End;
};

} // namespace

bool ScanFlatObject(std::u16string_view Text, FFlatObject& Object)
{
    Object.NumMembers = 0;
    FScanner Scanner(Text);
    return Scanner.ScanObject(Object);
}

} // namespace JsonFlatObjectScan
