/*
 * Drives one character with two calls a frame. PreMove applies a pending teleport, reads the
 * controller's new centre (or applies the manual move when the controller is off), probes the
 * ground and the ceiling, eases the smoothed foot toward the ground and applies a pending resize
 * once it fits. Move turns the accumulated wanted move into one controller move: it adds a running
 * lead, strips wall components, follows the body's drift, snaps down or steps up, and adds
 * push-back. The body is then placed under the new spot with its velocity cleared, so contacts
 * show up only as drift and push-back in the next Move. onShapeHit runs during the controller's
 * move and adds push-back while pushing dynamic actors.
 */
#include "physics/level/PhysXCharacterEntity.h"

#include "physics/level/PhysX.h"
#include "physics/level/PhysXLevelManager.h"
#include "physics/level/PhysXMath.h"

#include <algorithm>
#include <cmath>

namespace
{
// Ground steeper than this (about 60.1 degrees) is a wall.
constexpr float kEntityWalkableSlope = 1.0489429f;
// Steepest ground, about 20 degrees, that Move's ledge probes accept as a step to rise onto.
constexpr float kEntityLedgeSlope = 0.3490658f;
// Length of every downward ground ray; AcceptGround also scales the distance it allows from this
// length.
constexpr float kEntityProbeLength = 10.0f;
// Ray and overlap groups: level collision, objects and characters (0x10a
// also collision group 8); 0x10e adds the character bodies' group.
constexpr NxU32 kEntityGroundGroups = 0x10a;
constexpr NxU32 kEntityBlockGroups = 0x10e;
// The wall rays in Move test only this group mask.
constexpr NxU32 kEntityWallGroups = 0x2;
// Passed to the controller's move as its active-groups mask.
constexpr NxU32 kEntityMoveGroups = 0xffffff7b;
constexpr NxU32 kEntityRayHints = 0xffffff57;
// Staggers the every-fourth-frame probes over the entities.
uint32_t g_uiEntityCounter = 0;

// Angle of a surface from the horizontal, in radians, taken from the y of its unit normal: 0 on
// flat ground and pi/2 on a vertical face. The clamp keeps acos defined when rounding pushes y
// just past ±1.
float SlopeOf(const NxVec3& kNormal)
{
    return std::acos(std::clamp(kNormal.y, -1.0f, 1.0f));
}
} // namespace

// Each entity takes the next counter value as its starting frame. Entities made one after another
// therefore fall on different values of m_uiFrame % 4, so their still-time probes in PreMove land
// on different frames.
CPhysXCharacterEntity::CPhysXCharacterEntity() : m_uiFrame(g_uiEntityCounter++) {}

CPhysXCharacterEntity::~CPhysXCharacterEntity()
{
    // Create sets the facade before anything else and returns early without it, so with no facade
    // there is no controller or body to release.
    if (!m_pkFacade)
        return;
    // Both releases run under the facade's lock, the same lock Create takes around createActor.
    m_pkFacade->Lock();
    if (m_pkBody && m_pkScene)
        m_pkScene->releaseActor(*m_pkBody);
    if (m_pkController && m_pkManager)
        m_pkManager->releaseController(*m_pkController);
    m_pkFacade->Unlock();
}

// The given position is the foot. The body and the controller centres are both placed H/2 + R
// above it.
bool CPhysXCharacterEntity::Create(NxControllerManager* pkManager, float fX, float fY, float fZ,
                                   float fHeight, float fRadius, float fMass, uint32_t uiGroupsWord,
                                   void* pvShapeUserData)
{
    m_pkFacade = CPhysX::GetInstance();
    m_pkManager = pkManager;
    m_pkScene = m_pkFacade ? m_pkFacade->GetPhysXScene() : nullptr;
    if (!m_pkFacade || !pkManager || !m_pkScene)
        return false;
    m_fHeight = fHeight;
    m_fRadius = fRadius;
    // The offset is negative, so adding it to a centre gives the foot. For example, height 10 and
    // radius 3 give an offset of -8, so a foot at y=0 puts the centre at y=8.
    m_fFootOffset = -(fHeight * 0.5f + fRadius);
    m_kGroupsMask = NxGroupsMask();
    m_kGroupsMask.bits0 = uiGroupsWord;
    m_kPosition = NxVec3(fX, fY - m_fFootOffset, fZ);
    // The smoothed, previous foot and previous position values start equal, so the first
    // GetFootDelta returns zero.
    m_kSmoothedFoot = NxVec3(fX, fY, fZ);
    m_kPreviousFoot = m_kSmoothedFoot;
    m_kPreviousPosition = m_kPosition;

    NxCapsuleControllerDesc kDesc;
    // Computed in double for the controller's extended position. It is the same centre as
    // m_kPosition.
    kDesc.position = NxExtendedVec3(fX, double(fY) + double(fHeight) * 0.5 + fRadius, fZ);
    // The controller capsule is 0.125 narrower than the body capsule, which uses the full fRadius
    // below.
    kDesc.radius = fRadius - 0.125f;
    kDesc.height = fHeight;
    kDesc.upDirection = NX_Y;
    kDesc.slopeLimit = 0.0f;
    kDesc.skinWidth = 0.25f;
    kDesc.stepOffset = 2.275f;
    kDesc.climbingMode = CLIMB_CONSTRAINED;
    kDesc.interactionFlag = NXIF_INTERACTION_EXCLUDE;
    // The entity receives its own hit reports through onShapeHit and is stored as the controller's
    // user data.
    kDesc.callback = this;
    kDesc.userData = this;
    m_pkController = pkManager->createController(m_pkScene, kDesc);
    if (!m_pkController)
        return false;
    m_bControllerActive = true;
    // The controller's own actor gets contact response and raycasting disabled on every shape.
    // Only the separate body then reacts to contacts, and the ground rays cast from inside the
    // capsule do not hit it.
    if (NxActor* pkOwn = m_pkController->getActor())
    {
        pkOwn->setName("CharEnt-Controller");
        pkOwn->setGroup(1);
        for (NxU32 i = 0; i < pkOwn->getNbShapes(); ++i)
        {
            NxShape* pkShape = pkOwn->getShapes()[i];
            pkShape->setFlag(NX_SF_DISABLE_RESPONSE, true);
            pkShape->setFlag(NX_SF_DISABLE_RAYCASTING, true);
            pkShape->setMaterial(20);
            pkShape->setGroup(2);
        }
    }

    NxCapsuleShapeDesc kShape;
    kShape.radius = fRadius;
    kShape.height = fHeight;
    kShape.group = 2;
    kShape.materialIndex = 20;
    kShape.userData = pvShapeUserData;
    kShape.groupsMask = m_kGroupsMask;
    // Gravity is off and rotation is frozen: Move places the body by hand each frame.
    NxBodyDesc kBody;
    kBody.mass = fMass;
    kBody.flags =
        NX_BF_DISABLE_GRAVITY | NX_BF_FROZEN_ROT | NX_BF_VISUALIZATION | NX_BF_ENERGY_SLEEP_TEST;
    NxActorDesc kActor;
    kActor.name = "CharEnt-Actor";
    kActor.group = 3;
    kActor.globalPose.t = m_kPosition;
    // With density zero, the actor's mass comes from kBody.mass.
    kActor.density = 0.0f;
    kActor.body = &kBody;
    kActor.shapes.push_back(&kShape);
    m_pkFacade->Lock();
    m_pkBody = m_pkScene->createActor(kActor);
    m_pkFacade->Unlock();
    if (!m_pkBody)
        return false;
    // Kept for resizing and for toggling raycasting. It is null if the actor has no shape, and
    // both of those users check for that.
    m_pkBodyShape = m_pkBody->getNbShapes() ? m_pkBody->getShapes()[0] : nullptr;
    m_pkBody->setLinearDamping(0.0f);
    m_pkBody->setAngularDamping(0.0f);
    return true;
}

void CPhysXCharacterEntity::AddMove(float fX, float fY, float fZ)
{
    // Moves accumulate until Move consumes and clears them, so several calls in one frame add up.
    m_kPendingMove += NxVec3(fX, fY, fZ);
}

void CPhysXCharacterEntity::AddPush(float fX, float fY, float fZ)
{
    // Move adds the push-back to the move and then halves it, so a push fades over several frames.
    m_kPushBack += NxVec3(fX, fY, fZ);
}

void CPhysXCharacterEntity::GetFootPosition(NiPoint3& kOut) const
{
    // A pending teleport is reported as its target, so callers see the new place before PreMove
    // applies it.
    const NxVec3& kFoot = m_bTeleportPending ? m_kTeleportTarget : m_kSmoothedFoot;
    kOut = NiPoint3(kFoot.x, kFoot.y, kFoot.z);
}

void CPhysXCharacterEntity::GetFootDelta(NiPoint3& kOut) const
{
    // PreMove stores m_kPreviousFoot just before updating the smoothed foot, so this is the change
    // made by the last PreMove.
    const NxVec3 kDelta = m_kSmoothedFoot - m_kPreviousFoot;
    kOut = NiPoint3(kDelta.x, kDelta.y, kDelta.z);
}

void CPhysXCharacterEntity::Teleport(float fX, float fY, float fZ, bool bNow)
{
    m_kTeleportTarget = NxVec3(fX, fY, fZ);
    m_bTeleportPending = true;
    // With bNow, the facade's WaitForStep is called first and the teleport is applied at once.
    // Without it, PreMove applies the teleport at its start.
    if (bNow)
    {
        if (m_pkFacade)
            m_pkFacade->WaitForStep();
        ApplyTeleport();
        m_bTeleportPending = false;
    }
}

void CPhysXCharacterEntity::ApplyTeleport()
{
    m_kSmoothedFoot = m_kTeleportTarget;
    m_kPosition =
        NxVec3(m_kTeleportTarget.x, m_kTeleportTarget.y - m_fFootOffset, m_kTeleportTarget.z);
    // Clears the vertical easing and sets the previous values equal to the new ones, so the jump
    // never shows up as a foot delta.
    m_fVerticalAdjust = 0.0f;
    m_kPreviousFoot = m_kSmoothedFoot;
    m_kPreviousPosition = m_kPosition;
    if (m_pkBody)
        m_pkBody->setGlobalPosition(m_kPosition);
    if (m_pkController)
        m_pkController->setPosition(NxExtendedVec3(m_kPosition.x, m_kPosition.y, m_kPosition.z));
}

void CPhysXCharacterEntity::RequestSize(float fHeight, float fRadius, bool bNow)
{
    m_fRequestedHeight = fHeight;
    m_fRequestedRadius = fRadius;
    m_bResizePending = true;
    // Without bNow, PreMove applies the size only once CanApplySize finds room. With bNow, it is
    // applied without that check.
    if (bNow)
        ApplySize();
}

void CPhysXCharacterEntity::ApplySize()
{
    // The foot stays where it was, and the centre moves by the change of offset. For example,
    // going from height 10 and radius 3 (offset -8) to height 6 and radius 2 (offset -5) lowers
    // the centre's y by 3.
    const float fOldOffset = m_fFootOffset;
    m_fHeight = m_fRequestedHeight;
    m_fRadius = m_fRequestedRadius;
    m_fFootOffset = -(m_fHeight * 0.5f + m_fRadius);
    // A null controller casts to null, so the capsule update is skipped when there is no
    // controller.
    if (auto* pkCapsule = static_cast<NxCapsuleController*>(m_pkController))
    {
        pkCapsule->setHeight(m_fHeight);
        pkCapsule->setRadius(m_fRadius);
    }
    if (m_pkBodyShape)
        if (NxCapsuleShape* pkCapsule = m_pkBodyShape->isCapsule())
        {
            pkCapsule->setRadius(m_fRadius);
            pkCapsule->setHeight(m_fHeight);
        }
    m_kPosition.y += fOldOffset - m_fFootOffset;
    if (m_pkBody)
        m_pkBody->setGlobalPosition(m_kPosition);
    if (m_pkController)
        m_pkController->setPosition(NxExtendedVec3(m_kPosition.x, m_kPosition.y, m_kPosition.z));
    m_bResizePending = false;
}

bool CPhysXCharacterEntity::CanApplySize()
{
    if (!m_pkScene)
        return false;
    // Tests the requested capsule standing on the current foot. kLow is the lower sphere centre, R
    // above the foot, and kHigh lies H above that.
    const float fFoot = m_kPosition.y + m_fFootOffset;
    const NxVec3 kLow(m_kPosition.x, fFoot + m_fRequestedRadius, m_kPosition.z);
    const NxVec3 kHigh(kLow.x, kLow.y + m_fRequestedHeight, kLow.z);
    // The entity's own body and controller are taken out of collision during the test, so they
    // cannot count as an overlap, and are restored afterwards.
    if (m_pkBody)
        m_pkBody->raiseActorFlag(NX_AF_DISABLE_COLLISION);
    if (m_pkController)
        m_pkController->setCollision(false);
    // The test capsule's radius is shrunk to 0.99 R, so simply touching the ground or the walls
    // does not count as an overlap.
    const bool bOverlap = m_pkScene->checkOverlapCapsule(
        NxCapsule(NxSegment(kLow, kHigh), 0.99f * m_fRequestedRadius), NX_ALL_SHAPES, 0x10e);
    if (m_pkBody)
        m_pkBody->clearActorFlag(NX_AF_DISABLE_COLLISION);
    if (m_pkController)
        m_pkController->setCollision(true);
    return !bOverlap;
}

uint32_t CPhysXCharacterEntity::GetActorSurfaceFlags(const NxActor* pkActor) const
{
    // Falls back to the singleton when Create has not set the facade, and to the default surface
    // when there is no facade at all.
    CPhysX* pkFacade = m_pkFacade ? m_pkFacade : CPhysX::GetInstance();
    return pkFacade ? pkFacade->GetActorSurfaceFlags(pkActor) : PhysXSurface::DEFAULT;
}

NxShape* CPhysXCharacterEntity::CastDown(const NxVec3& kFrom, float fLength, NxU32 uiGroups,
                                         NxRaycastHit& kHit) const
{
    // Casts straight down and returns the closest shape in the given groups within fLength, or
    // null.
    return m_pkScene->raycastClosestShape(NxRay(kFrom, NxVec3(0, -1, 0)), NX_ALL_SHAPES, kHit,
                                          uiGroups, fLength, kEntityRayHints);
}

// Steep ground is accepted only when it is flagged for landing. The allowed hit distance grows
// with the slope: flat ground (slope 0) allows 0.4 × 10 = 4, and ground at the walkable limit
// allows the full 10.
bool CPhysXCharacterEntity::AcceptGround(const NxVec3& kNormal, float fDistance,
                                         uint32_t uiSurface) const
{
    const float fSlope = SlopeOf(kNormal);
    return (fSlope <= kEntityWalkableSlope || (uiSurface & PhysXSurface::LANDING)) &&
           fDistance <= (fSlope / kEntityWalkableSlope * 0.6f + 0.4f) * kEntityProbeLength;
}

// For example, with the feet at y=0: ground at 0.3 is never sunk, while ground at 0.7 is sunk when
// the raised sphere overlapped.
bool CPhysXCharacterEntity::IsSunk(bool bDeep, float fGroundY) const
{
    // The raised sphere overlaps whenever the ground lies within 0.5 below
    // the feet, that is whenever the capsule stands: only ground more than
    // 0.5 above the feet makes the contact deep.
    return bDeep && fGroundY > m_kPosition.y + m_fFootOffset + 0.5f;
}

// Returns the ground height and sets m_uiGroundFlags. With no accepted ground, it returns 0 and
// leaves no flags. Outside the held case, it may still return a height when the ground was
// rejected by neither test but the grace ran out.
float CPhysXCharacterEntity::ProbeGround()
{
    m_uiGroundFlags = 0;
    const NxVec3& kC = m_kPosition;
    const float fSphereRadius = 0.98f * m_fRadius;
    // The sphere's lowest point is at centre.y − H/2 − 0.02R − 1 − 0.98R, exactly 1 below the
    // foot. The raised sphere reaches 0.5 below the foot.
    const NxVec3 kSphere(kC.x, kC.y - m_fHeight * 0.5f - 0.02f * m_fRadius - 1.0f, kC.z);
    bool bDeep = false;
    if (m_pkScene->checkOverlapSphere(NxSphere(kSphere, fSphereRadius), NX_ALL_SHAPES,
                                      kEntityGroundGroups))
    {
        bDeep = m_pkScene->checkOverlapSphere(
            NxSphere(NxVec3(kSphere.x, kSphere.y + 0.5f, kSphere.z), fSphereRadius), NX_ALL_SHAPES,
            kEntityGroundGroups);
        // Contact restarts a grace of four probes. After contact is lost, the rays still run on
        // the next four probes unless the entity is rising.
        m_iGroundGrace = 4;
    }
    else
    {
        if (m_iGroundGrace <= 0)
            return 0.0f;
        --m_iGroundGrace;
        if (m_bRising)
            return 0.0f;
    }
    // The rays start 0.98 of the foot offset below the centre, just above the feet, and reach 10
    // down.
    const NxVec3 kFrom(kC.x, kC.y + 0.98f * m_fFootOffset, kC.z);
    NxRaycastHit kHit;
    if (NxShape* pkShape = CastDown(kFrom, kEntityProbeLength, kEntityGroundGroups, kHit))
    {
        uint32_t uiSurface = GetActorSurfaceFlags(&pkShape->getActor());
        if (!(uiSurface & PhysXSurface::NO_LANDING))
        {
            // Shapes in group 8 count as landing surfaces, so AcceptGround takes them even when
            // they are steep.
            if (pkShape->getGroup() == 8)
                uiSurface |= PhysXSurface::LANDING;
            if (AcceptGround(kHit.worldNormal, kHit.distance, uiSurface))
            {
                m_uiGroundFlags |= uiSurface;
                if (!IsSunk(bDeep, kHit.worldImpact.y) && !m_bHoldHeight)
                    m_uiGroundFlags |= GROUND_ON;
                return kHit.worldImpact.y;
            }
        }
    }
    // Two pairs of rays around the centre: a pair counts when both hit.
    struct Pair
    {
        bool bHit = false;
        NxVec3 kNormal, kPoint;
        float fDistance = 0.0f, fSum = 0.0f;
        uint32_t uiSurface = 0;
    } akPairs[2];
    // The side rays sit 0.8 R from the centre: along x for pair 0 and along z for pair 1.
    const float fSide = 0.8f * m_fRadius;
    for (int p = 0; p < 2; ++p)
    {
        NxRaycastHit akHits[2];
        NxShape* apkShapes[2];
        for (int s = 0; s < 2; ++s)
        {
            const float fSign = s == 0 ? 1.0f : -1.0f;
            const NxVec3 kOrigin = p == 0 ? NxVec3(kFrom.x + fSign * fSide, kFrom.y, kFrom.z)
                                          : NxVec3(kFrom.x, kFrom.y, kFrom.z + fSign * fSide);
            apkShapes[s] = CastDown(kOrigin, kEntityProbeLength, kEntityGroundGroups, akHits[s]);
        }
        if (!apkShapes[0] || !apkShapes[1])
            continue;
        Pair& kPair = akPairs[p];
        kPair.bHit = true;
        // A pair's normal, point and distance are the averages of its two hits. fSum, the sum of
        // the two impact heights, is used to pick a pair.
        kPair.kNormal = akHits[0].worldNormal + akHits[1].worldNormal;
        kPair.kNormal.normalize();
        kPair.kPoint = (akHits[0].worldImpact + akHits[1].worldImpact) * 0.5f;
        kPair.fDistance = (akHits[0].distance + akHits[1].distance) * 0.5f;
        kPair.fSum = akHits[0].worldImpact.y + akHits[1].worldImpact.y;
        kPair.uiSurface = GetActorSurfaceFlags(&apkShapes[0]->getActor()) |
                          GetActorSurfaceFlags(&apkShapes[1]->getActor());
    }
    const Pair* pkPair = nullptr;
    // When both pairs hit, the one with the higher impact sum, meaning the higher ground, wins.
    if (akPairs[0].bHit && akPairs[1].bHit)
        pkPair = akPairs[1].fSum > akPairs[0].fSum ? &akPairs[1] : &akPairs[0];
    else if (akPairs[0].bHit)
        pkPair = &akPairs[0];
    else if (akPairs[1].bHit)
        pkPair = &akPairs[1];
    if (pkPair && !(pkPair->uiSurface & PhysXSurface::NO_LANDING) &&
        AcceptGround(pkPair->kNormal, pkPair->fDistance, pkPair->uiSurface))
    {
        m_uiGroundFlags |= pkPair->uiSurface;
        if (!IsSunk(bDeep, pkPair->kPoint.y) && !m_bHoldHeight)
            m_uiGroundFlags |= GROUND_ON;
        return pkPair->kPoint.y;
    }
    // Without ground and without a held height, the result is 0 with no flags set.
    if (!m_bHoldHeight)
        return 0.0f;
    // While Move's ledge probe holds the height, the current foot height is returned with only
    // GROUND_HELD set.
    m_uiGroundFlags |= GROUND_HELD;
    return m_kPosition.y + m_fFootOffset;
}

bool CPhysXCharacterEntity::ProbeCeiling()
{
    // Mirrors the ground sphere above the upper hemisphere: its top reaches 1 above the capsule's
    // top.
    const NxVec3 kCentre(m_kPosition.x, m_kPosition.y + m_fHeight * 0.5f + 0.02f * m_fRadius + 1.0f,
                         m_kPosition.z);
    return m_pkScene->checkOverlapSphere(NxSphere(kCentre, 0.98f * m_fRadius), NX_ALL_SHAPES,
                                         kEntityGroundGroups);
}

void CPhysXCharacterEntity::PreMove()
{
    if (!m_pkScene)
        return;
    // A nearly still entity probes only on one frame in four. The starting frame taken from the
    // counter staggers those frames across entities.
    const bool bProbe = !m_bNearlyStill || (m_uiFrame % 4) == 3;
    if (m_bTeleportPending)
    {
        ApplyTeleport();
        m_bTeleportPending = false;
    }
    if (m_bControllerActive && m_pkController)
    {
        const NxExtendedVec3& kAt = m_pkController->getPosition();
        // The controller moved during the last step, so its position is read back as the centre.
        m_kPosition = NxVec3(float(kAt.x), float(kAt.y), float(kAt.z));
    }
    else
    {
        // With the controller off, Move stored its move in m_kManualMove, and it is applied here
        // by hand.
        m_kPosition += m_kManualMove;
        m_kManualMove = NxVec3();
    }
    if (m_bControllerActive && bProbe)
    {
        float fH = ProbeGround();
        // fH becomes the ground's height relative to the feet. With no ground flags, it keeps the
        // probe's result of 0.
        if (m_uiGroundFlags != 0)
            fH -= m_kPosition.y + m_fFootOffset;
        // While a ledge probe holds the height, the target is zero, so fV decays toward zero.
        if (m_bHoldHeight)
            fH = 0.0f;
        float& fV = m_fVerticalAdjust;
        // In the air and not rising, fV eases 10% per probe toward fH. Rising ground is taken at
        // once; otherwise fV moves halfway. For example, with fV=0, ground 2 above gives fV=2,
        // while ground 2 below gives −1 and then −1.5.
        if (m_uiGroundFlags == 0 && !m_bRising)
            fV = 0.9f * fV + 0.1f * fH;
        else if (fV <= fH && !m_bHoldHeight)
            fV = fH;
        else
            fV = 0.5f * fV + 0.5f * fH;
    }
    const float fTargetY = m_kPosition.y + m_fFootOffset + m_fVerticalAdjust;
    m_kPreviousFoot = m_kSmoothedFoot;
    // x and z follow the centre at 95% a frame. y follows the eased target at 40% on the ground
    // and 60% in the air.
    m_kSmoothedFoot.x = 0.95f * m_kPosition.x + 0.05f * m_kSmoothedFoot.x;
    m_kSmoothedFoot.z = 0.95f * m_kPosition.z + 0.05f * m_kSmoothedFoot.z;
    const float fA = m_uiGroundFlags != 0 ? 0.4f : 0.6f;
    m_kSmoothedFoot.y = fA * fTargetY + (1.0f - fA) * m_kSmoothedFoot.y;
    // The running lead that Move adds to the capsule's move is subtracted from the smoothed foot
    // each frame.
    m_kSmoothedFoot -= m_kLead;
    if (m_bControllerActive)
    {
        if (bProbe)
            m_bCeilingBlocked = ProbeCeiling();
        // A pending resize waits here, frame after frame, until the requested capsule fits.
        if (m_bResizePending && CanApplySize())
            ApplySize();
    }
}

// Hides the body from the entity's own rays while they are cast from inside it.
void CPhysXCharacterEntity::SetBodyRaycasting(bool bEnabled)
{
    if (m_pkBodyShape)
        m_pkBodyShape->setFlag(NX_SF_DISABLE_RAYCASTING, !bEnabled);
}

// Consumes m_kPendingMove into one controller move and positions the body. m_frame also advances
// here.
void CPhysXCharacterEntity::Move()
{
    if (!m_pkScene)
        return;
    NxVec3 kM = m_kPendingMove;
    ++m_uiFrame;
    // Thresholds: a speed of 0.3 keeps a move direction, a horizontal speed of 1 counts as
    // running, and below 0.15 the entity is nearly still. Nearly still means PreMove probes only
    // one frame in four.
    const float fSpeed = kM.magnitude();
    const float fHorizontal = std::sqrt(kM.x * kM.x + kM.z * kM.z);
    m_bRising = kM.y > 0.05f;
    m_kMoveDirection = fSpeed >= 0.3f ? kM / fSpeed : NxVec3();
    m_bRunning = fHorizontal >= 1.0f;
    m_bNearlyStill = fSpeed < 0.15f;

    // A forward lead while running, eased in and out.
    kM -= m_kLead;
    // The lead eases a quarter of the way each frame toward 0.85 R along the heading, and decays
    // by a quarter when not running. Last frame's lead was taken out of kM, so only the change
    // moves the capsule. For example, with R=3 running from rest, the lead is 0.6375 and then
    // about 1.116.
    if (m_bRunning)
    {
        m_kLead.x = 0.75f * m_kLead.x + 0.25f * 0.85f * m_fRadius * m_kMoveDirection.x;
        m_kLead.z = 0.75f * m_kLead.z + 0.25f * 0.85f * m_fRadius * m_kMoveDirection.z;
        m_kLead.y = 0.0f;
    }
    else
    {
        m_kLead *= 0.75f;
    }
    kM += m_kLead;

    // Walls 30 degrees either side of the heading take their part of the
    // move away.
    if (fHorizontal >= 0.3f)
    {
        SetBodyRaycasting(false);
        const float fHeading = SafeAtan2(kM.x, kM.z);
        // The rays start 5.005 above the led foot and reach 1.5 times the horizontal move plus the
        // radius.
        const NxVec3 kFrom(m_kSmoothedFoot.x + m_kLead.x, m_kSmoothedFoot.y + m_kLead.y + 5.005f,
                           m_kSmoothedFoot.z + m_kLead.z);
        constexpr float kStep = 1.0471976f;
        for (int i = 0; i < 2; ++i)
        {
            // kStep is 60 degrees, so the two rays point 30 degrees either side of the heading.
            const float fAngle = fHeading - 0.5f * kStep + kStep * static_cast<float>(i);
            NxRaycastHit kHit;
            NxShape* pkShape = m_pkScene->raycastClosestShape(
                NxRay(kFrom, NxVec3(std::sin(fAngle), 0.0f, std::cos(fAngle))), NX_ALL_SHAPES, kHit,
                kEntityWallGroups, 1.5f * fHorizontal + m_fRadius, kEntityRayHints);
            if (!pkShape)
                continue;
            const uint32_t uiSurface = GetActorSurfaceFlags(&pkShape->getActor());
            // Landing and player-only surfaces never block here.
            if (uiSurface & (PhysXSurface::LANDING | PhysXSurface::ONLY_PLAYER))
                continue;
            const float fSlope = SlopeOf(kHit.worldNormal);
            // Walkable slopes and faces within about 0.0002 rad of vertical are both skipped. Only
            // steep faces that are not vertical strip the move.
            if (fSlope <= kEntityWalkableSlope || fSlope >= 1.5706217f)
                continue;
            // The move loses its component along the wall's horizontal normal. For example, a move
            // of (1,0,0) against a normal of (−1,0.3,0) gives kWall (−1,0,0) and fInto −1, so the
            // move becomes zero.
            NxVec3 kWall(kHit.worldNormal.x, 0.0f, kHit.worldNormal.z);
            if (kWall.normalize() > 0.0f)
            {
                const float fInto = kM.dot(kWall);
                kM -= kWall * fInto;
            }
        }
        SetBodyRaycasting(true);
    }

    // The body drifts where contacts pushed it; the capsule follows, never
    // further than the nearest thing in the way (and never backwards).
    if (m_pkBody)
    {
        const NxVec3 kBody = m_pkBody->getGlobalPosition();
        // The body's horizontal drift from the centre after the last step.
        NxVec3 kD(kBody.x - m_kPosition.x, 0.0f, kBody.z - m_kPosition.z);
        const float fDrift = kD.magnitude();
        if (fDrift > 0.0f)
        {
            const NxVec3 kUnit = kD / fDrift;
            NxRaycastHit kHit;
            SetBodyRaycasting(false);
            // When something lies in the way, the drift is limited to the free distance less the
            // radius, and never below zero.
            if (m_pkScene->raycastClosestShape(NxRay(m_kPosition, kUnit), NX_ALL_SHAPES, kHit,
                                               kEntityBlockGroups, fDrift, kEntityRayHints))
                kD = kUnit * std::max(0.0f, kHit.distance - m_fRadius);
            SetBodyRaycasting(true);
            kM += kD;
        }
        // Unless skipped once through SkipVelocityFeedback, 0.075 of the body's velocity feeds the
        // push-back.
        if (m_bSkipVelocityFeedback)
            m_bSkipVelocityFeedback = false;
        else
            m_kPushBack += m_pkBody->getLinearVelocity() * 0.075f;
    }

    if (m_bControllerActive)
    {
        // Snap down onto the ground under the new place.
        if (m_uiGroundFlags != 0 && !m_bRising && (kM.x != 0.0f || kM.z != 0.0f))
        {
            NxRaycastHit kHit;
            const NxVec3 kFrom(m_kPosition.x + kM.x, m_kPosition.y + kM.y + 0.98f * m_fFootOffset,
                               m_kPosition.z + kM.z);
            if (CastDown(kFrom, kEntityProbeLength, kEntityBlockGroups, kHit) &&
                SlopeOf(kHit.worldNormal) <= kEntityWalkableSlope && kHit.worldNormal.y != 0.0f)
            {
                // The feet go to the lowest point of a sphere of radius R resting on that slope:
                // impact + R/n.y − R. On flat ground this is the impact itself; with R=3 and
                // n.y=0.5, the feet end up 3 above the impact.
                const float fDrop =
                    (kHit.worldImpact.y + m_fRadius / kHit.worldNormal.y - m_fRadius) -
                    (m_kPosition.y + m_fFootOffset);
                if (fDrop < 0.0f)
                    kM.y += fDrop;
            }
        }
        // Ledge probes: a gentle step up ahead raises the move a little.
        // The probes look ahead horizontally: a move that is mostly a fall
        // would otherwise find the ground under the feet as a "step" and
        // hold the height for ever.
        m_bHoldHeight = false;
        if (fSpeed >= 0.3f && fHorizontal >= 0.3f)
        {
            SetBodyRaycasting(false);
            const float fFootY = m_kPosition.y + m_fFootOffset;
            // The rays start 4.55 above the feet and look ahead half of, then all of, 1.8 R (2.2 R
            // when running). A ray down 4.55 from each end point finds the step top.
            const NxVec3 kFrom(m_kPosition.x, fFootY + 4.55f, m_kPosition.z);
            NxVec3 kAhead(kM.x, 0.0f, kM.z);
            kAhead.normalize();
            for (int i = 0; i < 2 && !m_bHoldHeight; ++i)
            {
                const float fLength =
                    m_fRadius * (m_bRunning ? 2.2f : 1.8f) * static_cast<float>(i + 1) * 0.5f;
                NxRaycastHit kHit;
                NxVec3 kPoint = kFrom + kAhead * fLength;
                if (m_pkScene->raycastClosestShape(NxRay(kFrom, kAhead), NX_ALL_SHAPES, kHit,
                                                   kEntityBlockGroups, fLength, kEntityRayHints))
                    kPoint = kHit.worldImpact - kAhead * 0.001f;
                NxShape* pkShape = CastDown(kPoint, 4.55f, kEntityBlockGroups, kHit);
                if (!pkShape)
                    continue;
                if (GetActorSurfaceFlags(&pkShape->getActor()) & PhysXSurface::NO_LANDING)
                    continue;
                if (SlopeOf(kHit.worldNormal) > kEntityLedgeSlope)
                    continue;
                // The first qualifying probe adds a quarter (when running) or 0.15 of the height
                // difference to the move and ends the loop. m_bHoldHeight also steers PreMove and
                // ProbeGround.
                m_bHoldHeight = true;
                kM.y += (kHit.worldImpact.y - fFootY) * (m_bRunning ? 0.25f : 0.15f);
            }
            SetBodyRaycasting(true);
        }
    }

    // On the ground, upward push-back shrinks by a quarter and downward push-back by half before
    // it is applied. The rest is then halved for the following frames.
    if (m_uiGroundFlags != 0)
        m_kPushBack.y *= m_kPushBack.y >= 0.0f ? 0.75f : 0.5f;
    kM += m_kPushBack;
    m_kPushBack *= 0.5f;

    // Tiny moves are collected until they add up.
    m_kSmallMoves += kM;
    // For example, three moves of 0.004 in one direction: the third brings the total to 0.012, and
    // all of it moves at once.
    if (m_kSmallMoves.magnitude() >= 0.01f)
    {
        kM = m_kSmallMoves;
        m_kSmallMoves = NxVec3();
    }
    else
    {
        kM = NxVec3();
    }
    const bool bMove = kM.x != 0.0f || kM.y != 0.0f || kM.z != 0.0f;
    if (m_bControllerActive && m_pkController)
    {
        if (bMove)
        {
            NxU32 uiCollision = 0;
            // Minimum distance 0.01 and sharpness 1. The entity's groups mask filters what the
            // controller collides with.
            m_pkController->move(kM, kEntityMoveGroups, 0.01f, uiCollision, 1.0f, &m_kGroupsMask);
        }
    }
    else
    {
        // With the controller off, the move is applied by hand at the next PreMove.
        m_kManualMove = kM;
    }
    if (m_pkBody)
    {
        // The body is set at the new horizontal place, at the old height, with its velocity
        // cleared. What the step does to it shows up next Move as drift and velocity.
        m_pkBody->setGlobalPosition(
            NxVec3(m_kPosition.x + kM.x, m_kPosition.y, m_kPosition.z + kM.z));
        m_pkBody->setLinearVelocity(NxVec3());
    }
    m_kPendingMove = NxVec3();
}

NxControllerAction CPhysXCharacterEntity::onShapeHit(const NxControllerShapeHit& kHit)
{
    if (!kHit.shape || !m_pkFacade)
        return NX_ACTION_NONE;
    NxActor& kActor = kHit.shape->getActor();
    // Ignored slots, and objects the level manager declines, get no reaction.
    if (CPhysXSlot* pkSlot = m_pkFacade->SlotOfUserData(kActor.userData))
    {
        if (pkSlot->m_iRole == CPhysXSlot::ROLE_IGNORED)
            return NX_ACTION_NONE;
        if (pkSlot->m_iRole == CPhysXSlot::ROLE_OBJECT)
        {
            CPhysXLevelManager* pkLevel = CPhysXLevelManager::GetInstance();
            if (!pkLevel || !m_pkBody || !pkLevel->OnCharacterTouchesObject(m_pkBody, &kActor))
                return NX_ACTION_NONE;
        }
    }
    m_pkFacade->Lock();
    // Only free dynamic actors are pushed. The entity takes back 10% of the horizontal and 5% of
    // the vertical hit displacement, scaled by half the mass ratio plus 0.5 (equal masses give 1).
    // The actor gets the opposite push times 150 times the entity's mass.
    if (kActor.isDynamic() && !kActor.readBodyFlag(NX_BF_KINEMATIC) && m_pkBody)
    {
        const float fBodyMass = m_pkBody->getMass();
        const float fRatio = fBodyMass > 0.0f ? kActor.getMass() / fBodyMass * 0.5f + 0.5f : 1.0f;
        const NxVec3 kD = kHit.dir * kHit.length;
        const NxVec3 kP(0.1f * kD.x, 0.05f * kD.y, 0.1f * kD.z);
        m_kPushBack += kP * fRatio;
        kActor.addForceAtPos(
            kP * (fBodyMass * -150.0f),
            NxVec3(float(kHit.worldPos.x), float(kHit.worldPos.y), float(kHit.worldPos.z)),
            NX_FORCE, true);
    }
    if (m_uiGroundFlags == 0)
    {
        // Airborne: slide off the edges and ledges touched.
        NxVec3 kSide(kHit.dir.x, 0.0f, kHit.dir.z);
        // For example, R=3 adds 0.45 of push-back along the horizontal hit direction.
        if (kSide.normalize() > 0.0f)
            m_kPushBack += kSide * (0.15f * m_fRadius);
    }
    m_pkFacade->Unlock();
    return NX_ACTION_NONE;
}

void CPhysXCharacterEntity::SetPhysicsEnabled(bool bEnable, bool bResponseOnly)
{
    NxActor* pkOwn = m_pkController ? m_pkController->getActor() : nullptr;
    if (bEnable)
    {
        if (m_pkBody)
        {
            m_pkBody->clearActorFlag(NX_AF_DISABLE_COLLISION);
            m_pkBody->clearActorFlag(NX_AF_DISABLE_RESPONSE);
        }
        SetBodyRaycasting(true);
        if (pkOwn)
            pkOwn->clearActorFlag(NX_AF_DISABLE_COLLISION);
        // The controller becomes active only when one exists.
        m_bControllerActive = m_pkController != nullptr;
        if (m_bTeleportPending)
        {
            // A pending teleport stays pending for the next PreMove. Otherwise, the feet are put
            // at once where the centre stands, which lines up the body and the controller and
            // clears the smoothing.
            Teleport(m_kTeleportTarget.x, m_kTeleportTarget.y, m_kTeleportTarget.z, false);
        }
        else
        {
            const NxVec3 kFoot(m_kPosition.x, m_kPosition.y + m_fFootOffset, m_kPosition.z);
            Teleport(kFoot.x, kFoot.y, kFoot.z, true);
        }
        // A move stored while physics was off is carried into the next Move.
        m_kPendingMove += m_kManualMove;
        m_kManualMove = NxVec3();
        return;
    }
    // Response-only disabling leaves collision, raycasting and the controller as they were.
    if (bResponseOnly)
    {
        if (m_pkBody)
            m_pkBody->raiseActorFlag(NX_AF_DISABLE_RESPONSE);
        return;
    }
    if (m_pkBody)
    {
        m_pkBody->raiseActorFlag(NX_AF_DISABLE_COLLISION);
        m_pkBody->raiseActorFlag(NX_AF_DISABLE_RESPONSE);
    }
    SetBodyRaycasting(false);
    if (pkOwn)
        pkOwn->raiseActorFlag(NX_AF_DISABLE_COLLISION);
    // From here on, PreMove moves the centre by hand through m_kManualMove.
    m_bControllerActive = false;
}
