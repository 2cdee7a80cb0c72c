// The folder listing reader takes nginx's JSON index and nothing else.
#include "Runtime/HttpFileManager/Private/HttpListing.h"

#include <gtest/gtest.h>

namespace
{

// A case passes when the parser succeeds and returns the expected names and directory flags in
// document order. Members the parser does not need, such as mtime, size, x and y, may be present,
// and type may come before name.
TEST(HttpListing, ReadsNginxJsonIndexes)
{
    struct FCase
    {
        // The Json text is C++ source first, so \\t reaches the parser as a JSON escape, while \t
        // in the refused texts below reaches it as a raw tab byte.
        const char* Json;
        std::vector<std::pair<std::string, bool>> Entries;
    };
    const FCase Cases[] = {
        {"[\n]\n", {}},
        {"[{ \"name\":\"a b\", \"type\":\"file\", \"mtime\":\"Wed, 30 Dec 2026 19:57:14 GMT\", \"size\":11 "
         "}]",
         {{"a b", false}}},
        {"[\n{ \"name\":\"sub\", \"type\":\"directory\", \"mtime\":\"x\" },\n{ \"name\":\"l\", "
         "\"type\":\"other\" }\n]",
         {{"sub", true}, {"l", false}}},
        {"[{\"type\":\"file\",\"name\":\"q\\\"\\\\\\/"
         "\\t\\u00e9\\ud83d\\ude00\",\"size\":-1.5e+3,\"x\":true,\"y\":null}]",
         {{"q\"\\/\t\xC3\xA9\xF0\x9F\x98\x80", false}}},
        {"[{\"name\":\"\xC3\xBCml\",\"type\":\"file\"}]", {{"\xC3\xBCml", false}}},
    };
    for (const FCase& Case : Cases)
    {
        std::vector<FHttpListingEntry> Entries;
        ASSERT_TRUE(ParseHttpListing(Case.Json, Entries)) << Case.Json;
        // The sizes must agree before the loop below, because it indexes Case.Entries by the
        // parser's count and would read past its end if the parser returned more.
        ASSERT_EQ(Entries.size(), Case.Entries.size()) << Case.Json;
        for (size_t Index = 0; Index < Entries.size(); ++Index)
        {
            EXPECT_EQ(Entries[Index].Name, Case.Entries[Index].first) << Case.Json;
            EXPECT_EQ(Entries[Index].bIsDirectory, Case.Entries[Index].second) << Case.Json;
        }
    }
}

TEST(HttpListing, RefusesEverythingElse)
{
    // Acceptance is all or nothing: a missing bracket, a trailing comma or text after the array
    // refuses the whole document. An entry needs a non-empty string name and a type, and a skipped
    // member may not hold an array or object. An escaped surrogate without its partner is refused
    // too.
    const char* const Texts[] = {
        "",
        "<html><body>Index of /</body></html>",
        "{ \"name\":\"x\", \"type\":\"file\" }",
        "[{ \"name\":\"x\", \"type\":\"file\" }",
        "[{ \"name\":\"x\", \"type\":\"file\" },]",
        "[{ \"name\":\"x\", \"type\":\"file\" }] trailing",
        "[{ \"type\":\"file\" }]",
        "[{ \"name\":\"x\" }]",
        "[{ \"name\":\"\", \"type\":\"file\" }]",
        "[{}]",
        "[{ \"name\":1, \"type\":\"file\" }]",
        "[{ \"name\":\"x\", \"type\":\"file\", \"size\":[1] }]",
        "[{ \"name\":\"x\", \"type\":\"file\", \"size\":{} }]",
        "[{ \"name\":\"x\", \"type\":\"file\", \"size\":01x }]",
        "[{ \"name\":\"x\", \"type\":\"file\", \"size\":- }]",
        "[{ \"name\":\"x\\q\", \"type\":\"file\" }]",
        "[{ \"name\":\"x\\ud800\", \"type\":\"file\" }]",
        "[{ \"name\":\"x\\udc00\", \"type\":\"file\" }]",
        "[{ \"name\":\"x\\u12\", \"type\":\"file\" }]",
        "[{ \"name\":\"x\ty\", \"type\":\"file\" }]",
        "[{ \"name\":\"x, \"type\":\"file\" }]",
        "[\"x\"]",
        "[{ \"name\":\"x\" \"type\":\"file\" }]",
    };
    for (const char* Text : Texts)
    {
        std::vector<FHttpListingEntry> Entries;
        EXPECT_FALSE(ParseHttpListing(Text, Entries)) << Text;
    }
}

// The listing is read as UTF-8 by the JSON library's one-pass scan, under its strict grammar and the
// listing's own rules for every string, skipped members too.
TEST(HttpListing, ReadsUtf8TextUnderTheStrictGrammar)
{
    const std::pair<const char*, const char*> Accepted[] = {
        {"[{\"name\":\"a\xFF"
         "b\",\"type\":\"file\"}]",
         "a\xEF\xBF\xBD"
         "b"},
        {"[{\"n\\u0061me\":\"x\",\"type\":\"file\"}]", "x"},
        {"[{\"name\":\"x\",\"type\":\"file\",\"name\":\"y\"}]", "y"},
        {"[{\"name\":\"x\",\"type\":\"file\",\"a\":false,\"b\":0,\"c\":-0.5E-2}]", "x"},
        {"[{\"name\":\"abcdefghij\x7fklmnopq\",\"type\":\"file\"}]", "abcdefghij\x7fklmnopq"},
        {"[{\"name\":"
         "\"\xE8\x80\x80\xE8\x80\x80\xE8\x80\x80\xE8\x80\x80\xE8\x80\x80\xE8\x80\x80\xE8\x80\x80\xE8\x80\x80"
         "\xE8\x80\x80\",\"type\":"
         "\"file\"}]",
         "\xE8\x80\x80\xE8\x80\x80\xE8\x80\x80\xE8\x80\x80\xE8\x80\x80\xE8\x80\x80\xE8\x80\x80\xE8\x80\x80"
         "\xE8\x80\x80"},
    };
    for (const auto& [Json, Name] : Accepted)
    {
        std::vector<FHttpListingEntry> Entries;
        ASSERT_TRUE(ParseHttpListing(Json, Entries)) << Json;
        // The repeated name case must still give one entry, not one for each name member.
        ASSERT_EQ(Entries.size(), 1u) << Json;
        EXPECT_EQ(Entries[0].Name, Name) << Json;
    }
    // Literals must be lower case, and a leading zero is refused even in a skipped size. Raw
    // control bytes and lone surrogates are refused in skipped values, and a control byte in a
    // skipped key as well. A bad element after a good one refuses the listing.
    const char* const Refused[] = {
        "[{ \"name\":\"x\", \"type\":\"file\", \"x\":TRUE }]",
        "[{ \"name\":\"x\", \"type\":\"file\", \"x\":Null }]",
        "[{ \"name\":\"x\", \"type\":\"file\", \"x\":fAlse }]",
        "[{ \"name\":\"x\", \"type\":\"file\", \"size\":01 }]",
        "[{ \"name\":\"x\", \"type\":1 }]",
        "[{ \"name\":\"x\", \"type\":\"file\", \"mtime\":\"a\nb\" }]",
        "[{ \"name\":\"x\", \"type\":\"file\", \"mtime\":\"a\\udc00\" }]",
        "[{ \"name\":\"x\", \"type\":\"file\", \"m\x01\":0 }]",
        "[{ \"name\":\"abcdefghij\x1fklmnopq\", \"type\":\"file\" }]",
        "[{ \"name\":\"abc\\\"defghij\x1fklmnopq\", \"type\":\"file\" }]",
        "[{ \"name\":\"x\", \"type\":\"file\" }, {}]",
        "[{ \"name\":\"x\", \"type\":\"file\" }, 1]",
        "[[]]",
        "[{ \"name\":\"x\", \"type\":\"file\" },\n]",
    };
    for (const char* Text : Refused)
    {
        std::vector<FHttpListingEntry> Entries;
        EXPECT_FALSE(ParseHttpListing(Text, Entries)) << Text;
    }
}

} // namespace
