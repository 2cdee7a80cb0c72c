#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"

#include "Runtime/Json/Public/Serialization/JsonNumberFormat.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"

#include <algorithm>
#include <cstring>
#include <string>

void FNullReplayInfo::SerializeFields(IJsonRecordSerializer& Serializer, bool bFieldsOnly)
{
    if (!bFieldsOnly)
    {
        Serializer.BeginObject();
    }
    VisitMembers([&Serializer](const TCHAR* Name, auto& Member) { Serializer.SerializeField(Name, Member); });
    if (!bFieldsOnly)
    {
        Serializer.EndObject();
    }
}

FString& FReplayInfoText::Of(const FNullReplayInfo& Info)
{
    if (!IsMadeFor(Info))
    {
        MakeFor(Info);
    }
    if (bSplit)
    {
        Fill(Info.LengthInMS, Info.DemoFileLastOffset);
    }
    else
    {
        Text = FNullReplayInfo(Info).ToJsonText(true);
    }
    return Text;
}

bool FReplayInfoText::IsMadeFor(const FNullReplayInfo& Info) const
{
    // The names' units compared as bytes, in one call rather than a loop over units.
    const FStringUnits& Name = Info.FriendlyName.GetStd();
    return bMade && Info.NetworkVersion == NetworkVersion && Info.Changelist == Changelist &&
           Name.size() == FriendlyName.GetStd().size() &&
           std::memcmp(Name.data(), FriendlyName.GetStd().data(), Name.size() * sizeof(TCHAR)) == 0;
}

void FReplayInfoText::MakeFor(const FNullReplayInfo& Info)
{
    bMade = true;
    bSplit = false;
    NetworkVersion = Info.NetworkVersion;
    Changelist = Info.Changelist;
    FriendlyName = Info.FriendlyName;
    // Two records that differ in the digits of both numbers: their texts agree before the first number and
    // after the second, and what lies between the numbers is the same in both.
    FNullReplayInfo Probe(Info);
    Probe.LengthInMS = 1;
    Probe.DemoFileLastOffset = 3;
    const FStringUnits Short = Probe.ToJsonText(true).GetStd();
    Probe.LengthInMS = 22;
    Probe.DemoFileLastOffset = 44;
    const FStringUnits Long = Probe.ToJsonText(true).GetStd();
    const SIZE_T Start =
        static_cast<SIZE_T>(std::mismatch(Short.begin(), Short.end(), Long.begin()).first - Short.begin());
    const SIZE_T End = static_cast<SIZE_T>(std::mismatch(Short.rbegin(), Short.rend(), Long.rbegin()).first -
                                           Short.rbegin());
    if (Start + End + 2 > Short.size())
    {
        return;
    }
    Before.GetStd() = Short.substr(0, Start);
    Between.GetStd() = Short.substr(Start + 1, Short.size() - End - Start - 2);
    After.GetStd() = Short.substr(Short.size() - End);
    // The parts hold only if they give both probes' texts and the record's own.
    Fill(22, 44);
    bool bAgrees = Text.GetStd() == Long;
    Fill(Info.LengthInMS, Info.DemoFileLastOffset);
    bAgrees = bAgrees && Text.GetStd() == FNullReplayInfo(Info).ToJsonText(true).GetStd();
    bSplit = bAgrees;
}

void FReplayInfoText::Fill(int32 LengthInMS, int32 DemoFileLastOffset)
{
    TCHAR Digits[JsonNumberFormat::MaxIntegerUnits];
    FStringUnits& Units = Text.GetStd();
    Units.assign(Before.GetStd());
    Units.append(Digits, static_cast<SIZE_T>(JsonNumberFormat::FormatInteger(LengthInMS, Digits)));
    Units.append(Between.GetStd());
    Units.append(Digits, static_cast<SIZE_T>(JsonNumberFormat::FormatInteger(DemoFileLastOffset, Digits)));
    Units.append(After.GetStd());
}

namespace ReplayLayout
{
namespace
{

// The record that an info file read as Read, with the text JsonText, gives; bParsed tells whether the
// text was a JSON object.
FNullReplayInfo ReplayInfoFromRead(ERecordFileRead Read, FString JsonText, bool& bParsed)
{
    FNullReplayInfo Info;
    bParsed = false;
    switch (Read)
    {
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
        bParsed = Info.FromJsonText(std::move(JsonText));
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
    bool bParsed = false;
    return ReplayInfoFromRead(Read, std::move(JsonText), bParsed);
}

FNullReplayInfo ReadReplayInfoFileIn(IFileFolder& Folder, const TCHAR* Name)
{
    FString JsonText;
    const ERecordFileRead Read = ReadRecordFileStringIn(Folder, Name, JsonText);
    bool bParsed = false;
    return ReplayInfoFromRead(Read, std::move(JsonText), bParsed);
}

FNullReplayInfo ReadReplayInfo(const FString& StreamName)
{
    return ReadReplayInfoFile(GetReplayInfoPath(StreamName));
}

FNullReplayInfo ReplayInfoFromFileBytes(ERecordFileRead Read, const TArray<uint8>& Bytes)
{
    bool bParsed = false;
    return ReplayInfoFromFileBytes(Read, Bytes, bParsed);
}

FNullReplayInfo ReplayInfoFromFileBytes(ERecordFileRead Read, const TArray<uint8>& Bytes, bool& bParsed)
{
    FString JsonText;
    if (Read == ERecordFileRead::Read)
    {
        Read = DecodeRecordFileString(Bytes, JsonText);
    }
    return ReplayInfoFromRead(Read, std::move(JsonText), bParsed);
}

} // namespace ReplayLayout
