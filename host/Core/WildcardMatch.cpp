/*
 * Matches a whole name against a pattern in which * stands for any run of characters, even none,
 * and ? for one character. MatchesWildcard moves two indexes forward and, on a mismatch, goes back
 * to the last star instead of recursing. NextCharacter keeps ? and the star's steps on whole UTF-8
 * sequences.
 */
#include "host/Core/Private/WildcardMatch.h"

#include "host/Core/CoreTypes.h"

namespace
{

// The index just past the character that starts at Index: one byte, or a whole UTF-8 sequence.
SIZE_T NextCharacter(std::string_view Text, SIZE_T Index)
{
    ++Index;
    while (Index < Text.size() && (static_cast<unsigned char>(Text[Index]) & 0xC0) == 0x80)
    {
        ++Index;
    }
    return Index;
}

} // namespace

bool MatchesWildcard(std::string_view Pattern, std::string_view Name)
{
    SIZE_T PatternAt = 0;
    SIZE_T NameAt = 0;
    SIZE_T AfterStar = std::string_view::npos;
    SIZE_T StarNameAt = 0;
    while (NameAt < Name.size())
    {
        const char Wanted = PatternAt < Pattern.size() ? Pattern[PatternAt] : '\0';
        if (PatternAt < Pattern.size() && Wanted == '*')
        {
            AfterStar = ++PatternAt;
            StarNameAt = NameAt;
        }
        else if (PatternAt < Pattern.size() && (Wanted == '?' || Wanted == Name[NameAt]))
        {
            ++PatternAt;
            NameAt = Wanted == '?' ? NextCharacter(Name, NameAt) : NameAt + 1;
        }
        else if (AfterStar != std::string_view::npos)
        {
            // The last star takes one more character and matching restarts after it: *ab on aab
            // fails at index 1, then matches from there.
            PatternAt = AfterStar;
            StarNameAt = NextCharacter(Name, StarNameAt);
            NameAt = StarNameAt;
        }
        else
        {
            return false;
        }
    }
    // Once the name is used up, only stars may remain, as they can match nothing.
    while (PatternAt < Pattern.size() && Pattern[PatternAt] == '*')
    {
        ++PatternAt;
    }
    return PatternAt == Pattern.size();
}
