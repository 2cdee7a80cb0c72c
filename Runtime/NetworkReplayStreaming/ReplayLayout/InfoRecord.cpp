#include "Runtime/NetworkReplayStreaming/ReplayLayout/InfoRecord.h"

#include "Runtime/Json/Public/Serialization/JsonNumberFormat.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/ReplayNaming.h"
#include "Runtime/NetworkReplayStreaming/ReplayLayout/WrittenFormCursor.h"

#include <cstring>
#include <string>
#include <string_view>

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

// Whether each of the Count bytes at Text is printable ASCII other than a backslash. The loop has no early
// exit, so the compiler takes many bytes at a step; kept out of line, where the registers are its own.
[[gnu::noinline]] bool IsPlainText(const char* Text, SIZE_T Count)
{
    unsigned Unplain = 0;
    for (SIZE_T Index = 0; Index < Count; ++Index)
    {
        const unsigned char Unit = static_cast<unsigned char>(Text[Index]);
        Unplain |= static_cast<unsigned>(Unit < ' ') | static_cast<unsigned>(Unit > '~') |
                   static_cast<unsigned>(Unit == '\\');
    }
    return Unplain == 0;
}

// Widens Count ASCII bytes into units, in place rather than by assigning the bytes, which would first make
// a string of them and then copy it.
[[gnu::noinline]] void Widen(const char* Text, SIZE_T Count, TCHAR* Out)
{
    for (SIZE_T Index = 0; Index < Count; ++Index)
    {
        Out[Index] = static_cast<TCHAR>(static_cast<unsigned char>(Text[Index]));
    }
}

// Reads an info file's bytes in the one form a recorder writes them: an archive string of one byte a unit
// (a positive count, its units, its terminator, nothing after it) holding ToJsonText(true) of a record
// whose name is printable ASCII other than quotes and backslashes and whose numbers are non-negative
// plain decimals within their types. For such bytes the archive string read and the JSON reader give
// exactly these values; any other bytes, including any other spacing, letter case, escape, number form,
// member order or string form, are declined and left to them. A listing reads every replay's info file,
// and this form is read in one pass, without the text's allocation and widening, the generic record
// reader's scan, its member lookups and its number conversion.
class FWrittenInfoReader
{
public:
    explicit FWrittenInfoReader(const TArray<uint8>& Bytes)
        : Cursor(std::string_view(reinterpret_cast<const char*>(Bytes.GetData()),
                                  static_cast<SIZE_T>(Bytes.Num())))
    {
    }

    bool Read(FNullReplayInfo& Info)
    {
        return TakeTextOfCount() && Cursor.Skip("{\n\t\"LengthInMS\": ") &&
               Cursor.TakeNumber(Info.LengthInMS) && Cursor.Skip(",\n\t\"NetworkVersion\": ") &&
               Cursor.TakeNumber(Info.NetworkVersion) && Cursor.Skip(",\n\t\"Changelist\": ") &&
               Cursor.TakeNumber(Info.Changelist) && Cursor.Skip(",\n\t\"FriendlyName\": \"") &&
               TakeString(Info.FriendlyName) && Cursor.Skip(",\n\t\"DemoFileLastOffset\": ") &&
               Cursor.TakeNumber(Info.DemoFileLastOffset) && Cursor.Skip("\n}") && Cursor.AtEnd();
    }

private:
    // The count, little-endian, of the units that follow with the terminator: the cursor is left on the text.
    bool TakeTextOfCount()
    {
        constexpr SIZE_T CountBytes = 4;
        const std::string_view Rest = Cursor.Remaining();
        if (Rest.size() <= CountBytes + 1 || Rest.back() != 0)
        {
            return false;
        }
        uint32 Count = 0;
        for (SIZE_T Index = 0; Index < CountBytes; ++Index)
        {
            Count |= static_cast<uint32>(static_cast<uint8>(Rest[Index])) << (8 * Index);
        }
        if (Count != Rest.size() - CountBytes)
        {
            return false;
        }
        Cursor.Restrict(Rest.substr(CountBytes, Count - 1));
        return true;
    }

    // The units up to the closing quote, which is taken too, found with memchr.
    bool TakeString(FString& Value)
    {
        const std::string_view Rest = Cursor.Remaining();
        const char* const Text = Rest.data();
        const void* const Quote = std::memchr(Text, '"', Rest.size());
        if (Quote == nullptr)
        {
            return false;
        }
        const SIZE_T End = static_cast<SIZE_T>(static_cast<const char*>(Quote) - Text);
        if (!IsPlainText(Text, End))
        {
            return false;
        }
        FStringUnits& Units = Value.GetStd();
        Units.resize(End);
        Widen(Text, End, Units.data());
        Cursor.RemovePrefix(End + 1);
        return true;
    }

    TWrittenFormCursor<char> Cursor;
};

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

FNullReplayInfo ReadReplayInfoFileIn(IFileFolder& Folder, const TCHAR* Name, TArray<uint8>& Bytes)
{
    return ReplayInfoFromFileBytes(ReadRecordFileBytesIn(Folder, Name, Bytes), Bytes);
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
    if (Read == ERecordFileRead::Read)
    {
        FNullReplayInfo Written;
        if (FWrittenInfoReader(Bytes).Read(Written))
        {
            Written.bLoaded = true;
            bParsed = true;
            return Written;
        }
    }
    FString JsonText;
    if (Read == ERecordFileRead::Read)
    {
        Read = DecodeRecordFileString(Bytes, JsonText);
    }
    return ReplayInfoFromRead(Read, std::move(JsonText), bParsed);
}

} // namespace ReplayLayout
