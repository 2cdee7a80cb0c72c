/*
 * Rewrites a byte string so that control characters show up as visible escapes instead of reaching
 * the terminal. EscapeForTerminal walks the text one UTF-8 sequence at a time: Utf8SequenceLength
 * measures the sequence at the current index, and that length decides between escaping and
 * copying. EscapeControl and HexEscape spell the escapes.
 */
#include "host/Core/Strings/TerminalText.h"

#include <cstdio>

namespace
{

// The length of the UTF-8 sequence that starts at Index, or 0 when the bytes there are not one.
size_t Utf8SequenceLength(std::string_view Text, size_t Index)
{
    const unsigned char Lead = static_cast<unsigned char>(Text[Index]);
    const size_t Length = Lead < 0x80           ? 1
                          : (Lead >> 5) == 0x6  ? 2
                          : (Lead >> 4) == 0xE  ? 3
                          : (Lead >> 3) == 0x1E ? 4
                                                : 0;
    // Leads 0xC0 and 0xC1 could only encode ASCII in two bytes, an overlong form, so they are
    // refused. The size test must come before the loop below, which reads Length - 1 bytes ahead.
    if (Length == 0 || Index + Length > Text.size() || (Length == 2 && Lead < 0xC2))
    {
        return 0;
    }
    for (size_t Next = 1; Next < Length; ++Next)
    {
        if ((static_cast<unsigned char>(Text[Index + Next]) & 0xC0) != 0x80)
        {
            return 0;
        }
    }
    return Length;
}

std::string HexEscape(const char* Prefix, unsigned Value)
{
    char Escape[16];
    std::snprintf(Escape, sizeof(Escape), "%s%02x", Prefix, Value);
    return Escape;
}

std::string EscapeControl(unsigned char Byte)
{
    switch (Byte)
    {
    case '\n':
        return "\\n";
    case '\t':
        return "\\t";
    case '\r':
        return "\\r";
    case 0x1B:
        return "\\e";
    case '\\':
        return "\\\\";
    default:
        return HexEscape("\\x", Byte);
    }
}

} // namespace

std::string EscapeForTerminal(std::string_view Text)
{
    std::string Escaped;
    Escaped.reserve(Text.size());
    size_t Index = 0;
    while (Index < Text.size())
    {
        const unsigned char Byte = static_cast<unsigned char>(Text[Index]);
        const size_t Length = Utf8SequenceLength(Text, Index);
        if (Length == 0)
        {
            Escaped += HexEscape("\\x", Byte);
            // Only the one byte is consumed, so decoding resumes right after it: E2 41 gives \xe2
            // and then a plain A.
            ++Index;
            continue;
        }
        if (Length == 1 && (Byte < 0x20 || Byte == 0x7F || Byte == '\\'))
        {
            Escaped += EscapeControl(Byte);
        }
        else if (Length == 2 && Byte == 0xC2 && static_cast<unsigned char>(Text[Index + 1]) < 0xA0)
        {
            // U+0080 to U+009F: the C1 controls, CSI among them.
            Escaped += HexEscape("\\u00", static_cast<unsigned char>(Text[Index + 1]));
        }
        else
        {
            Escaped.append(Text.substr(Index, Length));
        }
        Index += Length;
    }
    return Escaped;
}
