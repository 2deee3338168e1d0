#pragma once
// The level's physics world as the action scripts cast rays through it. The
// physics subsystem creates it with the level; it is null while no level
// exists, and callers then skip their ray tests.

#include "engine/core/math/NiPoint3.h"

class CPhysXLevelManager
{
public:
    virtual ~CPhysXLevelManager() = default;

    static CPhysXLevelManager* GetInstance() { return s_pkInstance; }

    // Casts a ray of the length from the origin along the direction against
    // the level collision and the level objects; true with the nearest hit
    // point and normal written (each output may be null).
    virtual bool RaycastClosest(const NiPoint3& kOrigin, const NiPoint3& kDirection,
                                NiPoint3* pkHit, NiPoint3* pkNormal, float fLength) = 0;

protected:
    static void SetInstance(CPhysXLevelManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CPhysXLevelManager* s_pkInstance = nullptr;
};
