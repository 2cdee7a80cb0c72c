/*
 * Gives replay streamer tests their shared fixture, byte and file helpers, and a file manager that
 * logs operations and can refuse them. The fixture's start helpers fill a request, hand it to a
 * streamer and return the one result its callback logged. The recording manager passes work on to
 * the platform and wraps the folders and writers it gets back. Those wrappers hold a reference to
 * the manager, so their operations join its single ordered list and ask the same ShouldFail hook.
 * The manager must therefore outlive every folder and writer opened through it.
 */
#include "tests/module/StreamerTestSupport.h"

#include "host/Core/Files/FileFolderWrapper.h"
#include "host/Core/Platform/DateTime.h"
#include "host/Core/Platform/EngineVersion.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <algorithm>
#include <memory>

namespace ReplayTest
{

// Reads both process-wide settings before a test body can change them, so the destructor has the
// values to put back.
FStreamerTest::FStreamerTest()
    : SavedMaximumAutomaticReplays(FNetworkReplayStreaming::GetMaxNumberOfAutomaticReplays()),
      SavedChangelist(FEngineVersion::Current().GetChangelist())
{
}

FStreamerTest::~FStreamerTest()
{
    FNetworkReplayStreaming::SetMaxNumberOfAutomaticReplays(SavedMaximumAutomaticReplays);
    FEngineVersion::SetCurrentChangelist(SavedChangelist);
    // The fixed time and the log verbosity are not captured by the constructor: they go to these
    // set values whatever they were before the test.
    FGenericPlatformTime::SetFixedLocalTime(nullptr);
    LogNullReplay.SetVerbosity(ELogVerbosity::Log);
}

void FStreamerTest::TearDown()
{
    // Whatever Checks still holds here fails the test. ADD_FAILURE does not return, so each
    // leftover check is reported, not just the first.
    for (const FCapturedCheck& Failure : Checks.Failures())
    {
        ADD_FAILURE() << "unexpected failed check: " << Failure.Expression << " at " << Failure.File << ":"
                      << Failure.Line;
    }
}

TSharedPtr<INetworkReplayStreamer> FStreamerTest::CreateStreamer()
{
    return Factory.CreateStreamer();
}

FNullNetworkReplayStreamer& FStreamerTest::AsNull(const TSharedPtr<INetworkReplayStreamer>& Streamer)
{
    // The cast is unchecked, so Streamer must be non-null and of the null streamer type. The
    // reference does not share ownership: the caller's pointer has to stay alive while it is used.
    return *static_cast<FNullNetworkReplayStreamer*>(Streamer.Get());
}

FStartStreamingResult FStreamerTest::StartRecording(INetworkReplayStreamer& Streamer,
                                                    const FString& StreamName, uint32 NetworkVersion,
                                                    uint32 Changelist, const FString& FriendlyName)
{
    FStartStreamingRequest Request;
    Request.StreamName = StreamName;
    Request.FriendlyName = FriendlyName;
    Request.NetworkVersion = NetworkVersion;
    Request.Changelist = Changelist;
    Request.bRecord = true;
    // The bound callback captures this local log, so StartStreaming has to deliver its result
    // before it returns. Only() also expects exactly one result by then.
    TResultLog<FStartStreamingResult> Results;
    Streamer.StartStreaming(Request, Results.Bind());
    return Results.Only();
}

FStartStreamingResult FStreamerTest::StartPlayback(INetworkReplayStreamer& Streamer,
                                                   const FString& StreamName)
{
    FStartStreamingRequest Request;
    Request.StreamName = StreamName;
    Request.bRecord = false;
    TResultLog<FStartStreamingResult> Results;
    Streamer.StartStreaming(Request, Results.Bind());
    return Results.Only();
}

std::string FStreamerTest::ReplayFolder(const std::string& ReplayName) const
{
    return Saved.DemosPath() + "/" + ReplayName;
}

std::string FStreamerTest::ReplayFile(const std::string& ReplayName, const std::string& Extension) const
{
    // No separator is added before Extension, so it must bring its own dot: "live" with ".x" gives
    // "<demos>/live/live.x".
    return ReplayFolder(ReplayName) + "/" + ReplayName + Extension;
}

void WriteBytes(FArchive& Archive, const std::string& Bytes)
{
    // Serialize takes a mutable pointer because the same call also loads, hence the copy of the
    // const input.
    std::string Copy = Bytes;
    Archive.Serialize(Copy.data(), static_cast<int64>(Copy.size()));
}

std::string ReadBytes(FArchive& Archive, int64 Count)
{
    // Sized up front because Serialize fills the buffer in place. Count must not be negative, as
    // the cast would turn it into a huge size.
    std::string Bytes(static_cast<SIZE_T>(Count), '\0');
    Archive.Serialize(Bytes.data(), Count);
    return Bytes;
}

std::string PatternBytes(int64 Offset, int64 Count)
{
    std::string Bytes(static_cast<SIZE_T>(Count), '\0');
    for (int64 Index = 0; Index < Count; ++Index)
    {
        const int64 Position = Offset + Index;
        // Depends on the absolute position, so PatternBytes(700, 700) equals the second half of
        // PatternBytes(0, 1400). The division term keeps the pattern from repeating every 256
        // bytes: position 0 gives 0, while position 256 gives 1792 + 1, which masks to 1.
        Bytes[static_cast<SIZE_T>(Index)] = static_cast<char>((Position * 7 + Position / 251) & 0xff);
    }
    return Bytes;
}

FString ReadArchiveStringFile(const std::string& Path)
{
    const std::unique_ptr<FArchive> Reader(
        IFileManager::GetPlatformFileManager().CreateFileReader(*FString::FromUtf8(Path), 0));
    FString Text;
    if (Reader)
    {
        *Reader << Text;
    }
    return Text;
}

void WriteArchiveStringFile(const std::string& Path, const FString& Text)
{
    const std::unique_ptr<FArchive> Writer(
        IFileManager::GetPlatformFileManager().CreateFileWriter(*FString::FromUtf8(Path), 0));
    // A failed assertion returns from this helper only; the calling test runs on.
    ASSERT_NE(Writer, nullptr) << Path;
    FString Copy = Text;
    *Writer << Copy;
}

std::string ArchiveStringBytes(const std::string& Text)
{
    // The count includes the terminating zero and is written low byte first: "abc" becomes 04 00
    // 00 00 61 62 63 00, and empty text becomes a count of 1 and one zero byte.
    const uint32 Count = static_cast<uint32>(Text.size() + 1);
    std::string Bytes;
    for (int Shift = 0; Shift < 32; Shift += 8)
    {
        Bytes.push_back(static_cast<char>((Count >> Shift) & 0xff));
    }
    return Bytes + Text + std::string(1, '\0');
}

void SetModificationTime(const std::string& Path, int Hour, int Minute)
{
    // utimensat takes the access time first and the modification time second; both get the same
    // whole second.
    timespec Times[2];
    Times[0].tv_sec = FDateTime(2024, 6, 1, Hour, Minute).ToUnixTimestamp();
    Times[0].tv_nsec = 0;
    Times[1] = Times[0];
    ASSERT_EQ(::utimensat(AT_FDCWD, Path.c_str(), Times, 0), 0) << Path;
}

namespace
{

// A writer that forwards to the real one and tells its file manager when it is made durable.
class FRecordingWriter : public FArchive
{
public:
    FRecordingWriter(FRecordingFileManager& InOwner, FArchive* InInner, const TCHAR* InPath)
        : Owner(InOwner), Inner(InInner), Path(InPath)
    {
        // Callers ask this wrapper, not Inner, for the archive's direction, so it must report
        // saving itself.
        SetIsSaving(true);
    }

    void Serialize(void* Data, int64 Num) override
    {
        Forward([&] { Inner->Serialize(Data, Num); });
    }
    int64 Tell() override { return Inner->Tell(); }
    int64 TotalSize() override { return Inner->TotalSize(); }
    void Seek(int64 InPos) override
    {
        Forward([&] { Inner->Seek(InPos); });
    }
    bool AtEnd() override { return Inner->AtEnd(); }
    void Flush() override
    {
        // A refused flush never reaches Inner, and the error flag stays set for the later
        // FlushToDisk and Close results.
        if (Owner.Fails("Flush", *Path))
        {
            SetError();
            return;
        }
        Forward([&] { Inner->Flush(); });
    }
    bool FlushToDisk() override
    {
        // Recorded before the refusal is decided, so a refused attempt still shows in the list.
        Owner.Record("FlushToDisk", *Path);
        if (Owner.Fails("FlushToDisk", *Path))
        {
            SetError();
            return false;
        }
        bool bDurable = false;
        Forward([&] { bDurable = Inner->FlushToDisk(); });
        // An error from an earlier write or flush also makes this false, even if Inner reports
        // success now.
        return bDurable && !IsError();
    }
    bool Close() override
    {
        Forward([&] { Inner->Close(); });
        return !IsError();
    }
    FString GetArchiveName() const override { return Inner->GetArchiveName(); }

private:
    template <typename OperationType>
    void Forward(OperationType&& Operation)
    {
        // Inner's error state is copied after every forwarded step, because callers only see the
        // wrapper's flag.
        Operation();
        if (Inner->IsError())
        {
            SetError();
        }
    }

    FRecordingFileManager& Owner;
    std::unique_ptr<FArchive> Inner;
    FString Path;
};

// A real folder whose operations are recorded and refused as the owner's own for the joined path, as are
// those of the folders below it.
class FRecordingFolder final : public FFileFolderWrapper
{
public:
    FRecordingFolder(FRecordingFileManager& InOwner, IFileFolder* InInner, FString InDirectory)
        : FFileFolderWrapper(InInner), Owner(InOwner), Directory(std::move(InDirectory))
    {
    }

    FArchive* CreateFileReader(const TCHAR* Name) override
    {
        // The hook is given the joined path while the real folder gets the bare name. Reads can be
        // refused but are not recorded, since the list holds operations that change files.
        return Owner.Fails("CreateFileReader", *FPaths::Combine(Directory, Name))
                   ? nullptr
                   : GetTarget().CreateFileReader(Name);
    }

    FArchive* CreateFileWriter(const TCHAR* Name, uint32 WriteFlags) override
    {
        const FString Path = FPaths::Combine(Directory, Name);
        Owner.Record("CreateFileWriter", *Path);
        if (Owner.Fails("CreateFileWriter", *Path))
        {
            return nullptr;
        }
        FArchive* const Writer = GetTarget().CreateFileWriter(Name, WriteFlags);
        return Writer ? new FRecordingWriter(Owner, Writer, *Path) : nullptr;
    }

    bool ReplaceFile(const TCHAR* Target, const TCHAR* Source) override
    {
        const FString Path = FPaths::Combine(Directory, Target);
        // Logged under the target's path; the source does not appear. A refusal short-circuits,
        // leaving both files untouched.
        Owner.Record("ReplaceFile", *Path);
        return !Owner.Fails("ReplaceFile", *Path) && GetTarget().ReplaceFile(Target, Source);
    }

    bool Delete(const TCHAR* Name) override
    {
        Owner.Record("Delete", *FPaths::Combine(Directory, Name));
        return GetTarget().Delete(Name);
    }

    IFileFolder* OpenFolder(const TCHAR* Name) override
    {
        IFileFolder* const Inner = GetTarget().OpenFolder(Name);
        // The joined directory is passed down, so operations in nested folders still report full
        // paths.
        return Inner ? new FRecordingFolder(Owner, Inner, FPaths::Combine(Directory, Name)) : nullptr;
    }

private:
    FRecordingFileManager& Owner;
    FString Directory;
};

} // namespace

void FRecordingFileManager::Record(const std::string& Operation, const TCHAR* Path)
{
    std::string Text = FString(Path).ToUtf8();
    // A plain text prefix test at position 0: with Root "/tmp/x/", "/tmp/x/live/a" is recorded as
    // "live/a". Without Root's trailing slash the entry would keep a leading one, and paths
    // outside Root stay whole.
    if (!Root.empty() && Text.rfind(Root, 0) == 0)
    {
        Text = Text.substr(Root.size());
    }
    Recorded.push_back(Operation + " " + Text);
}

bool FRecordingFileManager::Fails(const std::string& Operation, const TCHAR* Path) const
{
    // An unset hook means nothing fails; calling an empty std::function would throw. The hook sees
    // the full path, not the one shortened by Root.
    return ShouldFail && ShouldFail(Operation, FString(Path).ToUtf8());
}

int FRecordingFileManager::IndexOf(const std::string& Operation) const
{
    // Matches the whole "<operation> <path>" entry, so a test can compare two indexes to check
    // order. Repeats give the first one.
    const auto Found = std::find(Recorded.begin(), Recorded.end(), Operation);
    return Found == Recorded.end() ? -1 : static_cast<int>(Found - Recorded.begin());
}

FArchive* FRecordingFileManager::CreateFileReader(const TCHAR* Filename, uint32 ReadFlags)
{
    return Fails("CreateFileReader", Filename) ? nullptr : Platform.CreateFileReader(Filename, ReadFlags);
}

IFileFolder* FRecordingFileManager::OpenFolder(const TCHAR* Directory)
{
    IFileFolder* const Folder = Platform.OpenFolder(Directory);
    return Folder ? new FRecordingFolder(*this, Folder, FString(Directory)) : nullptr;
}

FArchive* FRecordingFileManager::CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags)
{
    Record("CreateFileWriter", Filename);
    // Refusing before the platform call means no file is created or truncated.
    if (Fails("CreateFileWriter", Filename))
    {
        return nullptr;
    }
    FArchive* const Writer = Platform.CreateFileWriter(Filename, WriteFlags);
    return Writer ? new FRecordingWriter(*this, Writer, Filename) : nullptr;
}

bool FRecordingFileManager::MakeDirectory(const TCHAR* Path, bool bTree)
{
    Record("MakeDirectory", Path);
    return Platform.MakeDirectory(Path, bTree);
}

bool FRecordingFileManager::DeleteDirectory(const TCHAR* Path, bool bRequireExists, bool bTree)
{
    Record("DeleteDirectory", Path);
    return !Fails("DeleteDirectory", Path) && Platform.DeleteDirectory(Path, bRequireExists, bTree);
}

bool FRecordingFileManager::Delete(const TCHAR* Filename)
{
    Record("Delete", Filename);
    return Platform.Delete(Filename);
}

bool FRecordingFileManager::ReplaceFile(const TCHAR* Target, const TCHAR* Source)
{
    Record("ReplaceFile", Target);
    return !Fails("ReplaceFile", Target) && Platform.ReplaceFile(Target, Source);
}

bool FRecordingFileManager::FlushDirectoryToDisk(const TCHAR* Directory)
{
    Record("FlushDirectoryToDisk", Directory);
    // Recorded like the file operations, so its place relative to a ReplaceFile entry can be
    // checked.
    return !Fails("FlushDirectoryToDisk", Directory) && Platform.FlushDirectoryToDisk(Directory);
}

} // namespace ReplayTest
