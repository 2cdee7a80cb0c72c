/*
 * Implements the helpers that tests share: temporary folders, a redirected saved-data folder, and
 * recorders for log lines and failed checks. The scopes that change process-wide state do so in
 * the constructor and undo it in the destructor, so nested ones have to end in reverse order. Both
 * recorders guard their lists with a mutex and hand out copies, which stay valid after Clear.
 */
#include "tests/common/TestSupport.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace ReplayTest
{

FTempDir::FTempDir()
{
    const char* Base = std::getenv("TMPDIR");
    std::string Template = std::string(Base && *Base ? Base : "/tmp") + "/replay-test-XXXXXX";
    // mkdtemp replaces the six X characters in place, so Template holds the real path afterwards.
    if (!mkdtemp(Template.data()))
    {
        throw std::runtime_error("mkdtemp failed for " + Template);
    }
    PathUtf8 = Template;
}

FTempDir::~FTempDir()
{
    std::error_code Ignored;
    // The overload with an error code reports failure without throwing, as a destructor must not
    // let an exception out.
    std::filesystem::remove_all(PathUtf8, Ignored);
}

FSavedDirScope::FSavedDirScope() : PreviousSavedDir(FPaths::ProjectSavedDir())
{
    FPaths::SetProjectSavedDir(Temp.PathString());
}

FSavedDirScope::~FSavedDirScope()
{
    // Runs before Temp is destroyed, so the setting no longer names the folder when that is
    // deleted.
    FPaths::SetProjectSavedDir(PreviousSavedDir);
}

FLogCapture::FLogCapture()
{
    FLogSinks::Add(this);
}

FLogCapture::~FLogCapture()
{
    FLogSinks::Remove(this);
}

void FLogCapture::Write(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity,
                        const FString& Message)
{
    std::lock_guard Lock(Mutex);
    Captured.push_back({Category.GetCategoryName(), Verbosity, Message});
}

std::vector<FCapturedLog> FLogCapture::Lines() const
{
    std::lock_guard Lock(Mutex);
    return Captured;
}

int FLogCapture::CountExact(const FString& Message, const FString& Category) const
{
    std::lock_guard Lock(Mutex);
    int Count = 0;
    for (const FCapturedLog& Line : Captured)
    {
        Count += (Line.Message == Message && (Category.IsEmpty() || Line.Category == Category)) ? 1 : 0;
    }
    return Count;
}

int FLogCapture::CountContaining(const FString& Fragment) const
{
    std::lock_guard Lock(Mutex);
    int Count = 0;
    for (const FCapturedLog& Line : Captured)
    {
        Count += Line.Message.Contains(Fragment, ESearchCase::CaseSensitive) ? 1 : 0;
    }
    return Count;
}

void FLogCapture::Clear()
{
    std::lock_guard Lock(Mutex);
    Captured.clear();
}

FCheckCapture::FCheckCapture()
{
    // The lambda holds this, so the object must stay where it is until the destructor has put
    // Previous back.
    Previous = FDebug::SetCheckFailureHandler(
        [this](const FCheckFailure& Failure)
        {
            std::lock_guard Lock(Mutex);
            Recorded.push_back({Failure.Expression, Failure.File, Failure.Line, Failure.Message});
        });
}

FCheckCapture::~FCheckCapture()
{
    FDebug::SetCheckFailureHandler(Previous);
}

std::vector<FCapturedCheck> FCheckCapture::Failures() const
{
    std::lock_guard Lock(Mutex);
    return Recorded;
}

int FCheckCapture::Count(const std::string& Expression) const
{
    std::lock_guard Lock(Mutex);
    int Count = 0;
    for (const FCapturedCheck& Failure : Recorded)
    {
        Count += Failure.Expression == Expression ? 1 : 0;
    }
    return Count;
}

void FCheckCapture::Clear()
{
    std::lock_guard Lock(Mutex);
    Recorded.clear();
}

std::string ReadFileBytes(const std::string& Path)
{
    std::ifstream Stream(Path, std::ios::binary);
    // A file that can't be opened leaves the stream failed, and the first iterator then equals the
    // end iterator.
    return std::string(std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>());
}

void WriteFileBytes(const std::string& Path, const std::string& Bytes)
{
    std::ofstream Stream(Path, std::ios::binary | std::ios::trunc);
    Stream.write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

bool PathExists(const std::string& Path)
{
    std::error_code Ignored;
    // symlink_status doesn't follow links, so a link whose target is gone still counts as
    // existing.
    return std::filesystem::exists(std::filesystem::symlink_status(Path, Ignored));
}

} // namespace ReplayTest
