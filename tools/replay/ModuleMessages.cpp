/*
 * Gathers the messages of one log category by acting as a log sink from construction to
 * destruction, and on the way out restores the verbosity and the standard error sink only if the
 * constructor changed them.
 */
#include "tools/replay/ModuleMessages.h"

namespace ReplayTool
{

FModuleMessageCapture::FModuleMessageCapture()
    : Category(FLogCategoryRegistry::Find(FString(TEXT("LogNullReplay"))))
{
    if (Category)
    {
        PreviousVerbosity = Category->GetVerbosity();
        if (PreviousVerbosity < ELogVerbosity::Log)
        {
            FLogSinks::SetStandardErrorEnabled(false);
            bMutedStandardError = true;
            Category->SetVerbosity(ELogVerbosity::Log);
        }
    }
    // Without the category, Category is null, so no verbosity changes and no message matches in
    // Write.
    FLogSinks::Add(this);
}

FModuleMessageCapture::~FModuleMessageCapture()
{
    FLogSinks::Remove(this);
    if (bMutedStandardError)
    {
        Category->SetVerbosity(PreviousVerbosity);
        FLogSinks::SetStandardErrorEnabled(true);
    }
}

void FModuleMessageCapture::Write(const FLogCategoryBase& LoggedCategory, ELogVerbosity::Type,
                                  const FString& Message)
{
    if (&LoggedCategory == Category)
    {
        Messages.push_back(Message.ToUtf8());
    }
}

} // namespace ReplayTool
