#pragma once

#include "host/Json/JsonModule.h"

// The names of an event's members in its JSON. A checkpoint's record stores the same members but the id,
// under the same names.
namespace ReplayEventMember
{
inline constexpr const TCHAR* Id = TEXT("id");
inline constexpr const TCHAR* Group = TEXT("group");
inline constexpr const TCHAR* Meta = TEXT("meta");
inline constexpr const TCHAR* Time1 = TEXT("time1");
inline constexpr const TCHAR* Time2 = TEXT("time2");
} // namespace ReplayEventMember

// One event of a replay, as JSON: "id", "group", "meta", "time1", "time2".
class FReplayEventListItem : public FJsonRecord
{
public:
    FString Id;
    FString Group;
    FString Meta;
    uint32 Time1 = 0;
    uint32 Time2 = 0;

    ~FReplayEventListItem() override = default;

    void SerializeFields(IJsonRecordSerializer& Serializer, bool bFieldsOnly) override
    {
        if (!bFieldsOnly)
        {
            Serializer.BeginObject();
        }
        Serializer.SerializeField(ReplayEventMember::Id, Id);
        Serializer.SerializeField(ReplayEventMember::Group, Group);
        Serializer.SerializeField(ReplayEventMember::Meta, Meta);
        Serializer.SerializeField(ReplayEventMember::Time1, Time1);
        Serializer.SerializeField(ReplayEventMember::Time2, Time2);
        if (!bFieldsOnly)
        {
            Serializer.EndObject();
        }
    }
};

// The events of a replay, as JSON: {"events": [ item, ... ]}. Reading appends to Events.
class FReplayEventList : public FJsonRecord
{
public:
    TArray<FReplayEventListItem> Events;

    ~FReplayEventList() override = default;

    void SerializeFields(IJsonRecordSerializer& Serializer, bool bFieldsOnly) override
    {
        if (Serializer.IsLoading())
        {
            ReadEvents(Serializer);
            return;
        }
        if (!bFieldsOnly)
        {
            Serializer.BeginObject();
        }
        Serializer.BeginArray(FString(TEXT("events")));
        for (FReplayEventListItem& Item : Events)
        {
            Item.SerializeFields(Serializer, false);
        }
        Serializer.EndArray();
        if (!bFieldsOnly)
        {
            Serializer.EndObject();
        }
    }

private:
    void ReadEvents(IJsonRecordSerializer& Serializer)
    {
        const TSharedPtr<FJsonObject> Object = Serializer.GetJsonObject();
        const FString EventsName(TEXT("events"));
        if (!Object.IsValid() || !Object->HasTypedField<EJson::Array>(EventsName))
        {
            return;
        }
        for (const TSharedPtr<FJsonValue>& Element : Object->GetArrayField(EventsName))
        {
            FReplayEventListItem& Item = Events.Emplace_GetRef();
            // An element that is not an object leaves its item at the defaults; AsObject would fail a check
            // on what is only bad input.
            const TSharedPtr<FJsonObject>* ElementObject = nullptr;
            const bool bIsObject = Element.IsValid() && Element->TryGetObject(ElementObject);
            Item.FromJsonObject(bIsObject ? *ElementObject : TSharedPtr<FJsonObject>());
        }
    }
};
