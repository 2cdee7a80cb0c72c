// A whole recording through the module while an attacker wins every race: just before the file manager
// creates a file for writing or puts a file in a record's place, a symbolic link to a file outside the
// replay root (or to a name there, or a FIFO) is planted at that very path. Nothing outside the root may
// change, and the replay must come out whole, as if nothing had been planted.

#include "tests/reliability/PatternReplay.h"
#include "tests/reliability/ReliabilityTestSupport.h"

#include "host/Core/Files/FileFolderWrapper.h"
#include "host/Core/Files/Paths.h"
#include "tests/common/ForwardingFileManager.h"

#include <filesystem>
#include <iostream>
#include <set>

#include <sys/stat.h>
#include <unistd.h>

namespace ReliabilityTest
{
namespace
{

constexpr uint32 PlantedSeed = 41;
const FString PlantedName = FString(TEXT("planted"));

// What the attacker puts at a path.
enum class EPlant
{
    // A link to a file outside the root, which a write through the link would overwrite.
    LinkToOutsideFile,
    // A link to a name outside the root where no file is yet, which a write through the link would create.
    LinkToAbsentOutsideName,
    // A FIFO, on which an open for writing waits for a reader that never comes.
    Fifo,
};

const char* LexToString(EPlant Plant)
{
    switch (Plant)
    {
    case EPlant::LinkToOutsideFile:
        return "LinkToOutsideFile";
    case EPlant::LinkToAbsentOutsideName:
        return "LinkToAbsentOutsideName";
    case EPlant::Fifo:
        return "Fifo";
    }
    return "?";
}

void PrintTo(EPlant Plant, std::ostream* Stream)
{
    *Stream << LexToString(Plant);
}

// Forwards to the POSIX manager, planting at each path it is about to write: the path of every writer and
// the target of every replacement, by path or below a folder it opened. Whatever stood there before is
// removed first, as an attacker with write access to the replay folder can do.
class FPlantingFileManager final : public ReplayTest::FForwardingFileManager
{
public:
    FPlantingFileManager(EPlant InPlant, std::string InOutside, std::string InRoot)
        : Plant(InPlant), Outside(std::move(InOutside)), Root(std::move(InRoot))
    {
    }

    FArchive* CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags) override
    {
        PlantAt(FString(Filename).ToUtf8());
        return Platform.CreateFileWriter(Filename, WriteFlags);
    }
    bool ReplaceFile(const TCHAR* Target, const TCHAR* Source) override
    {
        PlantAt(FString(Target).ToUtf8());
        return Platform.ReplaceFile(Target, Source);
    }
    IFileFolder* OpenFolder(const TCHAR* Directory) override;

    int32 PlantCount() const { return Count; }
    // The planted paths relative to the replay root, with the digits of numbered records as "N".
    std::set<std::string> PlantedShapes() const { return Shapes; }

    void PlantAt(const std::string& Path)
    {
        std::error_code Error;
        std::filesystem::create_directories(std::filesystem::path(Path).parent_path(), Error);
        std::filesystem::remove(Path, Error);
        const std::string OutsideFile = Outside + "/victim" + std::to_string(Count);
        bool bPlanted = false;
        switch (Plant)
        {
        case EPlant::LinkToOutsideFile:
            ReplayTest::WriteFileBytes(OutsideFile, "outside file " + std::to_string(Count));
            bPlanted = ::symlink(OutsideFile.c_str(), Path.c_str()) == 0;
            break;
        case EPlant::LinkToAbsentOutsideName:
            bPlanted = ::symlink(OutsideFile.c_str(), Path.c_str()) == 0;
            break;
        case EPlant::Fifo:
            bPlanted = ::mkfifo(Path.c_str(), 0600) == 0;
            break;
        }
        EXPECT_TRUE(bPlanted) << Path;
        ++Count;
        Shapes.insert(ShapeOf(Path));
    }

private:
    std::string ShapeOf(const std::string& Path) const
    {
        std::string Shape;
        for (const char Unit : Path.substr(Root.size()))
        {
            const bool bDigit = Unit >= '0' && Unit <= '9';
            if (!bDigit || Shape.empty() || Shape.back() != 'N')
            {
                Shape.push_back(bDigit ? 'N' : Unit);
            }
        }
        return Shape;
    }

    const EPlant Plant;
    const std::string Outside;
    const std::string Root;
    int32 Count = 0;
    std::set<std::string> Shapes;
};

// A real folder of the planting manager, which plants at the joined path of every writer and replacement.
class FPlantingFolder final : public FFileFolderWrapper
{
public:
    FPlantingFolder(FPlantingFileManager& InOwner, IFileFolder* InReal, FString InDirectory)
        : FFileFolderWrapper(InReal), Owner(InOwner), Directory(std::move(InDirectory))
    {
    }

    FArchive* CreateFileWriter(const TCHAR* Name, uint32 WriteFlags) override
    {
        Owner.PlantAt(FPaths::Combine(Directory, Name).ToUtf8());
        return GetTarget().CreateFileWriter(Name, WriteFlags);
    }
    bool ReplaceFile(const TCHAR* Target, const TCHAR* Source) override
    {
        Owner.PlantAt(FPaths::Combine(Directory, Target).ToUtf8());
        return GetTarget().ReplaceFile(Target, Source);
    }
    IFileFolder* OpenFolder(const TCHAR* Name) override
    {
        IFileFolder* const Real = GetTarget().OpenFolder(Name);
        return Real ? new FPlantingFolder(Owner, Real, FPaths::Combine(Directory, Name)) : nullptr;
    }

private:
    FPlantingFileManager& Owner;
    const FString Directory;
};

IFileFolder* FPlantingFileManager::OpenFolder(const TCHAR* Directory)
{
    IFileFolder* const Real = Platform.OpenFolder(Directory);
    return Real ? new FPlantingFolder(*this, Real, FString(Directory)) : nullptr;
}

// Entries of the replay folder that are not plain files or folders, as "path (mode)".
std::vector<std::string> EntriesOtherThanFilesAndFolders(const std::string& Folder)
{
    std::vector<std::string> Found;
    std::error_code Error;
    for (auto It = std::filesystem::recursive_directory_iterator(Folder, Error);
         !Error && It != std::filesystem::recursive_directory_iterator(); It.increment(Error))
    {
        struct stat Info;
        if (::lstat(It->path().c_str(), &Info) != 0 || (!S_ISREG(Info.st_mode) && !S_ISDIR(Info.st_mode)))
        {
            Found.push_back(It->path().string() + " (" + std::to_string(Info.st_mode) + ")");
        }
    }
    return Found;
}

// The paths whose entries differ between two snapshots, or are in one of them only.
int32 CountDifferences(const FTreeSnapshot& Expected, const FTreeSnapshot& Actual)
{
    int32 Count = 0;
    for (const auto& [Path, Content] : Expected)
    {
        const auto Found = Actual.find(Path);
        Count += Found == Actual.end() || Found->second != Content ? 1 : 0;
    }
    for (const auto& [Path, Content] : Actual)
    {
        Count += Expected.count(Path) ? 0 : 1;
    }
    return Count;
}

class FPlantedLinkTest : public ::testing::TestWithParam<EPlant>
{
protected:
    ReplayTest::FSavedDirScope Saved;
    ReplayTest::FCheckCapture Checks;
};

TEST_P(FPlantedLinkTest, ChangesNothingOutsideTheRootAndKeepsTheReplayWhole)
{
    const std::string Outside = Saved.Dir() / "outside";
    ASSERT_TRUE(std::filesystem::create_directory(Outside));
    FRecordingPlan Plan;
    Plan.StreamName = PlantedName;
    Plan.Seed = PlantedSeed;
    Plan.NumFrames = 24;
    Plan.CheckpointEvery = 6;
    Plan.FramesPerTick = 2;
    const std::string Root = Saved.DemosPath() + "/";
    const std::set<std::string> EveryPathARecordingWrites = {
        "planted/planted.demo",       "planted/planted.header",         "planted/planted.final",
        "planted/planted.replayinfo", "planted/planted.replayinfo.tmp", "planted/checkpoints/checkpointN",
        "planted/events/eventN",      "planted/events/eventN.tmp",
    };

    FRecordingOutcome Recorded;
    int32 Planted = 0;
    std::set<std::string> Shapes;
    {
        FPlantingFileManager FileManager(GetParam(), Outside, Root);
        // A regression would block on a FIFO; the alarm ends the test program instead of leaving it hanging.
        ::alarm(60);
        const TSharedPtr<INetworkReplayStreamer> Recorder = CreateStreamer();
        Recorded = RecordPatternReplay(*Recorder, Plan);
        ::alarm(0);
        Planted = FileManager.PlantCount();
        Shapes = FileManager.PlantedShapes();
    }
    // Each link to an outside file was planted with a file of its own there; no other outside file may be.
    FTreeSnapshot OutsideExpected;
    for (int32 Index = 0; GetParam() == EPlant::LinkToOutsideFile && Index < Planted; ++Index)
    {
        OutsideExpected["victim" + std::to_string(Index)] = "file outside file " + std::to_string(Index);
    }
    const FTreeSnapshot OutsideAfter = SnapshotTree(Outside);
    const int32 OutsideChanged = CountDifferences(OutsideExpected, OutsideAfter);
    std::cout << "[ figure   ] " << LexToString(GetParam()) << ": " << Planted << " plants at "
              << Shapes.size() << " kinds of path, " << OutsideChanged << " outside files changed or made"
              << std::endl;

    EXPECT_EQ(Shapes, EveryPathARecordingWrites);
    EXPECT_EQ(OutsideChanged, 0) << DescribeDifference(OutsideExpected, OutsideAfter);
    EXPECT_EQ(Recorded.StartResult.Result, EReplayOperationResult::Success);
    EXPECT_EQ(Recorded.CheckpointsFlushed, 4);
    EXPECT_EQ(Recorded.CheckpointArchivesMissing, 0);
    EXPECT_EQ(EntriesOtherThanFilesAndFolders(ReplayFolderPath(PlantedName)), std::vector<std::string>{});
    EXPECT_TRUE(IsListed(ListReplays(), PlantedName));
    EXPECT_TRUE(PlaysBackPublishedPattern(PlantedName, PlantedSeed));
    EXPECT_TRUE(CheckpointRecordsParse(PlantedName));
    EXPECT_TRUE(std::filesystem::is_regular_file(ReplayFilePath(PlantedName, ".final")));
    EXPECT_TRUE(Checks.Failures().empty());
}

INSTANTIATE_TEST_SUITE_P(Plants, FPlantedLinkTest,
                         ::testing::Values(EPlant::LinkToOutsideFile, EPlant::LinkToAbsentOutsideName,
                                           EPlant::Fifo),
                         [](const ::testing::TestParamInfo<EPlant>& Info)
                         { return LexToString(Info.param); });

} // namespace
} // namespace ReliabilityTest
