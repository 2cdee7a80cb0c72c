#include "Runtime/HttpFileManager/Private/HttpListing.h"

#include "host/Core/CoreTypes.h"
#include "host/Core/Private/Utf8.h"

namespace
{

// A cursor over the listing's text, with one function per piece of the grammar.
class FListingParser
{
public:
    explicit FListingParser(std::string_view InText) : Text(InText) {}

    bool ParseArray(std::vector<FHttpListingEntry>& Entries)
    {
        SkipWhitespace();
        if (!Consume('['))
        {
            return false;
        }
        SkipWhitespace();
        if (Consume(']'))
        {
            return AtEndAfterWhitespace();
        }
        do
        {
            FHttpListingEntry Entry;
            if (!ParseEntry(Entry))
            {
                return false;
            }
            Entries.push_back(std::move(Entry));
            SkipWhitespace();
        } while (ConsumeThenSkip(','));
        return Consume(']') && AtEndAfterWhitespace();
    }

private:
    bool ParseEntry(FHttpListingEntry& Entry)
    {
        if (!ConsumeThenSkip('{'))
        {
            return false;
        }
        bool bHasName = false;
        bool bHasType = false;
        if (Consume('}'))
        {
            return false;
        }
        do
        {
            std::string Key;
            if (!ParseString(Key))
            {
                return false;
            }
            SkipWhitespace();
            if (!ConsumeThenSkip(':'))
            {
                return false;
            }
            if (Key == "name" || Key == "type")
            {
                std::string Value;
                if (!ParseString(Value))
                {
                    return false;
                }
                bHasName = bHasName || Key == "name";
                bHasType = bHasType || Key == "type";
                if (Key == "name")
                {
                    Entry.Name = std::move(Value);
                }
                else
                {
                    Entry.bIsDirectory = Value == "directory";
                }
            }
            else if (!SkipScalar())
            {
                return false;
            }
            SkipWhitespace();
        } while (ConsumeThenSkip(','));
        return Consume('}') && bHasName && bHasType && !Entry.Name.empty();
    }

    // A string, its escapes decoded to UTF-8.
    bool ParseString(std::string& Out)
    {
        if (!Consume('"'))
        {
            return false;
        }
        while (Position < Text.size())
        {
            const char Char = Text[Position++];
            if (Char == '"')
            {
                return true;
            }
            if (static_cast<unsigned char>(Char) < 0x20)
            {
                return false;
            }
            if (Char != '\\')
            {
                Out.push_back(Char);
            }
            else if (!ParseEscape(Out))
            {
                return false;
            }
        }
        return false;
    }

    bool ParseEscape(std::string& Out)
    {
        if (Position >= Text.size())
        {
            return false;
        }
        const char Char = Text[Position++];
        switch (Char)
        {
        case '"':
        case '\\':
        case '/':
            Out.push_back(Char);
            return true;
        case 'b':
            Out.push_back('\b');
            return true;
        case 'f':
            Out.push_back('\f');
            return true;
        case 'n':
            Out.push_back('\n');
            return true;
        case 'r':
            Out.push_back('\r');
            return true;
        case 't':
            Out.push_back('\t');
            return true;
        case 'u':
            return ParseUnicodeEscape(Out);
        default:
            return false;
        }
    }

    bool ParseHexUnit(uint32& Unit)
    {
        if (Position + 4 > Text.size())
        {
            return false;
        }
        Unit = 0;
        for (int Digit = 0; Digit < 4; ++Digit)
        {
            const char Char = Text[Position++];
            const int Value = (Char >= '0' && Char <= '9')   ? Char - '0'
                              : (Char >= 'a' && Char <= 'f') ? Char - 'a' + 10
                              : (Char >= 'A' && Char <= 'F') ? Char - 'A' + 10
                                                             : -1;
            if (Value < 0)
            {
                return false;
            }
            Unit = Unit * 16 + static_cast<uint32>(Value);
        }
        return true;
    }

    // After "\u": one code unit, or a surrogate pair written as two escapes.
    bool ParseUnicodeEscape(std::string& Out)
    {
        uint32 CodePoint = 0;
        if (!ParseHexUnit(CodePoint) || (CodePoint >= 0xDC00 && CodePoint <= 0xDFFF))
        {
            return false;
        }
        if (CodePoint >= 0xD800 && CodePoint <= 0xDBFF)
        {
            uint32 Low = 0;
            if (!Consume('\\') || !Consume('u') || !ParseHexUnit(Low) || Low < 0xDC00 || Low > 0xDFFF)
            {
                return false;
            }
            CodePoint = 0x10000 + ((CodePoint - 0xD800) << 10) + (Low - 0xDC00);
        }
        AppendUtf8(Out, CodePoint);
        return true;
    }

    // A member value other than name and type: a string, a number, true, false or null.
    bool SkipScalar()
    {
        std::string Ignored;
        if (Position < Text.size() && Text[Position] == '"')
        {
            return ParseString(Ignored);
        }
        for (const std::string_view Word :
             {std::string_view("true"), std::string_view("false"), std::string_view("null")})
        {
            if (Text.substr(Position, Word.size()) == Word)
            {
                Position += Word.size();
                return true;
            }
        }
        return SkipNumber();
    }

    bool SkipNumber()
    {
        Consume('-');
        if (!SkipDigits())
        {
            return false;
        }
        if (Consume('.') && !SkipDigits())
        {
            return false;
        }
        if (Consume('e') || Consume('E'))
        {
            if (!Consume('+'))
            {
                Consume('-');
            }
            return SkipDigits();
        }
        return true;
    }

    bool SkipDigits()
    {
        const SIZE_T Start = Position;
        while (Position < Text.size() && Text[Position] >= '0' && Text[Position] <= '9')
        {
            ++Position;
        }
        return Position > Start;
    }

    void SkipWhitespace()
    {
        while (Position < Text.size() && (Text[Position] == ' ' || Text[Position] == '\n' ||
                                          Text[Position] == '\r' || Text[Position] == '\t'))
        {
            ++Position;
        }
    }

    bool Consume(char Wanted)
    {
        if (Position < Text.size() && Text[Position] == Wanted)
        {
            ++Position;
            return true;
        }
        return false;
    }

    bool ConsumeThenSkip(char Wanted)
    {
        if (!Consume(Wanted))
        {
            return false;
        }
        SkipWhitespace();
        return true;
    }

    bool AtEndAfterWhitespace()
    {
        SkipWhitespace();
        return Position == Text.size();
    }

    std::string_view Text;
    SIZE_T Position = 0;
};

} // namespace

bool ParseHttpListing(std::string_view Json, std::vector<FHttpListingEntry>& Entries)
{
    return FListingParser(Json).ParseArray(Entries);
}
