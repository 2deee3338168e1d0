#pragma once
// A light object moved without an actor: a point with a radius that falls,
// is damped, bounces off the level by ray casts, settles, and tells a
// callback when it lands and when its timer runs out.  Items lying in the
// level and items knocked away use one each, keeping them out of the scene.
#include <cstdint>

#include "engine/core/scene/NiAVObject.h"
#include "sdk/physx/NxPhysics.h"

class CPhysXFakeObject
{
public:
    class CFakeObjectCallback
    {
    public:
        virtual void OnTimer(uintptr_t uiUser) = 0;
        virtual void OnReleased(uintptr_t uiUser) = 0;
        virtual void OnBounce(const NxVec3& kPosition, float fImpactSpeed, uintptr_t uiUser) = 0;
        virtual ~CFakeObjectCallback() = default;
    };

    explicit CPhysXFakeObject(NxScene* pkScene);
    ~CPhysXFakeObject();
    CPhysXFakeObject(const CPhysXFakeObject&) = delete;
    CPhysXFakeObject& operator=(const CPhysXFakeObject&) = delete;

    bool Start(NiAVObject* pkNode, float fRadius, float fGravity, float fDamping, float fBounce,
               bool bPinned);
    void SyncNode();
    void Update(float fTime);
    void Collide(CPhysXFakeObject& kOther);

    // The groups masks of the path and ground rays, set by the level.
    static void SetPathGroups(NxU32 uiGroups) { ms_uiPathGroups = uiGroups; }
    static void SetGroundGroups(NxU32 uiGroups) { ms_uiGroundGroups = uiGroups; }
    static NxU32 GetPathGroups() { return ms_uiPathGroups; }
    static NxU32 GetGroundGroups() { return ms_uiGroundGroups; }

    // Set directly by the owner when it throws the object.
    int32_t m_iActive = 0;
    NxVec3 m_kPosition;
    NxVec3 m_kVelocity;
    NiAVObject* m_pkNode = nullptr;
    float m_fRadius = 0.0f;
    float m_fGravity = 0.0f;
    float m_fDamping = 1.0f;
    float m_fBounce = 0.0f;
    bool m_bPinned = false;
    float m_fBottomOffset = 0.0f;
    bool m_bSettled = false;
    int32_t m_iStillCount = 0;
    int32_t m_iFrame = 0;
    int32_t m_iTimer = -1;
    CFakeObjectCallback* m_pkCallback = nullptr;
    uintptr_t m_uiUser = 0;

private:
    bool GroundStep(const NxVec3& kFrom);

    static inline NxU32 ms_uiPathGroups = 10;
    static inline NxU32 ms_uiGroundGroups = 8;
    NxScene* m_pkScene = nullptr;
};
