/*
 * Fills a record from a parsed JSON object and notes each member that is absent or of the wrong
 * kind. The record's VisitMembers picks the operator() overload by member type, and both integer
 * overloads share ReadWholeNumber with their own bounds. A failed member keeps its value and adds
 * one problem, so the list follows visiting order.
 */
#include "Runtime/NetworkReplayStreaming/ReplayLayout/RecordMembers.h"

#include "Runtime/Json/Public/ValueTree/JsonObject.h"

#include <cmath>
#include <limits>

namespace ReplayLayout
{

// Both arguments are held by reference and must outlive the reader.
FStrictMemberReader::FStrictMemberReader(const FJsonObject& InObject,
                                         TArray<FRecordMemberProblem>& InProblems)
    : Object(InObject), Problems(InProblems)
{
}

void FStrictMemberReader::operator()(const TCHAR* Name, int32& Value)
{
    int64 Number = 0;
    if (ReadWholeNumber(Name, std::numeric_limits<int32>::min(), std::numeric_limits<int32>::max(), Number))
    {
        Value = static_cast<int32>(Number);
    }
}

void FStrictMemberReader::operator()(const TCHAR* Name, uint32& Value)
{
    int64 Number = 0;
    if (ReadWholeNumber(Name, 0, std::numeric_limits<uint32>::max(), Number))
    {
        Value = static_cast<uint32>(Number);
    }
}

void FStrictMemberReader::operator()(const TCHAR* Name, FString& Value)
{
    const FString Key(Name);
    if (!Object.HasTypedField<EJson::String>(Key))
    {
        // The problem stores the Name pointer, not a copy, so the name must live as long as the
        // list, as a literal does.
        Problems.Add({Name, ERecordMemberKind::String});
        return;
    }
    Value = Object.GetStringField(Key);
}

bool FStrictMemberReader::ReadWholeNumber(const TCHAR* Name, int64 Min, int64 Max, int64& Number)
{
    const FString Key(Name);
    if (Object.HasTypedField<EJson::Number>(Key))
    {
        // Min and Max are 32-bit bounds, which a double holds exactly.
        const double Value = Object.GetNumberField(Key);
        // A fraction such as 12.5 is refused, while 12.0 gives 12. The range is checked before the
        // cast because converting an out-of-range double is undefined; for a uint32, both -1 and
        // 4294967296 stop here.
        if (std::isfinite(Value) && Value == std::floor(Value) && Value >= static_cast<double>(Min) &&
            Value <= static_cast<double>(Max))
        {
            Number = static_cast<int64>(Value);
            return true;
        }
    }
    Problems.Add({Name, ERecordMemberKind::WholeNumber});
    return false;
}

bool HasMemberProblem(const TArray<FRecordMemberProblem>& Problems, const TCHAR* Name)
{
    const FString Wanted(Name);
    for (const FRecordMemberProblem& Problem : Problems)
    {
        // Compares text, not pointers, since equal names may have different addresses.
        if (FString(Problem.Name) == Wanted)
        {
            return true;
        }
    }
    return false;
}

} // namespace ReplayLayout
