#pragma once
// The attack-volume queries of the level: attack records that follow bones
// or sweep along a blade, run once a frame in the level's phase 4, and the
// item probes around characters.  Built by its own work; until its factory
// is registered the level runs without it.
#include <cstdint>

#include "app/gamedata/ManagerPort.h"
#include "sdk/physx/NxPhysics.h"

class CPhysXAction : public CManagerPort<CPhysXAction>
{
public:
    // A character's hit callback derives from this.
    class CallbackObject
    {
    public:
        virtual ~CallbackObject() = default;
    };

    // What an item probe found.
    struct ItemFound
    {
        int32_t m_iKind = 0;
        int32_t m_iWord1 = 0;
        int32_t m_iCount = 0;
        NxVec3 m_kPosition;
    };

    virtual ~CPhysXAction() = default;

    // Phase 4: the attack queries of the frame.
    virtual void Update() {}
    // The nearest item in the sphere (kind 0: any), skipping taken items.
    virtual bool FindNearestItem(const NxSphere& kSphere, int32_t iKind, bool bSkipTaken,
                                 ItemFound* pkOut)
    {
        return false;
    }
    // Offers the nearest item in the sphere to the callback; what it took.
    virtual int32_t PickUpItem(const NxSphere& kSphere, int32_t iFirst, int32_t iSecond,
                               CallbackObject* pkCallback)
    {
        return 0;
    }
};
