#pragma once

#include "host/Core/CoreTypes.h"

// An object that the host ticks once per frame. Constructing one registers it with the host's tick
// list; destroying it unregisters it. The list is safe to change from any thread.
class HOST_API FTickableGameObject
{
public:
    FTickableGameObject();
    virtual ~FTickableGameObject();
    FTickableGameObject(const FTickableGameObject&) = delete;
    FTickableGameObject& operator=(const FTickableGameObject&) = delete;

    virtual void Tick(float DeltaTime) = 0;
    virtual bool IsTickable() const { return true; }
    virtual bool IsTickableWhenPaused() const { return false; }
    virtual bool IsTickableInEditor() const { return false; }
    virtual void OnTickableRegistered() {}
    virtual bool IsTickableInGame() const { return true; }
    virtual bool IsAllowedToTickWhilePaused() const { return false; }
    virtual bool IsTickedByParent() const { return false; }

    // The host's frame step: ticks every registered object whose IsTickable answers true, in
    // registration order. Objects registered during the step wait for the next one; an object
    // destroyed during the step is not ticked after its destruction.
    static void TickObjects(float DeltaTime);
    static int32 GetNumRegistered();
};
