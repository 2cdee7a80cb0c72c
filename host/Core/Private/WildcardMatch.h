#pragma once

#include <string_view>

// Whether Name matches Pattern, both UTF-8: * stands for any run of characters and ? for one character
// (a whole UTF-8 sequence); every other byte stands for itself. The work is at most the product of the
// two lengths whatever the pattern holds.
bool MatchesWildcard(std::string_view Pattern, std::string_view Name);
