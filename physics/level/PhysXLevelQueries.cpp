// The level's answers about its geometry (rays with the surfaces they pass
// through, sight lines, probes in front of characters) and the operations
// on level objects, which go to the object manager.
#include "physics/level/PhysX.h"
#include "physics/level/PhysXLevelManager.h"
#include "physics/level/PhysXMath.h"
#include "physics/level/PhysXObjectManager.h"

#include <cmath>

namespace
{
// The full hint set asks the scene for impact point, world normal and face normal. Queries that
// only need to know whether something was hit use the impact-only set.
constexpr NxU32 kQueryHintsFull = NX_RAYCAST_IMPACT | NX_RAYCAST_NORMAL | NX_RAYCAST_FACE_NORMAL;
constexpr NxU32 kQueryHintsImpact = NX_RAYCAST_IMPACT;
// Where a ray passes through a surface it ignores.
constexpr float kQueryPassStep = 0.001f;

// Copies the direction into kUnit and normalizes it in place. It returns false for a zero-length
// direction, so each raycast below returns its "no hit" value before taking the lock.
bool QueryDirection(const NiPoint3& kDirection, NxVec3& kUnit)
{
    kUnit = NxVec3(kDirection.x, kDirection.y, kDirection.z);
    return kUnit.normalize() > 0.0f;
}

NxVec3 QueryPoint(const NiPoint3& k)
{
    return NxVec3(k.x, k.y, k.z);
}

// Whether the actor is level collision whose surface carries the flag.
bool QueryLevelHas(CPhysX* pkFacade, const NxActor& kActor, uint32_t uiFlag)
{
    // An actor with no slot for its userData, or whose slot has a role other than level, counts as
    // not having the flag.
    CPhysXSlot* pkSlot = pkFacade->SlotOfUserData(kActor.userData);
    return pkSlot && pkSlot->m_iRole == CPhysXSlot::ROLE_LEVEL &&
           (pkFacade->GetActorSurfaceFlags(&kActor) & uiFlag);
}

// Output points are optional; a null pkOut just skips the write.
void QueryWrite(NiPoint3* pkOut, const NxVec3& k)
{
    if (pkOut)
        *pkOut = NiPoint3(k.x, k.y, k.z);
}
} // namespace

// Casts repeatedly and asks the predicate about each closest hit. True means pass through and cast
// again from just beyond the impact; false means stop and return that shape, with kHit describing
// it. Returns null when the scene is missing, when nothing stops the ray within fLength, or after
// 256 passes. kUnit must be unit length, because the step and the remaining length are measured
// along it.
template <class Pass>
NxShape* CPhysXLevelManager::CastPassing(NxVec3 kOrigin, const NxVec3& kUnit, float fLength,
                                         NxU32 uiGroups, NxU32 uiHints, NxRaycastHit& kHit,
                                         Pass&& pass)
{
    if (!m_pkScene)
        return nullptr;
    // Each pass moves the origin forward, so the loop ends with the length.
    for (int iGuard = 0; iGuard < 256 && fLength > 0.0f; ++iGuard)
    {
        NxShape* pkShape = m_pkScene->raycastClosestShape(NxRay(kOrigin, kUnit), NX_ALL_SHAPES,
                                                          kHit, uiGroups, fLength, uiHints);
        if (!pkShape)
            return nullptr;
        if (!pass(*pkShape))
            return pkShape;
        // Restarting kQueryPassStep beyond the impact keeps the next cast from hitting the same
        // face again at zero distance. Example: origin at 0 along the ray, fLength 10, hit at 4:
        // the next origin is 4.001 and fLength becomes 5.999.
        const NxVec3 kNext = kHit.worldImpact + kUnit * kQueryPassStep;
        // Subtracting the distance moved keeps the sum of all passes within the caller's original
        // length.
        fLength -= (kNext - kOrigin).magnitude();
        kOrigin = kNext;
    }
    return nullptr;
}

// Makes one closest-hit cast and passes through nothing. Returns 0 on a miss and 2 on a hit. When
// the hit actor is level collision and its first shape's userData points to a nonzero word, it
// returns that word instead. The hit point and normal are written only on a hit.
uint32_t CPhysXLevelManager::RaycastObject(const NiPoint3& kOrigin, const NiPoint3& kDirection,
                                           NiPoint3* pkHit, NiPoint3* pkNormal, float fLength)
{
    NxVec3 kUnit;
    if (!QueryDirection(kDirection, kUnit) || !m_pkScene)
        return 0;
    // Every early return comes before Lock, so no path leaves the lock held.
    Lock();
    NxRaycastHit kHit;
    NxShape* pkShape =
        m_pkScene->raycastClosestShape(NxRay(QueryPoint(kOrigin), kUnit), NX_ALL_SHAPES, kHit,
                                       0xffffffcf, fLength, kQueryHintsFull);
    uint32_t uiResult = 0;
    if (pkShape)
    {
        QueryWrite(pkHit, kHit.worldImpact);
        QueryWrite(pkNormal, kHit.worldNormal);
        uiResult = 2;
        NxActor& kActor = pkShape->getActor();
        CPhysXSlot* pkSlot = m_pkFacade ? m_pkFacade->SlotOfUserData(kActor.userData) : nullptr;
        if (pkSlot && pkSlot->m_iRole == CPhysXSlot::ROLE_LEVEL && kActor.getNbShapes() > 0)
            if (const auto* puiWord = static_cast<const uint32_t*>(kActor.getShapes()[0]->userData);
                puiWord && *puiWord)
                uiResult = *puiWord;
    }
    Unlock();
    return uiResult;
}

// Passes through actors with no userData and through level surfaces flagged EXCLUDE_CAMERA; the
// first other shape counts as the hit. On a miss it returns false and leaves pkHit and pkNormal
// untouched.
bool CPhysXLevelManager::RaycastClosest(const NiPoint3& kOrigin, const NiPoint3& kDirection,
                                        NiPoint3* pkHit, NiPoint3* pkNormal, float fLength)
{
    NxVec3 kUnit;
    if (!QueryDirection(kDirection, kUnit) || !m_pkScene)
        return false;
    Lock();
    NxRaycastHit kHit;
    NxShape* pkShape =
        CastPassing(QueryPoint(kOrigin), kUnit, fLength, 10, kQueryHintsFull, kHit,
                    [this](NxShape& kShape)
                    {
                        const NxActor& kActor = kShape.getActor();
                        return !kActor.userData ||
                               QueryLevelHas(m_pkFacade, kActor, PhysXSurface::EXCLUDE_CAMERA);
                    });
    if (pkShape)
    {
        QueryWrite(pkHit, kHit.worldImpact);
        QueryWrite(pkNormal, kHit.worldNormal);
    }
    Unlock();
    return pkShape != nullptr;
}

// Returns the surface flags of the first level surface hit that is not flagged EXCLUDE_CAMERA. If
// a water volume comes first, it returns 128 when that volume's attribute value is not -1 and 256
// when it is. Returns 0 on a miss. A negative fLength makes the cast unlimited (NX_MAX_F32).
uint32_t CPhysXLevelManager::RaycastGroundFlags(const NiPoint3& kOrigin, const NiPoint3& kDirection,
                                                NiPoint3* pkHit, NiPoint3* pkNormal, float fLength)
{
    NxVec3 kUnit;
    if (!QueryDirection(kDirection, kUnit) || !m_pkScene)
        return 0;
    // This is fetched before the lock and captured by the predicate. When it is null, the volume
    // checks are skipped and only the level-slot tests apply.
    CPhysXSpaceAttrib* pkSpaces = CPhysXSpaceAttrib::GetInstance();
    Lock();
    NxRaycastHit kHit;
    uint32_t uiResult = 0;
    NxShape* pkShape =
        CastPassing(QueryPoint(kOrigin), kUnit, fLength < 0.0f ? NX_MAX_F32 : fLength, 34,
                    kQueryHintsFull, kHit,
                    [&](NxShape& kShape)
                    {
                        NxActor& kActor = kShape.getActor();
                        if (pkSpaces)
                        {
                            // Water stops the ray; other marked volumes are no ground.
                            int32_t iValue = 0;
                            const int32_t iKind = pkSpaces->GetAttribute(&kActor, &iValue);
                            if (iKind == CPhysXSpaceAttrib::KIND_WATER)
                            {
                                uiResult = iValue != -1 ? 128u : 256u;
                                return false;
                            }
                            // Any non-negative kind other than water is passed through. A negative
                            // kind falls through to the level-surface test.
                            if (iKind >= 0)
                                return true;
                        }
                        CPhysXSlot* pkSlot = m_pkFacade->SlotOfUserData(kActor.userData);
                        if (!pkSlot || pkSlot->m_iRole != CPhysXSlot::ROLE_LEVEL)
                            return true;
                        const uint32_t uiFlags = m_pkFacade->GetActorSurfaceFlags(&kActor);
                        if (uiFlags & PhysXSurface::EXCLUDE_CAMERA)
                            return true;
                        // uiResult is written only just before the predicate stops the ray, so it
                        // always belongs to the shape CastPassing returns.
                        uiResult = uiFlags;
                        return false;
                    });
    if (pkShape)
    {
        QueryWrite(pkHit, kHit.worldImpact);
        QueryWrite(pkNormal, kHit.worldNormal);
    }
    else
    {
        uiResult = 0;
    }
    Unlock();
    return uiResult;
}

// Returns true when something in the group mask stops the ray within fLength. Level surfaces
// flagged ONLY_PLAYER are passed through, so they never count as blocking here. A zero direction
// gives false.
bool CPhysXLevelManager::IsRayBlockedForAI(const NiPoint3& kOrigin, const NiPoint3& kDirection,
                                           float fLength)
{
    NxVec3 kUnit;
    if (!QueryDirection(kDirection, kUnit) || !m_pkScene)
        return false;
    Lock();
    NxRaycastHit kHit;
    NxShape* pkShape = CastPassing(
        QueryPoint(kOrigin), kUnit, fLength, 66, kQueryHintsImpact, kHit,
        [this](NxShape& kShape)
        { return QueryLevelHas(m_pkFacade, kShape.getActor(), PhysXSurface::ONLY_PLAYER); });
    Unlock();
    return pkShape != nullptr;
}

// Makes one cast with no hints. Returns the object manager's record index for the hit slot's
// m_pvSurfaceFlags. Returns -1 when nothing is hit, when the hit slot does not have the object
// role, or when there is no object manager.
int32_t CPhysXLevelManager::RaycastLevelObject(const NiPoint3& kOrigin, const NiPoint3& kDirection,
                                               float fLength)
{
    NxVec3 kUnit;
    if (!QueryDirection(kDirection, kUnit) || !m_pkScene)
        return -1;
    Lock();
    NxRaycastHit kHit;
    int32_t iResult = -1;
    if (NxShape* pkShape = m_pkScene->raycastClosestShape(NxRay(QueryPoint(kOrigin), kUnit),
                                                          NX_ALL_SHAPES, kHit, 8, fLength, 0))
    {
        CPhysXSlot* pkSlot = m_pkFacade->SlotOfUserData(pkShape->getActor().userData);
        CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance();
        if (pkSlot && pkSlot->m_iRole == CPhysXSlot::ROLE_OBJECT && pkObjects)
            iResult = pkObjects->GetRecordIndex(pkSlot->m_pvSurfaceFlags);
    }
    Unlock();
    return iResult;
}

// Casts from four points on the character toward the target. Two points are on the centre line at
// 90% and 10% of the capsule extent. The other two are at mid-height, shifted sideways. The line
// counts as blocked only if all four rays are stopped; any clear ray returns false. Level surfaces
// flagged EXCLUDE_CAMERA are passed through.
bool CPhysXLevelManager::IsLineOfSightBlocked(int32_t iSlot, const NiPoint3& kTarget)
{
    CPhysXCharacterEntity* pkEntity = GetCharacterEntity(iSlot);
    if (!pkEntity || !m_pkScene)
        return false;
    NiPoint3 kFootPoint;
    pkEntity->GetFootPosition(kFootPoint);
    const NxVec3 kFoot = QueryPoint(kFootPoint);
    const NxVec3 kGoal = QueryPoint(kTarget);
    // Example: radius 0.5 and height 1.8 give fFull 2.8. The start points are then 2.52 and 0.28
    // above the foot, and the side points are at 1.4.
    const float fFull = 2.0f * pkEntity->GetRadius() + pkEntity->GetHeight();
    const float fSide = 0.9f * m_akSlots[iSlot].m_fCapsuleRadius;
    // Only the horizontal direction is used. (kFlat.z, -kFlat.x) is kFlat turned a quarter turn
    // about the vertical axis, which places the two side starts left and right of the line to the
    // target.
    NxVec3 kFlat(kGoal.x - kFoot.x, 0.0f, kGoal.z - kFoot.z);
    kFlat.normalize();
    const NxVec3 kStarts[4] = {
        NxVec3(kFoot.x, kFoot.y + 0.9f * fFull, kFoot.z),
        NxVec3(kFoot.x, kFoot.y + 0.1f * fFull, kFoot.z),
        NxVec3(kFoot.x + kFlat.z * fSide, kFoot.y + 0.5f * fFull, kFoot.z - kFlat.x * fSide),
        NxVec3(kFoot.x - kFlat.z * fSide, kFoot.y + 0.5f * fFull, kFoot.z + kFlat.x * fSide),
    };
    for (const NxVec3& kStart : kStarts)
    {
        NxVec3 kUnit = kGoal - kStart;
        const float fLength = kUnit.normalize();
        NxRaycastHit kHit;
        // A start that coincides with the target (length 0) counts as a clear line.
        if (fLength <= 0.0f || !CastPassing(kStart, kUnit, fLength, 2, kQueryHintsImpact, kHit,
                                            [this](NxShape& kShape) {
                                                return QueryLevelHas(m_pkFacade, kShape.getActor(),
                                                                     PhysXSurface::EXCLUDE_CAMERA);
                                            }))
            return false;
    }
    return true;
}

// Puts a probe sphere in front of the character and looks for an item in it. The sphere's centre
// is stored in the slot's m_kProbePoint, which QueryAtCharacter and PushAroundCharacter reuse.
// Returns 1 with the item fields written, 2 when there is no item but an object lies in the
// sphere, and 0 otherwise.
int32_t CPhysXLevelManager::FindObjectNearCharacter(int32_t iSlot, const NiPoint3& kDirection,
                                                    int32_t* piKind, int32_t* piWord1,
                                                    int32_t* piCount, NiPoint3* pkPosition)
{
    CPhysXCharacterEntity* pkEntity = GetCharacterEntity(iSlot);
    if (!pkEntity)
        return 0;
    CharacterSlot& kSlot = m_akSlots[iSlot];
    // Example: radius 0.5 and height 1.8 give fR 1.75 and fK 0.7 + 0.3 = 1.0. The centre is one
    // kDirection length ahead of the foot and 0.875 above it; kDirection is not normalized here.
    const float fR = pkEntity->GetRadius() + 1.25f;
    NiPoint3 kFoot;
    pkEntity->GetFootPosition(kFoot);
    const float fK = (2.0f * pkEntity->GetRadius() + pkEntity->GetHeight()) * 0.25f + 0.3f;
    kSlot.m_kProbePoint = QueryPoint(kFoot) + QueryPoint(kDirection) * fK;
    kSlot.m_kProbePoint.y += 0.5f * fR;
    Lock();
    CPhysXAction* pkAction = CPhysXAction::GetInstance();
    CPhysXAction::ItemFound kItem;
    bool bFound = false;
    // The second try is raised by a further fR. When both tries miss, the point has risen by 2·fR
    // in total, which the subtraction below undoes. Without the action system the loop never runs,
    // so nothing is subtracted.
    for (int iTry = 0; iTry < 2 && pkAction; ++iTry)
    {
        if ((bFound =
                 pkAction->FindNearestItem(NxSphere(kSlot.m_kProbePoint, fR), 0, true, &kItem)))
            break;
        kSlot.m_kProbePoint.y += fR;
    }
    if (!bFound)
    {
        // Back to the first height for the object probe.
        kSlot.m_kProbePoint.y -= pkAction ? 2.0f * fR : 0.0f;
        CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance();
        const bool bObject =
            pkObjects && pkObjects->FindObjectInSphere(NxSphere(kSlot.m_kProbePoint, fR));
        // Both paths release the lock before returning.
        Unlock();
        return bObject ? 2 : 0;
    }
    Unlock();
    // The optional outputs are filled after the lock is released, from the local copy in kItem.
    if (piKind)
        *piKind = kItem.m_iKind;
    if (piWord1)
        *piWord1 = kItem.m_iWord1;
    if (piCount)
        *piCount = kItem.m_iCount;
    QueryWrite(pkPosition, kItem.m_kPosition);
    return 1;
}

// Reuses the probe point left in the slot by the last FindObjectNearCharacter or
// FindPushObjectSide, with the same radius as FindObjectNearCharacter. It waits for the running
// step before locking and calling PickUpItem.
int32_t CPhysXLevelManager::QueryAtCharacter(int32_t iSlot, int32_t iFirst, int32_t iSecond,
                                             CPhysXAction::CallbackObject* pkCallback)
{
    CPhysXCharacterEntity* pkEntity = GetCharacterEntity(iSlot);
    CPhysXAction* pkAction = CPhysXAction::GetInstance();
    if (!pkEntity || !pkAction)
        return 0;
    const NxSphere kSphere(m_akSlots[iSlot].m_kProbePoint, pkEntity->GetRadius() + 1.25f);
    if (m_pkFacade)
        m_pkFacade->WaitForStep();
    Lock();
    const int32_t iResult = pkAction->PickUpItem(kSphere, iFirst, iSecond, pkCallback);
    Unlock();
    return iResult;
}

// When m_iQueueCursor is -1, it first tries to queue a REQUEST_PUSH and returns if that succeeds.
// If queueing fails, it waits for the step and pushes at once. With any other cursor value it
// pushes directly, without waiting. The push sphere has radius 4.5 around the slot's probe point.
void CPhysXLevelManager::PushAroundCharacter(int32_t iSlot)
{
    if (iSlot < 0 || iSlot >= kCharacterSlots)
        return;
    if (m_iQueueCursor == -1)
    {
        if (QueueRequest(REQUEST_PUSH, iSlot, 0))
            return;
        if (m_pkFacade)
            m_pkFacade->WaitForStep();
    }
    Lock();
    if (CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance())
        pkObjects->PushSlidingDoor(NxSphere(m_akSlots[iSlot].m_kProbePoint, 4.5f), false, nullptr);
    Unlock();
}

// Moves the probe point 0.7 radius ahead of the foot and 0.8 capsule height up, then asks for a
// sliding door in a sphere of radius 4.5 with the query flag set, receiving kU. Returns 0 when
// there is no door, when kU is steep (|y| ≥ 0.5), or when the heading is nearly parallel or
// anti-parallel to kU. Otherwise it returns 2 for a positive signed difference and 1 for a
// negative one.
int32_t CPhysXLevelManager::FindPushObjectSide(int32_t iSlot, const NiPoint3& kDirection)
{
    CPhysXCharacterEntity* pkEntity = GetCharacterEntity(iSlot);
    if (!pkEntity)
        return 0;
    CharacterSlot& kSlot = m_akSlots[iSlot];
    Lock();
    NiPoint3 kFoot;
    pkEntity->GetFootPosition(kFoot);
    kSlot.m_kProbePoint =
        QueryPoint(kFoot) + QueryPoint(kDirection) * (0.7f * pkEntity->GetRadius());
    kSlot.m_kProbePoint.y += 0.8f * kSlot.m_fCapsuleHeight;
    // The lock covers only the probe update; the door query runs after it is released.
    Unlock();
    CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance();
    NxVec3 kU;
    if (!pkObjects || !pkObjects->PushSlidingDoor(NxSphere(kSlot.m_kProbePoint, 4.5f), true, &kU))
        return 0;
    if (std::fabs(kU.y) >= 0.5f)
        return 0;
    // Both yaws come from SafeAtan2(x, z). Example: heading yaw 1.57 and kU yaw 0 give fD 1.57,
    // which lies between the bounds, so the result is 2. An fD of 0.3 returns 0.
    const float fD = NormalizeAngle(SafeAtan2(kDirection.x, kDirection.z) - SafeAtan2(kU.x, kU.z));
    if (std::fabs(fD) <= 0.6981317f || std::fabs(fD) >= 2.4434609f)
        return 0;
    return fD >= 0.0f ? 2 : 1;
}

// Waits for the step and then forwards the request, without taking the level lock.
NiAVObject* CPhysXLevelManager::TakeObject(int32_t iRecord)
{
    CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance();
    if (!pkObjects)
        return nullptr;
    if (m_pkFacade)
        m_pkFacade->WaitForStep();
    return pkObjects->TakeObject(iRecord);
}

// Releases the object without asking for its node, so unlike ReleaseHeldObject it sets no velocity
// and does not reparent anything.
NxActor* CPhysXLevelManager::PutBackHeldObject(int32_t iRecord)
{
    CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance();
    if (!pkObjects)
        return nullptr;
    if (m_pkFacade)
        m_pkFacade->WaitForStep();
    return pkObjects->ReleaseObject(iRecord, nullptr);
}

// Moves the node under m_spSceneNode without changing where it is in the world.
void CPhysXLevelManager::PlaceHeldNode(NiAVObject* pkNode)
{
    if (!pkNode || !m_spSceneNode)
        return;
    // The node keeps its place in the world under its new parent.
    NiAVObjectPtr spKeep = pkNode;
    // The world transform is captured before the detach, because it is the one the new local
    // transform must reproduce.
    const NiTransform kWorld = pkNode->GetWorldTransform();
    if (NiNode* pkParent = pkNode->GetParent())
        pkParent->DetachChild(pkNode);
    m_spSceneNode->AttachChild(pkNode, true);
    NiTransform kInverse;
    m_spSceneNode->GetWorldTransform().Invert(kInverse);
    // The new local transform is the inverse of the parent's world transform times the old world
    // transform. Example: scene node translated to (10,0,0) and node at world (12,0,0) give a
    // local (2,0,0).
    pkNode->SetLocalTransform(kInverse * kWorld);
    // Recomputes the node's world transform from its new local one.
    pkNode->Update(0.0f, true);
}

// Waits for the step, then under the lock releases the record, getting its actor and node. With a
// direction the actor is launched; without one its linear velocity is zeroed. In both cases the
// node is then reparented. A null actor from ReleaseObject means nothing else happens.
void CPhysXLevelManager::LetGoOfHeldObject(int32_t iRecord, const NxVec3* pkDirection, bool bStrong)
{
    CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance();
    if (!pkObjects)
        return;
    if (m_pkFacade)
        m_pkFacade->WaitForStep();
    Lock();
    NiAVObject* pkNode = nullptr;
    if (NxActor* pkActor = pkObjects->ReleaseObject(iRecord, &pkNode))
    {
        if (pkDirection)
        {
            // Thrown, with a spin from a kick behind the object.
            const NxVec3& kD = *pkDirection;
            // Example: direction (1,0,0) with bStrong gives velocity (50,5,0) and an added force
            // of (5000,500,0).
            const NxVec3 kV = NxVec3(kD.x, kD.y + 0.1f, kD.z) * (bStrong ? 50.0f : 30.0f);
            pkActor->setLinearVelocity(kV);
            pkActor->addForce(kV * 100.0f, NX_FORCE, true);
            // The upward velocity change of 1.5 is applied 3 units from the centre, opposite kD.
            // For kD (1,0,0) that point lies 3 units along -x from the global position.
            pkActor->addForceAtPos(NxVec3(0.0f, 1.5f, 0.0f),
                                   pkActor->getGlobalPosition() - kD * 3.0f, NX_VELOCITY_CHANGE,
                                   true);
        }
        else
        {
            pkActor->setLinearVelocity(NxVec3());
        }
        PlaceHeldNode(pkNode);
    }
    Unlock();
}

void CPhysXLevelManager::ThrowHeldObject(int32_t iRecord, const NxVec3& kDirection, bool bStrong)
{
    LetGoOfHeldObject(iRecord, &kDirection, bStrong);
}

void CPhysXLevelManager::ReleaseHeldObject(int32_t iRecord)
{
    LetGoOfHeldObject(iRecord, nullptr, false);
}

// Under one lock it places objects, then tunes the facade's surface materials, then applies the
// object manager's material classes, in that order. Without an object manager it returns 0, but
// the facade tuning still runs.
int32_t CPhysXLevelManager::LoadLevelObjects(int32_t iFilter)
{
    CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance();
    if (m_pkFacade)
        m_pkFacade->WaitForStep();
    Lock();
    const int32_t iResult = pkObjects ? pkObjects->PlaceObjects(iFilter) : 0;
    if (m_pkFacade)
        m_pkFacade->TuneSurfaceMaterials();
    if (pkObjects)
        pkObjects->ApplyMaterialClasses();
    Unlock();
    return iResult;
}

void CPhysXLevelManager::ClearObjects(int32_t iMode)
{
    if (m_pkFacade)
        m_pkFacade->WaitForStep();
    Lock();
    if (CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance())
        pkObjects->ClearObjects(iMode);
    Unlock();
}

void CPhysXLevelManager::CreateObjectAt(const NxVec3& kPosition, const NxMat33& kRotation)
{
    if (m_pkFacade)
        m_pkFacade->WaitForStep();
    Lock();
    if (CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance())
        pkObjects->SpawnObject(6, kPosition, kRotation);
    Unlock();
}

// Maps the record to a slot index through the object manager, then to that slot's node in the
// facade. Returns null for a negative record or a missing slot.
NiAVObject* CPhysXLevelManager::GetObjectNode(int32_t iRecord)
{
    CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance();
    if (iRecord < 0 || !pkObjects || !m_pkFacade)
        return nullptr;
    CPhysXSlot* pkSlot = m_pkFacade->GetSlot(pkObjects->GetRecordSlot(iRecord));
    return pkSlot ? static_cast<NiAVObject*>(pkSlot->m_spNode) : nullptr;
}

namespace
{
// Runs the operation on the static object nearest the point, after the
// running step; -1 when there is none.
template <class Op>
int32_t QueryNearestStatic(CPhysX* pkFacade, const NxVec3& kPoint, Op&& op)
{
    CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance();
    const int32_t iObject = pkObjects ? pkObjects->FindNearestStaticObject(kPoint) : -1;
    if (iObject < 0)
        return -1;
    // The step wait happens only after an object is found, so a miss returns -1 at once.
    if (pkFacade)
        pkFacade->WaitForStep();
    return op(*pkObjects, iObject);
}
} // namespace

int32_t CPhysXLevelManager::OffsetNearestObject(const NxVec3& kPoint, const NxVec3& kOffset)
{
    return QueryNearestStatic(m_pkFacade, kPoint,
                              [&](CPhysXObjectManager& kObjects, int32_t i)
                              { return kObjects.MoveStaticObject(i, kOffset); });
}

int32_t CPhysXLevelManager::RotateNearestObject(const NxVec3& kPoint, const NxMat33& kRotation)
{
    return QueryNearestStatic(m_pkFacade, kPoint,
                              [&](CPhysXObjectManager& kObjects, int32_t i)
                              { return kObjects.RotateStaticObject(i, kRotation); });
}

// When no static object is found, kOut is returned unchanged, so the caller's initial value
// stands.
NiTransform& CPhysXLevelManager::GetNearestObjectTransform(NiTransform& kOut, const NxVec3& kPoint)
{
    QueryNearestStatic(m_pkFacade, kPoint,
                       [&](CPhysXObjectManager& kObjects, int32_t i)
                       {
                           kObjects.GetStaticObjectTransform(i, kOut);
                           return 0;
                       });
    return kOut;
}

// Forwards the query with no step wait and no lock. Returns -1 without an object manager.
int32_t CPhysXLevelManager::FindNearestObjectPosition(const NxVec3& kPoint, NxVec3& kOut,
                                                      bool bOnlyDamageKind1, bool bOnlyKind1)
{
    CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance();
    return pkObjects
               ? pkObjects->FindNearestObjectPosition(kPoint, kOut, bOnlyDamageKind1, bOnlyKind1)
               : -1;
}

bool CPhysXLevelManager::HasSpaceAttribute(float fX, float fY, float fZ, int32_t iKind)
{
    CPhysXSpaceAttrib* pkSpaces = CPhysXSpaceAttrib::GetInstance();
    if (!pkSpaces)
        return false;
    Lock();
    const bool bInside = pkSpaces->Contains(fX, fY, fZ, iKind);
    Unlock();
    return bInside;
}

void CPhysXLevelManager::CheckSpaceAttributes(float fX, float fY, float fZ,
                                              CPhysXSpaceAttrib::CheckCallbackObject* pkCallback,
                                              int32_t iFilter)
{
    if (CPhysXSpaceAttrib* pkSpaces = CPhysXSpaceAttrib::GetInstance())
    {
        Lock();
        pkSpaces->Check(fX, fY, fZ, pkCallback, iFilter);
        Unlock();
    }
}

// Resets the volumes without the lock, unlike HasSpaceAttribute and CheckSpaceAttributes.
void CPhysXLevelManager::ClearSpaceAttributes()
{
    if (CPhysXSpaceAttrib* pkSpaces = CPhysXSpaceAttrib::GetInstance())
        pkSpaces->Reset();
}
