/*
 * Builds and runs one character in stages kept in m_iBuildState. Init makes the parameter, the
 * controller manager and the dead controller. Each later Step or IsReady call then moves one
 * stage: BuildModel makes the model set, its add-ons and scene attachment, and BuildAction makes
 * the action, the hit callback and the physics capsule; once ready, Step runs the action update.
 * Add-ons come from the installed ICharacterAddOnFactory and are owned here. Release tears all of
 * it down, so the destructor and Init can both call it. The rest handles accessories, weapons,
 * carried items, ragdoll, visibility and short timers.
 */
#include "character/object/CharacterBase.h"

#include <cmath>
#include <cstdio>

#include "app/gamedata/GameStateRecord.h"
#include "character/CharacterAction.h"
#include "character/CharacterCtrlManager.h"
#include "character/CharacterItems.h"
#include "character/CharacterManager.h"
#include "character/CharacterModelManager.h"
#include "character/CharacterServices.h"
#include "character/MotionRecord.h"
#include "character/combat/CharaUnityPhysXCB.h"
#include "character/joints/CharacterJoints.h"
#include "character/object/CharacterAddOns.h"
#include "character/object/CharacterUtil.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiFixedString.h"
#include "physics/level/PhysXLevelManager.h"
#include "platform/SoundManager.h"
#include "sdk/crt/crt_rand.h"

namespace
{
// The game-state statistic that counts the player's knock-downs.
constexpr size_t kCharKnockDownCounter = 13;
constexpr int32_t kCharPlayerId = 0;

// The installed factory, which may be null; every caller checks it before use.
ICharacterAddOnFactory* AddOns()
{
    return ICharacterAddOnFactory::GetInstance();
}

// Deleting and nulling together lets Release run any number of times, from Init, failed builds and
// the destructor, without deleting anything twice.
template <typename T>
void DeleteAndClear(T*& pkObject)
{
    delete pkObject;
    pkObject = nullptr;
}
} // namespace

// Events at or past kMotionEvents give slot 0. Events 31 and 32 go to fixed slots 53 and 52, in
// reverse order. Every other event is offset from kFirstEventSlot, so event 5 gives
// kFirstEventSlot + 5.
uint32_t CCharacterBase::GetMotionEventSlot(uint32_t uiEvent)
{
    if (uiEvent >= kMotionEvents)
        return 0;
    if (uiEvent == 31)
        return 53;
    if (uiEvent == 32)
        return 52;
    return kFirstEventSlot + uiEvent;
}

CCharacterBase::CCharacterBase() = default;

CCharacterBase::~CCharacterBase()
{
    // Safe to reach even after an earlier Release or a failed Init, since Release only acts on
    // what is still set.
    Release();
}

NiAVObject* CCharacterBase::GetModelNode(uint32_t uiIndex)
{
    return m_spModelSet ? m_spModelSet->GetNode(uiIndex) : nullptr;
}

namespace
{
void LogCharacterLineToStandardError(const char* pcLine)
{
    // Default sink for CharacterLogHook, which writes one line per message.
    std::fprintf(stderr, "%s\n", pcLine);
}
} // namespace

// A global hook that can be replaced or set to null; GetNodeAt checks for null before calling it.
CharacterLogFunction CharacterLogHook = &LogCharacterLineToStandardError;

NiNode* CCharacterBase::GetNodeAt(uint32_t uiIndex) const
{
    if (!m_spModelSet)
        return nullptr;
    // The cast gives null both for a missing node and for an object that is not an NiNode.
    NiNode* pkNode = NiDynamicCast(NiNode, m_spModelSet->GetNode(uiIndex));
    // Each index below 32 is reported only once, through its bit in m_uiMissingNodes: a missing
    // index 3 sets 0x8, and later calls stay silent. Indices from 32 up are never reported.
    if (!pkNode && uiIndex < 32 && !(m_uiMissingNodes & (1u << uiIndex)))
    {
        m_uiMissingNodes |= 1u << uiIndex;
        if (CharacterLogHook)
        {
            char acLine[128];
            // snprintf cuts the line to fit the 128-byte buffer, so an overlong message is
            // shortened but always ends in a null.
            std::snprintf(acLine, sizeof(acLine),
                          "character %d: the model has no node %u; what hangs on it is skipped",
                          m_pkParameter ? m_pkParameter->GetId() : -1, uiIndex);
            CharacterLogHook(acLine);
        }
    }
    return pkNode;
}

// Returns false for a null node, so it can take the result of GetNodeAt directly without a
// separate check.
bool CCharacterBase::HangWeapon(CWeapon& kWeapon, NiNode* pkNode)
{
    if (!pkNode)
        return false;
    GetCharacterItems().SetParentNode(kWeapon, pkNode);
    return true;
}

NiNode* CCharacterBase::GetModelRootNode() const
{
    return m_spModelSet ? NiDynamicCast(NiNode, m_spModelSet->GetRootNode()) : nullptr;
}

// Searches the whole model tree from the root by name; gives null when there is no model set or no
// name.
NiAVObject* CCharacterBase::GetModelObjectByName(const char* pcName)
{
    NiAVObject* pkRoot = m_spModelSet ? m_spModelSet->GetRootNode() : nullptr;
    if (!pkRoot || !pcName)
        return nullptr;
    const NiFixedString kName(pcName);
    return pkRoot->GetObjectByName(kName);
}

const ModelBodyRecord* CCharacterBase::GetBodyRecord() const
{
    const CCharacterModelManager* pkModels = CCharacterModelManager::GetInstance();
    // The body record is keyed by part id 2, and GetHeadRecord uses part id 1. Both give null
    // without a model manager or a parameter.
    return pkModels && m_pkParameter ? pkModels->GetModelListEntry(m_pkParameter->GetPartId(2))
                                     : nullptr;
}

const ModelHeadRecord* CCharacterBase::GetHeadRecord() const
{
    const CCharacterModelManager* pkModels = CCharacterModelManager::GetInstance();
    return pkModels && m_pkParameter ? pkModels->GetHeadEntry(m_pkParameter->GetPartId(1))
                                     : nullptr;
}

bool CCharacterBase::TakesNoDamage() const
{
    const ModelBodyRecord* pkBody = GetBodyRecord();
    return pkBody && (pkBody->ucFlags & ModelBodyRecord::FLAG_NO_DAMAGE);
}

bool CCharacterBase::CannotBeHit() const
{
    const ModelBodyRecord* pkBody = GetBodyRecord();
    // The same FLAG_CAPSULE bit picks the simple capsule in CreatePhysicsBody.
    return pkBody && (pkBody->ucFlags & ModelBodyRecord::FLAG_CAPSULE);
}

// --- Build steps ------------------------------------------------------------

CCharacterParameter* CCharacterBase::CreateParameter(int32_t iId, int32_t iPartId1,
                                                     int32_t iPartId2, int32_t iPartId3,
                                                     int32_t iActionSetId, int32_t iModelSetId)
{
    // The descriptor field order differs from the parameter order: the model set id comes second,
    // right after the id.
    return new CCharacterParameter(
        CharacterDescriptor{iId, iModelSetId, iPartId1, iPartId2, iPartId3, iActionSetId});
}

bool CCharacterBase::Init(int32_t iId, int32_t iPartId1, int32_t iPartId2, int32_t iPartId3,
                          int32_t iActionSetId, int32_t iModelSetId)
{
    // Starts from empty, so a second Init on a live character drops everything built before.
    Release();
    m_pkParameter = CreateParameter(iId, iPartId1, iPartId2, iPartId3, iActionSetId, iModelSetId);
    ICharacterAddOnFactory* pkAddOns = AddOns();
    m_pkCtrlManager = pkAddOns ? pkAddOns->CreateCtrlManager(*this) : nullptr;
    // Both the parameter and the controller manager are required. On failure everything is
    // released and the state stays BUILD_EMPTY.
    if (!m_pkParameter || !m_pkCtrlManager)
    {
        Release();
        return false;
    }

    // The voice comes with the head, or else with the body.
    if (const ModelHeadRecord* pkHead = GetHeadRecord())
        m_pkParameter->SetVoiceWord(static_cast<int16_t>(pkHead->usVoice));
    else if (const ModelBodyRecord* pkBody = GetBodyRecord())
        m_pkParameter->SetVoiceWord(static_cast<int16_t>(pkBody->usVoice));

    // The dead controller is registered under kDeadControllerId, and PostUpdate switches to it
    // when the character is out of the fight.
    CCharacterCtrlBase* pkDead = pkAddOns->CreateDeadController(*this);
    if (!m_pkCtrlManager->Init(*m_pkParameter) || !pkDead ||
        !m_pkCtrlManager->AddController(kDeadControllerId, pkDead))
    {
        Release();
        return false;
    }
    // From here, the next Step or IsReady call runs BuildModel.
    m_iBuildState = BUILD_INITIALISED;
    m_kAccessories.clear();
    m_pkParameter->SetNodeFlags(m_pkParameter->GetNodeFlags() | 0x2 | 0x8);
    return true;
}

// Moves one stage per call. A false result from a build stage leaves the state unchanged, so the
// same stage is tried again next call. BUILD_EMPTY always gives false.
bool CCharacterBase::Step(float fFrameTime)
{
    switch (m_iBuildState)
    {
    case BUILD_INITIALISED: return BuildModel();
    case BUILD_MODEL: return BuildAction();
    case BUILD_READY: return UpdateAction(fFrameTime);
    default: return false;
    }
}

void CCharacterBase::UpdateMotion()
{
    // Motion updates are skipped while the parameter has STATE_FROZEN.
    if (m_pkAction && m_pkParameter &&
        !m_pkParameter->HasStateFlags(CCharacterParameter::STATE_FROZEN))
        m_pkAction->UpdateMotionOnly();
}

// This is not a pure query: like Step, it advances the build by one stage. Unlike Step, it does
// not update the action once the character is ready.
bool CCharacterBase::IsReady()
{
    switch (m_iBuildState)
    {
    case BUILD_INITIALISED: return BuildModel();
    case BUILD_MODEL: return BuildAction();
    case BUILD_READY: return true;
    default: return false;
    }
}

bool CCharacterBase::IsModelFlagSet() const
{
    return m_spModelSet && m_spModelSet->GetActiveByte() != 0;
}

bool CCharacterBase::AcquireModelSet()
{
    // An existing model set is reused, so a BuildModel retry after a later failure does not create
    // a second one.
    if (m_spModelSet)
        return true;
    CCharacterManager* pkRegistry = CCharacterManager::GetInstance();
    if (!pkRegistry)
        return false;
    const int32_t iModelSetId = m_pkParameter ? m_pkParameter->GetModelSetId() : -1;
    // A model set id of -1 means the model is assembled from the three part ids. Without a
    // parameter, every part id is -1.
    if (iModelSetId != -1)
        m_spModelSet = pkRegistry->CreateModelSetById(iModelSetId);
    else if (m_pkParameter)
        m_spModelSet = pkRegistry->CreateModelSetFromParts(
            m_pkParameter->GetPartId(1), m_pkParameter->GetPartId(2), m_pkParameter->GetPartId(3));
    else
        m_spModelSet = pkRegistry->CreateModelSetFromParts(-1, -1, -1);
    return m_spModelSet != nullptr;
}

void CCharacterBase::CreateHeadAddOns(NiAVObject* pkMain, NiAVObject* pkSecond, bool bFacial)
{
    ICharacterAddOnFactory* pkAddOns = AddOns();
    const ModelHeadRecord* pkHead = GetHeadRecord();
    if (!pkAddOns || !pkHead)
        return;
    // The head joint and the facial player both hang on the second root, so without it neither is
    // created.
    if (pkSecond)
    {
        m_pkHeadJoint = pkAddOns->CreateHeadJoint(*this, pkMain, pkSecond, pkHead->usSetupId);
        if (bFacial && pkHead->usSetupId != 0xFFFF)
            m_pkFacial = pkAddOns->CreateFacial(*this, pkSecond, pkHead->usSetupId);
    }
    static const char* const s_apcHairSwitches[3] = {"hair_switch", "hair_switch_2",
                                                     "hair_switch_3"};
    // Bits 0 to 2 of ucHairSwitches each enable one switch: a value of 0b101 creates the first and
    // third hair switches and leaves the second null.
    for (uint32_t i = 0; i < 3; i++)
        if (pkHead->ucHairSwitches & (1u << i))
            m_apkHairSwitches[i] = pkAddOns->CreateDrawSwitch(pkMain, s_apcHairSwitches[i]);
}

void CCharacterBase::CreateStrippedSwitches(NiAVObject* pkMain, const ModelBodyRecord* pkBody)
{
    ICharacterAddOnFactory* pkAddOns = AddOns();
    // Bit 0 of ucStrippedLook is required for any stripped switch. Bit 1 adds the second one, so
    // 0x3 gives both and 0x2 alone gives none.
    if (!pkAddOns || !pkBody || !(pkBody->ucStrippedLook & 0x1))
        return;
    m_pkStrippedSwitch = pkAddOns->CreateDrawHumiliate(pkMain, "hazukashi_switch");
    if (pkBody->ucStrippedLook & 0x2)
    {
        m_pkSecondStrippedSwitch = pkAddOns->CreateDrawSwitch(pkMain, "hazukashi_switch_2");
        // The second switch starts off.
        if (m_pkSecondStrippedSwitch)
            m_pkSecondStrippedSwitch->SetOn(false);
    }
}

bool CCharacterBase::BuildModel()
{
    // A failure here, or for lack of a root, returns false with the state unchanged, so the next
    // Step retries. The model set acquired so far is kept.
    if (!AcquireModelSet())
        return false;
    CCharacterManager* pkRegistry = CCharacterManager::GetInstance();
    NiNode* pkMain = GetModelRootNode();
    NiNode* pkCharacterRoot = pkRegistry ? pkRegistry->GetRootNode() : nullptr;
    if (!pkMain || !pkCharacterRoot)
        return false;
    // May be null, in which case CreateHeadAddOns skips the head joint and the facial player.
    NiAVObject* pkSecond = m_spModelSet->GetSubRootNode();
    ICharacterAddOnFactory* pkAddOns = AddOns();
    const ModelBodyRecord* pkBody = GetBodyRecord();
    const ModelHeadRecord* pkHead = GetHeadRecord();
    const CCharacterModelManager* pkModels = CCharacterModelManager::GetInstance();
    const ModelSetRecord* pkExtra =
        pkModels && m_pkParameter ? pkModels->GetModelExtraEntry(m_pkParameter->GetModelSetId())
                                  : nullptr;

    if (pkAddOns)
    {
        m_pkExtraJoints = pkAddOns->CreateExtraJoints(*this, pkMain, pkBody, pkHead);
        CreateHeadAddOns(pkMain, pkSecond, true);
        m_pkDrivenKeys = pkAddOns->CreateDrivenKeys(
            *this, pkMain, m_pkParameter ? m_pkParameter->GetPartId(2) : -1);
    }

    // An accessory set id of 0xFFFF means the model set has no default accessory. A negative
    // handle means creation failed and nothing is attached.
    if (pkExtra && pkExtra->usAccessorySetId != 0xFFFF)
    {
        const int16_t sHandle = GetCharacterItems().CreateAccessory(pkExtra->usAccessorySetId);
        if (sHandle >= 0)
        {
            m_sDefaultAccessory = sHandle;
            AddAccessory(sHandle);
        }
    }

    if (pkAddOns && pkBody && pkBody->ucFootwear)
        m_pkFootwearSwitch = pkAddOns->CreateDrawSwitch(pkMain, "hakimono_switch");
    CreateStrippedSwitches(pkMain, pkBody);

    // The absolute value is used, so a negative record scale still gives a positive scale.
    if (pkBody)
        pkMain->SetScale(std::fabs(pkBody->fScale));
    if (pkAddOns)
        m_pkHandObject = pkAddOns->CreateHandObject(*this);
    ICharacterServices& kServices = GetCharacterServices();
    kServices.FixUpAlphaTesting(pkMain);
    // The model is attached under the shared character root before the light group is set and the
    // transforms are updated. Update(0), UpdateProperties and UpdateEffects then propagate the new
    // scale, parent and translation before first use.
    pkCharacterRoot->AttachChild(pkMain);
    if (pkBody)
        kServices.AttachToLightGroup(pkMain, pkBody->usLightGroup);
    // A character starts far from the level until it is placed. For example, rand() % 100 == 7
    // gives x = -3500, y = 50000, z = -500.
    pkMain->SetTranslate(RandomStartPosition());
    pkMain->Update(0.0f);
    pkMain->UpdateProperties();
    pkMain->UpdateEffects();
    m_iBuildState = BUILD_MODEL;
    return true;
}

bool CCharacterBase::BuildAction()
{
    CCharacterManager* pkRegistry = CCharacterManager::GetInstance();
    // The action is created only once and kept across retries.
    if (!m_pkAction)
    {
        if (!pkRegistry || !m_spModelSet || !m_pkParameter)
            return false;
        m_pkAction = pkRegistry->CreateAction(m_pkParameter->GetActionSetId(), this);
        // A null action returns true without changing the state, so the following Step calls
        // CreateAction again.
        if (!m_pkAction)
            return true; // the registry makes it later
    }
    // Returns false until the registry reports the action's data ready, so the Step loop waits
    // here.
    if (!pkRegistry || !m_pkParameter || !pkRegistry->IsActionDataReady(m_pkAction))
        return false;
    // The finishing skill every character can play.
    if (!pkRegistry->SetupSingleSkillSlot(m_pkAction, 18, 918))
        return false;
    // Deletes any callback the parameter already holds before installing the new one, which may be
    // null when no factory makes one.
    delete m_pkParameter->GetHitCallback();
    ICharacterAddOnFactory* pkAddOns = AddOns();
    m_pkParameter->SetHitCallback(pkAddOns ? pkAddOns->CreateHitCallback(*this) : nullptr);
    CreatePhysicsBody();
    // Only after the capsule exists does Step start running UpdateAction.
    m_iBuildState = BUILD_READY;
    return true;
}

NiPoint3 CCharacterBase::RandomStartPosition()
{
    // x takes one of 100 values from 0 down to -49500 in steps of 500; y and z are fixed.
    return NiPoint3(static_cast<float>(crt::rand() % 100) * -500.0f, 50000.0f, -500.0f);
}

void CCharacterBase::CreatePhysicsBody()
{
    const ModelBodyRecord* pkBody = GetBodyRecord();
    // A body with FLAG_CAPSULE gets the simple capsule. The hidden-spawn mark is requested here.
    CreateCapsule(false, pkBody && (pkBody->ucFlags & ModelBodyRecord::FLAG_CAPSULE), true);
}

void CCharacterBase::CreateCapsule(bool bPlayer, bool bSimple, bool bMarkHiddenSpawn)
{
    CPhysXLevelManager* pkLevel = CPhysXLevelManager::GetInstance();
    if (!pkLevel || !m_pkParameter)
        return;
    // Any existing entity is removed first, so a character never has more than one capsule.
    if (m_iPhysicsEntityId >= 0)
    {
        pkLevel->RemoveCharacter(m_iPhysicsEntityId);
        m_iPhysicsEntityId = -1;
    }
    NiPoint3 kStart = m_pkParameter->GetPosition();
    // Until SetPosition has set m_ucPlaced, the stored position is ignored and the random far
    // position is used. m_ucPlacedFromModel is set only then, and only when asked.
    if (!m_ucPlaced)
    {
        kStart = RandomStartPosition();
        if (bMarkHiddenSpawn)
            m_ucPlacedFromModel = 1;
    }
    m_iPhysicsEntityId = pkLevel->AddCharacter(
        kStart.x, kStart.y, kStart.z, m_spModelSet ? m_spModelSet->GetRootNode() : nullptr,
        kCapsuleHeight, kCapsuleRadius, bPlayer, true, bSimple);
}

void CCharacterBase::Release()
{
    CCharacterManager* pkRegistry = CCharacterManager::GetInstance();
    // The registry is told while the parameter, and with it the id, still exists.
    if (pkRegistry && m_pkParameter)
        pkRegistry->OnCharacterReleased(m_pkParameter->GetId());
    ICharacterItems& kItems = GetCharacterItems();
    for (int16_t sHandle : m_kAccessories)
        kItems.DestroyAccessory(sHandle);
    m_kAccessories.clear();
    m_sDefaultAccessory = -1;
    if (m_pkParameter)
    {
        // Each weapon is detached from its light group and parent node before it is released, and
        // every slot is cleared, even the empty ones.
        for (uint32_t uiSlot = 0; uiSlot < CCharacterParameter::kWeaponSlots; uiSlot++)
        {
            if (CWeapon* pkWeapon = m_pkParameter->GetWeaponInSlot(uiSlot))
            {
                kItems.DetachLightGroup(*pkWeapon);
                kItems.SetParentNode(*pkWeapon, nullptr);
                kItems.ReleaseWeapon(pkWeapon);
            }
            m_pkParameter->SetWeaponSlot(uiSlot, nullptr, nullptr, 0);
        }
    }
    DeleteAndClear(m_pkCarriedItems);
    if (m_iPhysicsEntityId >= 0)
    {
        if (CPhysXLevelManager* pkLevel = CPhysXLevelManager::GetInstance())
            pkLevel->RemoveCharacter(m_iPhysicsEntityId);
        m_iPhysicsEntityId = -1;
    }
    // The hit callback is owned here through the parameter, so it must be deleted before the
    // parameter itself is.
    if (m_pkParameter)
    {
        delete m_pkParameter->GetHitCallback();
        m_pkParameter->SetHitCallback(nullptr);
    }
    // ClearEffects and DetachLighting need the model set and, through GetBodyRecord, the
    // parameter, so they must run before either is dropped below.
    if (m_spModelSet)
    {
        ClearEffects();
        DetachLighting();
        // A released character leaves the scene with its model.
        NiAVObject* pkRoot = m_spModelSet->GetRootNode();
        if (NiNode* pkParent = pkRoot ? pkRoot->GetParent() : nullptr)
            pkParent->DetachChild(pkRoot);
    }
    DeleteAndClear(m_pkHandObject);
    DeleteAndClear(m_pkCtrlManager);
    DeleteAndClear(m_pkParameter);
    m_spModelSet = nullptr;
    DeleteAndClear(m_pkAction);
    DeleteAndClear(m_pkExtraJoints);
    DeleteAndClear(m_pkFacial);
    DeleteAndClear(m_pkLegReach);
    DeleteAndClear(m_pkDrivenKeys);
    DeleteAndClear(m_pkHeadJoint);
    DeleteAndClear(m_pkFootwearSwitch);
    DeleteAndClear(m_pkStrippedSwitch);
    DeleteAndClear(m_pkSecondStrippedSwitch);
    for (CCharacterDrawSwitch*& pkSwitch : m_apkHairSwitches)
        DeleteAndClear(pkSwitch);
    // Back to BUILD_EMPTY, so Step and IsReady return false until the next Init.
    m_iBuildState = BUILD_EMPTY;
}

void CCharacterBase::PostUpdate()
{
    if (!m_pkParameter)
        return;
    // A dead character whose action finished this frame moves to STATE_DEAD_HELD and drops its
    // links; this happens only once, because STATE_DEAD is cleared.
    if (m_pkParameter->HasStateFlags(CCharacterParameter::STATE_DEAD) && m_pkAction &&
        m_pkAction->HasFinishedThisFrame())
    {
        m_pkParameter->ClearStateFlags(CCharacterParameter::STATE_DEAD);
        m_pkParameter->AddStateFlags(CCharacterParameter::STATE_DEAD_HELD);
        m_pkParameter->ClearLinks();
    }
    if (m_pkCtrlManager)
    {
        // While out of the fight, the dead controller is forced and the previous controller id is
        // saved. For example, with controller 3 active, 3 is saved and the dead one runs; when the
        // flag clears, 3 is activated again and the saved id returns to -1. With no current
        // controller, -1 is saved and nothing is restored.
        if (m_pkParameter->HasStateFlags(CCharacterParameter::STATE_OUT_OF_FIGHT))
        {
            int32_t iCurrent = -1;
            const bool bHasCurrent = m_pkCtrlManager->GetCurrentId(iCurrent);
            if (!bHasCurrent || iCurrent != kDeadControllerId)
            {
                m_iSavedControllerId = bHasCurrent ? iCurrent : -1;
                m_pkCtrlManager->ActivateController(kDeadControllerId);
            }
        }
        else if (m_iSavedControllerId != -1)
        {
            m_pkCtrlManager->ActivateController(m_iSavedControllerId);
            m_iSavedControllerId = -1;
        }
    }
    if (m_spModelSet)
        m_spModelSet->AfterUpdate();
}

// --- Placement and physics ---------------------------------------------------------

void CCharacterBase::SetPosition(const NiPoint3& kPosition)
{
    if (!m_pkParameter)
        return;
    // The physics entity is teleported first, then both stored positions are set. Setting
    // m_ucPlaced makes later capsules start here instead of at the random far position.
    if (CPhysXCharacterEntity* pkEntity = GetPhysicsEntity())
        pkEntity->Teleport(kPosition.x, kPosition.y, kPosition.z, true);
    m_pkParameter->SetPosition(kPosition);
    m_pkParameter->SetPhysicsPosition(kPosition);
    m_ucPlaced = 1;
}

void CCharacterBase::SetRotation(const NiMatrix3& kRotation)
{
    if (m_pkParameter)
        m_pkParameter->SetRotation(kRotation);
}

CPhysXCharacterEntity* CCharacterBase::GetPhysicsEntity() const
{
    CPhysXLevelManager* pkLevel = CPhysXLevelManager::GetInstance();
    return pkLevel && m_iPhysicsEntityId >= 0 ? pkLevel->GetCharacterEntity(m_iPhysicsEntityId)
                                              : nullptr;
}

void CCharacterBase::StartRagdoll(const NiPoint3* pkImpulse, const NiPoint3* pkDirection,
                                  bool bImpulse, bool bRandom)
{
    CPhysXLevelManager* pkLevel = CPhysXLevelManager::GetInstance();
    // Without a capsule nothing could ever end the ragdoll.
    if (!pkLevel || !m_pkParameter || m_iPhysicsEntityId < 0)
        return;
    pkLevel->StartRagdoll(m_iPhysicsEntityId, bImpulse, bRandom, 0);
    m_pkParameter->AddStateFlags(CCharacterParameter::STATE_RAGDOLL |
                                 CCharacterParameter::STATE_RAGDOLL_STARTED);
    if (m_pkAction)
        m_pkAction->OnRagdollStarted();
    // A dead character that goes ragdoll is held dead, as in PostUpdate, so the death is not
    // handled again.
    if (m_pkParameter->HasStateFlags(CCharacterParameter::STATE_DEAD))
    {
        m_pkParameter->ClearStateFlags(CCharacterParameter::STATE_DEAD);
        m_pkParameter->AddStateFlags(CCharacterParameter::STATE_DEAD_HELD);
    }
    m_pkParameter->ClearLinks();
    // The impulse is applied only when both the impulse and the direction are given.
    if (pkImpulse && pkDirection)
        pkLevel->ApplyRagdollImpulse(m_iPhysicsEntityId, *pkImpulse, *pkDirection);
}

void CCharacterBase::EndRagdoll()
{
    CPhysXLevelManager* pkLevel = CPhysXLevelManager::GetInstance();
    // Does nothing unless the ragdoll flag is set, so calling it twice is harmless.
    if (!pkLevel || !m_pkParameter || !m_spModelSet ||
        !m_pkParameter->HasStateFlags(CCharacterParameter::STATE_RAGDOLL))
        return;
    // The main node's base translations are reset before the level ends the ragdoll, and the
    // action's movement is stopped last.
    if (NiNode* pkMain = GetNodeAt(CCharacterModelSet::NODE_MAIN))
        ResetBaseNodeTranslations(pkMain);
    m_pkParameter->ClearStateFlags(CCharacterParameter::STATE_RAGDOLL |
                                   CCharacterParameter::STATE_RAGDOLL_STARTED);
    if (m_iPhysicsEntityId >= 0)
        pkLevel->EndRagdoll(m_iPhysicsEntityId);
    if (m_pkAction)
        m_pkAction->StopMove();
}

// --- Accessories ----------------------------------------------------------------------

int32_t CCharacterBase::AddAccessory(int16_t sHandle)
{
    ICharacterItems& kItems = GetCharacterItems();
    // Accessories are unique by id, not by handle, and the duplicate check comes before the
    // capacity check. The result is -1 for a duplicate, -3 when kMaxAccessories are attached, and
    // 1 on success.
    const int32_t iId = kItems.GetAccessoryId(sHandle);
    for (int16_t sAttached : m_kAccessories)
        if (kItems.GetAccessoryId(sAttached) == iId)
            return -1;
    if (m_kAccessories.size() >= kMaxAccessories)
        return -3;
    // Attaches to the model root, or to null without a model set, then recomputes body parts from
    // the new list.
    kItems.AttachAccessory(sHandle, m_spModelSet ? m_spModelSet->GetRootNode() : nullptr);
    m_kAccessories.push_back(sHandle);
    kItems.RecomputeBodyParts(*this);
    return 1;
}

int32_t CCharacterBase::RemoveAccessory(int32_t iAccessoryId)
{
    ICharacterItems& kItems = GetCharacterItems();
    // A negative id destroys every accessory and still returns -1.
    if (iAccessoryId < 0)
    {
        for (int16_t sHandle : m_kAccessories)
            kItems.DestroyAccessory(sHandle);
        m_kAccessories.clear();
        return -1;
    }
    for (auto kIt = m_kAccessories.begin(); kIt != m_kAccessories.end(); ++kIt)
    {
        // Only the first accessory with a matching id that also detaches is removed. The function
        // returns right after erase, so the invalidated iterator is never used again. The result
        // is the removed handle, or -1 when nothing matched.
        if (kItems.GetAccessoryId(*kIt) == iAccessoryId && kItems.DetachAccessory(*kIt))
        {
            const int16_t sHandle = *kIt;
            m_kAccessories.erase(kIt);
            kItems.RecomputeBodyParts(*this);
            return sHandle;
        }
    }
    return -1;
}

void CCharacterBase::SetAccessoriesVisible(bool bVisible)
{
    ICharacterItems& kItems = GetCharacterItems();
    for (int16_t sHandle : m_kAccessories)
        if (NiAVObject* pkNode = kItems.GetAccessoryNode(sHandle))
            pkNode->SetAppCulled(!bVisible);
    if (m_pkCarriedItems)
        m_pkCarriedItems->SetAllVisible(bVisible);
}

void CCharacterBase::SetWeaponsVisible(bool bVisible)
{
    if (!m_pkParameter)
        return;
    ICharacterItems& kItems = GetCharacterItems();
    for (uint32_t s = 0; s < CCharacterParameter::kWeaponSlots; ++s)
    {
        CWeapon* pkWeapon = m_pkParameter->GetWeaponInSlot(s);
        if (!pkWeapon)
            continue;
        if (NiAVObject* pkModel = kItems.GetModelNode(*pkWeapon))
            pkModel->SetAppCulled(!bVisible);
        if (NiAVObject* pkSheath = kItems.GetSheathNode(*pkWeapon))
            pkSheath->SetAppCulled(!bVisible);
    }
}

void CCharacterBase::RefreshExtras()
{
    const ModelBodyRecord* pkBody = GetBodyRecord();
    if (pkBody && m_spModelSet)
        GetCharacterServices().AttachToLightGroup(m_spModelSet->GetRootNode(),
                                                  pkBody->usLightGroup);
    // The light group is attached again before the weapon attachment is reset.
    ResetWeaponAttachment();
}

void CCharacterBase::RestoreVisibility()
{
    // Resets the model's fade, then shows accessories, carried items, and every weapon model and
    // sheath.
    if (m_spModelSet)
        m_spModelSet->ResetFade();
    SetAccessoriesVisible(true);
    if (!m_pkParameter)
        return;
    ICharacterItems& kItems = GetCharacterItems();
    for (uint32_t uiSlot = 0; uiSlot < CCharacterParameter::kWeaponSlots; uiSlot++)
    {
        if (CWeapon* pkWeapon = m_pkParameter->GetWeaponInSlot(uiSlot))
        {
            if (NiAVObject* pkModel = kItems.GetModelNode(*pkWeapon))
                pkModel->SetAppCulled(false);
            if (NiAVObject* pkSheath = kItems.GetSheathNode(*pkWeapon))
                pkSheath->SetAppCulled(false);
        }
    }
}

int16_t CCharacterBase::GetAccessoryHandleAt(int32_t iIndex) const
{
    if (m_kAccessories.empty())
        return -1;
    // Any index below 1, negatives included, gives the first handle. With two handles, index 1
    // gives the second, index 2 gives -1 and index -5 gives the first.
    if (iIndex < 1)
        return m_kAccessories.front();
    return static_cast<size_t>(iIndex) < m_kAccessories.size() ? m_kAccessories[iIndex] : -1;
}

// --- Carried items and presets ------------------------------------------------------------

bool CCharacterBase::AddCarriedItem(uint32_t uiItemId, uint32_t uiAttachPoint)
{
    // The carried-item parts are created on the first add, and false is returned when the factory
    // makes none.
    if (!m_pkCarriedItems)
    {
        ICharacterAddOnFactory* pkAddOns = AddOns();
        m_pkCarriedItems =
            pkAddOns ? pkAddOns->CreateCarriedItemParts(*this, m_spModelSet) : nullptr;
        if (!m_pkCarriedItems)
            return false;
    }
    return m_pkCarriedItems->Add(uiItemId, uiAttachPoint);
}

void CCharacterBase::SetCarriedItemVisible(uint32_t uiItemId, bool bVisible)
{
    if (m_pkCarriedItems)
        m_pkCarriedItems->SetVisible(uiItemId, bVisible);
}

// --- Timers and looks -----------------------------------------------------------------------

void CCharacterBase::MarkDefeated()
{
    // STATE_DEFEATED lasts four StepDefeatedFrames calls: 3, 2, 1, then 0 clears it. Further steps
    // keep counting down below zero.
    m_iDefeatedFrames = 4;
    if (m_pkParameter)
        m_pkParameter->AddStateFlags(CCharacterParameter::STATE_DEFEATED);
}

void CCharacterBase::StepDefeatedFrames()
{
    m_iDefeatedFrames--;
    if (m_iDefeatedFrames < 1 && m_pkParameter)
        m_pkParameter->ClearStateFlags(CCharacterParameter::STATE_DEFEATED);
}

void CCharacterBase::StartHitFlash()
{
    // Sets the flash counter to 5 and the first flash byte, then plays sound 97 at the main node,
    // or with a null node when there is no model.
    m_iLightFlashCounter = 5;
    m_aucFlashBytes[0] = 1;
    if (CSoundManager* pkSound = CSoundManager::GetInstance())
        pkSound->PlaySe(97, GetModelNode(CCharacterModelSet::NODE_MAIN));
}

bool CCharacterBase::CanBeStripped() const
{
    // True only with a stripped switch and while STATE_STRIPPED is clear, so stripping happens
    // once until ClearHumiliation.
    return m_pkStrippedSwitch && m_pkParameter &&
           !m_pkParameter->HasStateFlags(CCharacterParameter::STATE_STRIPPED);
}

void CCharacterBase::StartStripped()
{
    if (!CanBeStripped())
        return;
    // The switch's own result is not checked: the flag is set and action 242 is forced even if the
    // switch was not idle.
    m_pkStrippedSwitch->Start();
    m_pkParameter->AddStateFlags(CCharacterParameter::STATE_STRIPPED);
    if (m_pkAction)
        m_pkAction->ForceNextAction(242);
}

void CCharacterBase::ClearHumiliation()
{
    // Puts the parts back on and opaque, and clears the flag so CanBeStripped can be true again.
    if (m_pkStrippedSwitch)
        m_pkStrippedSwitch->Reset();
    if (m_pkParameter)
        m_pkParameter->ClearStateFlags(CCharacterParameter::STATE_STRIPPED);
}

void CCharacterBase::CountKnockDown(uint32_t uiBefore)
{
    // Counts only for the player's id, and only when the flags from before the hit had no down
    // bits, so a hit on an already downed player is not counted again.
    if (m_pkParameter && m_pkParameter->GetId() == kCharPlayerId &&
        !(uiBefore & CCharacterParameter::STATE_DOWN_MASK))
        AddCappedStatistic(kCharKnockDownCounter);
}

// --- Lights and effects ------------------------------------------------------------------------

void CCharacterBase::ClearEffects()
{
    ICharacterServices& kServices = GetCharacterServices();
    // Effects are cleared only once the effect manager reports ready.
    if (kServices.IsEffectManagerReady())
        kServices.ClearCharacterEffects(*this);
}

void CCharacterBase::DetachLighting()
{
    // Without a body record there is no light group to leave, and the weapons are then left
    // attached too.
    const ModelBodyRecord* pkBody = GetBodyRecord();
    if (!pkBody)
        return;
    ICharacterServices& kServices = GetCharacterServices();
    if (NiNode* pkRoot = GetModelRootNode())
        kServices.DetachFromLightGroup(pkRoot, pkBody->usLightGroup);
    if (!m_pkParameter)
        return;
    ICharacterItems& kItems = GetCharacterItems();
    for (uint32_t uiSlot = 0; uiSlot < CCharacterParameter::kWeaponSlots; uiSlot++)
        if (CWeapon* pkWeapon = m_pkParameter->GetWeaponInSlot(uiSlot))
            kItems.DetachLightGroup(*pkWeapon);
}

// --- Model nodes and joints ------------------------------------------------------------------

NiAVObject* CCharacterBase::FindNearestBodyNode(const NiPoint3& kPoint)
{
    // Only these eight model nodes are candidates, and missing nodes are skipped.
    static const uint32_t s_auiBodyNodes[8] = {0, 4, 5, 6, 13, 14, 17, 18};
    NiAVObject* pkNearest = nullptr;
    // The limit is compared with squared distances, so a node about 100 units away or farther is
    // never chosen. A node 50 away gives 2500 and qualifies; with no node in range the result is
    // null.
    float fNearest = 9999.9f;
    for (uint32_t uiIndex : s_auiBodyNodes)
    {
        NiAVObject* pkNode = GetModelNode(uiIndex);
        if (!pkNode)
            continue;
        const float fDistance = (pkNode->GetWorldTranslate() - kPoint).SqrLength();
        if (fDistance < fNearest)
        {
            fNearest = fDistance;
            pkNearest = pkNode;
        }
    }
    return pkNearest;
}

void CCharacterBase::ResetExtraJoints()
{
    if (m_pkExtraJoints)
        m_pkExtraJoints->Reset();
}

void CCharacterBase::UpdateExtraJoints(int32_t iMode)
{
    // Extra joints are updated only once the build is ready, even when they were created earlier
    // in BuildModel.
    if (m_iBuildState == BUILD_READY && m_pkExtraJoints)
        m_pkExtraJoints->Update(iMode);
}
