#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayRecordFiles.h"

#include "Runtime/Core/Public/Serialization/BufferReader.h"
#include "host/Core/Containers/UniquePtr.h"
#include "host/Core/Files/Archive.h"
#include "host/Core/Files/FileManager.h"

namespace ReplayLayout
{
namespace
{

// Writes the string into the new file of Writer (null: none could be created) and closes it; answers
// whether every byte got there.
bool WriteStringFile(TUniquePtr<FArchive> Writer, FString& Text, EFileDurability Durability)
{
    if (!Writer)
    {
        return false;
    }
    *Writer << Text;
    const bool bDurable = Durability == EFileDurability::Buffered || Writer->FlushToDisk();
    const bool bClosed = Writer->Close() && !Writer->IsError();
    return bDurable && bClosed;
}

// What the size of the record file that Reader (null: none could be opened) reads says before a read:
// Read when it may be read. The size is the opened file's, so a file replaced after a look at its size
// is never read whole.
ERecordFileRead CheckRecordSize(const TUniquePtr<FArchive>& Reader)
{
    if (!Reader)
    {
        return ERecordFileRead::Missing;
    }
    const int64 Size = Reader->TotalSize();
    if (Size > MaxRecordFileBytes)
    {
        return ERecordFileRead::TooLarge;
    }
    if (Size == 0)
    {
        return ERecordFileRead::Empty;
    }
    // Every file reader knows the size it opened; bytes of no known length cannot be held.
    return Size < 0 ? ERecordFileRead::Damaged : ERecordFileRead::Read;
}

// Reads the one string of the record file that Reader (null: none could be opened) reads.
ERecordFileRead ReadRecordString(const TUniquePtr<FArchive>& Reader, FString& Text)
{
    const ERecordFileRead Verdict = CheckRecordSize(Reader);
    if (Verdict != ERecordFileRead::Read)
    {
        return Verdict;
    }
    *Reader << Text;
    return Reader->IsError() ? ERecordFileRead::Damaged : ERecordFileRead::Read;
}

// Reads every byte of the record file that Reader (null: none could be opened) reads into Bytes; what
// it answers other than Read leaves Bytes undefined.
ERecordFileRead ReadAllRecordBytes(const TUniquePtr<FArchive>& Reader, TArray<uint8>& Bytes)
{
    const ERecordFileRead Verdict = CheckRecordSize(Reader);
    if (Verdict != ERecordFileRead::Read)
    {
        return Verdict;
    }
    const int64 Size = Reader->TotalSize();
    // Sized, not emptied first: a buffer that holds a file of this size already is not filled again.
    Bytes.SetNumUninitialized(static_cast<int32>(Size));
    Reader->Serialize(Bytes.GetData(), Size);
    return Reader->IsError() ? ERecordFileRead::Damaged : ERecordFileRead::Read;
}

ERecordFileRead ReadRecordBytes(const TUniquePtr<FArchive>& Reader, TArray<uint8>& Bytes)
{
    const ERecordFileRead Read = ReadAllRecordBytes(Reader, Bytes);
    if (Read != ERecordFileRead::Read)
    {
        Bytes.Reset();
    }
    return Read;
}

} // namespace

bool SaveStringFileAtomically(const FString& Path, FString Text, EFileDurability Durability)
{
    IFileManager& FileManager = IFileManager::Get();
    const FString TemporaryPath = Path + TemporaryExtension;
    if (WriteStringFile(TUniquePtr<FArchive>(FileManager.CreateFileWriter(*TemporaryPath, 0)), Text,
                        Durability) &&
        FileManager.ReplaceFile(*Path, *TemporaryPath))
    {
        return true;
    }
    FileManager.Delete(*TemporaryPath);
    return false;
}

bool SaveStringFileAtomicallyIn(IFileFolder& Folder, const TCHAR* Name, const TCHAR* TemporaryName,
                                FString& Text, EFileDurability Durability)
{
    if (WriteStringFile(TUniquePtr<FArchive>(Folder.CreateFileWriter(TemporaryName, 0)), Text, Durability) &&
        Folder.ReplaceFile(Name, TemporaryName))
    {
        return true;
    }
    Folder.Delete(TemporaryName);
    return false;
}

ERecordFileRead ReadRecordFileString(const FString& Path, FString& Text)
{
    return ReadRecordString(TUniquePtr<FArchive>(IFileManager::Get().CreateFileReader(*Path, 0)), Text);
}

ERecordFileRead ReadRecordFileStringIn(IFileFolder& Folder, const TCHAR* Name, FString& Text)
{
    return ReadRecordString(TUniquePtr<FArchive>(Folder.CreateFileReader(Name)), Text);
}

ERecordFileRead ReadRecordFileBytesIn(IFileFolder& Folder, const TCHAR* Name, TArray<uint8>& Bytes)
{
    return ReadRecordBytes(TUniquePtr<FArchive>(Folder.CreateFileReader(Name)), Bytes);
}

ERecordFileRead DecodeRecordFileString(const TArray<uint8>& Bytes, FString& Text)
{
    // The reader only reads: the bytes stay the caller's and unchanged.
    FBufferReader Reader(const_cast<uint8*>(Bytes.GetData()), Bytes.Num(), false);
    Reader << Text;
    return Reader.IsError() ? ERecordFileRead::Damaged : ERecordFileRead::Read;
}

} // namespace ReplayLayout
