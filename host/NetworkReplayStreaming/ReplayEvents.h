#pragma once

#include "host/Json/JsonModule.h"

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
        Serializer.SerializeField(TEXT("id"), Id);
        Serializer.SerializeField(TEXT("group"), Group);
        Serializer.SerializeField(TEXT("meta"), Meta);
        Serializer.SerializeField(TEXT("time1"), Time1);
        Serializer.SerializeField(TEXT("time2"), Time2);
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
