#pragma once

#include "host/Core/CoreTypes.h"

// An object that the host ticks once per frame. Constructing one registers it with the host's tick
// list; destroying it unregisters it. The list is safe to change from any thread: once
// UnregisterTickable has returned, no Tick of the object runs on another thread and none starts. The
// base destructor calls it only after the derived part is gone, so a class whose objects may be
// destroyed on a thread other than the ticking one calls it first in its own destructor.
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
    // registration order. Objects registered during the step wait for the next one; an object whose
    // unregistration has begun is not ticked again.
    static void TickObjects(float DeltaTime);
    // An object unregistered inside its own Tick still counts until that Tick has ended.
    static int32 GetNumRegistered();

protected:
    // Takes the object off the tick list, first waiting for a Tick of it in progress on another thread
    // (never for one on the calling thread, so an object may destroy itself in its Tick). Calling it
    // again does nothing.
    void UnregisterTickable();

private:
    // Names this object's registration in the host's tick list.
    uint64 TickableSerial;
};
