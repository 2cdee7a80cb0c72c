#pragma once

#include "host/Core/Containers/Array.h"
#include "host/Core/CoreTypes.h"
#include "host/Core/Strings/String.h"

class FJsonObject;

// A strict reading of a stored record's members, for a reader that must tell which members are damaged
// rather than take the lenient record read's defaults. Each record lists its members once, in the order
// its file holds them, through VisitMembers(Visit): Visit(Name, Member) for each.
namespace ReplayLayout
{

// What kind of value a stored member holds.
enum class ERecordMemberKind
{
    // A whole number in the range of the member's type.
    WholeNumber,
    String,
};

// A member that is missing or not a value of its kind.
struct FRecordMemberProblem
{
    const TCHAR* Name = nullptr;
    ERecordMemberKind Kind = ERecordMemberKind::WholeNumber;
};

// The visitor of a strict reading: each member that Object holds as a value of its kind is taken into
// the record; each other one keeps its value and is added to Problems.
class FStrictMemberReader
{
public:
    FStrictMemberReader(const FJsonObject& InObject, TArray<FRecordMemberProblem>& InProblems);

    void operator()(const TCHAR* Name, int32& Value);
    void operator()(const TCHAR* Name, uint32& Value);
    void operator()(const TCHAR* Name, FString& Value);

private:
    // The member's number, when it is a whole number from Min to Max.
    bool ReadWholeNumber(const TCHAR* Name, int64 Min, int64 Max, int64& Number);

    const FJsonObject& Object;
    TArray<FRecordMemberProblem>& Problems;
};

// Reads every member of Record from Object strictly; answers the members that were missing or not of
// their kind, in the record's order.
template <typename RecordType>
TArray<FRecordMemberProblem> ReadRecordMembers(const FJsonObject& Object, RecordType& Record)
{
    TArray<FRecordMemberProblem> Problems;
    Record.VisitMembers(FStrictMemberReader(Object, Problems));
    return Problems;
}

// Whether Problems names the member Name.
bool HasMemberProblem(const TArray<FRecordMemberProblem>& Problems, const TCHAR* Name);

} // namespace ReplayLayout
