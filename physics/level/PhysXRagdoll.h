#pragma once
// The characters' ragdolls as the level physics manager calls them.  Built
// by its own work; until its factory is registered no ragdoll starts and a
// character stays on its capsule.
#include <cstdint>

#include "app/gamedata/ManagerPort.h"
#include "engine/core/scene/NiAVObject.h"
#include "sdk/physx/NxPhysics.h"

class CPhysXRagdoll : public CManagerPort<CPhysXRagdoll>
{
public:
    struct StartParams
    {
        float m_fScale = 1.0f;
        float m_fMass = 1.0f;
        float m_fTwistScale = 0.6f;
        float m_fVelocityScale = 0.0f;
        NxVec3 m_kStartVelocity;
        uint32_t m_uiFixedJoints = 0;
        void* m_pvUserData = nullptr;
    };

    virtual ~CPhysXRagdoll() = default;

    virtual void CreateMaterial() {}
    virtual bool Start(int32_t iSlot, NiAVObject* pkModel, const StartParams& kParams)
    {
        return false;
    }
    virtual void Release(int32_t iSlot) {}
    virtual void Update() {}
    virtual float GetMotion(int32_t iSlot) { return 0.0f; }
    virtual float GetSmoothedMotion(int32_t iSlot) { return 0.0f; }
    virtual NxVec3 GetPosition(int32_t iSlot) { return NxVec3(); }
    virtual void SetPosition(int32_t iSlot, const NxVec3& kPoint) {}
    virtual void ApplyForceAt(int32_t iSlot, const NxVec3& kForce, const NxVec3& kPoint) {}
    virtual void CaptureBonePositions(int32_t iSlot, NiAVObject* pkModel) {}
};
