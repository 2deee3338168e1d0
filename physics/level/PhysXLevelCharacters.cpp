// The level's character bodies: capsules sized from the model, the attack
// capsule that follows the bones, the crouch levels, and the contact report
// that turns touching bodies into pushes, impacts and sounds.
#include "physics/level/PhysX.h"
#include "physics/level/PhysXLevelManager.h"
#include "physics/level/PhysXMath.h"
#include "physics/level/PhysXObjectManager.h"
#include "physics/level/PhysXRagdoll.h"
#include "platform/CTesSource.h"
#include "platform/SoundManager.h"

#include <cmath>
#include <cstdio>

namespace
{
// This is the default for ms_pfnLog; it writes each line to stderr with a newline.
void LogPhysicsLineToStandardError(const char* pcLine)
{
    std::fprintf(stderr, "%s\n", pcLine);
}

NiAVObject* FindNode(NiAVObject* pkModel, const char* pcName)
{
    return pkModel ? pkModel->GetObjectByName(NiFixedString(pcName)) : nullptr;
}

NxVec3 ToNx(const NiPoint3& k)
{
    return NxVec3(k.x, k.y, k.z);
}
} // namespace

CPhysXLevelManager::LogHook CPhysXLevelManager::ms_pfnLog = &LogPhysicsLineToStandardError;

// Character shapes carry a pointer into m_aiSlotIndex as user data, so the pointer's offset in
// that array is the slot; any pointer outside it yields -1.
int32_t CPhysXLevelManager::SlotOfShapeData(const void* pvUserData) const
{
    const auto* piWord = static_cast<const int32_t*>(pvUserData);
    if (piWord < &m_aiSlotIndex[0] || piWord > &m_aiSlotIndex[kCharacterSlots - 1])
        return -1;
    return static_cast<int32_t>(piWord - &m_aiSlotIndex[0]);
}

// Only the first shape's user data is consulted, and an actor with no shapes yields -1.
int32_t CPhysXLevelManager::SlotOfActor(const NxActor* pkActor) const
{
    if (!pkActor || pkActor->getNbShapes() == 0)
        return -1;
    return SlotOfShapeData(pkActor->getShapes()[0]->userData);
}

int32_t CPhysXLevelManager::AddCharacter(float fX, float fY, float fZ, NiAVObject* pkModel,
                                         float fHeight, float fRadius, bool bPlayer,
                                         bool bFitToModel, bool bSimpleKind)
{
    if (pkModel)
    {
        // The pose is refreshed first so that the node world translations read below match the
        // model.
        pkModel->Update(0.0f, true);
        pkModel->UpdateWorldData();
    }
    float fH = fHeight;
    float fR = fRadius;
    if (bFitToModel && pkModel)
    {
        NiAVObject* pkHead = FindNode(pkModel, "head");
        NiAVObject* pkHip = FindNode(pkModel, "r_hip");
        NiAVObject* pkToe = FindNode(pkModel, "r_toe");
        NiAVObject* pkShoulder = FindNode(pkModel, "r_shoulder");
        const bool bFits = bSimpleKind ? pkHead && pkHip : pkHead && pkToe && pkShoulder;
        if (!bFits)
        {
            // A model without the nodes keeps the given size.
            if (!m_bFitLogged && ms_pfnLog)
                ms_pfnLog("physics: a character model lacks the nodes its capsule is fitted to "
                          "(head, r_hip, r_toe, r_shoulder); the default size is kept");
            m_bFitLogged = true;
        }
        else if (bSimpleKind)
        {
            // Simple kind: a head-to-hip distance of 4 gives fV 3.5, a radius of 2.45 and a height
            // of 5.0.
            const float fD = (pkHead->GetWorldTranslate() - pkHip->GetWorldTranslate()).Length();
            const float fV = 0.5f * fD + 1.5f;
            fR = 0.7f * fV;
            fH = 2.0f * fR + 0.1f;
        }
        else
        {
            const NiPoint3& kHead = pkHead->GetWorldTranslate();
            const NiPoint3& kShoulder = pkShoulder->GetWorldTranslate();
            // Example: head y 10, toe y 0 gives fH 11.8; a horizontal head-shoulder distance of 1
            // gives fR0 1.2, and the ratio 0.102 is below 0.123, so fH becomes 11.6 and fR becomes
            // 1.84.
            fH = (kHead.y - pkToe->GetWorldTranslate().y) * 1.01f + 1.7f;
            const float fDx = kHead.x - kShoulder.x, fDz = kHead.z - kShoulder.z;
            const float fR0 = 1.2f * std::sqrt(fDx * fDx + fDz * fDz);
            if (fR0 / fH < 0.123f)
                fH -= 0.2f;
            if (fR0 / fH > 0.18f)
                fH += 0.5f;
            fR = 1.2f * fR0 + 0.4f;
        }
    }
    // A height below the diameter is replaced by the mean: fR 2 and fH 3 give fM 3.5, fR 1.75 and
    // fH 3.5035, leaving a small positive cylinder length.
    if (fH < 2.0f * fR)
    {
        const float fM = (2.0f * fR + fH) / 2.0f;
        fR = fM / 2.0f;
        fH = 1.001f * fM;
    }
    const float fL = fH - 2.0f * fR;
    // Sphere volume (4.18879 r³) plus cylinder volume (π r² L), scaled and offset: r 1 and L 2
    // give a volume of 10.47 and a mass of about 18.83.
    const float fMass =
        ((4.18879f * fR * fR * fR + 3.14159265f * fR * fR * fL) * 0.1f + 15.0f) * 0.55f + 10.0f;

    int32_t iSlot = -1;
    // The first slot without an entity is taken; when all are full, -1 is returned before anything
    // is locked or changed.
    for (int32_t i = 0; i < kCharacterSlots && iSlot < 0; ++i)
        if (!m_apkEntities[i])
            iSlot = i;
    if (iSlot < 0)
        return -1;
    if (m_pkFacade)
        m_pkFacade->WaitForStep();
    Lock();
    CharacterSlot& kSlot = m_akSlots[iSlot];
    // The slot is reset to a fresh record so that nothing from a previous occupant stays.
    kSlot = CharacterSlot();
    kSlot.m_kLastSafe = NxVec3(fX, fY, fZ);
    kSlot.m_fCapsuleHeight = fL;
    kSlot.m_fCapsuleRadius = fR;
    kSlot.m_fBodyMass = fMass;
    if (pkModel && !bSimpleKind)
    {
        kSlot.m_pkModel = pkModel;
        kSlot.m_pkMain = FindNode(pkModel, "main");
        if (kSlot.m_pkMain)
        {
            kSlot.m_pkHead = FindNode(pkModel, "head");
            kSlot.m_pkLeftAnkle = FindNode(pkModel, "l_ankle");
            kSlot.m_pkRightAnkle = FindNode(pkModel, "r_ankle");
            // Bone tracking needs all four nodes.
            if (kSlot.m_pkHead && kSlot.m_pkLeftAnkle && kSlot.m_pkRightAnkle)
                kSlot.m_iState = SLOT_NORMAL;
        }
    }
    auto* pkEntity = new CPhysXCharacterEntity;
    m_apkEntities[iSlot] = pkEntity;
    // Players get group 6 and others group 2; the user data points at this slot's index word,
    // which SlotOfShapeData maps back to iSlot.
    if (!pkEntity->Create(m_pkControllerManager, fX, fY, fZ, fL, fR, fMass, bPlayer ? 6u : 2u,
                          &m_aiSlotIndex[iSlot]))
    {
        // On failure the entity is removed again and the slot is marked untracked, so later
        // lookups skip it.
        delete pkEntity;
        m_apkEntities[iSlot] = nullptr;
        kSlot.m_iState = SLOT_UNTRACKED;
        Unlock();
        return -1;
    }
    if (kSlot.m_iState == SLOT_NORMAL)
    {
        pkModel->Update(0.0f, true);
        pkModel->UpdateWorldData();
        const NiPoint3& kMain = kSlot.m_pkMain->GetWorldTranslate();
        const NiPoint3& kHead = kSlot.m_pkHead->GetWorldTranslate();
        const float fAnkles = (kSlot.m_pkLeftAnkle->GetWorldTranslate().y +
                               kSlot.m_pkRightAnkle->GetWorldTranslate().y) /
                              2.0f;
        kSlot.m_fStandingHead = kHead.y - fAnkles;
        const float fD = kHead.y - kMain.y;
        const float fAttackRadius = fR + 2.05f;
        // Example: head 3 above main and radius 1 give an attack height of 2·3.99−2 = 5.98 and an
        // attack radius of 3.05; a negative height is clamped to 0.
        const float fAttackHeight = 2.0f * (fD + 0.33f * fD) - 2.0f * fR;
        NxCapsuleShapeDesc kShape;
        kShape.radius = fAttackRadius;
        kShape.height = fAttackHeight > 0.0f ? fAttackHeight : 0.0f;
        kShape.shapeFlags = 0x120008;
        kShape.group = 4;
        kShape.materialIndex = 20;
        kShape.density = 1.0f;
        // The attack shape shares the slot's index word, so ray and overlap hits on it resolve to
        // the same slot.
        kShape.userData = &m_aiSlotIndex[iSlot];
        NxBodyDesc kBody;
        kBody.mass = 1.0f;
        kBody.flags = NX_BF_DISABLE_GRAVITY | NX_BF_FROZEN_ROT | NX_BF_VISUALIZATION |
                      NX_BF_ENERGY_SLEEP_TEST;
        NxActorDesc kActor;
        kActor.globalPose.t = ToNx(kMain);
        kActor.density = 0.0f;
        // The attack actor starts with collision disabled; only OverlapsAttackCapsules lifts the
        // flag, and only for its query.
        kActor.flags = NX_AF_DISABLE_COLLISION;
        kActor.group = 1;
        kActor.name = "CharEnt-Attack";
        kActor.body = &kBody;
        kActor.shapes.push_back(&kShape);
        // If there is no scene or creation fails, the slot stays tracked without an attack actor;
        // callers check m_pkAttackActor.
        if (NxActor* pkAttack = m_pkScene ? m_pkScene->createActor(kActor) : nullptr)
        {
            pkAttack->setLinearDamping(0.0f);
            pkAttack->setAngularDamping(0.0f);
            kSlot.m_pkAttackActor = pkAttack;
            kSlot.m_fAttackHeight = kShape.height;
            kSlot.m_fAttackRadius = fAttackRadius;
            kSlot.m_bAttackShrunk = false;
        }
    }
    Unlock();
    // The player slot is remembered so that RaycastItemHit ignores the player's own capsule.
    if (bPlayer)
        m_iPlayerSlot = iSlot;
    return iSlot;
}

void CPhysXLevelManager::PlaceAttackCapsule(int32_t iSlot)
{
    CharacterSlot& kSlot = m_akSlots[iSlot];
    if (!kSlot.m_pkAttackActor || !kSlot.m_pkMain || !kSlot.m_pkHead)
        return;
    const NxVec3 kMain = ToNx(kSlot.m_pkMain->GetWorldTranslate());
    const NxVec3 kHead = ToNx(kSlot.m_pkHead->GetWorldTranslate());
    const NxVec3 kAnkles = (ToNx(kSlot.m_pkLeftAnkle->GetWorldTranslate()) +
                            ToNx(kSlot.m_pkRightAnkle->GetWorldTranslate())) *
                           0.5f;
    // The centre is main·0.5 + head·0.3 + ankles·0.2: main (0,5,0), head (0,10,0) and ankles at
    // the origin give (0,5.5,0).
    kSlot.m_pkAttackActor->setGlobalPosition((kMain + kHead * 0.6f + kAnkles * 0.4f) * 0.5f);
    const NxVec3 kAxis = kHead - kAnkles;
    // Yaw comes from the ankle-to-head axis's x and z, and pitch from its horizontal length
    // against its height; the capsule is turned by yaw times pitch.
    const float fYaw = SafeAtan2(kAxis.x, kAxis.z);
    const float fPitch = SafeAtan2(std::sqrt(kAxis.x * kAxis.x + kAxis.z * kAxis.z), kAxis.y);
    NxMat33 kRy, kRx;
    kRy.setRow(0, NxVec3(std::cos(fYaw), 0.0f, std::sin(fYaw)));
    kRy.setRow(1, NxVec3(0.0f, 1.0f, 0.0f));
    kRy.setRow(2, NxVec3(-std::sin(fYaw), 0.0f, std::cos(fYaw)));
    kRx.setRow(0, NxVec3(1.0f, 0.0f, 0.0f));
    kRx.setRow(1, NxVec3(0.0f, std::cos(fPitch), -std::sin(fPitch)));
    kRx.setRow(2, NxVec3(0.0f, std::sin(fPitch), std::cos(fPitch)));
    kSlot.m_pkAttackActor->setGlobalOrientation(kRy * kRx);
}

void CPhysXLevelManager::UpdatePosture(int32_t iSlot)
{
    CharacterSlot& kSlot = m_akSlots[iSlot];
    CPhysXCharacterEntity* pkEntity = m_apkEntities[iSlot];
    if (!pkEntity || !kSlot.m_pkHead || !kSlot.m_pkLeftAnkle || !kSlot.m_pkRightAnkle)
        return;
    // The current head-over-ankles height is compared with the standing height measured in
    // AddCharacter.
    const float fH =
        kSlot.m_pkHead->GetWorldTranslate().y -
        (kSlot.m_pkLeftAnkle->GetWorldTranslate().y + kSlot.m_pkRightAnkle->GetWorldTranslate().y) /
            2.0f;
    const float fH0 = kSlot.m_fStandingHead;
    const float fL = kSlot.m_fCapsuleHeight;
    const float fR = kSlot.m_fCapsuleRadius;
    int32_t& iPosture = kSlot.m_iPosture;
    // There are four crouch levels with capsule lengths of 1, 0.75, 0.45 and 0.15 of standing; a
    // level is entered below 0.8, 0.55 or 0.3 of standing head height and left only above 0.9,
    // 0.65 or 0.4. With a standing height of 10, a head at 7.5 crouches to level 1 and must rise
    // above 9 to stand. Each call moves at most one level.
    switch (iPosture)
    {
    case 0:
        if (fH < 0.8f * fH0)
        {
            pkEntity->RequestSize(0.75f * fL, fR, false);
            iPosture = 1;
        }
        break;
    case 1:
        if (fH > 0.9f * fH0)
        {
            pkEntity->RequestSize(fL, fR, false);
            iPosture = 0;
        }
        else if (fH < 0.55f * fH0)
        {
            pkEntity->RequestSize(0.45f * fL, fR, false);
            iPosture = 2;
        }
        break;
    case 2:
        if (fH > 0.65f * fH0)
        {
            pkEntity->RequestSize(0.75f * fL, fR, false);
            iPosture = 1;
        }
        else if (fH < 0.3f * fH0)
        {
            pkEntity->RequestSize(0.15f * fL, fR, false);
            iPosture = 3;
        }
        break;
    case 3:
        if (fH > 0.4f * fH0)
        {
            pkEntity->RequestSize(0.45f * fL, fR, false);
            iPosture = 2;
        }
        break;
    default: break;
    }
}

bool CPhysXLevelManager::GetAttackCapsulePosition(int32_t iSlot, NxVec3& kOut) const
{
    const CharacterSlot* pkSlot = GetCharacterSlot(iSlot);
    // Unknown, untracked, and actorless slots give false and leave kOut unchanged.
    if (!pkSlot || pkSlot->m_iState == SLOT_UNTRACKED || !pkSlot->m_pkAttackActor)
        return false;
    kOut = pkSlot->m_pkAttackActor->getGlobalPosition();
    return true;
}

bool CPhysXLevelManager::OverlapsAttackCapsules(const NxVec3& kCentre, float fRadius)
{
    if (!m_pkScene)
        return false;
    // Collision is enabled on every attack capsule just for the sphere test and disabled again
    // afterwards; mask 16 is bit 4, the group the attack shapes use.
    for (CharacterSlot& kSlot : m_akSlots)
        if (kSlot.m_iState != SLOT_UNTRACKED && kSlot.m_pkAttackActor)
            kSlot.m_pkAttackActor->clearActorFlag(NX_AF_DISABLE_COLLISION);
    const bool bOverlap =
        m_pkScene->checkOverlapSphere(NxSphere(kCentre, fRadius), NX_ALL_SHAPES, 16);
    for (CharacterSlot& kSlot : m_akSlots)
        if (kSlot.m_iState != SLOT_UNTRACKED && kSlot.m_pkAttackActor)
            kSlot.m_pkAttackActor->raiseActorFlag(NX_AF_DISABLE_COLLISION);
    return bOverlap;
}

bool CPhysXLevelManager::RaycastItemHit(const NxVec3& kOrigin, const NxVec3& kDirection,
                                        float fLength, NxVec3* pkNormal)
{
    // A zero direction is rejected before casting.
    if (!m_pkScene || (kDirection.x == 0.0f && kDirection.y == 0.0f && kDirection.z == 0.0f))
        return false;
    NxRaycastHit kHit;
    NxShape* pkShape = m_pkScene->raycastClosestShape(NxRay(kOrigin, kDirection), NX_ALL_SHAPES,
                                                      kHit, 16, fLength, 0xffffff57);
    if (!pkShape)
        return false;
    const int32_t iSlot = SlotOfShapeData(pkShape->userData);
    // Shapes that are not characters and the player's own capsule are not item hits.
    if (iSlot < 0 || iSlot == m_iPlayerSlot)
        return false;
    if (m_pkCallback)
        m_pkCallback->OnItemHit(
            iSlot, kHit.worldImpact * 0.8f + pkShape->getGlobalPosition() * 0.2f, kHit.worldNormal);
    if (pkNormal)
        *pkNormal = kHit.worldNormal;
    return true;
}

void CPhysXLevelManager::onContactNotify(NxContactPair& kPair, NxU32)
{
    NxActor* apkActors[2] = {kPair.actors[0], kPair.actors[1]};
    if (!apkActors[0] || !apkActors[1] || !m_pkFacade)
        return;
    // The summed normal force's magnitude drives the impact sounds and the ragdoll sound.
    const float fForce = kPair.sumNormalForce.magnitude();
    void* apvUser[2] = {apkActors[0]->userData, apkActors[1]->userData};
    for (int i = 0; i < 2; ++i)
    {
        const int j = 1 - i;
        // For each side in turn: a group-3 actor without user data ends dispatch here, either as a
        // pair of such actors or by the role of the other actor's slot. Otherwise two user-data
        // actors are tried as object-object or object-level, and then a group-5 actor against a
        // group-2 actor as a ragdoll impact. The second pass tries the roles reversed.
        if (apkActors[i]->getGroup() == 3 && !apvUser[i])
        {
            if (apkActors[j]->getGroup() == 3 && !apvUser[j])
            {
                OnCharactersTouch(apkActors[0], apkActors[1]);
                return;
            }
            CPhysXSlot* pkOther = m_pkFacade->SlotOfUserData(apvUser[j]);
            if (!pkOther)
                return;
            if (pkOther->m_iRole == CPhysXSlot::ROLE_OBJECT)
            {
                OnCharacterTouchesObject(apkActors[i], apkActors[j]);
            }
            else if (pkOther->m_iRole == CPhysXSlot::ROLE_IGNORED)
            {
                if (CPhysXCharacterEntity* pkEntity = GetCharacterEntity(SlotOfActor(apkActors[i])))
                    pkEntity->SkipVelocityFeedback();
            }
            return;
        }
        if (apvUser[0] && apvUser[1])
        {
            CPhysXSlot* pkMine = m_pkFacade->SlotOfUserData(apvUser[i]);
            CPhysXSlot* pkOther = m_pkFacade->SlotOfUserData(apvUser[j]);
            if (pkMine && pkMine->m_iRole == CPhysXSlot::ROLE_OBJECT && pkOther)
            {
                if (pkOther->m_iRole == CPhysXSlot::ROLE_OBJECT)
                {
                    OnObjectsTouch(apkActors[i], apkActors[j], fForce);
                    return;
                }
                if (pkOther->m_iRole == CPhysXSlot::ROLE_LEVEL)
                {
                    OnObjectTouchesLevel(apkActors[i], fForce);
                    return;
                }
            }
        }
        if (apkActors[i]->getGroup() == 5 && apkActors[j]->getGroup() == 2)
        {
            OnRagdollImpact(apkActors[i], fForce);
            return;
        }
    }
}

void CPhysXLevelManager::OnObjectTouchesLevel(NxActor* pkObject, float fForce)
{
    // Object-on-level contacts below a force of 0.1 make no sound.
    if (fForce > 0.1f)
        if (CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance())
            pkObjects->PlayImpactSound(pkObject, 1, fForce, false);
}

void CPhysXLevelManager::OnObjectsTouch(NxActor* pkA, NxActor* pkB, float fForce)
{
    if (CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance())
    {
        pkObjects->PlayImpactSound(pkA, 3, fForce, false);
        pkObjects->PlayImpactSound(pkB, 3, fForce, false);
    }
}

void CPhysXLevelManager::OnRagdollImpact(NxActor* pkActor, float fForce)
{
    // Silent unless the force exceeds 3000 and the ragdoll's smoothed motion exceeds 3.
    if (fForce <= 3000.0f)
        return;
    CPhysXRagdoll* pkRagdolls = CPhysXRagdoll::GetInstance();
    const int32_t iSlot = SlotOfActor(pkActor);
    if (!pkRagdolls || iSlot < 0 || pkRagdolls->GetSmoothedMotion(iSlot) <= 3.0f)
        return;
    // Force 17500 gives fS 0.475, a volume of about 0.816 and distance scaled by about 0.606; any
    // force under about 3684 gives fS below 0.1 and stays silent.
    const float fS = std::fmin(fForce / 35000.0f, 1.0f) * 0.95f;
    if (fS < 0.1f)
        return;
    CSoundManager* pkSound = CSoundManager::GetInstance();
    const NxVec3 kAt = pkActor->getGlobalPosition();
    if (CTesSource* pkSource = pkSound ? pkSound->PlaySeAt(23, kAt.x, kAt.y, kAt.z) : nullptr)
    {
        pkSource->SetVolume(0.65f + 0.35f * fS, 0.0f);
        float fNear = 0.0f, fFar = 0.0f;
        pkSource->GetDistances(&fNear, &fFar);
        const float fScale = 0.25f + 0.75f * fS;
        pkSource->SetDistances(fNear * fScale, fFar * fScale);
    }
}

bool CPhysXLevelManager::OnCharacterTouchesObject(NxActor* pkCharacter, NxActor* pkObject)
{
    // Returns false only for pushable objects, and true otherwise, including on missing input.
    if (!pkCharacter || !pkObject || !m_pkFacade)
        return true;
    Lock();
    bool bResult = true;
    const NxVec3 kA = pkCharacter->getGlobalPosition();
    const NxVec3 kB = pkObject->getGlobalPosition();
    // The contact lies midway horizontally and 70% of the way up from the character toward the
    // object's height; kN points from the object toward the character, with its vertical part
    // scaled by 0.7.
    const NxVec3 kContact((kA.x + kB.x) * 0.5f, 0.7f * kB.y + 0.3f * kA.y, (kA.z + kB.z) * 0.5f);
    NxVec3 kN(kA.x - kB.x, 0.7f * (kA.y - kB.y), kA.z - kB.z);
    kN.normalize();
    const int32_t iCharacter = SlotOfActor(pkCharacter);
    CPhysXCharacterEntity* pkEntity = GetCharacterEntity(iCharacter);
    CPhysXSlot* pkObjectSlot = m_pkFacade->SlotOfUserData(pkObject->userData);
    CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance();
    void* pvRecord = pkObjectSlot ? pkObjectSlot->m_pvSurfaceFlags : nullptr;
    if (pkEntity && pkObjectSlot && pkObjects && pvRecord &&
        pkObjectSlot->m_iRole == CPhysXSlot::ROLE_OBJECT)
    {
        uint32_t uiFlags = pkObjects->GetRecordFlags(pvRecord);
        // The impact test runs once per record, because the tested flag is set afterwards, and
        // only for single-actor slots.
        if (m_pkFacade->IsSingleActorSlot(pkObjectSlot->m_iIndex) &&
            !(uiFlags & CPhysXObjectManager::RECORD_IMPACT_TESTED))
        {
            NiPoint3 kDelta;
            pkEntity->GetFootDelta(kDelta);
            const NxVec3 kRelative = ToNx(kDelta) - pkObject->getLinearVelocity();
            const float fClosing = -HeightAlongAxis(kRelative, kN);
            // The closing speed is the foot delta less the object's velocity, taken against kN; at
            // 25 or more the callback is told and the object takes 100 damage.
            if (fClosing >= 25.0f)
            {
                if (m_pkCallback)
                    m_pkCallback->OnObjectImpact(
                        iCharacter, pkObjects->GetImpactDamage(pvRecord), kN,
                        (uiFlags & CPhysXObjectManager::RECORD_IMPACT_FLAG) != 0);
                pkObjects->DamageObject(pvRecord, 100);
            }
            uiFlags |= CPhysXObjectManager::RECORD_IMPACT_TESTED;
            pkObjects->SetRecordFlags(pvRecord, uiFlags);
        }
        if (uiFlags & CPhysXObjectManager::RECORD_PUSHABLE)
        {
            bResult = false;
            const NxVec3& kV = pkEntity->GetMoveDirection();
            if (kV.x != 0.0f || kV.y != 0.0f || kV.z != 0.0f)
            {
                const float fK = pkEntity->IsRunning() ? 0.4f : 0.2f;
                // The push follows the move direction, at 0.4 when running and 0.2 otherwise, plus
                // 0.2 along −kN, away from the character, and is applied as a velocity change at
                // the contact.
                pkObject->addForceAtPos(kV * fK - kN * 0.2f, kContact, NX_VELOCITY_CHANGE, true);
            }
            pkEntity->SkipVelocityFeedback();
        }
        else if (uiFlags & CPhysXObjectManager::RECORD_SLIDING_DOOR)
        {
            // For a sliding door, the first actor's velocity is zeroed so the body's contact does
            // not drive it.
            if (CPhysXSlot* pkSlot = pkObjectSlot; pkSlot->m_spProp &&
                                                   pkSlot->m_spProp->GetSnapshot() &&
                                                   pkSlot->m_spProp->GetSnapshot()->GetActorCount())
                if (NiPhysXActorDesc* pkFirst = pkSlot->m_spProp->GetSnapshot()->GetActorAt(0))
                    if (NxActor* pkDoor = pkFirst->GetActor())
                        pkDoor->setLinearVelocity(NxVec3());
        }
    }
    Unlock();
    return bResult;
}

void CPhysXLevelManager::OnCharactersTouch(NxActor* pkA, NxActor* pkB)
{
    const int32_t iS = SlotOfActor(pkA);
    const int32_t iT = SlotOfActor(pkB);
    // A pair is ignored if either slot is unknown or report-only.
    if (iS < 0 || iT < 0 || m_akSlots[iS].m_iState == SLOT_REPORT_ONLY ||
        m_akSlots[iT].m_iState == SLOT_REPORT_ONLY)
        return;
    CPhysXCharacterEntity* pkS = m_apkEntities[iS];
    CPhysXCharacterEntity* pkT = m_apkEntities[iT];
    if (!pkS || !pkT)
        return;
    const NxVec3 kP = pkA->getGlobalPosition();
    const NxVec3 kQ = pkB->getGlobalPosition();
    NxVec3 kD(kP.x - kQ.x, 0.0f, kP.z - kQ.z);
    const float fE = kD.magnitude();
    NiPoint3 kDeltaS, kDeltaT;
    pkS->GetFootDelta(kDeltaS);
    pkT->GetFootDelta(kDeltaT);
    const NxVec3 kV(kDeltaS.x - kDeltaT.x, 0.0f, kDeltaS.z - kDeltaT.z);
    const float fSpeed = kV.magnitude();
    // Half the horizontal overlap times (relative speed / 18 + 0.25): radii 1 and 1, distance 1.5
    // and speed 0 give a push of 0.0625 on each character, in opposite directions.
    const float fPush =
        ((pkS->GetRadius() + pkT->GetRadius()) - fE) * 0.5f * (fSpeed * 0.0555556f + 0.25f);
    // When the two centres coincide, kN stays the zero vector and no push is applied.
    const NxVec3 kN = fE != 0.0f ? kD / fE : kD;
    pkS->AddPush(kN.x * fPush, kN.y * fPush, kN.z * fPush);
    pkT->AddPush(-kN.x * fPush, -kN.y * fPush, -kN.z * fPush);
    if ((pkS->IsRunning() || pkT->IsRunning()) && m_pkCallback)
    {
        const NxVec3& kPs = pkS->GetPosition();
        const NxVec3& kPt = pkT->GetPosition();
        // The x-z values are packed into x and y for the 2D test; the bump fires when the distance
        // from the origin, measured against kR and kR plus the relative foot delta, is under 70%
        // of the summed radii.
        const NxVec3 kR(kPs.x - kPt.x, kPs.z - kPt.z, 0.0f);
        const NxVec3 kP0(kR.x + kV.x, kR.y + kV.z, 0.0f);
        if (PointLineDistance2D(kP0, kR, NxVec3()) < 0.7f * (pkS->GetRadius() + pkT->GetRadius()))
            m_pkCallback->OnCharactersBump(iS, iT);
    }
}
