#pragma once

#include <string>
#include <string_view>
#include <vector>

// One entry of a folder listing as a web server gives it.
struct FHttpListingEntry
{
    // The entry's name, as UTF-8 bytes.
    std::string Name;
    bool bIsDirectory = false;
};

// Reads a folder listing in nginx's JSON form (autoindex_format json): an array of flat objects, each
// with a string "name" and a string "type" ("directory", or "file" or "other" for anything else), and
// other members (mtime, size) that are checked for form and skipped. Answers false, with Entries in an
// unspecified state, for any text that is not exactly that: the reading is strict so that an error page
// or a listing in another form is never taken for an empty folder. The text is read as UTF-8 (a byte
// that is none reads as U+FFFD, as FString::FromUtf8 gives it) by the JSON library's one-pass scan.
bool ParseHttpListing(std::string_view Json, std::vector<FHttpListingEntry>& Entries);
