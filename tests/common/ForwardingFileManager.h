#pragma once

#include "host/Core/Files/FileManagerWrapper.h"

namespace ReplayTest
{

// The host's forwarding manager over the POSIX one, installed for its lifetime. Test twins derive from
// it and override only the operations they watch or make fail.
class FForwardingFileManager : public FFileManagerWrapper
{
public:
    FForwardingFileManager()
        : FFileManagerWrapper(IFileManager::GetPlatformFileManager()), Platform(GetTarget()),
          Previous(IFileManager::Install(this))
    {
    }
    ~FForwardingFileManager() override { IFileManager::Install(Previous); }

protected:
    IFileManager& Platform;

private:
    IFileManager* Previous;
};

} // namespace ReplayTest
