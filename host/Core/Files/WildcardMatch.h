#pragma once

#include "host/Core/CoreTypes.h"

#include <string>
#include <string_view>

// The folder part of a wildcard (up to its last "/", or "." when it has none) and its name pattern, in
// which "*.*" and an empty pattern stand for every name. Every file manager's FindFiles splits its
// wildcard so.
struct FWildcardParts
{
    std::string Folder;
    std::string NamePattern;
};

HOST_API FWildcardParts SplitWildcard(std::string_view Wildcard);

// Whether Name matches Pattern, both UTF-8: * stands for any run of characters and ? for one character
// (a whole UTF-8 sequence); every other byte stands for itself.
HOST_API bool MatchesWildcard(std::string_view Pattern, std::string_view Name);
