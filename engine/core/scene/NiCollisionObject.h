#pragma once

// The optional collision object of a scene object. The scene graph only tells
// it which object owns it, asks it to follow the owner's world transform and
// notifies it after loading; concrete collision classes live elsewhere.

#include "engine/core/object/NiObject.h"

class NiAVObject;

class NiCollisionObject : public NiObject
{
    NiDeclareRTTI;

public:
    virtual void SetSceneGraphObject(NiAVObject* pkSceneObject) = 0;
    virtual void UpdateWorldData() = 0;
    virtual void LinkNotify(unsigned int uiFileVersion, unsigned int uiReserved) = 0;
    // The owner's model data is about to be replaced.
    virtual void Recompute() {}

    NiAVObject* GetSceneGraphObject() const { return m_pkSceneObject; }

protected:
    NiAVObject* m_pkSceneObject = nullptr;
};

using NiCollisionObjectPtr = NiPointer<NiCollisionObject>;
