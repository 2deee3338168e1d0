#pragma once
// One character's physical presence: a capsule controller that walks it over
// the level and a dynamic capsule body standing where the controller stands,
// so that loose objects are pushed by it.  The level feeds it the wanted
// move every frame and reads back the smoothed foot position and the ground
// flags.  The foot is the reference point: the controller's centre is the
// foot plus H/2 + R upward (H the cylinder's length).
#include <cstdint>

#include "engine/core/math/NiPoint3.h"
#include "sdk/physx/NxCharacter.h"

class CPhysX;

class CPhysXCharacterEntity : public NxUserControllerHitReport
{
public:
    // Ground flags: bit 0 on walkable ground, 0x2 no ground while holding
    // height (or the default surface), 0x4 to 0x800 the surface kind, 0x2000
    // to 0x20000 the surface's behaviour flags.
    enum : uint32_t
    {
        GROUND_ON = 0x1,
        GROUND_HELD = 0x2,
    };

    CPhysXCharacterEntity();
    ~CPhysXCharacterEntity() override;
    CPhysXCharacterEntity(const CPhysXCharacterEntity&) = delete;
    CPhysXCharacterEntity& operator=(const CPhysXCharacterEntity&) = delete;

    // Makes the controller and the body; fails without the facade or a
    // controller manager, or when either cannot be made.
    bool Create(NxControllerManager* pkManager, float fX, float fY, float fZ, float fHeight,
                float fRadius, float fMass, uint32_t uiGroupsWord, void* pvShapeUserData);

    // Adds to the move the next step makes.
    virtual void AddMove(float fX, float fY, float fZ);
    void AddPush(float fX, float fY, float fZ);
    virtual uint32_t GetGroundFlags() const { return m_uiGroundFlags; }
    // The last head-room result: a ceiling stopped the move.
    virtual bool IsCeilingBlocked() const { return m_bCeilingBlocked; }
    // The foot position (the teleport target while one is pending), and its
    // change over the last step.
    virtual void GetFootPosition(NiPoint3& kOut) const;
    virtual void GetFootDelta(NiPoint3& kOut) const;
    // Puts the feet at a position, at the next step or at once.
    virtual void Teleport(float fX, float fY, float fZ, bool bNow);
    void RequestSize(float fHeight, float fRadius, bool bNow);
    void SetPhysicsEnabled(bool bEnable, bool bResponseOnly);
    uint32_t GetActorSurfaceFlags(const NxActor* pkActor) const;

    // The two per-frame steps: before the characters move and after.
    void PreMove();
    void Move();

    NxControllerAction onShapeHit(const NxControllerShapeHit& kHit) override;
    NxControllerAction onControllerHit(const NxControllersHit&) override { return NX_ACTION_NONE; }

    float GetHeight() const { return m_fHeight; }
    float GetRadius() const { return m_fRadius; }
    const NxVec3& GetPosition() const { return m_kPosition; }
    const NxVec3& GetMoveDirection() const { return m_kMoveDirection; }
    bool IsRunning() const { return m_bRunning; }
    bool IsControllerActive() const { return m_bControllerActive; }
    bool IsResizePending() const { return m_bResizePending; }
    void SkipVelocityFeedback() { m_bSkipVelocityFeedback = true; }
    NxActor* GetBody() const { return m_pkBody; }
    NxController* GetController() const { return m_pkController; }

private:
    void ApplyTeleport();
    void ApplySize();
    bool CanApplySize();
    float ProbeGround();
    bool IsSunk(bool bDeep, float fGroundY) const;
    bool ProbeCeiling();
    void SetBodyRaycasting(bool bEnabled);
    NxShape* CastDown(const NxVec3& kFrom, float fLength, NxU32 uiGroups, NxRaycastHit& kHit) const;
    bool AcceptGround(const NxVec3& kNormal, float fDistance, uint32_t uiSurface) const;

    NxController* m_pkController = nullptr;
    NxActor* m_pkBody = nullptr;
    NxShape* m_pkBodyShape = nullptr;
    float m_fHeight = 0.0f;
    float m_fRadius = 0.0f;
    float m_fFootOffset = 0.0f;
    bool m_bResizePending = false;
    float m_fRequestedHeight = 0.0f;
    float m_fRequestedRadius = 0.0f;
    NxVec3 m_kPosition;
    NxVec3 m_kSmoothedFoot;
    float m_fVerticalAdjust = 0.0f;
    uint32_t m_uiGroundFlags = 0;
    int32_t m_iGroundGrace = 0;
    bool m_bCeilingBlocked = false;
    NxVec3 m_kPendingMove;
    NxVec3 m_kPushBack;
    NxVec3 m_kLead;
    bool m_bSkipVelocityFeedback = false;
    bool m_bControllerActive = false;
    NxVec3 m_kManualMove;
    bool m_bRising = false;
    NxVec3 m_kMoveDirection;
    bool m_bHoldHeight = false;
    bool m_bRunning = false;
    bool m_bNearlyStill = false;
    NxVec3 m_kPreviousFoot;
    NxVec3 m_kPreviousPosition;
    bool m_bTeleportPending = false;
    NxVec3 m_kTeleportTarget;
    NxGroupsMask m_kGroupsMask;
    NxVec3 m_kSmallMoves;
    NxScene* m_pkScene = nullptr;
    CPhysX* m_pkFacade = nullptr;
    NxControllerManager* m_pkManager = nullptr;
    uint32_t m_uiFrame = 0;
};
