#pragma once

#include "Runtime/Json/Public/Serialization/JsonSerializerMacros.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayRecordFiles.h"
#include "host/Core/Strings/String.h"

// The metadata of one replay, kept by the streamer and stored as the replay's info file (indented JSON).
class FNullReplayInfo : public FJsonRecord
{
public:
    // Length of the replay in milliseconds, as last set by the recording host.
    int32 LengthInMS = 0;
    uint32 NetworkVersion = 0;
    uint32 Changelist = 0;
    FString FriendlyName;
    // Bytes at the start of the stream file that hold complete, flushed data.
    int32 DemoFileLastOffset = 0;
    // Not stored: set when the record came from an info file that exists and is not empty.
    bool bLoaded = false;

    FNullReplayInfo() = default;
    FNullReplayInfo(const FNullReplayInfo&) = default;
    FNullReplayInfo& operator=(const FNullReplayInfo&) = default;
    FNullReplayInfo(FNullReplayInfo&&) = default;
    FNullReplayInfo& operator=(FNullReplayInfo&&) = default;
    ~FNullReplayInfo() override = default;

    void SerializeFields(IJsonRecordSerializer& Serializer, bool bFieldsOnly) override;

    // Calls Visit(Name, Member) for each stored member, in the order the info file holds them.
    template <typename VisitorType>
    void VisitMembers(VisitorType&& Visit)
    {
        Visit(TEXT("LengthInMS"), LengthInMS);
        Visit(TEXT("NetworkVersion"), NetworkVersion);
        Visit(TEXT("Changelist"), Changelist);
        Visit(TEXT("FriendlyName"), FriendlyName);
        Visit(TEXT("DemoFileLastOffset"), DemoFileLastOffset);
    }
};

// The info file's texts of one recording's records, which differ only in their length and offset: the
// JSON text is made once for the other fields and split around the two numbers, and each record's numbers
// are written into it. The text is ToJsonText's, without the JSON writer at every tick.
class FReplayInfoText
{
public:
    // Info.ToJsonText(true), in a string this object keeps until its next call.
    FString& Of(const FNullReplayInfo& Info);

private:
    bool IsMadeFor(const FNullReplayInfo& Info) const;
    void MakeFor(const FNullReplayInfo& Info);
    void Fill(int32 LengthInMS, int32 DemoFileLastOffset);

    bool bMade = false;
    // Whether the text could be split around the two numbers; when not, each text comes from the writer.
    bool bSplit = false;
    // The fields the parts were made for.
    uint32 NetworkVersion = 0;
    uint32 Changelist = 0;
    FString FriendlyName;
    // The text before the length, between the length and the offset, and after the offset.
    FString Before;
    FString Between;
    FString After;
    FString Text;
};

namespace ReplayLayout
{

// The replay's base name and ReplayInfoExtension.
FString GetReplayInfoPath(const FString& StreamName);

// Stores Info as the info file at InfoPath. The file is written beside its target and then put in its
// place, so a reader sees the previous or the new record, never a partial one. Answers false, leaving the
// previous file, when any step fails.
bool WriteReplayInfoFile(const FString& InfoPath, FNullReplayInfo Info,
                         EFileDurability Durability = EFileDurability::Buffered);
// The same for the info file of the named replay.
bool WriteReplayInfo(const FString& StreamName, FNullReplayInfo Info,
                     EFileDurability Durability = EFileDurability::Buffered);

// The info record at InfoPath: the file's content, with bLoaded, when the file is there and not empty;
// otherwise the defaults. A file that does not parse, or is larger than MaxRecordFileBytes, gives the
// defaults with bLoaded.
FNullReplayInfo ReadReplayInfoFile(const FString& InfoPath);
// The same for the info file Name in Folder, its bytes read into Bytes, whose storage a caller that reads
// many info files reuses.
FNullReplayInfo ReadReplayInfoFileIn(IFileFolder& Folder, const TCHAR* Name, TArray<uint8>& Bytes);
// The same for the info file of the named replay.
FNullReplayInfo ReadReplayInfo(const FString& StreamName);
// The info record that an info file gives, from what ReadRecordFileBytesIn answered and read for it.
FNullReplayInfo ReplayInfoFromFileBytes(ERecordFileRead Read, const TArray<uint8>& Bytes);
// The same, with bParsed telling whether the file held a JSON object, as a recorder writes it, rather than
// damage that reads as the defaults.
FNullReplayInfo ReplayInfoFromFileBytes(ERecordFileRead Read, const TArray<uint8>& Bytes, bool& bParsed);

} // namespace ReplayLayout
