#pragma once

#include <locale.h>

// Makes the "C" locale the calling thread's own for the life of the object, so that the C library's
// number formatting and parsing read and write a decimal point whatever locale the process has set.
// The switch is per thread (POSIX uselocale) and the previous choice comes back at destruction.
class FClassicLocaleScope
{
public:
    FClassicLocaleScope() : Previous(uselocale(GetClassicLocale())) {}
    ~FClassicLocaleScope() { uselocale(Previous); }
    FClassicLocaleScope(const FClassicLocaleScope&) = delete;
    FClassicLocaleScope& operator=(const FClassicLocaleScope&) = delete;

private:
    // Made once and kept for the life of the process. Should it fail, uselocale is handed a null
    // locale, which changes nothing.
    static locale_t GetClassicLocale()
    {
        static const locale_t Classic = newlocale(LC_ALL_MASK, "C", static_cast<locale_t>(nullptr));
        return Classic;
    }

    locale_t Previous;
};
