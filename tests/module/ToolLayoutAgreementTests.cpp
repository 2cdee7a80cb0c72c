#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "host/Core/Platform/DateTime.h"
#include "host/Core/Platform/EngineVersion.h"
#include "tests/module/StreamerTestSupport.h"
#include "tools/replay/ReplayNames.h"
#include "tools/replay/ReplayStore.h"

#include <string>

namespace ReplayTest
{
namespace
{

using FToolLayoutAgreementTest = FStreamerTest;

struct FNameCase
{
    // May hold embedded null characters, so it is kept as a string with a length.
    std::u16string StreamName;
    // Written out by hand, so a mistake shared by both sides still shows.
    std::u16string Stored;
};

// The replay tool finds a replay where the module put it, for every kind of name the module changes.
TEST_F(FToolLayoutAgreementTest, TheToolFindsEveryReplayWhereTheModuleStoresIt)
{
    FEngineVersion::SetCurrentChangelist(77);
    const FDateTime NinthOfMarch(2024, 3, 9, 7, 5, 3, 250);
    FGenericPlatformTime::SetFixedLocalTime(&NinthOfMarch);

    const FNameCase Cases[] = {
        {u"Match 7.2", u"Match_7_2"},       {u"a/b\\c%x", u"a_b_c_x"},
        {u"run_%v_%d", u"run_77_3-9-2024"}, {std::u16string(u"neighbour\0evil", 14), u"neighbour_evil"},
        {std::u16string(1, u'\0'), u"_"},
    };
    for (const FNameCase& Case : Cases)
    {
        const FString StreamName(Case.StreamName);
        const std::string Shown = FString(Case.Stored).ToUtf8();
        const FString Stored = ReplayTool::ToStoredName(StreamName);
        EXPECT_EQ(Stored.View(), Case.Stored) << Shown;

        const ReplayTool::FReplayFiles Files(ReplayLayout::GetDemosPath(), Stored);
        EXPECT_EQ(Files.Folder.ToUtf8(), ReplayLayout::GetDemoFolder(StreamName).ToUtf8()) << Shown;
        EXPECT_EQ(Files.InfoFile.ToUtf8(), ReplayLayout::GetReplayInfoPath(StreamName).ToUtf8()) << Shown;
        EXPECT_EQ(Files.StreamFile.ToUtf8(),
                  (ReplayLayout::GetDemoFileBase(StreamName) + TEXT(".demo")).ToUtf8())
            << Shown;
        EXPECT_EQ(Files.LockFile.ToUtf8(), ReplayLayout::GetReplayLockPath(StreamName).ToUtf8()) << Shown;
        EXPECT_EQ(Files.SnapshotFile(3).ToUtf8(), ReplayLayout::GetCheckpointFilePath(StreamName, 3).ToUtf8())
            << Shown;
        EXPECT_EQ(Files.RecordFile(3).ToUtf8(), ReplayLayout::GetEventFilePath(StreamName, 3).ToUtf8())
            << Shown;
    }
}

} // namespace
} // namespace ReplayTest
