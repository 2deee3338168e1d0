/*
 * Runs the level's physics through one CPhysX object. Create makes the single instance, and Init
 * creates the SDK and one scene with gravity scaled by frame rate. CreateMaterials adds the
 * scene's base materials and records the highest material index as the material floor. Level
 * pieces live in a fixed array of slots; a slot is filled from a loaded stream or cloned from
 * another slot, and SetSlotKind decides whether its prop joins the scene and its node joins the
 * scene root. Each frame, CollectStep fetches the step that StartStep began, pushes poses into
 * shown nodes, releases marked slots and records the next step target.
 */
#include "physics/level/PhysX.h"

#include "app/gamedata/FrameRate.h"
#include "engine/core/object/NiCloningProcess.h"
#include "engine/core/object/NiStream.h"
#include "physics/level/PhysXMath.h"

#include <algorithm>

// Each slot's m_iIndex is set once here to equal its position. The actors' user data and
// SlotOfUserData both rely on this.
CPhysX::CPhysX()
{
    for (int32_t i = 0; i < kSlotCount; ++i)
        m_akSlots[i].m_iIndex = i;
}

// Slots are released while the scene still exists, so each prop can be removed from it. The scene
// goes next, and the SDK goes last.
CPhysX::~CPhysX()
{
    for (int32_t i = 0; i < kSlotCount; ++i)
    {
        ReleaseSlot(i);
        ClearSurfaceAttributes(i);
    }
    if (m_spScene)
    {
        m_spScene->ReleaseScene();
        m_spScene = nullptr;
    }
    m_spSceneDesc = nullptr;
    // m_bOwnsSDK becomes true only after CreateSDK succeeded, so the SDK is released only if Init
    // created it.
    if (m_pkSDKManager && m_bOwnsSDK)
        m_pkSDKManager->ReleaseSDK();
    m_pkSDKManager = nullptr;
    m_pkPhysXScene = nullptr;
    // Clears the static only when it points at this object.
    if (ms_pkInstance == this)
        ms_pkInstance = nullptr;
}

// Repeated calls return the existing instance; a second instance is never made.
CPhysX* CPhysX::Create()
{
    if (!ms_pkInstance)
        ms_pkInstance = new CPhysX;
    return ms_pkInstance;
}

void CPhysX::Destroy()
{
    delete ms_pkInstance;
    ms_pkInstance = nullptr;
}

float CPhysX::GravityFor(int iFrameRate, float fGravityScale)
{
    // Example: at 30 frames per second the quotient is 2, so gravity is 2 × -980 × 0.01 × scale =
    // -19.6 × scale. At 60 it is -9.8 × scale. A rate of 0 or below is treated like 30.
    const float fQuotient = iFrameRate > 0 ? 60.0f / static_cast<float>(iFrameRate) : 2.0f;
    return fQuotient * -980.0f * 0.01f * fGravityScale;
}

// Returns false on a null root, a missing manager, a failed SDK or a failed scene. The root and
// manager are stored before those checks. If only the scene fails, the SDK stays created and
// owned, and the destructor still releases it.
bool CPhysX::Init(NiNode* pkSceneRoot, float fGravityScale, float fSkinWidth, float fBounce,
                  float fSleepEnergy, float fTimeStep, NxUserAllocator* pkAllocator)
{
    if (!pkSceneRoot)
        return false;
    m_pkSceneRoot = pkSceneRoot;
    m_pkSDKManager = NiPhysXSDKManager::GetManager();
    if (!m_pkSDKManager)
        return false;
    NxPhysicsSDKDesc kSDKDesc;
    kSDKDesc.hwPageSize = 65536;
    kSDKDesc.hwPageMax = 256;
    kSDKDesc.hwConvexMax = 2048;
    kSDKDesc.cookerThreadMask = 0;
    kSDKDesc.flags = 0;
    if (!m_pkSDKManager->CreateSDK(pkAllocator, &m_kOutput, kSDKDesc))
        return false;
    m_bOwnsSDK = true;
    NxPhysicsSDK* pkSDK = m_pkSDKManager->GetSDK();
    pkSDK->setParameter(NX_SKIN_WIDTH, fSkinWidth);
    pkSDK->setParameter(NX_BOUNCE_THRESHOLD, fBounce);
    pkSDK->setParameter(NX_DEFAULT_SLEEP_ENERGY, fSleepEnergy);
    pkSDK->setParameter(NX_DEFAULT_SLEEP_LIN_VEL_SQUARED, 0.0225f);
    pkSDK->setParameter(NX_DEFAULT_SLEEP_ANG_VEL_SQUARED, 0.0144f);
    pkSDK->setParameter(NX_VISUALIZATION_SCALE, 1.0f);
    pkSDK->setParameter(NX_VISUALIZE_COLLISION_SHAPES, 1.0f);
    pkSDK->setParameter(NX_VISUALIZE_BODY_AXES, 1.0f);

    // The scene descriptor must exist first, because the SDK scene is created from its settings.
    m_spScene = new NiPhysXScene;
    m_spSceneDesc = new NiPhysXSceneDesc;
    NxScene* pkScene = m_pkSDKManager->CreateScene(m_spSceneDesc->GetNxSceneDesc());
    // Without a scene nothing of the level can work: refuse rather than set
    // gravity on nothing.
    if (!pkScene)
    {
        m_spScene = nullptr;
        m_spSceneDesc = nullptr;
        return false;
    }
    m_spScene->SetPhysXScene(pkScene);
    pkScene->setGravity(NxVec3(0.0f, GravityFor(GetFrameRate(), fGravityScale), 0.0f));
    m_spScene->m_fTimestep = fTimeStep;
    m_spScene->m_usFlags |= NiPhysXScene::UPDATE_DEST;
    // The floor restarts at 0, so CreateMaterials and RaiseMaterialFloor rebuild it for this
    // scene.
    m_uiMaterialFloor = 0;
    // This raw scene stays null until Init succeeds, and that is what CreateMaterials and
    // ReleaseExtraMaterials test.
    m_pkPhysXScene = pkScene;
    return true;
}

// Does nothing before a successful Init or when the count is 0 or less. Every material gets the
// same settings. A material that fails to create is skipped and leaves the floor unchanged.
void CPhysX::CreateMaterials(int32_t iCount)
{
    if (!m_pkPhysXScene || iCount <= 0)
        return;
    for (int32_t i = 0; i < iCount; ++i)
    {
        NxMaterialDesc kDesc;
        kDesc.dynamicFriction = 0.25f;
        kDesc.staticFriction = 0.25f;
        kDesc.restitution = 0.5f;
        kDesc.dynamicFrictionV = 0.0f;
        kDesc.staticFrictionV = 0.0f;
        kDesc.dirOfAnisotropy = NxVec3(1.0f, 0.0f, 0.0f);
        kDesc.flags = 0;
        kDesc.frictionCombineMode = NX_CM_AVERAGE;
        kDesc.restitutionCombineMode = NX_CM_AVERAGE;
        kDesc.spring = nullptr;
        if (NxMaterial* pkMaterial = m_pkPhysXScene->createMaterial(kDesc))
            m_uiMaterialFloor =
                std::max<uint32_t>(m_uiMaterialFloor, pkMaterial->getMaterialIndex());
    }
}

// Returns the lowest free index, or -1 when all 256 slots are in use.
int32_t CPhysX::FindFreeSlot() const
{
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (m_akSlots[i].m_uiKind == CPhysXSlot::KIND_FREE)
            return i;
    return -1;
}

// Returns null outside 0 to 255, including the -1 from a full FindFreeSlot. Callers passing that
// index on therefore fail without touching any slot.
CPhysXSlot* CPhysX::GetSlot(int32_t iSlot)
{
    return iSlot >= 0 && iSlot < kSlotCount ? &m_akSlots[iSlot] : nullptr;
}

// Accepts only a pointer to exactly some slot's m_iIndex. The last slot's word is included by the
// bound, and the offset from slot 0's word must be a whole number of slots. Example: a pointer to
// slot 3's word gives an offset of 3 × sizeof(CPhysXSlot), which maps to slot 3. A pointer into
// another member fails the remainder test.
CPhysXSlot* CPhysX::SlotOfUserData(const void* pvUserData)
{
    const auto* pcWord = static_cast<const char*>(pvUserData);
    const auto* pcFirst = reinterpret_cast<const char*>(&m_akSlots[0].m_iIndex);
    const auto* pcEnd = reinterpret_cast<const char*>(&m_akSlots[kSlotCount - 1].m_iIndex);
    if (!pcWord || pcWord < pcFirst || pcWord > pcEnd)
        return nullptr;
    const size_t uiOffset = static_cast<size_t>(pcWord - pcFirst);
    if (uiOffset % sizeof(CPhysXSlot) != 0)
        return nullptr;
    return &m_akSlots[uiOffset / sizeof(CPhysXSlot)];
}

// Scans indices downward from 65535 and stops at the first material the prop's table holds.
// Example: a table holding 0, 5 and 60 raises the floor to at least 60. An empty table returns at
// once.
void CPhysX::RaiseMaterialFloor(NiPhysXProp* pkProp)
{
    NiPhysXPropDesc* pkDesc = pkProp ? pkProp->GetSnapshot() : nullptr;
    if (!pkDesc)
        return;
    for (uint32_t i = 0; i < 65536; ++i)
    {
        // The table is keyed by index; its highest key is what matters.
        if (pkDesc->GetMaterialCount() == 0)
            break;
        const uint32_t uiIndex = 65535 - i;
        if (pkDesc->GetMaterialAt(static_cast<uint16_t>(uiIndex)))
        {
            m_uiMaterialFloor = std::max(m_uiMaterialFloor, uiIndex);
            break;
        }
    }
}

// Needs a free slot, a non-zero kind and a stream. Object 0 is taken as the node, which is null if
// it is not an NiAVObject. The first prop found among objects 1 onward becomes the slot's prop.
int32_t CPhysX::CreateSlotFromStream(NiStream* pkStream, int32_t iSlot, uint32_t uiKind)
{
    CPhysXSlot* pkSlot = GetSlot(iSlot);
    if (!pkSlot || pkSlot->m_uiKind != CPhysXSlot::KIND_FREE || uiKind == 0 || !pkStream)
        return -1;
    NiAVObjectPtr spNode;
    NiPhysXPropPtr spProp;
    const unsigned int uiCount = pkStream->GetObjectCount();
    if (uiCount > 0)
        spNode = NiDynamicCast(NiAVObject, pkStream->GetObjectAt(0));
    for (unsigned int i = 1; i < uiCount && !spProp; ++i)
        spProp = NiDynamicCast(NiPhysXProp, pkStream->GetObjectAt(i));
    // The stream's list is cleared whether or not a prop was found, so the stream keeps no
    // references; the local smart pointers keep the objects alive until they are stored.
    pkStream->RemoveAllObjects();
    // With no prop, the slot stays free and the node is dropped.
    if (!spProp)
        return -1;
    // Raising the floor to the prop's highest material index keeps ReleaseExtraMaterials from
    // releasing the prop's materials.
    RaiseMaterialFloor(spProp);
    pkSlot->m_spNode = spNode;
    pkSlot->m_spProp = spProp;
    SetSlotKind(iSlot, uiKind);
    return iSlot;
}

// The source must be in use and the destination free. A null source node or prop leaves the
// destination's matching pointer unchanged.
int32_t CPhysX::CloneSlot(int32_t iDestination, int32_t iSource, uint32_t uiKind)
{
    CPhysXSlot* pkTo = GetSlot(iDestination);
    CPhysXSlot* pkFrom = GetSlot(iSource);
    if (!pkTo || !pkFrom || pkTo->m_uiKind != CPhysXSlot::KIND_FREE ||
        pkFrom->m_uiKind == CPhysXSlot::KIND_FREE || uiKind == 0)
        return -1;
    NiCloningProcess kCloning(37);
    kCloning.m_eCopyType = NiCloningProcess::COPY_EXACT;
    if (pkFrom->m_spNode)
        pkTo->m_spNode = NiDynamicCast(NiAVObject, pkFrom->m_spNode->Clone(kCloning));
    if (pkFrom->m_spProp)
        pkTo->m_spProp = NiDynamicCast(NiPhysXProp, pkFrom->m_spProp->Clone(kCloning));
    SetSlotKind(iDestination, uiKind);
    // Forced: every scene material above the floor is released after each clone, whatever the
    // count.
    ReleaseExtraMaterials(true);
    return iDestination;
}

// Kinds 2 and 3 add the prop to the scene and tag each live actor. Only kind 2 attaches the node
// under the root and refreshes its properties and effects. Afterwards flags, surface pointer and
// role are reset, so callers set role and surface flags after the kind.
void CPhysX::SetSlotKind(int32_t iSlot, uint32_t uiKind)
{
    CPhysXSlot* pkSlot = GetSlot(iSlot);
    if (!pkSlot)
        return;
    if ((uiKind == CPhysXSlot::KIND_SHOWN || uiKind == CPhysXSlot::KIND_SIMULATED) &&
        pkSlot->m_spProp && m_spScene)
    {
        m_spScene->AddProp(pkSlot->m_spProp, 0);
        if (NiPhysXPropDesc* pkDesc = pkSlot->m_spProp->GetSnapshot())
            for (uint32_t i = 0; i < pkDesc->GetActorCount(); ++i)
                if (NiPhysXActorDesc* pkActorDesc = pkDesc->GetActorAt(i))
                    if (NxActor* pkActor = pkActorDesc->GetActor())
                    {
                        // Points at the slot's word inside the singleton's fixed array, so the
                        // address stays valid while the slot exists.
                        pkActor->userData = &pkSlot->m_iIndex;
                        pkActor->raiseBodyFlag(NX_BF_ENERGY_SLEEP_TEST);
                    }
    }
    if (uiKind == CPhysXSlot::KIND_SHOWN && pkSlot->m_spNode && m_pkSceneRoot)
    {
        m_pkSceneRoot->AttachChild(pkSlot->m_spNode, true);
        m_pkSceneRoot->UpdateProperties();
        m_pkSceneRoot->UpdateEffects();
    }
    // A surface array left by an earlier use of the slot is ours to free.
    if (pkSlot->m_iRole == CPhysXSlot::ROLE_LEVEL)
        delete[] static_cast<uint32_t*>(pkSlot->m_pvSurfaceFlags);
    pkSlot->m_uiKind = uiKind;
    pkSlot->m_uiFlags = 0;
    pkSlot->m_pvSurfaceFlags = nullptr;
    pkSlot->m_iRole = CPhysXSlot::ROLE_NONE;
}

// The slot stays live until the next CollectStep releases it.
void CPhysX::MarkSlotForRelease(int32_t iSlot)
{
    CPhysXSlot* pkSlot = GetSlot(iSlot);
    if (!pkSlot)
        return;
    pkSlot->m_uiFlags |= CPhysXSlot::FLAG_RELEASE;
    // A level object's record may be given to a new object before the slot
    // goes at the next collection: contacts of the step in flight must not
    // reach it through this slot any more.
    if (pkSlot->m_iRole == CPhysXSlot::ROLE_OBJECT)
    {
        pkSlot->m_iRole = CPhysXSlot::ROLE_NONE;
        pkSlot->m_pvSurfaceFlags = nullptr;
    }
}

// The prop leaves the scene before its reference is dropped. The node is detached only if it is
// still a direct child of the root. Flags, role and surface pointer are left for SetSlotKind to
// reset on reuse; on a free slot, only the kind is rewritten.
void CPhysX::ReleaseSlot(int32_t iSlot)
{
    CPhysXSlot* pkSlot = GetSlot(iSlot);
    if (!pkSlot)
        return;
    if (pkSlot->m_spProp)
    {
        if (m_spScene)
            m_spScene->RemoveProp(pkSlot->m_spProp);
        pkSlot->m_spProp = nullptr;
    }
    if (pkSlot->m_spNode)
    {
        if (m_pkSceneRoot && pkSlot->m_spNode->GetParent() == m_pkSceneRoot)
            m_pkSceneRoot->DetachChild(pkSlot->m_spNode);
        pkSlot->m_spNode = nullptr;
    }
    pkSlot->m_uiKind = CPhysXSlot::KIND_FREE;
}

// Unforced, this acts only when the scene holds 10001 or more materials. Example: floor 53, 120
// materials and force set releases indices 54 to 119; the same case unforced releases nothing.
void CPhysX::ReleaseExtraMaterials(bool bForce)
{
    if (!m_pkPhysXScene)
        return;
    const NxU32 uiCount = m_pkPhysXScene->getNbMaterials();
    if (uiCount < 10001 && !bForce)
        return;
    for (NxU32 i = m_uiMaterialFloor + 1; i < uiCount; ++i)
        if (NxMaterial* pkMaterial =
                m_pkPhysXScene->getMaterialFromIndex(static_cast<NxMaterialIndex>(i)))
            m_pkPhysXScene->releaseMaterial(*pkMaterial);
}

// While poses are held, CollectStep does not push simulated poses into the slot's node.
void CPhysX::SetSlotPosesHeld(int32_t iSlot, bool bHeld)
{
    if (CPhysXSlot* pkSlot = GetSlot(iSlot))
    {
        if (bHeld)
            pkSlot->m_uiFlags |= CPhysXSlot::FLAG_POSES_HELD;
        else
            pkSlot->m_uiFlags &= ~CPhysXSlot::FLAG_POSES_HELD;
    }
}

void CPhysX::SetSlotRole(int32_t iSlot, int32_t iRole)
{
    if (CPhysXSlot* pkSlot = GetSlot(iSlot))
        pkSlot->m_iRole = iRole;
}

void CPhysX::SetSlotSurfaceFlags(int32_t iSlot, void* pvFlags)
{
    if (CPhysXSlot* pkSlot = GetSlot(iSlot))
        pkSlot->m_pvSurfaceFlags = pvFlags;
}

// With bSimulatedOnly set, only kinds 2 and 3 are walked. Actor descriptors without a live SDK
// actor are skipped.
template <class Fn>
void CPhysX::ForEachActor(int32_t iSlot, bool bSimulatedOnly, Fn&& fn)
{
    CPhysXSlot* pkSlot = GetSlot(iSlot);
    if (!pkSlot || !pkSlot->m_spProp)
        return;
    if (bSimulatedOnly && pkSlot->m_uiKind != CPhysXSlot::KIND_SHOWN &&
        pkSlot->m_uiKind != CPhysXSlot::KIND_SIMULATED)
        return;
    NiPhysXPropDesc* pkDesc = pkSlot->m_spProp->GetSnapshot();
    if (!pkDesc)
        return;
    for (uint32_t i = 0; i < pkDesc->GetActorCount(); ++i)
        if (NiPhysXActorDesc* pkActorDesc = pkDesc->GetActorAt(i))
            if (NxActor* pkActor = pkActorDesc->GetActor())
                fn(*pkActor);
}

// Only dynamic actors are moved; static ones keep their place.
void CPhysX::MoveSlot(int32_t iSlot, float fDx, float fDy, float fDz)
{
    ForEachActor(iSlot, true,
                 [&](NxActor& kActor)
                 {
                     if (kActor.isDynamic())
                         kActor.setGlobalPosition(kActor.getGlobalPosition() +
                                                  NxVec3(fDx, fDy, fDz));
                 });
}

// Rotates both position and orientation by the same matrix, so dynamic actors turn about the world
// origin, not about their own centres.
void CPhysX::RotateSlot(int32_t iSlot, const NxMat33& kRotation)
{
    ForEachActor(iSlot, true,
                 [&](NxActor& kActor)
                 {
                     if (!kActor.isDynamic())
                         return;
                     NxMat34 kPose = kActor.getGlobalPose();
                     kPose.t = kRotation * kPose.t;
                     kPose.M = kRotation * kPose.M;
                     kActor.setGlobalPose(kPose);
                 });
}

// Like MoveSlot and the other flag setters, this reaches only slots of kind 2 or 3.
void CPhysX::SetSlotActorFlag(int32_t iSlot, NxActorFlag eFlag, bool bSet)
{
    ForEachActor(iSlot, true,
                 [&](NxActor& kActor)
                 {
                     if (bSet)
                         kActor.raiseActorFlag(eFlag);
                     else
                         kActor.clearActorFlag(eFlag);
                 });
}

void CPhysX::SetSlotBodyFlag(int32_t iSlot, NxBodyFlag eFlag, bool bSet)
{
    ForEachActor(iSlot, true,
                 [&](NxActor& kActor)
                 {
                     if (bSet)
                         kActor.raiseBodyFlag(eFlag);
                     else
                         kActor.clearBodyFlag(eFlag);
                 });
}

// Applies to every shape of each actor.
void CPhysX::SetSlotShapeFlag(int32_t iSlot, NxShapeFlag eFlag, bool bSet)
{
    ForEachActor(iSlot, true,
                 [&](NxActor& kActor)
                 {
                     for (NxU32 i = 0; i < kActor.getNbShapes(); ++i)
                         kActor.getShapes()[i]->setFlag(eFlag, bSet);
                 });
}

// One value is used for both linear and angular damping.
void CPhysX::SetSlotDamping(int32_t iSlot, float fDamping)
{
    ForEachActor(iSlot, true,
                 [&](NxActor& kActor)
                 {
                     kActor.setLinearDamping(fDamping);
                     kActor.setAngularDamping(fDamping);
                 });
}

// Walks every kind, including held templates, so clones made later from a held slot inherit the
// group.
void CPhysX::SetSlotActorGroup(int32_t iSlot, NxActorGroup uiGroup)
{
    ForEachActor(iSlot, false, [&](NxActor& kActor) { kActor.setGroup(uiGroup); });
}

void CPhysX::SetSlotShapeGroup(int32_t iSlot, NxCollisionGroup uiGroup)
{
    ForEachActor(iSlot, false, [&](NxActor& kActor) { SetActorShapesGroup(&kActor, uiGroup); });
}

void CPhysX::SetSlotShapeMaterial(int32_t iSlot, NxMaterialIndex uiMaterial)
{
    ForEachActor(iSlot, false,
                 [&](NxActor& kActor) { SetActorShapesMaterial(&kActor, uiMaterial); });
}

// Each sleeping actor adds 1/count, where count includes descriptors without a live actor.
// Example: 4 actors with 3 asleep gives 0.75. A slot with no actors gives 0.
float CPhysX::GetSlotSleepingFraction(int32_t iSlot)
{
    CPhysXSlot* pkSlot = GetSlot(iSlot);
    NiPhysXPropDesc* pkDesc =
        pkSlot && pkSlot->m_spProp ? pkSlot->m_spProp->GetSnapshot() : nullptr;
    const uint32_t uiCount = pkDesc ? pkDesc->GetActorCount() : 0;
    if (uiCount == 0)
        return 0.0f;
    float fSum = 0.0f;
    for (uint32_t i = 0; i < uiCount; ++i)
        if (NiPhysXActorDesc* pkActorDesc = pkDesc->GetActorAt(i))
            if (NxActor* pkActor = pkActorDesc->GetActor(); pkActor && pkActor->isSleeping())
                fSum += 1.0f / static_cast<float>(uiCount);
    return fSum;
}

// kOut is untouched when the slot has no prop; with a prop but no live actors it becomes zero.
// Example: actors at (0,0,0) and (2,0,4) give (1,0,2).
void CPhysX::GetSlotCentre(int32_t iSlot, NxVec3& kOut)
{
    CPhysXSlot* pkSlot = GetSlot(iSlot);
    if (!pkSlot || !pkSlot->m_spProp)
        return;
    NxVec3 kSum(0, 0, 0);
    int iCount = 0;
    ForEachActor(iSlot, false,
                 [&](NxActor& kActor)
                 {
                     kSum += kActor.getGlobalPosition();
                     ++iCount;
                 });
    kOut = iCount > 1 ? kSum / static_cast<float>(iCount) : kSum;
}

// Counts actor descriptors, not live actors.
bool CPhysX::IsSingleActorSlot(int32_t iSlot)
{
    CPhysXSlot* pkSlot = GetSlot(iSlot);
    NiPhysXPropDesc* pkDesc =
        pkSlot && pkSlot->m_spProp ? pkSlot->m_spProp->GetSnapshot() : nullptr;
    return pkDesc && pkDesc->GetActorCount() == 1;
}

// Returns the first name match in the prop's actor order, or null when none matches.
NiPhysXActorDesc* CPhysX::FindSlotActor(int32_t iSlot, const char* pcName)
{
    CPhysXSlot* pkSlot = GetSlot(iSlot);
    NiPhysXPropDesc* pkDesc =
        pkSlot && pkSlot->m_spProp ? pkSlot->m_spProp->GetSnapshot() : nullptr;
    if (!pkDesc)
        return nullptr;
    for (uint32_t i = 0; i < pkDesc->GetActorCount(); ++i)
        if (NiPhysXActorDesc* pkActorDesc = pkDesc->GetActorAt(i))
            if (EqualsIgnoreCase(pkActorDesc->GetName(), pcName))
                return pkActorDesc;
    return nullptr;
}

// Like the other three helpers, this ignores a null actor and sets every shape.
void CPhysX::SetActorShapesGroupsMask(NxActor* pkActor, const NxGroupsMask& kMask)
{
    if (pkActor)
        for (NxU32 i = 0; i < pkActor->getNbShapes(); ++i)
            pkActor->getShapes()[i]->setGroupsMask(kMask);
}

void CPhysX::SetActorShapesGroup(NxActor* pkActor, NxCollisionGroup uiGroup)
{
    if (pkActor)
        for (NxU32 i = 0; i < pkActor->getNbShapes(); ++i)
            pkActor->getShapes()[i]->setGroup(uiGroup);
}

void CPhysX::SetActorShapesSkinWidth(NxActor* pkActor, float fWidth)
{
    if (pkActor)
        for (NxU32 i = 0; i < pkActor->getNbShapes(); ++i)
            pkActor->getShapes()[i]->setSkinWidth(fWidth);
}

void CPhysX::SetActorShapesMaterial(NxActor* pkActor, NxMaterialIndex uiMaterial)
{
    if (pkActor)
        for (NxU32 i = 0; i < pkActor->getNbShapes(); ++i)
            pkActor->getShapes()[i]->setMaterial(uiMaterial);
}

// A step target of 0 means no step has been started, so nothing is fetched. Marked slots are
// released only after the fetch, so no running step still holds their props. dTime then becomes
// the target that the next StartStep simulates to.
void CPhysX::CollectStep(double dTime)
{
    if (m_dStepTarget != 0.0 && m_spScene)
    {
        m_spScene->FetchResults(m_dStepTarget, true);
        for (int32_t i = 0; i < kSlotCount; ++i)
        {
            CPhysXSlot& kSlot = m_akSlots[i];
            if (kSlot.m_uiKind != CPhysXSlot::KIND_SHOWN ||
                (kSlot.m_uiFlags & CPhysXSlot::FLAG_POSES_HELD) || !kSlot.m_spProp)
                continue;
            // A slot whose actors are all asleep gets neither a pose push nor a node update.
            if (GetSlotSleepingFraction(i) >= 1.0f)
                continue;
            for (uint32_t d = 0; d < kSlot.m_spProp->GetDestinationsCount(); ++d)
                m_spScene->UpdateDestination(kSlot.m_spProp->GetDestinationAt(d), m_dStepTarget,
                                             false);
            if (kSlot.m_spNode)
                kSlot.m_spNode->Update(static_cast<float>(dTime), false);
        }
    }
    // Marked slots of any non-free kind are released here.
    for (int32_t i = 0; i < kSlotCount; ++i)
        if (m_akSlots[i].m_uiKind != CPhysXSlot::KIND_FREE &&
            (m_akSlots[i].m_uiFlags & CPhysXSlot::FLAG_RELEASE))
            ReleaseSlot(i);
    m_dStepTarget = dTime;
}

// Simulates to the target recorded by the last CollectStep, or to 0 if CollectStep has not run
// yet.
void CPhysX::StartStep()
{
    if (m_spScene)
        m_spScene->Simulate(m_dStepTarget, false);
}

// Performs the same fetch as CollectStep, without pushing poses or releasing slots.
void CPhysX::WaitForStep()
{
    if (m_dStepTarget != 0.0 && m_spScene)
        m_spScene->FetchResults(m_dStepTarget, true);
}

// Lock and Unlock do nothing until Init has obtained the manager.
void CPhysX::Lock()
{
    if (m_pkSDKManager)
        m_pkSDKManager->WaitSDKLock();
}

void CPhysX::Unlock()
{
    if (m_pkSDKManager)
        m_pkSDKManager->ReleaseSDKLock();
}
