#pragma once

#include "Runtime/Json/Public/ValueTree/JsonObject.h"
#include "Runtime/Json/Public/ValueTree/JsonValue.h"
#include "tests/common/NginxServer.h"
#include "tests/common/TestSupport.h"
#include "tests/tools/ReplayProcess.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

namespace ReplayToolTest
{

// The JSON a command printed, read back with the project's reader. Null (or empty) when the text
// is not a document of that kind.
TSharedPtr<FJsonObject> ParseJsonObject(const std::string& Utf8);
TArray<TSharedPtr<FJsonValue>> ParseJsonArray(const std::string& Utf8, bool& bParsed);

// Members that the test expects to be there; a missing or mistyped one fails the test.
int64 NumberMember(const FJsonObject& Object, const char* Name);
std::string StringMember(const FJsonObject& Object, const char* Name);
bool BoolMember(const FJsonObject& Object, const char* Name);
std::vector<std::string> StringArrayMember(const FJsonObject& Object, const char* Name);

// A fresh saved-data folder per test, and the program run against it.
class FReplayToolTest : public ::testing::Test
{
protected:
    // The program with --saved-dir of this test's folder in front of Args.
    FProcessResult Replay(const std::vector<std::string>& Args) const;
    std::vector<std::string> WithSavedDir(const std::vector<std::string>& Args) const;

    // A short synthetic match: 2 s at 30 Hz with a checkpoint every 500 ms (60 ticks, 3 checkpoints).
    // Answers the parsed "record --json" result; the recording must succeed.
    TSharedPtr<FJsonObject> RecordShortMatch(const std::string& Name,
                                             const std::vector<std::string>& Extra = {}) const;

    // Waits until a recorder started in another process has created the replay and written its header.
    bool WaitForRecordingToStart(FReplayProcess& Recorder, const std::string& Name) const;

    // Checks that "play --json --follow" of a recording, run until the recorder (whose "record --json"
    // result is Recorded) finished, played all of it: every frame checked and, in FollowedPath, the bytes
    // the recorder stored.
    void ExpectFollowedWholeRecording(const FProcessResult& Recorded, const FProcessResult& Follow,
                                      const std::string& Name, const std::string& FollowedPath) const;

    std::string SavedDir() const { return Temp / "Saved"; }
    std::string ReplayFolder(const std::string& Name) const { return SavedDir() + "/Demos/" + Name; }
    std::string ReplayFile(const std::string& Name, const std::string& Extension) const
    {
        return ReplayFolder(Name) + "/" + Name + Extension;
    }
    std::string CaptureDir() const { return Temp.Path(); }

    ReplayTest::FTempDir Temp;
};

// A fixture of Base whose tests read the saved-data folder through nginx: skipped with the reason where
// libcurl or nginx is missing, and with the replay folder made, so that nginx serves it from the start.
template <typename Base>
class TServedSavedDirTest : public Base
{
protected:
    void SetUp() override
    {
        Base::SetUp();
        const std::string Missing = ReplayTest::MissingHttpPrerequisite();
        if (!Missing.empty())
        {
            GTEST_SKIP() << Missing;
        }
        std::filesystem::create_directories(this->SavedDir() + "/Demos");
    }
};

// A write lock over the whole file, as a recorder holds it, kept while the object lives.
class FHeldLock
{
public:
    explicit FHeldLock(const std::string& Path);
    ~FHeldLock();
    FHeldLock(const FHeldLock&) = delete;
    FHeldLock& operator=(const FHeldLock&) = delete;

    bool IsHeld() const { return bHeld; }

private:
    int Fd;
    bool bHeld = false;
};

// An archive string holding 8-bit text: a little-endian count that includes the NUL, the text, the NUL.
std::string ArchiveString(const std::string& Text);

// The text of an info file with the given members.
std::string InfoFileText(int64 LengthInMS, int64 DemoFileLastOffset, const std::string& FriendlyName = "");

inline const std::vector<std::string> ShortMatchArgs = {"--duration",         "2000", "--tick-hz", "30",
                                                        "--checkpoint-every", "500"};

// Whether this build runs under the address sanitizer, whose runtime reserves more address space than a
// memory limit allows and must load before a preloaded library.
using ReplayTest::IsAddressSanitizerBuild;

} // namespace ReplayToolTest
