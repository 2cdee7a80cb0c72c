// Preloaded into a replay process by the fault tests: makes the Nth file-system call of one kind fail,
// for files under one folder only, as a full disk or a failing device would.
//   REPLAY_FAULT_DIR     the folder (absolute path) whose files are affected, by path or below an open folder
//   REPLAY_FAULT_KIND    write, fsync, rename, create, mkdir or close
//   REPLAY_FAULT_AT      which matching call fails, counted from 1
//   REPLAY_FAULT_REPORT  a file created when the fault was injected
#include <atomic>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

namespace
{
// Matching calls seen so far in this process. Atomic, so threads that call at once get different
// numbers and only one can hit the chosen one.
std::atomic<long> Matching{0};

const char* Setting(const char* Name)
{
    const char* Value = std::getenv(Name);
    return Value ? Value : "";
}

// Compares text from the first character, so Path has to be absolute like the folder. With no
// folder set nothing matches and no call fails.
bool IsUnderFolder(const std::string& Path)
{
    const std::string Folder = Setting("REPLAY_FAULT_DIR");
    return !Folder.empty() && Path.compare(0, Folder.size(), Folder) == 0;
}

// Links and '..' stay as spelled. If getcwd fails, the relative path comes back and cannot match
// an absolute folder.
std::string AbsolutePath(const char* Path)
{
    if (Path[0] == '/')
    {
        return Path;
    }
    char Current[4096];
    return getcwd(Current, sizeof(Current)) ? std::string(Current) + "/" + Path : std::string(Path);
}

// Asks the kernel, since write, fsync and close get no path. Links are resolved here, unlike in
// AbsolutePath, so the folder should be given in its resolved form. A pipe gives text such as
// pipe:[123] and a failed lookup an empty string; neither matches an absolute folder.
std::string PathOfDescriptor(int Fd)
{
    char Link[64];
    std::snprintf(Link, sizeof(Link), "/proc/self/fd/%d", Fd);
    char Target[4096];
    // readlink adds no terminating null, so the string is built from the returned length.
    const ssize_t Length = readlink(Link, Target, sizeof(Target) - 1);
    return Length > 0 ? std::string(Target, static_cast<size_t>(Length)) : std::string();
}

// The absolute path of Path below the folder Folder (AT_FDCWD: the working folder).
std::string PathAt(int Folder, const char* Path)
{
    if (Path[0] == '/' || Folder == AT_FDCWD)
    {
        return AbsolutePath(Path);
    }
    return PathOfDescriptor(Folder) + "/" + Path;
}

// True when this call is the one to fail: it is of the chosen kind, on a file of the folder, and
// the Nth such call.
bool ShouldFail(const char* Kind, const std::string& Path)
{
    // Tested before the count moves, so that calls of another kind or outside the folder do not
    // use up a number.
    if (std::strcmp(Setting("REPLAY_FAULT_KIND"), Kind) != 0 || !IsUnderFolder(Path))
    {
        return false;
    }
    // With REPLAY_FAULT_AT at 3, matching calls 1 and 2 pass, the third fails and the fourth
    // passes again. Unset, the setting reads as 0, which matches no call because the count starts
    // at 1.
    if (++Matching != std::atol(Setting("REPLAY_FAULT_AT")))
    {
        return false;
    }
    // Uses the next library's open and close, since the wrappers below would call ShouldFail again
    // and could count the report itself. The wrapper that asked sets errno afterwards, which
    // replaces what these calls leave there.
    if (*Setting("REPLAY_FAULT_REPORT"))
    {
        using FOpen = int (*)(const char*, int, ...);
        static const FOpen RealOpen = reinterpret_cast<FOpen>(dlsym(RTLD_NEXT, "open"));
        const int Report = RealOpen(Setting("REPLAY_FAULT_REPORT"), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        if (Report >= 0)
        {
            using FClose = int (*)(int);
            reinterpret_cast<FClose>(dlsym(RTLD_NEXT, "close"))(Report);
        }
    }
    return true;
}

// Finds the definition of Name that follows this library in the search order, normally the C
// library's. A plain call by name would land in the wrapper again. FunctionType must match the
// real signature, as nothing checks the cast.
template <typename FunctionType>
FunctionType Next(const char* Name)
{
    return reinterpret_cast<FunctionType>(dlsym(RTLD_NEXT, Name));
}

// Name picks the real function that gets the call. Opens with O_CREAT count as create whether or
// not the file exists already.
int OpenFile(const char* Name, const char* Path, int Flags, mode_t Mode)
{
    using FOpen = int (*)(const char*, int, ...);
    if ((Flags & O_CREAT) != 0 && ShouldFail("create", AbsolutePath(Path)))
    {
        errno = ENOSPC;
        return -1;
    }
    return Next<FOpen>(Name)(Path, Flags, Mode);
}

int OpenFileAt(const char* Name, int Folder, const char* Path, int Flags, mode_t Mode)
{
    using FOpenAt = int (*)(int, const char*, int, ...);
    if ((Flags & O_CREAT) != 0 && ShouldFail("create", PathAt(Folder, Path)))
    {
        errno = ENOSPC;
        return -1;
    }
    return Next<FOpenAt>(Name)(Folder, Path, Flags, Mode);
}
} // namespace

extern "C"
{

    int open(const char* Path, int Flags, ...)
    {
        va_list Arguments;
        va_start(Arguments, Flags);
        // Without O_CREAT the caller may have passed no third argument, and reading a missing one
        // is undefined, so 0 stands in for it.
        const mode_t Mode = (Flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(Arguments, int)) : 0;
        va_end(Arguments);
        return OpenFile("open", Path, Flags, Mode);
    }

    int open64(const char* Path, int Flags, ...)
    {
        va_list Arguments;
        va_start(Arguments, Flags);
        const mode_t Mode = (Flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(Arguments, int)) : 0;
        va_end(Arguments);
        return OpenFile("open64", Path, Flags, Mode);
    }

    int openat(int Folder, const char* Path, int Flags, ...)
    {
        va_list Arguments;
        va_start(Arguments, Flags);
        const mode_t Mode = (Flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(Arguments, int)) : 0;
        va_end(Arguments);
        return OpenFileAt("openat", Folder, Path, Flags, Mode);
    }

    int openat64(int Folder, const char* Path, int Flags, ...)
    {
        va_list Arguments;
        va_start(Arguments, Flags);
        const mode_t Mode = (Flags & O_CREAT) != 0 ? static_cast<mode_t>(va_arg(Arguments, int)) : 0;
        va_end(Arguments);
        return OpenFileAt("openat64", Folder, Path, Flags, Mode);
    }

    ssize_t write(int Fd, const void* Data, size_t Count)
    {
        if (ShouldFail("write", PathOfDescriptor(Fd)))
        {
            errno = ENOSPC;
            return -1;
        }
        return Next<ssize_t (*)(int, const void*, size_t)>("write")(Fd, Data, Count);
    }

    int fsync(int Fd)
    {
        if (ShouldFail("fsync", PathOfDescriptor(Fd)))
        {
            errno = EIO;
            return -1;
        }
        return Next<int (*)(int)>("fsync")(Fd);
    }

    int fdatasync(int Fd)
    {
        // Counted as fsync too, so both calls share one count: an fsync and then an fdatasync are
        // numbers 1 and 2.
        if (ShouldFail("fsync", PathOfDescriptor(Fd)))
        {
            errno = EIO;
            return -1;
        }
        return Next<int (*)(int)>("fdatasync")(Fd);
    }

    int close(int Fd)
    {
        // Decided before the real close, because afterwards the descriptor no longer leads to a
        // path. The real close runs even when the call is to fail, so the simulated error does not
        // leak the descriptor.
        const bool bFail = ShouldFail("close", PathOfDescriptor(Fd));
        const int Closed = Next<int (*)(int)>("close")(Fd);
        if (bFail)
        {
            errno = EIO;
            return -1;
        }
        return Closed;
    }

    int rename(const char* Source, const char* Target)
    {
        // The target decides: a rename into the folder counts, one that moves a file out of it
        // does not.
        if (ShouldFail("rename", AbsolutePath(Target)))
        {
            errno = EIO;
            return -1;
        }
        return Next<int (*)(const char*, const char*)>("rename")(Source, Target);
    }

    int renameat(int SourceFolder, const char* Source, int TargetFolder, const char* Target)
    {
        if (ShouldFail("rename", PathAt(TargetFolder, Target)))
        {
            errno = EIO;
            return -1;
        }
        return Next<int (*)(int, const char*, int, const char*)>("renameat")(SourceFolder, Source,
                                                                             TargetFolder, Target);
    }

    int renameat2(int SourceFolder, const char* Source, int TargetFolder, const char* Target,
                  unsigned int Flags)
    {
        if (ShouldFail("rename", PathAt(TargetFolder, Target)))
        {
            errno = EIO;
            return -1;
        }
        return Next<int (*)(int, const char*, int, const char*, unsigned int)>("renameat2")(
            SourceFolder, Source, TargetFolder, Target, Flags);
    }

    int mkdir(const char* Path, mode_t Mode)
    {
        if (ShouldFail("mkdir", AbsolutePath(Path)))
        {
            errno = ENOSPC;
            return -1;
        }
        return Next<int (*)(const char*, mode_t)>("mkdir")(Path, Mode);
    }

    int mkdirat(int Folder, const char* Path, mode_t Mode)
    {
        if (ShouldFail("mkdir", PathAt(Folder, Path)))
        {
            errno = ENOSPC;
            return -1;
        }
        return Next<int (*)(int, const char*, mode_t)>("mkdirat")(Folder, Path, Mode);
    }

} // extern "C"
