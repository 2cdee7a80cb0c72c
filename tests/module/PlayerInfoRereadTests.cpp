// A player reads the info file at every tick and takes its record over only when the file's bytes
// differ from those it took its record from. Whatever happens to the file between two ticks, the record
// a player holds after a tick must be the one a player that parses at every tick would hold.

#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"
#include "tests/module/StreamerTestSupport.h"

#include <filesystem>
#include <functional>
#include <vector>

namespace ReplayTest
{
namespace
{

using FPlayerInfoRereadTest = FStreamerTest;

FNullReplayInfo Record(int32 LengthInMS, int32 DemoFileLastOffset)
{
    FNullReplayInfo Info;
    Info.LengthInMS = LengthInMS;
    Info.FriendlyName = TEXT("cup final");
    Info.DemoFileLastOffset = DemoFileLastOffset;
    return Info;
}

// The record file of Info as bytes, written and read back through a scratch file beside Path.
std::string RecordBytes(const std::string& Path, const FNullReplayInfo& Info)
{
    const std::string Scratch = Path + ".scratch";
    EXPECT_TRUE(ReplayLayout::WriteReplayInfoFile(FString::FromUtf8(Scratch), Info));
    std::string Bytes = ReadFileBytes(Scratch);
    std::filesystem::remove(Scratch);
    return Bytes;
}

// One change of the info file between two ticks, and the length in milliseconds the player holds after
// the next tick.
struct FInfoFileStep
{
    const char* What;
    std::function<void(const std::string& Path)> Apply;
    int32 ExpectedLengthInMS;
};

FInfoFileStep Publish(int32 LengthInMS, int32 DemoFileLastOffset)
{
    return {"publish",
            [=](const std::string& Path)
            { WriteFileBytes(Path, RecordBytes(Path, Record(LengthInMS, DemoFileLastOffset))); },
            LengthInMS};
}

FInfoFileStep Remove(int32 KeptLengthInMS)
{
    return {"remove", [](const std::string& Path) { std::filesystem::remove(Path); }, KeptLengthInMS};
}

FInfoFileStep Empty(int32 KeptLengthInMS)
{
    return {"empty", [](const std::string& Path) { WriteFileBytes(Path, ""); }, KeptLengthInMS};
}

// Changes the byte at Index (from the end when negative) of the file as it is, keeping its length.
FInfoFileStep Damage(int32 Index, char Byte)
{
    return {"damage",
            [=](const std::string& Path)
            {
                std::string Bytes = ReadFileBytes(Path);
                Bytes[Index >= 0 ? static_cast<size_t>(Index) : Bytes.size() + Index] = Byte;
                WriteFileBytes(Path, Bytes);
            },
            0};
}

FInfoFileStep Oversize()
{
    return {"oversize",
            [](const std::string& Path) {
                WriteFileBytes(Path,
                               std::string(static_cast<size_t>(ReplayLayout::MaxRecordFileBytes) + 1, ' '));
            },
            0};
}

struct FRereadCase
{
    const char* Name;
    std::vector<FInfoFileStep> Steps;
};

TEST_F(FPlayerInfoRereadTest, EveryChangeOfTheInfoFileIsTakenOverAtTheNextTick)
{
    // The first record: 1000 ms, offset 100. Its archive string's count is bytes 0 to 3, the JSON text
    // starts at byte 4 and ends with the NUL in the last byte.
    const FRereadCase Cases[] = {
        {"a record of another length", {Publish(10000, 100)}},
        {"a record of the same length, another length in ms", {Publish(2000, 100)}},
        {"a record of the same length, another last field", {Publish(1000, 200), Publish(2000, 200)}},
        {"the same record rewritten", {Publish(1000, 100), Publish(3000, 100)}},
        {"removed, then back changed", {Remove(1000), Publish(2000, 100)}},
        {"removed, then back unchanged", {Remove(1000), Publish(1000, 100)}},
        {"emptied, then back unchanged", {Empty(1000), Publish(1000, 100)}},
        {"its text damaged, then restored", {Damage(4, '['), Publish(1000, 100)}},
        {"its terminator damaged, then restored", {Damage(-1, 'x'), Publish(1000, 100)}},
        {"its count damaged, then restored", {Damage(3, '\x7f'), Publish(1000, 100)}},
        {"too large, then restored", {Oversize(), Publish(1000, 100)}},
        {"damaged twice alike", {Damage(4, '['), Damage(4, '['), Publish(2000, 100)}},
    };
    int32 Number = 0;
    for (const FRereadCase& Case : Cases)
    {
        const std::string Name = "r" + std::to_string(Number++);
        const std::string InfoPath = ReplayFile(Name, ".replayinfo");
        std::filesystem::create_directories(ReplayFolder(Name));
        WriteFileBytes(ReplayFile(Name, ".demo"), PatternBytes(0, 300));
        WriteFileBytes(ReplayFile(Name, ".header"), "head");
        WriteFileBytes(InfoPath, RecordBytes(InfoPath, Record(1000, 100)));

        const TSharedPtr<INetworkReplayStreamer> Player = CreateStreamer();
        ASSERT_EQ(StartPlayback(*Player, FString::FromUtf8(Name)).Result, EReplayOperationResult::Success);
        AsNull(Player).Tick(0.0f);
        FNullReplayInfo Expected = Record(1000, 100);
        for (const FInfoFileStep& Step : Case.Steps)
        {
            Step.Apply(InfoPath);
            AsNull(Player).Tick(0.0f);
            // What a player that parses at every tick holds now.
            const FNullReplayInfo Fresh = ReplayLayout::ReadReplayInfoFile(FString::FromUtf8(InfoPath));
            if (Fresh.bLoaded)
            {
                Expected = Fresh;
            }
            const FNullReplayInfo& Held = AsNull(Player).GetReplayInfo();
            const std::string Where = std::string(Case.Name) + ", after " + Step.What;
            EXPECT_EQ(Held.LengthInMS, Step.ExpectedLengthInMS) << Where;
            EXPECT_EQ(Held.LengthInMS, Expected.LengthInMS) << Where;
            EXPECT_EQ(Held.DemoFileLastOffset, Expected.DemoFileLastOffset) << Where;
            EXPECT_EQ(Held.FriendlyName, Expected.FriendlyName) << Where;
        }
    }
}

} // namespace
} // namespace ReplayTest
