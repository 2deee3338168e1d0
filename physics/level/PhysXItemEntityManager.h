#pragma once
// The item entities lying in the level (each moved by a fake object) as the
// level physics manager calls them.  Built by its own work; until its
// factory is registered the level has no items.
#include "app/gamedata/ManagerPort.h"
#include "sdk/physx/NxPhysics.h"

class CPhysXItemEntityManager : public CManagerPort<CPhysXItemEntityManager>
{
public:
    virtual ~CPhysXItemEntityManager() = default;

    // Makes the node the items hang under, below the level node.
    virtual bool CreateRoot(NxScene* pkScene) { return false; }
    virtual void SetVisible(bool bVisible) {}
    virtual void Update(float fTime) {}
};
