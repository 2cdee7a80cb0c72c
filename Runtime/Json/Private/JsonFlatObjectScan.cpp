#include "Runtime/Json/Private/JsonFlatObjectScan.h"

#include "Runtime/Json/Private/JsonTextScanner.h"

namespace JsonFlatObjectScan
{
namespace
{

// The handler of the one-pass scan that fills a flat object: it declines a root array, any nested
// container, a name or string with an escape, and a member beyond the last that fits.
class FFlatObjectHandler : public JsonTextScanner::TScanner<FFlatObjectHandler>
{
public:
    explicit FFlatObjectHandler(FFlatObject& InObject) : Object(InObject) {}

private:
    friend class JsonTextScanner::TScanner<FFlatObjectHandler>;

    static constexpr bool bCountsLines = false;
    static constexpr bool bStrictGrammar = false;

    bool InObject() const { return true; }
    bool BeginRoot(EJson Type) { return Type == EJson::Object; }
    bool BeginObject() { return false; }
    bool BeginArray() { return false; }
    void EndContainer() {}

    const TCHAR* Name(const TCHAR* const Start, const TCHAR* const RunEnd, const TCHAR*)
    {
        if (*RunEnd != u'"' || Object.NumMembers == FFlatObject::MaxMembers)
        {
            return nullptr;
        }
        Object.Members[Object.NumMembers].Name = JsonTextScanner::FirstRun(Start, RunEnd);
        return RunEnd + 1;
    }
    const TCHAR* String(const TCHAR* const Start, const TCHAR* const RunEnd, const TCHAR*)
    {
        if (*RunEnd != u'"')
        {
            return nullptr;
        }
        FMember& Member = TakeMember(EJson::String);
        Member.Text = JsonTextScanner::FirstRun(Start, RunEnd);
        return RunEnd + 1;
    }
    bool Number(const TCHAR* const Start, const JsonNumberText::FScannedNumber& Number)
    {
        TakeMember(EJson::Number).Number = JsonTextScanner::NumberValue(Start, Number);
        return true;
    }
    bool Boolean(bool bValue)
    {
        TakeMember(EJson::Boolean).bBoolean = bValue;
        return true;
    }
    bool Null()
    {
        TakeMember(EJson::Null);
        return true;
    }

    // The member whose name was just read, now given its value's kind.
    FMember& TakeMember(EJson Kind)
    {
        FMember& Member = Object.Members[Object.NumMembers++];
        Member.Kind = Kind;
        return Member;
    }

    FFlatObject& Object;
};

} // namespace

bool ScanFlatObject(std::u16string_view Text, FFlatObject& Object)
{
    Object.NumMembers = 0;
    FFlatObjectHandler Handler(Object);
    return Handler.Scan(Text.data(), Text.data() + Text.size());
}

} // namespace JsonFlatObjectScan
