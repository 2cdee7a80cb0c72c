#pragma once

// The plug-in's log lines, collected so that an error line can repeat them.

#include "host/Core/Diagnostics/Logging.h"
#include "host/Core/Strings/String.h"

#include <string>
#include <vector>

namespace ReplayTool
{

// Collects what the plug-in logs while it lives, so that a command can repeat the module's own
// words in its error line. The module logs at verbosity Log, which the program hides by default;
// for the life of the capture the category is raised to Log, and when it was lower the standard
// error sink is muted so that the message is not printed twice.
class FModuleMessageCapture : public FLogSink
{
public:
    FModuleMessageCapture();
    ~FModuleMessageCapture() override;
    FModuleMessageCapture(const FModuleMessageCapture&) = delete;
    FModuleMessageCapture& operator=(const FModuleMessageCapture&) = delete;

    void Write(const FLogCategoryBase& Category, ELogVerbosity::Type Verbosity,
               const FString& Message) override;
    const std::vector<std::string>& GetMessages() const { return Messages; }

private:
    FLogCategoryBase* Category;
    ELogVerbosity::Type PreviousVerbosity = ELogVerbosity::NoLogging;
    bool bMutedStandardError = false;
    std::vector<std::string> Messages;
};

} // namespace ReplayTool
