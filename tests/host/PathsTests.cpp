/*
 * Checks how FPaths joins parts into a path, splits one, keeps the saved directory and asks about
 * files on disk. Results are compared as UTF-8 text. The saved directory is a setting that
 * outlives a single test, so the test that changes it reads the old value first and puts it back
 * last; the disk test works in a temporary folder of its own.
 */
#include "host/Core/Files/Paths.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <vector>

namespace
{

TEST(Paths, CombineJoinsWithExactlyOneSlash)
{
    struct FCase
    {
        std::vector<const TCHAR*> Parts;
        const char* Expected;
    };
    // Slashes are merged only where two parts meet: "a//" and "//b" give "a/b", while the leading
    // slash of the first part and the trailing one of the last stay. An empty or null part adds
    // neither text nor a slash.
    const FCase Cases[] = {
        {{u"a", u"b"}, "a/b"},
        {{u"a/", u"b"}, "a/b"},
        {{u"a", u"/b"}, "a/b"},
        {{u"a//", u"//b"}, "a/b"},
        {{u"/a", u"b"}, "/a/b"},
        {{u"/", u"b"}, "/b"},
        {{u"", u"b"}, "b"},
        {{u"a", u""}, "a"},
        {{u"a", u"", u"c"}, "a/c"},
        {{u"", u""}, ""},
        {{u"Saved/", u"Demos/"}, "Saved/Demos/"},
        {{u"/tmp/Saved/Demos", u"replay", u"checkpoint3"}, "/tmp/Saved/Demos/replay/checkpoint3"},
        {{u"a", nullptr, u"c"}, "a/c"},
    };
    for (const FCase& Case : Cases)
    {
        std::vector<const TCHAR*> Parts = Case.Parts;
        const FString Joined = FPaths::CombineInternal(Parts.data(), static_cast<int32>(Parts.size()));
        EXPECT_EQ(Joined.ToUtf8(), Case.Expected)
            << "joining " << Parts.size() << " parts into " << Case.Expected;
    }
    EXPECT_EQ(FPaths::Combine(FString(u"Saved/"), TEXT("Demos"), FString(u"x")).ToUtf8(), "Saved/Demos/x");
}

TEST(Paths, SavedDirIsASettingEndingInSlash)
{
    const FString Previous = FPaths::ProjectSavedDir();
    EXPECT_EQ(Previous.ToUtf8(), "Saved/") << "the default, relative to the working directory";
    FPaths::SetProjectSavedDir(FString(u"/tmp/project"));
    EXPECT_EQ(FPaths::ProjectSavedDir().ToUtf8(), "/tmp/project/");
    FPaths::SetProjectSavedDir(FString(u"/tmp/other/"));
    EXPECT_EQ(FPaths::ProjectSavedDir().ToUtf8(), "/tmp/other/");
    // An empty setting brings back the default rather than "" or "/".
    FPaths::SetProjectSavedDir(FString());
    EXPECT_EQ(FPaths::ProjectSavedDir().ToUtf8(), "Saved/");
    // EXPECT checks don't leave the test when they fail, so this restore still runs after a
    // mismatch above.
    FPaths::SetProjectSavedDir(Previous);
}

TEST(Paths, FileNameAndFolderOfAPath)
{
    EXPECT_EQ(FPaths::GetCleanFilename(FString(u"a/b/c.txt")).ToUtf8(), "c.txt");
    EXPECT_EQ(FPaths::GetCleanFilename(FString(u"c.txt")).ToUtf8(), "c.txt");
    // A trailing slash means an empty file name; "b" is not taken for it.
    EXPECT_EQ(FPaths::GetCleanFilename(FString(u"a/b/")).ToUtf8(), "");
    EXPECT_EQ(FPaths::GetPath(FString(u"a/b/c.txt")).ToUtf8(), "a/b");
    EXPECT_EQ(FPaths::GetPath(FString(u"c.txt")).ToUtf8(), "");
    // The slash before the name is dropped even at the root, so "/c.txt" gives the same empty
    // folder as "c.txt".
    EXPECT_EQ(FPaths::GetPath(FString(u"/c.txt")).ToUtf8(), "");
}

TEST(Paths, ExistenceGoesThroughTheFileManager)
{
    const ReplayTest::FTempDir Temp;
    ReplayTest::WriteFileBytes(Temp / "file", "x");
    EXPECT_TRUE(FPaths::DirectoryExists(Temp.PathString()));
    EXPECT_FALSE(FPaths::DirectoryExists(FString::FromUtf8(Temp / "file")));
    EXPECT_TRUE(FPaths::FileExists(FString::FromUtf8(Temp / "file")));
    EXPECT_FALSE(FPaths::FileExists(FString::FromUtf8(Temp / "missing")));
}

} // namespace
