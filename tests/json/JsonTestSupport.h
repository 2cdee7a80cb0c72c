/*
 * Lets the JSON tests hold text as UTF-8 std::string while the code under test works on FString,
 * and runs a test's own writing steps through a writer of either print policy.
 */
#pragma once

#include "Runtime/Json/Public/Serialization/JsonWriter.h"
#include "host/Core/Strings/String.h"

#include <ostream>
#include <string>

// Failures print strings as UTF-8.
inline void PrintTo(const FString& Text, std::ostream* Stream)
{
    *Stream << '"' << Text.ToUtf8() << '"';
}

namespace JsonTest
{

inline std::string Utf8(const FString& Text)
{
    return Text.ToUtf8();
}

inline FString Text(const std::string& Utf8)
{
    return FString::FromUtf8(Utf8);
}

// The text that Write produces through a string writer of the policy, and Close's answer.
template <class PrintPolicy, class WriteType>
std::string WriteText(WriteType&& Write, bool* bOutClosed = nullptr, int32 InitialIndentDepth = 0)
{
    FString Output;
    {
        // The writer is given Output's address, so the inner block drops this reference to it
        // before Output is converted below.
        const TSharedRef<TJsonWriter<TCHAR, PrintPolicy>> Writer =
            TJsonWriterFactory<TCHAR, PrintPolicy>::Create(&Output, InitialIndentDepth);
        Write(*Writer);
        const bool bClosed = Writer->Close();
        // With a null pointer Close's answer is dropped; even when it is false, the text written
        // so far is returned.
        if (bOutClosed)
        {
            *bOutClosed = bClosed;
        }
    }
    return Output.ToUtf8();
}

using FPrettyPolicy = TPrettyJsonPrintPolicy<TCHAR>;
using FCondensedPolicy = TCondensedJsonPrintPolicy<TCHAR>;
using FPrettyWriter = TJsonWriter<TCHAR, FPrettyPolicy>;
using FCondensedWriter = TJsonWriter<TCHAR, FCondensedPolicy>;

} // namespace JsonTest
