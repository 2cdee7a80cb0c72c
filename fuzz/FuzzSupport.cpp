/*
 * Turns fuzzer bytes into strings, discards log lines and gives the process one temporary saved
 * folder. That folder's path lives in a single static string, which UseTemporarySavedDir fills on
 * its first call and the exit handler reads to delete the folder. Helpers that cannot do their
 * work end in FailInvariant, whose abort skips exit handlers, so the folder then stays on disk.
 */
#include "FuzzSupport.h"

#include "host/Core/Diagnostics/Logging.h"
#include "host/Core/Files/Paths.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace ReplayFuzz
{
namespace
{

class FDiscardingSink final : public FLogSink
{
public:
    void Write(const FLogCategoryBase&, ELogVerbosity::Type, const FString&) override {}
};

std::string& TemporarySavedDir()
{
    static std::string Folder;
    return Folder;
}

void RemoveTemporarySavedDir()
{
    std::error_code Error;
    // The error_code overload reports failures without throwing; an exception leaving an exit
    // handler would terminate the process.
    std::filesystem::remove_all(TemporarySavedDir(), Error);
}

} // namespace

FString TextFromUtf16Bytes(const uint8_t* Data, size_t Size)
{
    std::u16string Units(Size / 2, u'\0');
    for (size_t Index = 0; Index < Units.size(); ++Index)
    {
        // Low byte first: 0x41 0x00 gives 0x0041. Five bytes make two units, so the highest index
        // read is 3.
        Units[Index] = static_cast<char16_t>(Data[2 * Index] | (Data[2 * Index + 1] << 8));
    }
    return FString(std::move(Units));
}

FString TextFromUtf8Bytes(const uint8_t* Data, size_t Size)
{
    return FString::FromUtf8(std::string_view(reinterpret_cast<const char*>(Data), Size));
}

void SilenceLog()
{
    static FDiscardingSink Sink;
    FLogSinks::SetStandardErrorEnabled(false);
    FLogSinks::Add(&Sink);
}

std::string UseTemporarySavedDir()
{
    std::string& Folder = TemporarySavedDir();
    if (Folder.empty())
    {
        std::string Template = (std::filesystem::temp_directory_path() / "replay-fuzz-XXXXXX").string();
        if (!::mkdtemp(Template.data()))
        {
            FailInvariant("cannot create a temporary folder");
        }
        Folder = Template;
        // Folder was constructed before this registration, so at exit the handler runs before the
        // string is destroyed.
        std::atexit(RemoveTemporarySavedDir);
        FPaths::SetProjectSavedDir(FString::FromUtf8(Folder));
    }
    return Folder + "/Demos";
}

void WriteFile(const std::string& Path, const uint8_t* Data, size_t Size)
{
    std::ofstream File(Path, std::ios::binary | std::ios::trunc);
    File.write(reinterpret_cast<const char*>(Data), static_cast<std::streamsize>(Size));
    if (!File)
    {
        FailInvariant("cannot write the input file");
    }
}

void FailInvariant(const char* Message)
{
    std::fprintf(stderr, "invariant broken: %s\n", Message);
    std::abort();
}

} // namespace ReplayFuzz
