#pragma once

#include "Runtime/HttpFileManager/Public/FileManagerHttp.h"
#include "host/Core/Containers/UniquePtr.h"
#include "tests/common/TestSupport.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <ctime>
#include <string>

namespace ReplayTest
{

// Every byte of the archive from its position on, or what was read when the read failed.
inline std::string ReadRest(FArchive& Reader)
{
    std::string Bytes(static_cast<size_t>(Reader.TotalSize() - Reader.Tell()), '\0');
    Reader.Serialize(Bytes.data(), static_cast<int64>(Bytes.size()));
    return Bytes;
}

// Bytes that differ from one offset to the next, so a window read at the wrong place shows.
inline std::string PatternBytes(size_t Count)
{
    std::string Bytes(Count, '\0');
    for (size_t Index = 0; Index < Count; ++Index)
    {
        Bytes[Index] = static_cast<char>((Index * 131 + Index / 251) & 0xFF);
    }
    return Bytes;
}

// An HTTP file manager for the folder at Url, with the transfer limits short enough for tests.
inline TUniquePtr<IFileManager> MakeHttpManager(const std::string& Url, double LowSpeedTimeSeconds = 10)
{
    FHttpFileManagerSettings Settings;
    Settings.BaseUrl = FString::FromUtf8(Url);
    Settings.ConnectTimeoutSeconds = 5;
    Settings.LowSpeedTimeSeconds = LowSpeedTimeSeconds;
    return CreateHttpFileManager(Settings);
}

// Sets a file's modification time to Seconds before now.
inline void SetModifiedSecondsAgo(const std::string& Path, int Seconds)
{
    timespec Times[2];
    clock_gettime(CLOCK_REALTIME, &Times[0]);
    Times[0].tv_sec -= Seconds;
    Times[1] = Times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), Times, 0), 0) << Path;
}

} // namespace ReplayTest
