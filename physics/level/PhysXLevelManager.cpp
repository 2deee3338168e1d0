/*
 * Runs the level's physics world frame by frame. The constructor creates the facade and the
 * singleton managers. Initialize builds the scene node, the simulation, its materials, the
 * controller manager and the contact filtering. The destructor takes these down after waiting for
 * any running step. Update runs up to four phases picked by mask bits: phase 8 ends with StartStep
 * and phase 1 begins its work with CollectStep, so every method that changes actors first waits
 * for the step. Capsule shrink and push requests made outside a queue drain are deferred into a
 * 16-entry queue, which is replayed right after the step is collected.
 */
#include "physics/level/PhysXLevelManager.h"

#include "app/gamedata/FrameRate.h"
#include "physics/level/PhysX.h"
#include "physics/level/PhysXFakeObject.h"
#include "physics/level/PhysXItemEntityManager.h"
#include "physics/level/PhysXModelManager.h"
#include "physics/level/PhysXObjectManager.h"
#include "physics/level/PhysXRagdoll.h"
#include "sdk/crt/crt_rand.h"

#include <cmath>

CPhysXLevelManager::CPhysXLevelManager()
{
    // Initialize returns false when this is null, so everything that needs the simulation checks
    // it.
    m_pkFacade = CPhysX::Create();
    CPhysXObjectManager::Create();
    CPhysXAction::Create();
    CPhysXLoadManager::CreateDefault();
    CPhysXModelManager::Create();
    CPhysXSpaceAttrib::Create();
    CPhysXItemEntityManager::Create();
    // Each entry holds its own index, so a stable pointer to the slot number can be given as
    // ragdoll user data.
    for (int32_t i = 0; i < kCharacterSlots; ++i)
        m_aiSlotIndex[i] = i;
}

CPhysXLevelManager::~CPhysXLevelManager()
{
    // Nothing below may be released while the simulation may still be touching it.
    if (m_pkFacade)
        m_pkFacade->WaitForStep();
    // The loader goes first: nothing may be parsed into a level going away.
    if (CPhysXLoadManager* pkLoads = CPhysXLoadManager::GetInstance())
    {
        pkLoads->CancelRequests(nullptr, nullptr, 0);
        CPhysXLoadManager::Destroy();
    }
    // The slot id is -1 until a collision has been made active.
    if (m_pkFacade)
        m_pkFacade->ClearSurfaceAttributes(m_iActiveCollision);
    // This must run before m_pkScene is cleared, because RemoveCharacter only releases attack
    // actors and ragdolls while the scene pointer is set.
    for (int32_t i = 0; i < kCharacterSlots; ++i)
        RemoveCharacter(i);
    CPhysXRagdoll::Destroy();
    if (m_pkControllerManager)
    {
        NxReleaseControllerManager(m_pkControllerManager);
        m_pkControllerManager = nullptr;
    }
    CPhysXObjectManager::Destroy();
    CPhysXItemEntityManager::Destroy();
    CPhysXSpaceAttrib::Destroy();
    CPhysXModelManager::Destroy();
    CPhysXAction::Destroy();
    // Unhooked before the facade goes, so the scene can no longer call onContactNotify on this
    // object.
    if (m_pkScene)
        m_pkScene->setUserContactReport(nullptr);
    CPhysX::Destroy();
    m_pkFacade = nullptr;
    m_pkScene = nullptr;
    if (m_spSceneNode)
    {
        if (NiNode* pkParent = m_spSceneNode->GetParent())
            pkParent->DetachChild(m_spSceneNode);
        m_spSceneNode = nullptr;
    }
    // Only clears the registration when it points at this object, so destroying another instance
    // leaves the registered one alone.
    if (GetInstance() == this)
        SetInstance(nullptr);
}

// Returns the registered instance. A registered factory builds it, else a plain level is made;
// repeated calls return the same object.
CPhysXLevelManager* CPhysXLevelManager::Create()
{
    if (!GetInstance())
    {
        if (GetFactory())
            CManagerPort<CPhysXLevelManager>::Create();
        else
            SetInstance(new CPhysXLevelManager);
    }
    return GetInstance();
}

bool CPhysXLevelManager::Initialize(NiNode* pkSceneRoot)
{
    // The node is made and attached before the facade check, so a false return still leaves it
    // hung under the root.
    m_spSceneNode = new NiNode(150);
    m_pkSceneParent = pkSceneRoot;
    if (pkSceneRoot)
        pkSceneRoot->AttachChild(m_spSceneNode, true);
    if (CPhysXModelManager* pkModels = CPhysXModelManager::GetInstance())
        pkModels->Initialize(m_spSceneNode, 64);
    CPhysXFakeObject::SetPathGroups(10);
    CPhysXFakeObject::SetGroundGroups(8);
    if (!m_pkFacade)
        return false;
    // The physics step is half a frame. At 60 frames a second this gives 1 / (2 * 60) ≈ 0.00833 s.
    const float fStep = 1.0f / (2.0f * static_cast<float>(GetFrameRate()));
    if (!m_pkFacade->Init(m_spSceneNode, 3.0f, 0.01f, -3.0f, 0.05f, fStep, &m_kAllocator))
        return false;
    // Later code uses m_pkScene without a null check, relying on Init having succeeded here.
    m_pkScene = m_pkFacade->GetPhysXScene();
    CPhysXRagdoll::Create();
    m_pkSDKManager = m_pkFacade->GetSDKManager();
    m_pkFacade->CreateMaterials(CPhysX::kLevelMaterials);
    // The capsules slide along everything: their material has no friction.
    if (NxMaterial* pkMaterial = m_pkScene->getMaterialFromIndex(20))
    {
        pkMaterial->setStaticFriction(0.0f);
        pkMaterial->setDynamicFriction(0.0f);
        pkMaterial->setRestitution(0.0f);
    }
    if (CPhysXRagdoll* pkRagdolls = CPhysXRagdoll::GetInstance())
        pkRagdolls->CreateMaterial();
    if (CPhysXItemEntityManager* pkItems = CPhysXItemEntityManager::GetInstance())
        pkItems->CreateRoot(m_pkScene);
    m_pkControllerManager = NxCreateControllerManager(&m_kAllocator);
    // Contacts of the group pairs flagged below arrive in onContactNotify.
    m_pkScene->setUserContactReport(this);
    m_pkScene->setActorGroupPairFlags(3, 3, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH);
    m_pkScene->setActorGroupPairFlags(3, 4, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH);
    m_pkScene->setActorGroupPairFlags(3, 6, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH);
    m_pkScene->setActorGroupPairFlags(
        4, 2, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_ON_TOUCH | NX_NOTIFY_FORCES);
    m_pkScene->setActorGroupPairFlags(4, 4, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_FORCES);
    m_pkScene->setActorGroupPairFlags(5, 2, NX_NOTIFY_ON_START_TOUCH | NX_NOTIFY_FORCES);
    // Under PhysX group-mask filtering, each shape's mask has bit 0 flipped by XOR with the
    // constants, the two results are ANDed, and a pair collides only when that result is nonzero.
    m_pkScene->setFilterOps(NX_FILTEROP_XOR, NX_FILTEROP_XOR, NX_FILTEROP_AND);
    NxGroupsMask kOne;
    kOne.bits0 = 1;
    m_pkScene->setFilterConstant0(kOne);
    m_pkScene->setFilterConstant1(kOne);
    m_pkScene->setFilterBool(true);
    return true;
}

void CPhysXLevelManager::EndPlay()
{
    // Queued requests are dropped without running. The cursor goes back to -1, so later shrink and
    // push calls queue again.
    m_iQueueCount = 0;
    m_iQueueCursor = -1;
}

void CPhysXLevelManager::Lock()
{
    if (m_pkSDKManager)
        m_pkSDKManager->WaitSDKLock();
}

void CPhysXLevelManager::Unlock()
{
    if (m_pkSDKManager)
        m_pkSDKManager->ReleaseSDKLock();
}

// Returns false when all 16 entries are used. The caller then has to wait for the step and do the
// work itself.
bool CPhysXLevelManager::QueueRequest(int32_t iKind, int32_t iSlot, int32_t iFlag)
{
    if (m_iQueueCount >= kQueueCapacity)
        return false;
    m_akQueue[m_iQueueCount++] = {iKind, iSlot, iFlag};
    return true;
}

void CPhysXLevelManager::Update(double dTime, uint8_t ucMask)
{
    if (ucMask & 1)
        RunPhase1(dTime);
    if (ucMask & 2)
        RunPhase2();
    if (ucMask & 4)
        RunPhase4(dTime);
    if (ucMask & 8)
        RunPhase8();
}

void CPhysXLevelManager::RunPhase1(double dTime)
{
    // The parity flips on each call, so even slots are checked on one run and odd slots on the
    // next. Each slot is tested every other phase 1.
    ms_iFallOutParity ^= 1;
    CPhysXRagdoll* pkRagdolls = CPhysXRagdoll::GetInstance();
    for (int32_t i = ms_iFallOutParity; i < kCharacterSlots; i += 2)
    {
        CPhysXCharacterEntity* pkEntity = m_apkEntities[i];
        if (!pkEntity)
            continue;
        CharacterSlot& kSlot = m_akSlots[i];
        const bool bRagdoll = kSlot.m_iState == SLOT_RAGDOLL && pkRagdolls;
        NxVec3 kAt;
        if (bRagdoll)
        {
            kAt = pkRagdolls->GetPosition(i);
        }
        else
        {
            NiPoint3 kFoot;
            pkEntity->GetFootPosition(kFoot);
            kAt = NxVec3(kFoot.x, kFoot.y, kFoot.z);
        }
        // A point at or above -4000 is still in the world. The safe point is only refreshed by a
        // grounded capsule, never by a ragdoll.
        if (kAt.y >= kFallOutY)
        {
            if (!bRagdoll && (pkEntity->GetGroundFlags() & CPhysXCharacterEntity::GROUND_ON))
                kSlot.m_kLastSafe = kAt;
            continue;
        }
        // Fallen out of the world: back to a safe point of the map, or to
        // where the feet last stood when the map offers none.
        NxVec3 kPoint = kSlot.m_kLastSafe;
        NiPoint3 kPicked;
        // The hook's point takes precedence; m_kLastSafe is only the fallback.
        if (ms_pfnSafePoint && ms_pfnSafePoint(kPicked))
            kPoint = NxVec3(kPicked.x, kPicked.y, kPicked.z);
        if (bRagdoll)
            pkRagdolls->SetPosition(i, NxVec3(kPoint.x, kPoint.y + 10.0f, kPoint.z));
        else
            pkEntity->Teleport(kPoint.x, kPoint.y, kPoint.z, true);
    }
    // Collecting the step here, before RunQueue, lets the queued requests change actors while no
    // step runs.
    if (m_pkFacade)
        m_pkFacade->CollectStep(dTime);
    RunQueue();
    for (int32_t i = 0; i < kCharacterSlots; ++i)
    {
        CharacterSlot& kSlot = m_akSlots[i];
        if (!kSlot.m_bCapturePending)
            continue;
        // Captures are only made for slots that are tracked and not ragdolls, but the pending flag
        // is cleared in every case.
        if (kSlot.m_iState != SLOT_UNTRACKED && kSlot.m_iState != SLOT_RAGDOLL && pkRagdolls)
            pkRagdolls->CaptureBonePositions(i, kSlot.m_pkModel);
        kSlot.m_bCapturePending = false;
    }
}

void CPhysXLevelManager::RunQueue()
{
    for (int32_t i = 0; i < m_iQueueCount; ++i)
    {
        // A cursor other than -1 makes SetAttackCapsuleShrunk apply at once, instead of requeueing
        // or waiting.
        m_iQueueCursor = i;
        const Request kRequest = m_akQueue[i];
        if (kRequest.m_iKind == REQUEST_SHRINK)
            SetAttackCapsuleShrunk(kRequest.m_iSlot, kRequest.m_iFlag != 0);
        else if (kRequest.m_iKind == REQUEST_PUSH)
            PushAroundCharacter(kRequest.m_iSlot);
    }
    m_iQueueCount = 0;
    m_iQueueCursor = -1;
}

void CPhysXLevelManager::RunPhase2()
{
    for (CPhysXCharacterEntity* pkEntity : m_apkEntities)
        if (pkEntity)
            pkEntity->PreMove();
}

void CPhysXLevelManager::RunPhase4(double dTime)
{
    // Attack capsules collide only for the span of CPhysXAction::Update. Outside it they stay
    // flagged NX_AF_DISABLE_COLLISION.
    for (int32_t i = 0; i < kCharacterSlots; ++i)
        if (m_akSlots[i].m_iState != SLOT_UNTRACKED && m_akSlots[i].m_pkAttackActor)
            m_akSlots[i].m_pkAttackActor->clearActorFlag(NX_AF_DISABLE_COLLISION);
    if (CPhysXAction* pkAction = CPhysXAction::GetInstance())
        pkAction->Update();
    for (int32_t i = 0; i < kCharacterSlots; ++i)
        if (m_akSlots[i].m_iState != SLOT_UNTRACKED && m_akSlots[i].m_pkAttackActor)
            m_akSlots[i].m_pkAttackActor->raiseActorFlag(NX_AF_DISABLE_COLLISION);
    UpdateRagdollRest();
    if (CPhysXItemEntityManager* pkItems = CPhysXItemEntityManager::GetInstance())
        pkItems->Update(static_cast<float>(dTime));
    if (CPhysXObjectManager* pkObjects = CPhysXObjectManager::GetInstance())
    {
        pkObjects->UpdateWind(0.0025f);
        pkObjects->UpdateObjects();
    }
}

void CPhysXLevelManager::RunPhase8()
{
    // Posture and attack capsule follow the entity's new position, so they are placed after Move
    // and only for tracked slots.
    for (int32_t i = 0; i < kCharacterSlots; ++i)
    {
        if (!m_apkEntities[i])
            continue;
        m_apkEntities[i]->Move();
        if (m_akSlots[i].m_iState != SLOT_UNTRACKED)
        {
            UpdatePosture(i);
            PlaceAttackCapsule(i);
        }
    }
    // Controllers are updated before the step starts. From StartStep until the next CollectStep
    // the simulation may be running.
    if (m_pkControllerManager)
        m_pkControllerManager->updateControllers();
    if (m_pkFacade)
        m_pkFacade->StartStep();
}

void CPhysXLevelManager::UpdateRagdollRest()
{
    CPhysXRagdoll* pkRagdolls = CPhysXRagdoll::GetInstance();
    if (!pkRagdolls)
        return;
    pkRagdolls->Update();
    if (!m_pkCallback)
        return;
    for (int32_t i = 0; i < kCharacterSlots; ++i)
    {
        CharacterSlot& kSlot = m_akSlots[i];
        // Fires once per ragdoll start, because StartRagdoll sets the settling flag. With no
        // callback installed the flag stays set, so the event comes once a callback exists.
        if (kSlot.m_iState == SLOT_RAGDOLL && kSlot.m_bRagdollSettling &&
            pkRagdolls->GetMotion(i) < 0.15f)
        {
            m_pkCallback->OnRagdollRest(i);
            kSlot.m_bRagdollSettling = false;
        }
    }
}

CPhysXCharacterEntity* CPhysXLevelManager::GetCharacterEntity(int32_t iSlot)
{
    // Out-of-range slots give null instead of indexing past the arrays.
    return iSlot >= 0 && iSlot < kCharacterSlots ? m_apkEntities[iSlot] : nullptr;
}

int32_t CPhysXLevelManager::GetCharacterSlotState(int32_t iSlot) const
{
    return iSlot >= 0 && iSlot < kCharacterSlots ? m_akSlots[iSlot].m_iState : SLOT_UNTRACKED;
}

const CPhysXLevelManager::CharacterSlot* CPhysXLevelManager::GetCharacterSlot(int32_t iSlot) const
{
    return iSlot >= 0 && iSlot < kCharacterSlots ? &m_akSlots[iSlot] : nullptr;
}

void CPhysXLevelManager::RemoveCharacter(int32_t iSlot)
{
    if (iSlot < 0 || iSlot >= kCharacterSlots)
        return;
    // The entity is deleted even for an untracked slot; the step is awaited first.
    if (m_pkFacade)
        m_pkFacade->WaitForStep();
    delete m_apkEntities[iSlot];
    m_apkEntities[iSlot] = nullptr;
    CharacterSlot& kSlot = m_akSlots[iSlot];
    if (kSlot.m_iState != SLOT_UNTRACKED && m_pkScene)
    {
        if (kSlot.m_iState == SLOT_RAGDOLL)
            if (CPhysXRagdoll* pkRagdolls = CPhysXRagdoll::GetInstance())
                pkRagdolls->Release(iSlot);
        if (kSlot.m_pkAttackActor)
        {
            // Actor release is done under the SDK lock.
            Lock();
            m_pkScene->releaseActor(*kSlot.m_pkAttackActor);
            Unlock();
            kSlot.m_pkAttackActor = nullptr;
        }
    }
    // Only the state and the player slot are reset; the slot's other fields keep their values.
    kSlot.m_iState = SLOT_UNTRACKED;
    if (m_iPlayerSlot == iSlot)
        m_iPlayerSlot = -1;
}

void CPhysXLevelManager::SetCharacterPhysicsState(int32_t iSlot, bool bEnable, bool bResponseOnly)
{
    CPhysXCharacterEntity* pkEntity = GetCharacterEntity(iSlot);
    if (!pkEntity)
        return;
    int32_t& iState = m_akSlots[iSlot].m_iState;
    // Untracked and ragdoll slots are left alone; EndRagdoll is the way out of the ragdoll state.
    if (iState == SLOT_UNTRACKED || iState == SLOT_RAGDOLL)
        return;
    if (bEnable)
    {
        if (iState == SLOT_NORMAL)
            return;
        m_pkFacade->WaitForStep();
        pkEntity->SetPhysicsEnabled(true, false);
        iState = SLOT_NORMAL;
    }
    else if (bResponseOnly)
    {
        if (iState != SLOT_NORMAL)
            return;
        m_pkFacade->WaitForStep();
        pkEntity->SetPhysicsEnabled(false, true);
        iState = SLOT_REPORT_ONLY;
    }
    else if (iState != SLOT_NO_COLLISION)
    {
        m_pkFacade->WaitForStep();
        pkEntity->SetPhysicsEnabled(false, false);
        iState = SLOT_NO_COLLISION;
    }
}

void CPhysXLevelManager::StartRagdoll(int32_t iSlot, bool bStrong, bool bScatter,
                                      uint32_t uiFixedJoints)
{
    CPhysXCharacterEntity* pkEntity = GetCharacterEntity(iSlot);
    // A tracked slot may lack an entity, so pkEntity may be null below.
    CharacterSlot* pkSlot = iSlot >= 0 && iSlot < kCharacterSlots ? &m_akSlots[iSlot] : nullptr;
    if (!pkSlot || pkSlot->m_iState == SLOT_UNTRACKED)
        return;
    CPhysXRagdoll::StartParams kParams;
    kParams.m_kStartVelocity = NxVec3(0.0f, 2.0f, 0.0f);
    if (bScatter)
    {
        // The angle is 0 to 359 degrees in radians, the distance 0 to 4.9 in steps of 0.1. For
        // example, 90 and 20 give about (0, 2, 2) as the start velocity.
        const float fAngle = static_cast<float>(crt::rand() % 360) * 0.0174533f;
        const float fDistance = static_cast<float>(crt::rand() % 50) * 0.1f;
        kParams.m_kStartVelocity.x += std::cos(fAngle) * fDistance;
        kParams.m_kStartVelocity.z += std::sin(fAngle) * fDistance;
    }
    kParams.m_fVelocityScale = bStrong ? 30.0f : 0.0f;
    if (m_pkFacade)
        m_pkFacade->WaitForStep();
    if (pkEntity)
        pkEntity->SetPhysicsEnabled(false, false);
    // The ragdoll scale follows the capsule: radius 25 gives 20.
    kParams.m_fScale = 0.8f * pkSlot->m_fCapsuleRadius;
    kParams.m_fMass = pkSlot->m_fBodyMass;
    kParams.m_fTwistScale = 0.6f;
    kParams.m_uiFixedJoints = uiFixedJoints;
    kParams.m_pvUserData = &m_aiSlotIndex[iSlot];
    CPhysXRagdoll* pkRagdolls = CPhysXRagdoll::GetInstance();
    // The state only becomes SLOT_RAGDOLL when Start succeeds. On failure the entity keeps its
    // physics disabled and its old state.
    if (pkRagdolls && pkRagdolls->Start(iSlot, pkSlot->m_pkModel, kParams))
    {
        pkSlot->m_iState = SLOT_RAGDOLL;
        pkSlot->m_bRagdollSettling = true;
    }
}

void CPhysXLevelManager::EndRagdoll(int32_t iSlot)
{
    if (GetCharacterSlotState(iSlot) != SLOT_RAGDOLL)
        return;
    CharacterSlot& kSlot = m_akSlots[iSlot];
    if (m_pkFacade)
        m_pkFacade->WaitForStep();
    if (CPhysXRagdoll* pkRagdolls = CPhysXRagdoll::GetInstance())
        pkRagdolls->Release(iSlot);
    if (CPhysXCharacterEntity* pkEntity = m_apkEntities[iSlot])
    {
        pkEntity->SetPhysicsEnabled(true, false);
        // The capsule is teleported to the main node's world position, where the ragdoll left the
        // body.
        if (kSlot.m_pkMain)
        {
            const NiPoint3& kAt = kSlot.m_pkMain->GetWorldTranslate();
            pkEntity->Teleport(kAt.x, kAt.y, kAt.z, true);
        }
    }
    // The slot becomes SLOT_NORMAL even when it has no entity.
    kSlot.m_iState = SLOT_NORMAL;
}

void CPhysXLevelManager::ApplyRagdollImpulse(int32_t iSlot, const NiPoint3& kForce,
                                             const NiPoint3& kPoint)
{
    if (GetCharacterSlotState(iSlot) != SLOT_RAGDOLL)
        return;
    if (CPhysXRagdoll* pkRagdolls = CPhysXRagdoll::GetInstance())
        pkRagdolls->ApplyForceAt(iSlot, NxVec3(kForce.x, kForce.y, kForce.z),
                                 NxVec3(kPoint.x, kPoint.y, kPoint.z));
}

void CPhysXLevelManager::MarkCharacterSlot(int32_t iSlot, bool bNow)
{
    if (iSlot < 0 || iSlot >= kCharacterSlots)
        return;
    CharacterSlot& kSlot = m_akSlots[iSlot];
    // A deferred capture is done in the next phase 1. An immediate one skips untracked and ragdoll
    // slots.
    if (!bNow)
    {
        kSlot.m_bCapturePending = true;
        return;
    }
    if (kSlot.m_iState != SLOT_UNTRACKED && kSlot.m_iState != SLOT_RAGDOLL)
        if (CPhysXRagdoll* pkRagdolls = CPhysXRagdoll::GetInstance())
            pkRagdolls->CaptureBonePositions(iSlot, kSlot.m_pkModel);
}

void CPhysXLevelManager::SetAttackCapsuleShrunk(int32_t iSlot, bool bShrink)
{
    if (iSlot < 0 || iSlot >= kCharacterSlots)
        return;
    // Outside a queue drain the change is queued. Only when the queue is full does it wait for the
    // step and apply now.
    if (m_iQueueCursor == -1)
    {
        if (QueueRequest(REQUEST_SHRINK, iSlot, bShrink ? 1 : 0))
            return;
        if (m_pkFacade)
            m_pkFacade->WaitForStep();
    }
    CharacterSlot& kSlot = m_akSlots[iSlot];
    if (kSlot.m_iState == SLOT_UNTRACKED || !kSlot.m_pkAttackActor ||
        kSlot.m_pkAttackActor->getNbShapes() == 0)
        return;
    NxCapsuleShape* pkShape = kSlot.m_pkAttackActor->getShapes()[0]->isCapsule();
    // The first shape has to be a capsule. Asking for the current state is a no-op, so repeated
    // calls never shrink the radius twice.
    if (!pkShape || kSlot.m_bAttackShrunk == bShrink)
        return;
    Lock();
    // Shrunk radius is 0.6 of the attack radius: 10 becomes 6.
    pkShape->setRadius(bShrink ? 0.6f * kSlot.m_fAttackRadius : kSlot.m_fAttackRadius);
    Unlock();
    kSlot.m_bAttackShrunk = bShrink;
}
