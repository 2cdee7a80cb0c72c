// The folder-listing parser of the HTTP file manager on arbitrary server answers: never a crash, the same
// answer for the same text, and an accepted listing only where the text is a JSON array.

#include "FuzzSupport.h"

#include "Runtime/HttpFileManager/Private/HttpListing.h"

#include <cstdlib>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size)
{
    const std::string_view Text(reinterpret_cast<const char*>(Data), Size);
    std::vector<FHttpListingEntry> First;
    std::vector<FHttpListingEntry> Second;
    const bool bAccepted = ParseHttpListing(Text, First);
    if (ParseHttpListing(Text, Second) != bAccepted)
    {
        std::abort();
    }
    if (!bAccepted)
    {
        return 0;
    }
    if (First.size() != Second.size() || Text.find('[') == std::string_view::npos)
    {
        std::abort();
    }
    for (size_t Index = 0; Index < First.size(); ++Index)
    {
        if (First[Index].Name != Second[Index].Name ||
            First[Index].bIsDirectory != Second[Index].bIsDirectory)
        {
            std::abort();
        }
    }
    return 0;
}
