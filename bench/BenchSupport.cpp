/*
 * Gives benchmark programs their scratch folders, their JSON inputs and their entry into the
 * benchmark library. A work folder is made below the work root, filled by the caller, optionally
 * read through once and settled, and removed again on destruction. A saved-folder scope then moves
 * the process into that folder, so replay paths built from the project's saved folder land inside
 * it. Set-up that cannot go on ends the process with status 2, while clean-up ignores its errors.
 */
#include "bench/BenchSupport.h"

#include "host/Core/Files/Paths.h"

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <system_error>

#include <fcntl.h>
#include <linux/magic.h>
#include <sys/statfs.h>
#include <unistd.h>

namespace ReplayBench
{
namespace
{

// Flushes the whole file system that holds the folder Path, not just that folder. A path that
// cannot be opened as a folder is skipped silently.
void SyncFileSystemOf(const std::string& Path)
{
    const int Fd = ::open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (Fd >= 0)
    {
        ::syncfs(Fd);
        ::close(Fd);
    }
}

std::string GetEnvironmentOr(const char* Name, const char* Fallback)
{
    const char* const Value = std::getenv(Name);
    // A variable that is set but empty counts as unset.
    return (Value && *Value) ? std::string(Value) : std::string(Fallback);
}

std::string MakeUniqueName(const std::string& Label)
{
    // The process id keeps concurrent programs apart and the counter keeps folders within one
    // process apart: label "load" in process 4242 gives "load-4242-0", and the next call ends in
    // "-1".
    static std::atomic<int> Counter{0};
    return Label + "-" + std::to_string(::getpid()) + "-" + std::to_string(Counter.fetch_add(1));
}

} // namespace

FWorkDir::FWorkDir(const std::string& Label)
{
    std::error_code Error;
    // Made absolute because FSavedDirScope changes the working folder; a relative path would then
    // name another place when the destructor removes it.
    const std::filesystem::path Root = std::filesystem::absolute(GetWorkRoot(), Error);
    const std::filesystem::path Folder = Root / MakeUniqueName(Label);
    // Process ids recur, so a folder left by an earlier run may have this name. create_directories
    // answers false for an existing folder, which would end the program below.
    RemoveTree(Folder.string());
    if (!std::filesystem::create_directories(Folder, Error))
    {
        std::fprintf(stderr, "bench: cannot create the work folder %s: %s\n", Folder.c_str(),
                     Error.message().c_str());
        std::exit(2);
    }
    PathUtf8 = Folder.string();
}

FWorkDir::~FWorkDir()
{
    RemoveTree(PathUtf8);
    // Removing a fixture of a thousand folders leaves the journal busy for the next case.
    SyncFileSystemOf(std::filesystem::path(PathUtf8).parent_path().string());
}

void FWorkDir::Settle() const
{
    SyncFileSystemOf(PathUtf8);
}

void FWorkDir::ReadEveryFileOnce() const
{
    std::error_code Error;
    char Buffer[4096];
    // An error while opening or advancing the walk ends it quietly; the remaining files are simply
    // not read.
    for (std::filesystem::recursive_directory_iterator It(PathUtf8, Error), End; !Error && It != End;
         It.increment(Error))
    {
        if (!It->is_regular_file(Error))
        {
            continue;
        }
        const int Fd = ::open(It->path().c_str(), O_RDONLY | O_CLOEXEC);
        if (Fd >= 0)
        {
            while (::read(Fd, Buffer, sizeof(Buffer)) > 0)
            {
            }
            ::close(Fd);
        }
    }
}

FSavedDirScope::FSavedDirScope(const FWorkDir& WorkDir)
    : PreviousSavedDir(FPaths::ProjectSavedDir()), DemosPathUtf8("Saved/Demos")
{
    // The old working folder has to be read before the change, as the destructor returns to it.
    std::error_code Error;
    PreviousWorkingDir = std::filesystem::current_path(Error).string();
    std::filesystem::current_path(WorkDir.Path(), Error);
    if (Error)
    {
        std::fprintf(stderr, "bench: cannot enter %s: %s\n", WorkDir.Path().c_str(), Error.message().c_str());
        std::exit(2);
    }
    // Relative on purpose: it resolves against the working folder just entered, which makes the
    // replay root match DemosPathUtf8.
    FPaths::SetProjectSavedDir(FString(TEXT("Saved/")));
}

// The working folder belongs to the whole process, so nested scopes must end in reverse order. A
// scope declared after its FWorkDir ends first and leaves the folder before it is removed.
FSavedDirScope::~FSavedDirScope()
{
    FPaths::SetProjectSavedDir(PreviousSavedDir);
    std::error_code Ignored;
    std::filesystem::current_path(PreviousWorkingDir, Ignored);
}

std::string GetWorkRoot()
{
    return GetEnvironmentOr("REPLAY_BENCH_WORK_DIR", REPLAY_BENCH_DEFAULT_WORK_DIR);
}

void PrepareWorkRoot()
{
    const std::string Root = GetWorkRoot();
    std::error_code Error;
    std::filesystem::create_directories(Root, Error);
    // The error is tested rather than the returned bool, which is also false when the root already
    // exists.
    if (Error)
    {
        std::fprintf(stderr, "bench: cannot create the work root %s: %s\n", Root.c_str(),
                     Error.message().c_str());
        std::exit(2);
    }
    const std::string FileSystem = DescribeFileSystem(Root);
    if (FileSystem == "tmpfs")
    {
        std::fprintf(stderr,
                     "bench: warning: the work root %s is on a tmpfs; set REPLAY_BENCH_WORK_DIR to a "
                     "folder on a disk\n",
                     Root.c_str());
    }
    AddContext("work_root", Root);
    AddContext("work_file_system", FileSystem);
}

std::string DescribeFileSystem(const std::string& Path)
{
    struct statfs Info;
    if (::statfs(Path.c_str(), &Info) != 0)
    {
        return "unknown";
    }
    // The type of f_type differs between architectures; the cast gives one unsigned form for the
    // comparisons and for the hex text.
    switch (static_cast<unsigned long>(Info.f_type))
    {
    case EXT4_SUPER_MAGIC:
        return "ext4/ext3/ext2";
    case TMPFS_MAGIC:
        return "tmpfs";
    case XFS_SUPER_MAGIC:
        return "xfs";
    case BTRFS_SUPER_MAGIC:
        return "btrfs";
    case OVERLAYFS_SUPER_MAGIC:
        return "overlayfs";
    default:
    {
        std::ostringstream Hex;
        Hex << "0x" << std::hex << static_cast<unsigned long>(Info.f_type);
        return Hex.str();
    }
    }
}

std::string GetDataDir()
{
    return GetEnvironmentOr("REPLAY_BENCH_DATA_DIR", REPLAY_BENCH_DEFAULT_DATA_DIR);
}

bool ReadWholeFile(const std::string& Path, std::string& Contents)
{
    std::ifstream File(Path, std::ios::binary);
    if (!File)
    {
        return false;
    }
    std::ostringstream Buffer;
    // An empty file sets the fail bit of Buffer, not of File, so it is answered as read, with
    // empty Contents.
    Buffer << File.rdbuf();
    Contents = Buffer.str();
    return static_cast<bool>(File) || File.eof();
}

std::vector<std::unique_ptr<FDocument>> LoadJsonDocuments(std::vector<std::string>& OutMissing)
{
    std::vector<std::unique_ptr<FDocument>> Documents;
    const std::string Folder = GetDataDir();
    for (const char* const Name : {"twitter", "citm_catalog", "canada"})
    {
        auto Document = std::make_unique<FDocument>();
        Document->Name = Name;
        const std::string Path = Folder + "/" + Name + ".json";
        if (!ReadWholeFile(Path, Document->Utf8))
        {
            // A missing document is left out rather than kept as an empty entry, so callers must
            // go by Name and not by position.
            OutMissing.push_back(Path);
            continue;
        }
        Document->Utf16 = FString::FromUtf8(Document->Utf8);
        Documents.push_back(std::move(Document));
    }
    return Documents;
}

std::unique_ptr<FDocument> MakeLargeJsonDocument(const std::vector<std::unique_ptr<FDocument>>& Documents)
{
    constexpr size_t LargeDocumentBytes = 100u * 1000 * 1000;
    auto Large = std::make_unique<FDocument>();
    Large->Name = "100MB";
    Large->Utf8.push_back('[');
    // Needs at least one non-empty document to make progress. The size is tested only between full
    // passes, so every document appears equally often: at about 30 MB a pass, it stops after four,
    // near 120 MB.
    while (Large->Utf8.size() < LargeDocumentBytes)
    {
        for (const std::unique_ptr<FDocument>& Document : Documents)
        {
            // A size of 1 means only the "[" is there, so the first document gets no separator
            // before it.
            if (Large->Utf8.size() > 1)
            {
                Large->Utf8.push_back(',');
                Large->Utf8.push_back('\n');
            }
            Large->Utf8.append(Document->Utf8);
        }
    }
    Large->Utf8 += "]";
    Large->Utf16 = FString::FromUtf8(Large->Utf8);
    return Large;
}

void RemoveTree(const std::string& Path)
{
    std::error_code Ignored;
    std::filesystem::remove_all(Path, Ignored);
}

void AddContext(const std::string& Key, const std::string& Value)
{
    benchmark::AddCustomContext(Key, Value);
}

int RunBenchmarks(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    // Initialize has already taken the flags it knows out of argv, so what is left beyond the
    // program name is unknown, and no case is run.
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
    {
        return 2;
    }
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

} // namespace ReplayBench
