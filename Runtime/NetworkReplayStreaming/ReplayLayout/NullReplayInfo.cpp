/*
 * Turns a replay's metadata record into the JSON text of its info file and back. Writes end in one
 * atomic string save, and the functions taking a stream name only derive the path first. The reads
 * differ in where their bytes come from, but each hands its outcome and text to
 * ReplayInfoFromRead, which decides between stored values and defaults.
 */
#include "Runtime/NetworkReplayStreaming/ReplayLayout/NullReplayInfo.h"

#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"

void FNullReplayInfo::SerializeFields(IJsonRecordSerializer& Serializer, bool bFieldsOnly)
{
    // With bFieldsOnly the members go straight into whatever object is already open, so the begin
    // and end calls are skipped as a pair.
    if (!bFieldsOnly)
    {
        Serializer.BeginObject();
    }
    // These names are the stored format: after a rename, info files already on disk would no
    // longer fill the field. bLoaded is left out because it describes the read, not the replay.
    Serializer.SerializeField(TEXT("LengthInMS"), LengthInMS);
    Serializer.SerializeField(TEXT("NetworkVersion"), NetworkVersion);
    Serializer.SerializeField(TEXT("Changelist"), Changelist);
    Serializer.SerializeField(TEXT("FriendlyName"), FriendlyName);
    Serializer.SerializeField(TEXT("DemoFileLastOffset"), DemoFileLastOffset);
    if (!bFieldsOnly)
    {
        Serializer.EndObject();
    }
}

namespace NullReplay
{
namespace
{

// The record that an info file read as Read, with the text JsonText, gives.
FNullReplayInfo ReplayInfoFromRead(ERecordFileRead Read, FString JsonText)
{
    FNullReplayInfo Info;
    switch (Read)
    {
    // Defaults with bLoaded still false, which tells a caller that there was no record, as opposed
    // to a damaged one.
    case ERecordFileRead::Missing:
    case ERecordFileRead::Empty:
        break;
    case ERecordFileRead::TooLarge:
        // Far larger than any info record: damaged, and never read in whole at every tick.
        Info.bLoaded = true;
        break;
    case ERecordFileRead::Damaged:
    case ERecordFileRead::Read:
        // A text that does not parse leaves the defaults; the file was there all the same.
        Info.FromJsonText(std::move(JsonText));
        Info.bLoaded = true;
        break;
    }
    return Info;
}

} // namespace

FString GetReplayInfoPath(const FString& StreamName)
{
    return GetDemoFileBase(StreamName) + ReplayInfoExtension;
}

bool WriteReplayInfoFile(const FString& InfoPath, FNullReplayInfo Info, EFileDurability Durability)
{
    return SaveStringFileAtomically(InfoPath, Info.ToJsonText(true), Durability);
}

bool WriteReplayInfo(const FString& StreamName, FNullReplayInfo Info, EFileDurability Durability)
{
    return WriteReplayInfoFile(GetReplayInfoPath(StreamName), std::move(Info), Durability);
}

FNullReplayInfo ReadReplayInfoFile(const FString& InfoPath)
{
    FString JsonText;
    const ERecordFileRead Read = ReadRecordFileString(InfoPath, JsonText);
    return ReplayInfoFromRead(Read, std::move(JsonText));
}

FNullReplayInfo ReadReplayInfoFileIn(IFileFolder& Folder, const TCHAR* Name)
{
    FString JsonText;
    const ERecordFileRead Read = ReadRecordFileStringIn(Folder, Name, JsonText);
    return ReplayInfoFromRead(Read, std::move(JsonText));
}

FNullReplayInfo ReadReplayInfo(const FString& StreamName)
{
    return ReadReplayInfoFile(GetReplayInfoPath(StreamName));
}

FNullReplayInfo ReplayInfoFromFileBytes(ERecordFileRead Read, const TArray<uint8>& Bytes)
{
    FString JsonText;
    // Only bytes that were read successfully are decoded, and the decoder's answer then replaces
    // Read. Another outcome passes through with an empty text: TooLarge, for example, still gives
    // defaults with bLoaded set.
    if (Read == ERecordFileRead::Read)
    {
        Read = DecodeRecordFileString(Bytes, JsonText);
    }
    return ReplayInfoFromRead(Read, std::move(JsonText));
}

} // namespace NullReplay
