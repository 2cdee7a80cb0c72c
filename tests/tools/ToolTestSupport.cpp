/*
 * Runs the replay program against a test's own folder and turns what it prints into values that
 * tests can compare. A test passes its arguments through Replay, which puts the saved-data folder
 * in front and waits for the end, then parses the output and picks members from it. The member
 * readers record a test failure and return an empty value instead of stopping, so a caller must
 * check a parsed object for null before using it. The rest builds info files by hand, waits for a
 * recorder in another process and holds a file lock as one would.
 */
#include "tests/tools/ToolTestSupport.h"

#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"

#include <chrono>
#include <cstdint>
#include <fcntl.h>
#include <thread>
#include <unistd.h>

namespace ReplayToolTest
{

namespace
{
bool ParseRoot(const std::string& Utf8, FJsonSerializer::StackState& Root)
{
    return FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(FString::FromUtf8(Utf8)), Root);
}
} // namespace

TSharedPtr<FJsonObject> ParseJsonObject(const std::string& Utf8)
{
    FJsonSerializer::StackState Root;
    // The kind is looked at only after a successful parse. A valid document of another kind, such
    // as an array, fails the test too and gives null.
    if (!ParseRoot(Utf8, Root) || Root.Type != EJson::Object)
    {
        ADD_FAILURE() << "not a JSON object: " << Utf8;
        return nullptr;
    }
    return Root.Object;
}

// Unlike ParseJsonObject this records no failure, so the caller must check bParsed. It also tells
// an empty list from a bad document: [] gives true and {} gives false, both with an empty array.
TArray<TSharedPtr<FJsonValue>> ParseJsonArray(const std::string& Utf8, bool& bParsed)
{
    FJsonSerializer::StackState Root;
    bParsed = ParseRoot(Utf8, Root) && Root.Type == EJson::Array;
    return bParsed ? Root.Array : TArray<TSharedPtr<FJsonValue>>();
}

int64 NumberMember(const FJsonObject& Object, const char* Name)
{
    const FString Key = FString::FromUtf8(Name);
    int64 Value = 0;
    // The type is checked before the value is read, so a number written in quotes counts as
    // missing. The result is 0 after a failure.
    EXPECT_TRUE(Object.HasTypedField<EJson::Number>(Key) && Object.TryGetNumberField(Key, Value))
        << "no number member " << Name;
    return Value;
}

std::string StringMember(const FJsonObject& Object, const char* Name)
{
    const FString Key = FString::FromUtf8(Name);
    if (!Object.HasTypedField<EJson::String>(Key))
    {
        ADD_FAILURE() << "no string member " << Name;
        return std::string();
    }
    return Object.GetStringField(Key).ToUtf8();
}

bool BoolMember(const FJsonObject& Object, const char* Name)
{
    const FString Key = FString::FromUtf8(Name);
    if (!Object.HasTypedField<EJson::Boolean>(Key))
    {
        ADD_FAILURE() << "no boolean member " << Name;
        return false;
    }
    return Object.GetBoolField(Key);
}

std::vector<std::string> StringArrayMember(const FJsonObject& Object, const char* Name)
{
    const FString Key = FString::FromUtf8(Name);
    std::vector<std::string> Strings;
    if (!Object.HasTypedField<EJson::Array>(Key))
    {
        ADD_FAILURE() << "no array member " << Name;
        return Strings;
    }
    for (const TSharedPtr<FJsonValue>& Element : Object.GetArrayField(Key))
    {
        FString Text;
        // An element that is no string fails the test but still adds an empty entry, so the later
        // ones keep their positions.
        EXPECT_TRUE(Element.IsValid() && Element->TryGetString(Text)) << "non-string element in " << Name;
        Strings.push_back(Text.ToUtf8());
    }
    return Strings;
}

std::vector<std::string> FReplayToolTest::WithSavedDir(const std::vector<std::string>& Args) const
{
    std::vector<std::string> Full{"--saved-dir", SavedDir()};
    Full.insert(Full.end(), Args.begin(), Args.end());
    return Full;
}

FProcessResult FReplayToolTest::Replay(const std::vector<std::string>& Args) const
{
    return RunReplay(WithSavedDir(Args), CaptureDir());
}

bool FReplayToolTest::WaitForRecordingToStart(FReplayProcess& Recorder, const std::string& Name) const
{
    const auto Deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    // The files are looked at only while the recorder runs, so one that has already ended gives
    // false even if it wrote both.
    while (std::chrono::steady_clock::now() < Deadline && Recorder.IsRunning())
    {
        // Comparing the whole header size keeps the wait going while the header is only partly
        // written.
        if (ReplayTest::ReadFileBytes(ReplayFile(Name, ".header")).size() == 48 &&
            ReplayTest::PathExists(ReplayFile(Name, ".replayinfo")))
        {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
}

void FReplayToolTest::ExpectFollowedWholeRecording(const FProcessResult& Recorded,
                                                   const FProcessResult& Follow, const std::string& Name,
                                                   const std::string& FollowedPath) const
{
    // These assertions leave only this function; the calling test goes on after a failure.
    ASSERT_EQ(Recorded.ExitCode, 0) << Recorded.Err;
    ASSERT_EQ(Follow.ExitCode, 0) << Follow.Err;
    const TSharedPtr<FJsonObject> Record = ParseJsonObject(Recorded.Out);
    const TSharedPtr<FJsonObject> Play = ParseJsonObject(Follow.Out);
    ASSERT_TRUE(Record && Play);
    EXPECT_FALSE(BoolMember(*Play, "live"));
    EXPECT_TRUE(BoolMember(*Play, "ok"));
    EXPECT_EQ(NumberMember(*Play, "framesChecked"), NumberMember(*Record, "ticks"));
    EXPECT_EQ(NumberMember(*Play, "bytes"), NumberMember(*Record, "bytes"));
    const std::string Stored = ReplayTest::ReadFileBytes(ReplayFile(Name, ".demo"));
    EXPECT_EQ(static_cast<int64>(Stored.size()), NumberMember(*Record, "bytes"));
    EXPECT_EQ(ReplayTest::ReadFileBytes(FollowedPath), Stored);
}

std::string ArchiveString(const std::string& Text)
{
    const uint32_t Count = static_cast<uint32_t>(Text.size() + 1);
    std::string Bytes;
    for (int Shift = 0; Shift < 32; Shift += 8)
    {
        // The cast keeps the lowest 8 bits of each shift, so the lowest byte comes first. A text
        // of 299 characters has the count 300 and gives the bytes 2C 01 00 00.
        Bytes += static_cast<char>(Count >> Shift);
    }
    return Bytes + Text + '\0';
}

std::string InfoFileText(int64 LengthInMS, int64 DemoFileLastOffset, const std::string& FriendlyName)
{
    // FriendlyName goes in unescaped, so it must already be valid inside a JSON string.
    return ArchiveString("{\n\t\"LengthInMS\": " + std::to_string(LengthInMS) +
                         ",\n\t\"NetworkVersion\": 0,\n\t\"Changelist\": 0,\n\t\"FriendlyName\": \"" +
                         FriendlyName +
                         "\",\n\t\"DemoFileLastOffset\": " + std::to_string(DemoFileLastOffset) + "\n}");
}

TSharedPtr<FJsonObject> FReplayToolTest::RecordShortMatch(const std::string& Name,
                                                          const std::vector<std::string>& Extra) const
{
    std::vector<std::string> Args{"--json", "record"};
    if (!Name.empty())
    {
        Args.push_back(Name);
    }
    Args.insert(Args.end(), ShortMatchArgs.begin(), ShortMatchArgs.end());
    // Extra comes last, so a test can give an option of the short match again with another value.
    Args.insert(Args.end(), Extra.begin(), Extra.end());
    const FProcessResult Recorded = Replay(Args);
    EXPECT_EQ(Recorded.ExitCode, 0) << DescribeArgs(Args) << "\n" << Recorded.Err;
    return ParseJsonObject(Recorded.Out);
}

FHeldLock::FHeldLock(const std::string& Path) : Fd(::open(Path.c_str(), O_RDWR | O_CREAT, 0666))
{
    struct flock Lock = {};
    Lock.l_type = F_WRLCK;
    Lock.l_whence = SEEK_SET;
    // This lock belongs to the open file and not to the process, and the call fails at once
    // instead of waiting when another holder conflicts. The length left at zero reaches to the end
    // of the file, however far it grows.
    bHeld = Fd >= 0 && ::fcntl(Fd, F_OFD_SETLK, &Lock) == 0;
}

FHeldLock::~FHeldLock()
{
    if (Fd >= 0)
    {
        ::close(Fd);
    }
}

} // namespace ReplayToolTest
