#pragma once

#include "Runtime/NetworkReplayStreaming/NullNetworkReplayStreaming/Private/NullNetworkReplayStreaming.h"
#include "host/Core/Files/FileManager.h"
#include "tests/common/ForwardingFileManager.h"
#include "tests/common/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <ostream>
#include <string>
#include <vector>

// Host strings print as their UTF-8 text in test failures.
inline void PrintTo(const FString& Text, std::ostream* Stream)
{
    *Stream << '"' << Text.ToUtf8() << '"';
}

namespace ReplayTest
{

// Collects every record handed to the callback it binds.
template <typename ResultType>
class TResultLog
{
public:
    TDelegate<void(const ResultType&)> Bind()
    {
        return TDelegate<void(const ResultType&)>::CreateLambda([this](const ResultType& Result)
                                                                { Results.push_back(Result); });
    }
    const ResultType& Only() const
    {
        EXPECT_EQ(Results.size(), 1u);
        return Results.back();
    }

    std::vector<ResultType> Results;
};

// Each test gets a fresh replay root, the host settings it changes restored afterwards, and a check
// handler that records failed checks; a test that does not expect one fails if one happens.
class FStreamerTest : public ::testing::Test
{
public:
    static FNullNetworkReplayStreamer& AsNull(const TSharedPtr<INetworkReplayStreamer>& Streamer);

protected:
    FStreamerTest();
    ~FStreamerTest() override;
    void TearDown() override;

    TSharedPtr<INetworkReplayStreamer> CreateStreamer();

    static FStartStreamingResult StartRecording(INetworkReplayStreamer& Streamer, const FString& StreamName,
                                                uint32 NetworkVersion = 0, uint32 Changelist = 0,
                                                const FString& FriendlyName = FString());
    static FStartStreamingResult StartPlayback(INetworkReplayStreamer& Streamer, const FString& StreamName);

    // Paths under the replay root, in the form the tests use for direct file access.
    std::string ReplayFolder(const std::string& ReplayName) const;
    std::string ReplayFile(const std::string& ReplayName, const std::string& Extension) const;

    FSavedDirScope Saved;
    FLogCapture Log;
    FCheckCapture Checks;

private:
    FNullNetworkReplayStreamingFactory Factory;
    int32 SavedMaximumAutomaticReplays;
    uint32 SavedChangelist;
};

void WriteBytes(FArchive& Archive, const std::string& Bytes);
std::string ReadBytes(FArchive& Archive, int64 Count);
// Distinct bytes for position Offset onwards, so a misplaced read shows.
std::string PatternBytes(int64 Offset, int64 Count);

// The one archive string a file holds (read through the host), or empty when the file is missing.
FString ReadArchiveStringFile(const std::string& Path);
void WriteArchiveStringFile(const std::string& Path, const FString& Text);
// The exact bytes of an archive string holding 7-bit text.
std::string ArchiveStringBytes(const std::string& Text);

// Sets the modification time of a file to a local calendar time on 1 June 2024.
void SetModificationTime(const std::string& Path, int Hour, int Minute);

// A file manager that forwards to the POSIX one, records what it is asked to do, and fails the
// operations a test names. Installed for its lifetime.
class FRecordingFileManager : public FForwardingFileManager
{
public:
    FArchive* CreateFileReader(const TCHAR* Filename, uint32 ReadFlags) override;
    // The POSIX folder, whose operations are recorded and fail as the manager's own do.
    IFileFolder* OpenFolder(const TCHAR* Directory) override;
    FArchive* CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags) override;
    bool MakeDirectory(const TCHAR* Path, bool bTree) override;
    bool DeleteDirectory(const TCHAR* Path, bool bRequireExists, bool bTree) override;
    bool Delete(const TCHAR* Filename) override;
    bool ReplaceFile(const TCHAR* Target, const TCHAR* Source) override;
    bool FlushDirectoryToDisk(const TCHAR* Directory) override;

    // Operations that change files, as "<operation> <path>" with the path relative to Root.
    std::vector<std::string> Operations() const { return Recorded; }
    void ClearOperations() { Recorded.clear(); }
    // Index of the first recorded operation equal to Operation, or -1.
    int IndexOf(const std::string& Operation) const;

    // Paths are recorded relative to this prefix.
    std::string Root;
    // Makes an operation fail: given the operation name and the full path, answers whether it fails.
    std::function<bool(const std::string& Operation, const std::string& Path)> ShouldFail;

    void Record(const std::string& Operation, const TCHAR* Path);
    bool Fails(const std::string& Operation, const TCHAR* Path) const;

private:
    std::vector<std::string> Recorded;
};

} // namespace ReplayTest
