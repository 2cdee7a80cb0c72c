#pragma once

#include "host/Core/Diagnostics/Assertion.h"
#include "host/Core/Diagnostics/Logging.h"
#include "host/Core/Files/Paths.h"
#include "host/Core/Strings/String.h"

#include <mutex>
#include <string>
#include <vector>

namespace ReplayTest
{

// Whether this build runs under the address sanitizer (GCC says so with a macro, Clang with a feature).
constexpr bool IsAddressSanitizerBuild()
{
#if defined(__SANITIZE_ADDRESS__)
    return true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
    return true;
#else
    return false;
#endif
#else
    return false;
#endif
}

// A fresh folder under the system's temporary folder, removed with everything in it on destruction.
class FTempDir
{
public:
    FTempDir();
    ~FTempDir();
    FTempDir(const FTempDir&) = delete;
    FTempDir& operator=(const FTempDir&) = delete;

    // Absolute path without a trailing "/".
    const std::string& Path() const { return PathUtf8; }
    FString PathString() const { return FString::FromUtf8(PathUtf8); }
    // Path joined with a relative name.
    std::string operator/(const std::string& Name) const { return PathUtf8 + "/" + Name; }

private:
    std::string PathUtf8;
};

// Points the project saved-data folder at a fresh temporary folder for the life of the object,
// so replays live in <temp>/Demos/.
class FSavedDirScope
{
public:
    FSavedDirScope();
    ~FSavedDirScope();

    const FTempDir& Dir() const { return Temp; }
    // <temp>/Demos
    std::string DemosPath() const { return Temp / "Demos"; }

private:
    FTempDir Temp;
    FString PreviousSavedDir;
};

struct FCapturedLog
{
    FString Category;
    ELogVerbosity::Type Verbosity;
    FString Message;
};

// Records every log line written while it lives (the standard error sink keeps writing too).
class FLogCapture : public FLogSink
{
public:
    FLogCapture();
    ~FLogCapture() override;

    void Write(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity,
               const FString& Message) override;

    std::vector<FCapturedLog> Lines() const;
    // Number of lines whose message equals Message exactly (and whose category is Category, when given).
    int CountExact(const FString& Message, const FString& Category = FString()) const;
    // Number of lines whose message contains Fragment.
    int CountContaining(const FString& Fragment) const;
    void Clear();

private:
    mutable std::mutex Mutex;
    std::vector<FCapturedLog> Captured;
};

struct FCapturedCheck
{
    std::string Expression;
    std::string File;
    int32 Line;
    FString Message;
};

// Replaces the check-failure handler by one that records the failure and returns, so that the code
// under test goes on after a failed check; restores the previous handler on destruction.
class FCheckCapture
{
public:
    FCheckCapture();
    ~FCheckCapture();

    std::vector<FCapturedCheck> Failures() const;
    // Number of failures whose expression text equals Expression.
    int Count(const std::string& Expression) const;
    void Clear();

private:
    mutable std::mutex Mutex;
    std::vector<FCapturedCheck> Recorded;
    FCheckFailureHandler Previous;
};

// Whole file contents, or an empty string when the file is missing.
std::string ReadFileBytes(const std::string& Path);
void WriteFileBytes(const std::string& Path, const std::string& Bytes);
bool PathExists(const std::string& Path);

} // namespace ReplayTest
