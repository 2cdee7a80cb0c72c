#pragma once

#include "host/Core/CoreTypes.h"

// The host's base of every loadable module.
class HOST_API IModuleInterface
{
public:
    virtual ~IModuleInterface();
    virtual void StartupModule() {}
    virtual void PreUnloadCallback() {}
    virtual void PostLoadCallback() {}
    virtual void ShutdownModule() {}
    virtual bool SupportsDynamicReloading() { return true; }
    virtual bool SupportsAutomaticShutdown() { return true; }
    virtual bool IsGameModule() const { return false; }
};

// The plug-in's exported entry point: "InitializeModule", with C linkage, returning a new module that
// the caller owns (delete it when done).
using FInitializeModuleFunctionPtr = IModuleInterface* (*)();
