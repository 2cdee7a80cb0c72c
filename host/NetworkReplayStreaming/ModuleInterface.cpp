/*
 * Defines the virtual destructor through which an owner deletes any module.
 */
#include "host/NetworkReplayStreaming/ModuleInterface.h"

IModuleInterface::~IModuleInterface() = default;
