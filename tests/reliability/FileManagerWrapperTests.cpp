// The forwarding manager hands every operation, with its arguments, to the manager it wraps, as the folder
// wrapper does to its folder and the path-joining folder to its manager; the forwarding twin of the tests
// opens folders as the POSIX manager does.

#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Files/FileFolderWrapper.h"
#include "host/Core/Files/FileManagerWrapper.h"
#include "host/Core/Files/PathJoiningFileFolder.h"
#include "tests/common/ForwardingFileManager.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace
{

// Answers every operation with a fixed value (7 for sizes and times) and records "<operation> <argument>
// <flags>".
class FCountingFileManager final : public IFileManager
{
public:
    FArchive* CreateFileReader(const TCHAR* Filename, uint32 ReadFlags) override
    {
        // The type is spelled out because nullptr alone would deduce std::nullptr_t, which Answer
        // would return in place of a reader pointer. A null answer proves little by itself, so the
        // recorded call is what shows that the operation arrived.
        return Answer<FArchive*>(nullptr, "CreateFileReader", Filename, ReadFlags);
    }
    FArchive* CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags) override
    {
        return Answer<FArchive*>(nullptr, "CreateFileWriter", Filename, WriteFlags);
    }
    bool FileExists(const TCHAR* Filename) override { return Answer(true, "FileExists", Filename); }
    bool DirectoryExists(const TCHAR* Directory) override
    {
        return Answer(true, "DirectoryExists", Directory);
    }
    bool MakeDirectory(const TCHAR* Path, bool bTree) override
    {
        return Answer(true, "MakeDirectory", Path, bTree);
    }
    bool DeleteDirectory(const TCHAR* Path, bool bRequireExists, bool bTree) override
    {
        // Packs two flags into one number so that swapped arguments show: true, false gives 1 * 2
        // + 0 = 2, while false, true gives 1.
        return Answer(true, "DeleteDirectory", Path, bRequireExists * 2 + bTree);
    }
    bool Delete(const TCHAR* Filename) override { return Answer(true, "Delete", Filename); }
    void FindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                   bool bDirectories) override
    {
        // The same packing as in DeleteDirectory: files only is 2, folders only is 1, both
        // together 3.
        Note("FindFiles", Wildcard, bFiles * 2 + bDirectories);
        // There is no return value to compare, so one added name lets a case see that the caller's
        // own array was passed through.
        FoundFiles.Add(FString(TEXT("found")));
    }
    FFolderListingResult TryFindFiles(TArray<FString>& FoundFiles, const TCHAR* Wildcard, bool bFiles,
                                      bool bDirectories) override
    {
        Note("TryFindFiles", Wildcard, bFiles * 2 + bDirectories);
        FoundFiles.Add(FString(TEXT("found")));
        FFolderListingResult Result;
        // An outcome and a reason are set even though a name was added, so a wrapper that builds
        // its own result from the found names would be noticed.
        Result.Outcome = EFolderListing::Unreadable;
        Result.Reason = TEXT("seven");
        return Result;
    }
    FDateTime GetTimeStamp(const TCHAR* Filename) override
    {
        return Answer(FDateTime(7), "GetTimeStamp", Filename);
    }
    int64 FileSize(const TCHAR* Filename) override { return Answer<int64>(7, "FileSize", Filename); }
    FFileStatData GetStatData(const TCHAR* Filename) override
    {
        Note("GetStatData", Filename);
        FFileStatData Data;
        Data.FileSize = 7;
        return Data;
    }
    IFileFolder* OpenFolder(const TCHAR* Directory) override
    {
        return Answer<IFileFolder*>(nullptr, "OpenFolder", Directory);
    }
    bool ReplaceFile(const TCHAR* Target, const TCHAR* Source) override
    {
        // Both paths go into one argument, target first, so an exchange of the two changes the
        // record: "to<from" would become "from<to". The joined temporary lives until the end of
        // the full expression, which covers the use of its pointer inside Answer.
        return Answer(true, "ReplaceFile", *(FString(Target) + TEXT("<") + Source));
    }
    bool FlushDirectoryToDisk(const TCHAR* Directory) override
    {
        return Answer(true, "FlushDirectoryToDisk", Directory);
    }
    IFileLock* TryLockFile(const TCHAR* Path) override
    {
        return Answer<IFileLock*>(nullptr, "TryLockFile", Path);
    }
    FFileLockStatus GetFileLockStatus(const TCHAR* Path) override
    {
        Note("GetFileLockStatus", Path);
        FFileLockStatus Status;
        Status.State = EFileLockState::Held;
        return Status;
    }

    // One entry per call, in call order. The tests compare the whole list, so a missing, repeated
    // or additional call fails just as a wrong argument does.
    std::vector<std::string> Calls;

private:
    // Records the call and answers Value.
    template <typename ValueType>
    ValueType Answer(ValueType Value, const char* Operation, const TCHAR* Argument, int Flags = 0)
    {
        Note(Operation, Argument, Flags);
        return Value;
    }

    void Note(const char* Operation, const TCHAR* Argument, int Flags = 0)
    {
        // Operations without flags are recorded with 0, so every expected text ends in a number,
        // as in "FileExists f 0".
        Calls.push_back(std::string(Operation) + " " + FString(Argument).ToUtf8() + " " +
                        std::to_string(Flags));
    }
};

// One row of the forwarding table. Call checks the way back, that the answer reaches the caller,
// and Expected checks the way in, that the operation and its arguments reach the manager. Both are
// needed, since a wrapper could forward the call and still drop the answer.
struct FForwardCase
{
    const char* Name;
    // Calls one operation through the wrapper and answers whether its answer is the wrapped manager's.
    std::function<bool(IFileManager&)> Call;
    const char* Expected;
};

// A new operation of IFileManager needs a row here, or the test will not cover it. Expected texts
// hold the numeric flag values, 4 for FILEREAD_AllowWrite and 8 for FILEWRITE_Append, so changing
// either constant means changing its row. Where there are two flags they are given different
// values, so that an exchange is seen.
const std::vector<FForwardCase>& ForwardCases()
{
    static const std::vector<FForwardCase> Cases = {
        {"CreateFileReader",
         [](IFileManager& M) { return !M.CreateFileReader(TEXT("r"), FILEREAD_AllowWrite); },
         "CreateFileReader r 4"},
        {"CreateFileWriter", [](IFileManager& M) { return !M.CreateFileWriter(TEXT("w"), FILEWRITE_Append); },
         "CreateFileWriter w 8"},
        {"FileExists", [](IFileManager& M) { return M.FileExists(TEXT("f")); }, "FileExists f 0"},
        {"DirectoryExists", [](IFileManager& M) { return M.DirectoryExists(TEXT("d")); },
         "DirectoryExists d 0"},
        {"MakeDirectory", [](IFileManager& M) { return M.MakeDirectory(TEXT("m"), true); },
         "MakeDirectory m 1"},
        {"DeleteDirectory", [](IFileManager& M) { return M.DeleteDirectory(TEXT("x"), true, false); },
         "DeleteDirectory x 2"},
        {"Delete", [](IFileManager& M) { return M.Delete(TEXT("g")); }, "Delete g 0"},
        {"FindFiles",
         [](IFileManager& M)
         {
             TArray<FString> Found;
             M.FindFiles(Found, TEXT("*.demo"), true, false);
             return Found.Num() == 1;
         },
         "FindFiles *.demo 2"},
        {"TryFindFiles",
         [](IFileManager& M)
         {
             TArray<FString> Found;
             const FFolderListingResult Result = M.TryFindFiles(Found, TEXT("*.demo"), true, false);
             // Checks both outputs: the name added to the caller's array and the reason carried by
             // the returned result.
             return Found.Num() == 1 && Result.Reason == TEXT("seven");
         },
         "TryFindFiles *.demo 2"},
        {"GetTimeStamp", [](IFileManager& M) { return M.GetTimeStamp(TEXT("t")) == FDateTime(7); },
         "GetTimeStamp t 0"},
        {"FileSize", [](IFileManager& M) { return M.FileSize(TEXT("s")) == 7; }, "FileSize s 0"},
        {"GetStatData", [](IFileManager& M) { return M.GetStatData(TEXT("a")).FileSize == 7; },
         "GetStatData a 0"},
        {"OpenFolder", [](IFileManager& M) { return !M.OpenFolder(TEXT("o")); }, "OpenFolder o 0"},
        {"ReplaceFile", [](IFileManager& M) { return M.ReplaceFile(TEXT("to"), TEXT("from")); },
         "ReplaceFile to<from 0"},
        {"FlushDirectoryToDisk", [](IFileManager& M) { return M.FlushDirectoryToDisk(TEXT("y")); },
         "FlushDirectoryToDisk y 0"},
        {"TryLockFile", [](IFileManager& M) { return !M.TryLockFile(TEXT("l")); }, "TryLockFile l 0"},
        {"GetFileLockStatus",
         [](IFileManager& M) { return M.GetFileLockStatus(TEXT("k")).State == EFileLockState::Held; },
         "GetFileLockStatus k 0"},
    };
    return Cases;
}

TEST(FileManagerWrapper, EveryOperationReachesTheWrappedManagerOnceWithItsArguments)
{
    for (const FForwardCase& Case : ForwardCases())
    {
        SCOPED_TRACE(Case.Name);
        // A fresh manager for each case keeps the list down to that case's calls. It is declared
        // before the wrapper that refers to it, so it is destroyed after it.
        FCountingFileManager Counting;
        FFileManagerWrapper Wrapper(Counting);
        EXPECT_TRUE(Case.Call(Wrapper));
        EXPECT_EQ(Counting.Calls, std::vector<std::string>{Case.Expected});
    }
}

// Like FForwardCase, but Call is given a name relative to the folder, while Expected holds the
// path that the manager should see after joining.
struct FFolderCase
{
    const char* Name;
    // Calls one operation of a folder and answers whether its answer is the manager's.
    std::function<bool(IFileFolder&)> Call;
    const char* Expected;
};

// Names are given without the folder and expected with "dir/" in front. ReplaceFile must join both
// of its names, "dir/to<dir/from", and a name with a separator of its own stays whole,
// "dir/n/n.demo". The listing cases ask for folders only and so expect 1, the opposite of the 2 in
// the manager's table.
const std::vector<FFolderCase>& FolderCases()
{
    static const std::vector<FFolderCase> Cases = {
        {"CreateFileReader", [](IFileFolder& F) { return !F.CreateFileReader(TEXT("r")); },
         "CreateFileReader dir/r 0"},
        {"CreateFileWriter", [](IFileFolder& F) { return !F.CreateFileWriter(TEXT("w"), FILEWRITE_Append); },
         "CreateFileWriter dir/w 8"},
        {"ReplaceFile", [](IFileFolder& F) { return F.ReplaceFile(TEXT("to"), TEXT("from")); },
         "ReplaceFile dir/to<dir/from 0"},
        {"Delete", [](IFileFolder& F) { return F.Delete(TEXT("d")); }, "Delete dir/d 0"},
        {"GetStatData", [](IFileFolder& F) { return F.GetStatData(TEXT("n/n.demo")).FileSize == 7; },
         "GetStatData dir/n/n.demo 0"},
        {"FileExists", [](IFileFolder& F) { return F.FileExists(TEXT("f")); }, "FileExists dir/f 0"},
        {"FindFiles",
         [](IFileFolder& F)
         {
             TArray<FString> Found;
             F.FindFiles(Found, TEXT("*"), false, true);
             return Found.Num() == 1;
         },
         "FindFiles dir/* 1"},
        {"TryFindFiles",
         [](IFileFolder& F)
         {
             TArray<FString> Found;
             const FFolderListingResult Result = F.TryFindFiles(Found, TEXT("*"), false, true);
             return Found.Num() == 1 && Result.Outcome == EFolderListing::Unreadable;
         },
         "TryFindFiles dir/* 1"},
        {"OpenFolder", [](IFileFolder& F) { return !F.OpenFolder(TEXT("o")); }, "OpenFolder dir/o 0"},
    };
    return Cases;
}

// A folder of a manager without folders of its own hands every operation to the manager once, with the
// folder's path joined to the name; a folder wrapper hands each to the folder it wraps.
TEST(FileManagerWrapper, EveryFolderOperationReachesTheManagerOnceWithTheJoinedPath)
{
    for (const FFolderCase& Case : FolderCases())
    {
        SCOPED_TRACE(Case.Name);
        // Shared by both folders below, which is why the expected text appears twice in the list:
        // first from the direct call, then from the call through the wrapper.
        FCountingFileManager Counting;
        // This path ends in a slash and the one given to the wrapped folder does not. Both must
        // lead to the same text, such as "dir/r 0" at the end of the reader's record, so joining
        // may neither double the slash nor leave it out.
        FPathJoiningFileFolder Folder(Counting, FString(TEXT("dir/")));
        EXPECT_TRUE(Case.Call(Folder));
        FFileFolderWrapper Wrapper(new FPathJoiningFileFolder(Counting, FString(TEXT("dir"))));
        EXPECT_TRUE(Case.Call(Wrapper));
        // The extra parentheses are needed because the preprocessor would otherwise take the comma
        // inside the braces as separating macro arguments.
        EXPECT_EQ(Counting.Calls, (std::vector<std::string>{Case.Expected, Case.Expected}));
    }
}

// The POSIX folder holds its folder open, so a file is still found after the folder was renamed; a
// folder that joins paths would look at the old name.
TEST(FileManagerWrapper, TheForwardingTwinOpensFoldersAsThePosixManagerDoes)
{
    const ReplayTest::FTempDir Temp;
    std::filesystem::create_directory(Temp / "before");
    ReplayTest::WriteFileBytes(Temp / "before/file", "bytes");
    // Not used by name: the folder is opened through IFileManager::Get(), so this object has to be
    // alive before that call for the test to concern it.
    const ReplayTest::FForwardingFileManager Twin;
    // Opened before the rename on purpose. Opening it afterwards would fail, as nothing is called
    // "before" any more, and would say nothing about a folder that is held open.
    const TUniquePtr<IFileFolder> Folder(IFileManager::Get().OpenFolder(*FString::FromUtf8(Temp / "before")));
    ASSERT_TRUE(Folder);
    std::filesystem::rename(Temp / "before", Temp / "after");
    const TUniquePtr<FArchive> Reader(Folder->CreateFileReader(TEXT("file")));
    ASSERT_TRUE(Reader);
    // The size of the text "bytes" written above, which shows that the reader found that file
    // under the folder's new name.
    EXPECT_EQ(Reader->TotalSize(), 5);
}

} // namespace
