#include "host/Core/Files/WildcardMatch.h"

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

FWildcardParts SplitWildcard(std::string_view Wildcard)
{
    const SIZE_T Slash = Wildcard.find_last_of('/');
    FWildcardParts Parts;
    Parts.Folder =
        Slash == std::string_view::npos ? std::string(".") : std::string(Wildcard.substr(0, Slash + 1));
    Parts.NamePattern = Slash == std::string_view::npos ? Wildcard : Wildcard.substr(Slash + 1);
    if (Parts.NamePattern.empty() || Parts.NamePattern == "*.*")
    {
        // "*.*" is the customary "everything", names without a dot included.
        Parts.NamePattern.assign(1, '*');
    }
    return Parts;
}

// Whether Name matches Pattern, in which * stands for any run of characters and ? for one character; every
// other byte stands for itself. A mismatch after a * resumes from the latest *, one character further on,
// so the work is at most the product of the two lengths whatever the pattern holds.
bool MatchesWildcard(std::string_view Pattern, std::string_view Name)
{
    if (Pattern == "*")
    {
        // Every name, as the loop below would find after a step per character: listings nearly always ask
        // for everything.
        return true;
    }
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
            PatternAt = AfterStar;
            StarNameAt = NextCharacter(Name, StarNameAt);
            NameAt = StarNameAt;
        }
        else
        {
            return false;
        }
    }
    while (PatternAt < Pattern.size() && Pattern[PatternAt] == '*')
    {
        ++PatternAt;
    }
    return PatternAt == Pattern.size();
}
