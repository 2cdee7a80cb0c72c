#include "tests/reliability/FaultInjectingFileManager.h"

#include "host/Core/UniquePtr.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace ReliabilityTest
{
namespace
{

// Smaller than a real writer's buffer, so that a recording makes many separate writes.
constexpr SIZE_T WriterBufferSize = 16 * 1024;

std::string ReadWholeFile(const std::string& Path)
{
    std::ifstream File(Path, std::ios::binary);
    std::ostringstream Bytes;
    Bytes << File.rdbuf();
    return Bytes.str();
}

// A saving archive over a real writer that keeps its own buffer. Handing the buffer to the real writer
// is the counted write; when it fails the bytes are dropped, the position falls back to what reached
// the file, and every later byte is dropped too, as with a real writer after a failed write.
class FFaultInjectingWriter final : public FArchive
{
public:
    FFaultInjectingWriter(FFaultInjectingFileManager& InManager, FArchive* InReal, FString InPath)
        : Manager(InManager), Real(InReal), Path(std::move(InPath)), Committed(Real->Tell())
    {
        SetIsSaving(true);
        SetIsPersistent(true);
    }
    ~FFaultInjectingWriter() override { Close(); }

    void Serialize(void* Data, int64 Num) override
    {
        if (Num <= 0)
        {
            return;
        }
        if (IsError())
        {
            return;
        }
        const char* const Bytes = static_cast<const char*>(Data);
        Pending.insert(Pending.end(), Bytes, Bytes + Num);
        if (Pending.size() >= WriterBufferSize)
        {
            WritePending();
        }
    }
    int64 Tell() override { return Committed + static_cast<int64>(Pending.size()); }
    int64 TotalSize() override { return Real ? std::max(Real->TotalSize(), Tell()) : Tell(); }
    void Seek(int64 InPos) override
    {
        WritePending();
        if (!Real || IsError())
        {
            SetError();
            return;
        }
        Real->Seek(InPos);
        Committed = Real->Tell();
    }
    bool AtEnd() override { return Tell() >= TotalSize(); }
    void Flush() override { WritePending(); }
    bool FlushToDisk() override
    {
        WritePending();
        if (IsError() || !Real || Manager.ShouldFail(EFaultOperation::SyncFile, Path) || !Real->FlushToDisk())
        {
            SetError();
        }
        return !IsError();
    }
    bool Close() override
    {
        WritePending();
        if (Real)
        {
            if (!Real->Close())
            {
                SetError();
            }
            Real.reset();
        }
        return !IsError();
    }
    FString GetArchiveName() const override { return Path; }

private:
    void WritePending()
    {
        if (Pending.empty())
        {
            return;
        }
        std::vector<char> Bytes;
        Bytes.swap(Pending);
        if (IsError() || !Real || Manager.ShouldFail(EFaultOperation::Write, Path))
        {
            SetError();
            return;
        }
        Real->Serialize(Bytes.data(), static_cast<int64>(Bytes.size()));
        Real->Flush();
        if (Real->IsError())
        {
            SetError();
        }
        Committed = Real->Tell();
    }

    FFaultInjectingFileManager& Manager;
    TUniquePtr<FArchive> Real;
    FString Path;
    // Bytes handed to the real writer, which holds them in the file.
    int64 Committed;
    std::vector<char> Pending;
};

} // namespace

const char* LexToString(EFaultOperation Operation)
{
    switch (Operation)
    {
    case EFaultOperation::CreateWriter:
        return "create-writer";
    case EFaultOperation::Write:
        return "write";
    case EFaultOperation::SyncFile:
        return "sync-file";
    case EFaultOperation::ReplaceFile:
        return "replace-file";
    case EFaultOperation::SyncDirectory:
        return "sync-directory";
    case EFaultOperation::MakeDirectory:
        return "make-directory";
    }
    return "unknown";
}

void FFaultInjectingFileManager::FailOperation(int64 InFailAt, bool bPersistent)
{
    const std::lock_guard<std::mutex> Lock(Mutex);
    FailAt = InFailAt;
    bFailPersistently = bPersistent;
}

int64 FFaultInjectingFileManager::OperationCount() const
{
    const std::lock_guard<std::mutex> Lock(Mutex);
    return Count;
}

std::map<EFaultOperation, int64> FFaultInjectingFileManager::OperationCountsByKind() const
{
    const std::lock_guard<std::mutex> Lock(Mutex);
    return CountsByKind;
}

std::vector<std::string> FFaultInjectingFileManager::InjectedFaults() const
{
    const std::lock_guard<std::mutex> Lock(Mutex);
    return Injected;
}

std::map<std::string, std::string> FFaultInjectingFileManager::PublishedFiles() const
{
    const std::lock_guard<std::mutex> Lock(Mutex);
    return Published;
}

bool FFaultInjectingFileManager::ShouldFail(EFaultOperation Operation, const FString& Path)
{
    const std::lock_guard<std::mutex> Lock(Mutex);
    ++Count;
    ++CountsByKind[Operation];
    const bool bFails = FailAt > 0 && (Count == FailAt || (bFailPersistently && Count > FailAt));
    if (bFails)
    {
        Injected.push_back(std::string(LexToString(Operation)) + " " + Path.ToUtf8());
    }
    return bFails;
}

FArchive* FFaultInjectingFileManager::CreateFileWriter(const TCHAR* Filename, uint32 WriteFlags)
{
    if (ShouldFail(EFaultOperation::CreateWriter, Filename))
    {
        return nullptr;
    }
    FArchive* const Real = Platform.CreateFileWriter(Filename, WriteFlags);
    if (!Real)
    {
        return nullptr;
    }
    return new FFaultInjectingWriter(*this, Real, FString(Filename));
}

bool FFaultInjectingFileManager::MakeDirectory(const TCHAR* Path, bool bTree)
{
    if (ShouldFail(EFaultOperation::MakeDirectory, Path))
    {
        return Platform.DirectoryExists(Path);
    }
    return Platform.MakeDirectory(Path, bTree);
}

bool FFaultInjectingFileManager::ReplaceFile(const TCHAR* Target, const TCHAR* Source)
{
    if (ShouldFail(EFaultOperation::ReplaceFile, Target) || !Platform.ReplaceFile(Target, Source))
    {
        return false;
    }
    const std::string TargetPath = FString(Target).ToUtf8();
    std::string Content = ReadWholeFile(TargetPath);
    const std::lock_guard<std::mutex> Lock(Mutex);
    Published[TargetPath] = std::move(Content);
    return true;
}

bool FFaultInjectingFileManager::FlushDirectoryToDisk(const TCHAR* Directory)
{
    if (ShouldFail(EFaultOperation::SyncDirectory, Directory))
    {
        return false;
    }
    return Platform.FlushDirectoryToDisk(Directory);
}

} // namespace ReliabilityTest
