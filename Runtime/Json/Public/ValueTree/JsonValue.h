#pragma once

#include "Runtime/Json/Public/Serialization/JsonTypes.h"
#include "host/Core/Containers/Array.h"
#include "host/Core/Containers/SharedPointer.h"
#include "host/Core/Strings/String.h"

// Declared ahead because JsonObject.h includes this header; including it back here would make a
// cycle.
class FJsonObject;

// A JSON value of one kind, always held through a shared pointer. Arrays and objects release their
// children without recursion when destroyed, so trees of any depth can be let go.
//
// Each value has a reference count of its own, also in a parsed tree: GetSharedReferenceCount of a
// value's pointer counts the pointers to that value, its parent's included (1 for a value only its tree
// holds). A copy of a sub-value's pointer keeps that value and everything below it alive and readable
// after the rest of the tree is gone, and nothing else; a value is destroyed with its last reference.
// A parsed tree's nodes lie in its arena's blocks: the blocks a kept sub-value's nodes and strings lie
// in stay in memory until it goes (host/Json/JsonTreeRelease.h).
class HOST_API FJsonValue
{
public:
    // The object of an object value; for any other kind, a null pointer (after a failed check).
    virtual const TSharedPtr<FJsonObject>& AsObject() const;
    // One overload per width, each virtual, so a subclass overrides just the widths it treats
    // specially and inherits the rest.
    virtual bool TryGetNumber(double& OutNumber) const;
    virtual bool TryGetNumber(float& OutNumber) const;
    virtual bool TryGetNumber(int8& OutNumber) const;
    virtual bool TryGetNumber(int16& OutNumber) const;
    virtual bool TryGetNumber(int32& OutNumber) const;
    virtual bool TryGetNumber(int64& OutNumber) const;
    virtual bool TryGetNumber(uint8& OutNumber) const;
    virtual bool TryGetNumber(uint16& OutNumber) const;
    virtual bool TryGetNumber(uint32& OutNumber) const;
    virtual bool TryGetNumber(uint64& OutNumber) const;
    virtual bool TryGetString(FString& OutString) const;
    virtual bool TryGetBool(bool& OutBool) const;
    // Gives out a pointer instead of a copy. The non-const overload lets the caller change the
    // elements, while the const one below allows reading alone.
    virtual bool TryGetArray(TArray<TSharedPtr<FJsonValue>>*& OutArray);
    virtual bool TryGetArray(const TArray<TSharedPtr<FJsonValue>>*& OutArray) const;
    virtual bool TryGetObject(TSharedPtr<FJsonObject>*& OutObject);
    virtual bool TryGetObject(const TSharedPtr<FJsonObject>*& OutObject) const;
    // Tells the two number classes apart without a cast: both carry EJson::Number, but
    // FJsonValueNumberString alone answers true.
    virtual bool PrefersStringForm() const { return false; }
    // Virtual because values are held and released through pointers to this base.
    virtual ~FJsonValue();
    virtual FString GetTypeName() const = 0;

    // Conversions that report a failed check and give a default when the value does not convert.
    FString AsString() const;
    double AsNumber() const;
    bool AsBool() const;
    const TArray<TSharedPtr<FJsonValue>>& AsArray() const;

    // Set in the constructor body of each subclass. One that left it at None would fail
    // FJsonObject::HasTypedField for any real kind. It must keep matching the class, since that
    // test looks at nothing else.
    EJson Type = EJson::None;

protected:
    FJsonValue() = default;
};

class HOST_API FJsonValueNull : public FJsonValue
{
public:
    FJsonValueNull() { Type = EJson::Null; }
    FString GetTypeName() const override { return TEXT("Null"); }
};

class HOST_API FJsonValueString : public FJsonValue
{
public:
    explicit FJsonValueString(FString InValue) : Value(std::move(InValue)) { Type = EJson::String; }
    // The text of the Count units at Units, made in place.
    FJsonValueString(const TCHAR* Units, int32 Count) : Value(Units, Count) { Type = EJson::String; }
    bool TryGetNumber(double& OutNumber) const override;
    bool TryGetNumber(int32& OutNumber) const override;
    bool TryGetNumber(int64& OutNumber) const override;
    bool TryGetNumber(uint32& OutNumber) const override;
    bool TryGetNumber(uint64& OutNumber) const override;
    bool TryGetString(FString& OutString) const override;
    bool TryGetBool(bool& OutBool) const override;
    FString GetTypeName() const override { return TEXT("String"); }
    using FJsonValue::TryGetNumber;

    FString Value;
};

class HOST_API FJsonValueNumber : public FJsonValue
{
public:
    // A double holds whole numbers exactly up to 2^53. For example, 9007199254740993 is stored as
    // 9007199254740992; FJsonValueNumberString keeps all its digits.
    explicit FJsonValueNumber(double InValue) : Value(InValue) { Type = EJson::Number; }
    bool TryGetNumber(double& OutNumber) const override;
    bool TryGetString(FString& OutString) const override;
    bool TryGetBool(bool& OutBool) const override;
    FString GetTypeName() const override { return TEXT("Number"); }
    using FJsonValue::TryGetNumber;

    double Value;
};

// A number kept as its exact text.
class HOST_API FJsonValueNumberString : public FJsonValue
{
public:
    // The text is stored without being checked, so a string that is no number still gets the
    // Number tag. Use the result of TryGetNumber instead of relying on the tag.
    explicit FJsonValueNumberString(FString InValue) : Value(std::move(InValue)) { Type = EJson::Number; }
    // All ten widths are overridden here, which is why this class needs no using declaration.
    bool TryGetNumber(double& OutNumber) const override;
    bool TryGetNumber(float& OutNumber) const override;
    bool TryGetNumber(int8& OutNumber) const override;
    bool TryGetNumber(int16& OutNumber) const override;
    bool TryGetNumber(int32& OutNumber) const override;
    bool TryGetNumber(int64& OutNumber) const override;
    bool TryGetNumber(uint8& OutNumber) const override;
    bool TryGetNumber(uint16& OutNumber) const override;
    bool TryGetNumber(uint32& OutNumber) const override;
    bool TryGetNumber(uint64& OutNumber) const override;
    bool TryGetString(FString& OutString) const override;
    bool TryGetBool(bool& OutBool) const override;
    bool PrefersStringForm() const override { return true; }
    FString GetTypeName() const override { return TEXT("NumberString"); }

    FString Value;
};

class HOST_API FJsonValueBoolean : public FJsonValue
{
public:
    explicit FJsonValueBoolean(bool InValue) : Value(InValue) { Type = EJson::Boolean; }
    bool TryGetNumber(double& OutNumber) const override;
    bool TryGetString(FString& OutString) const override;
    bool TryGetBool(bool& OutBool) const override;
    FString GetTypeName() const override { return TEXT("Boolean"); }
    using FJsonValue::TryGetNumber;

    bool Value;
};

class HOST_API FJsonValueArray : public FJsonValue
{
public:
    explicit FJsonValueArray(TArray<TSharedPtr<FJsonValue>> InValue) : Value(std::move(InValue))
    {
        Type = EJson::Array;
    }
    // An empty array.
    FJsonValueArray() { Type = EJson::Array; }
    ~FJsonValueArray() override;
    bool TryGetArray(TArray<TSharedPtr<FJsonValue>>*& OutArray) override;
    bool TryGetArray(const TArray<TSharedPtr<FJsonValue>>*& OutArray) const override;
    FString GetTypeName() const override { return TEXT("Array"); }

    TArray<TSharedPtr<FJsonValue>> Value;
};

class HOST_API FJsonValueObject : public FJsonValue
{
public:
    // A null object is accepted and still tagged Object, so the tag does not promise that AsObject
    // gives a valid pointer.
    explicit FJsonValueObject(TSharedPtr<FJsonObject> InValue) : Value(std::move(InValue))
    {
        Type = EJson::Object;
    }
    ~FJsonValueObject() override;
    // Refers to the member itself, so the reference lasts no longer than this value; copy the
    // pointer to keep the object.
    const TSharedPtr<FJsonObject>& AsObject() const override { return Value; }
    bool TryGetObject(TSharedPtr<FJsonObject>*& OutObject) override;
    bool TryGetObject(const TSharedPtr<FJsonObject>*& OutObject) const override;
    FString GetTypeName() const override { return TEXT("Object"); }

    TSharedPtr<FJsonObject> Value;
};
