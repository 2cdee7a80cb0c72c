#include "host/Core/Strings/StringBuilder.h"

#include "host/Core/Strings/Private/FormatEngine.h"

namespace
{

template <typename CharType>
class TBuilderOutput final : public HostFormat::TFormatOutput<CharType>
{
public:
    explicit TBuilderOutput(TStringBuilderBase<CharType>& Builder) : Builder(Builder) {}
    void Write(const CharType* Text, SIZE_T Count) override
    {
        Builder.Append(Text, static_cast<int32>(Count));
    }

private:
    TStringBuilderBase<CharType>& Builder;
};

} // namespace

template <typename CharType>
TStringBuilderBase<CharType>& TStringBuilderBase<CharType>::AppendfImpl(TStringBuilderBase& Self,
                                                                        const CharType* Format, ...)
{
    TBuilderOutput<CharType> Output(Self);
    va_list Args;
    va_start(Args, Format);
    HostFormat::FormatV(Output, Format, Args);
    va_end(Args);
    return Self;
}

template class TStringBuilderBase<TCHAR>;
template class TStringBuilderBase<ANSICHAR>;
