#pragma once

// The files a command writes its data to (--out, --header-out).

#include "host/Core/CoreTypes.h"
#include "tools/replay/ReplayStore.h"

#include <string>

namespace ReplayTool
{

// A file named by --out or --header-out, written with plain POSIX calls so that "-" (standard output),
// /dev/null, pipes and terminals work as they do for any program. Its parent folder must exist, and it
// may never be a file of the replay being read (compared by device and inode, as cp does). Every
// failure names the system's reason.
class FOutputFile
{
public:
    FOutputFile() = default;
    ~FOutputFile();
    FOutputFile(const FOutputFile&) = delete;
    FOutputFile& operator=(const FOutputFile&) = delete;

    // Opens Path for writing (truncating a regular file only after the checks). Option names the
    // command-line option in messages.
    bool Open(const std::string& Option, const std::string& Path, const FReplayFiles& Replay,
              std::string& Error);
    bool Write(const uint8* Data, size_t Num);
    // Closes the file; false when a write or the close failed, with Error saying why.
    bool Close(std::string& Error);

    bool IsOpen() const { return Descriptor >= 0; }
    bool IsStandardOutput() const { return bStandardOutput; }

private:
    int Descriptor = -1;
    bool bStandardOutput = false;
    std::string Description;
    int WriteErrno = 0;
};

// True when Path is "-", which stands for standard output.
inline bool IsStandardOutputPath(const std::string& Path)
{
    return Path == "-";
}

} // namespace ReplayTool
