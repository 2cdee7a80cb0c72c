#include "Runtime/Json/Private/JsonFlatRecordReader.h"

#include "Runtime/Json/Public/Serialization/JsonReader.h"
#include "Runtime/Json/Public/ValueTree/JsonSerializer.h"
#include "host/Core/Containers/Map.h"
#include "host/Core/Diagnostics/Assertion.h"

using JsonFlatObjectScan::FMember;

const FMember* FJsonFlatRecordReader::FindMemberOfKind(const TCHAR* Name, EJson Kind) const
{
    const std::u16string_view Wanted(Name ? Name : u"");
    // A later member of the same name replaces an earlier one in the tree, so the last one counts.
    for (int32 Index = Object.NumMembers - 1; Index >= 0; --Index)
    {
        const FMember& Member = Object.Members[Index];
        // The compare is inline: names are short, and it looks at a letter's other case only where the
        // units differ, so a name written in the case the field list asks for costs one pass.
        if (TDefaultMapKeyFuncs<FString>::MatchesUnits(Member.Name, Wanted))
        {
            return Member.Kind == Kind ? &Member : nullptr;
        }
    }
    return nullptr;
}

FJsonSerializerReader& FJsonFlatRecordReader::Tree()
{
    if (!TreeReader)
    {
        TSharedPtr<FJsonObject> Root;
        // The scan took the text, so the reader takes it too.
        const bool bParsed = FJsonSerializer::Deserialize(TJsonReaderFactory<TCHAR>::Create(Text), Root);
        check(bParsed);
        TreeReader = MakeUnique<FJsonSerializerReader>(std::move(Root));
    }
    return *TreeReader;
}
