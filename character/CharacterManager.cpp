/*
 * Keeps every character in a map ordered by id, owns the model, driven-key and action managers, a
 * scene root node and one looped worker thread, and runs the per-frame character passes. A frame
 * normally runs UpdateAction (services, level of detail, then Step for all before PostUpdate for
 * all), then UpdatePosition, then UpdatePositionAfter. The two position passes are split by
 * SplitPass between the caller and the worker, which reads its share and step kind from m_kProc.
 * Level of detail is chosen from squared camera distance against nine thresholds, three per
 * switch. It then decides which joint, motion and shadow work each character gets.
 */
#include "character/CharacterManager.h"

#include "app/gamedata/CharacterTaskHooks.h"
#include "character/CharacterCtrlManager.h"
#include "character/CharacterItems.h"
#include "character/CharacterModelManager.h"
#include "character/CharacterServices.h"
#include "character/combat/CharaWholePhysXCB.h"
#include "character/joints/CharacterJoints.h"
#include "character/motion/ActionManager.h"
#include "character/motion/MotionDatabase.h"
#include "character/object/CharacterKinds.h"
#include "physics/level/PhysXLevelManager.h"

// Cleared to false after each pass that steps head joints (UpdatePositionAfter, EndPostUpdate,
// UpdatePositionSimple).
std::atomic<bool> HeadJointDestroyedFlag{false};

namespace
{
// Squared distances, three per switch in near, middle, far order: switch 0 and 1 use 25, 60 and
// 300 units, switch 2 uses 25, 50 and 300.
constexpr float kDefaultLodThresholds[9] = {625.0f,   3600.0f, 90000.0f, 625.0f,  3600.0f,
                                            90000.0f, 625.0f,  2500.0f,  90000.0f};

bool IsBuilt(const CCharacterBase& k)
{
    return k.GetBuildState() == CCharacterBase::BUILD_READY;
}

// -1 when the character has no model set; callers compare this with 2 or test for 0, 1 and 3, so a
// missing set counts as a near level.
int32_t SwitchZeroLevel(const CCharacterBase& k)
{
    CCharacterModelSet* pkSet = k.GetModelSet();
    return pkSet ? pkSet->GetLODLevel(0) : -1;
}

void StepLegReach(CCharacterBase& k, float fTime)
{
    if (IsBuilt(k) && k.GetLegReach())
        k.GetLegReach()->Update(fTime);
}

void StepHeadJoint(CCharacterBase& k, float fTime)
{
    if (IsBuilt(k) && k.GetHeadJoint())
        k.GetHeadJoint()->Update(fTime);
}

void StepDrivenKeys(CCharacterBase& k, float fTime)
{
    if (IsBuilt(k) && k.GetDrivenKeys())
        k.GetDrivenKeys()->Update(fTime);
}

// The extra joints get 1 when on and 0 when off; the off call still runs, it does not skip the
// character.
void StepJointExtras(CCharacterBase& k, bool bOn)
{
    k.UpdateExtraJoints(bOn ? 1 : 0);
}

// The shadow mirror is left alone only for a character at the farthest level whose current action
// id is 0; every other character with a model set gets it.
void StepModelSet(CCharacterBase& k)
{
    CCharacterModelSet* pkSet = k.GetModelSet();
    if (!pkSet)
        return;
    CCharacterAction* pkAction = k.GetAction();
    if (pkSet->GetLODLevel(0) == 3 && pkAction && pkAction->GetCurrentActionId() == 0)
        return;
    pkSet->UpdateShadowMirror();
}

// At switch level 2 or more only the extra joints are stepped (switched off); nearer characters,
// including those without a model set, get leg reach and driven keys with zero time instead.
void StepJointsForScene(CCharacterBase& k)
{
    if (SwitchZeroLevel(k) >= 2)
    {
        if (IsBuilt(k))
            StepJointExtras(k, false);
    }
    else if (IsBuilt(k))
    {
        StepLegReach(k, 0.0f);
        StepDrivenKeys(k, 0.0f);
    }
}

// The level-of-detail pass compares this word with 1, the post steps only with 0.
int32_t ScriptModeWord()
{
    return GetCharacterServices().GetScriptRunningWord();
}
} // namespace

// ------------------------------------------------------------ life

CCharacterManager::CCharacterManager() : m_kProc(*this)
{
    // The thresholds are valid from construction, so LevelOf can be used before Init.
    SetDefaultLodThresholds();
}

CCharacterManager::~CCharacterManager()
{
    Shutdown();
    // Only clears the singleton when it points at this object, so deleting a second manager leaves
    // the registered one alone.
    if (s_pkInstance == this)
        s_pkInstance = nullptr;
}

CCharacterManager* CCharacterManager::Create()
{
    // Returns the existing manager when one is registered; a second Create builds nothing.
    if (!s_pkInstance)
        SetInstance(new CCharacterManager);
    return s_pkInstance;
}

void CCharacterManager::Destroy()
{
    CCharacterManager* pkManager = s_pkInstance;
    delete pkManager;
    s_pkInstance = nullptr;
}

// Returns at once once everything has been set up; otherwise each part that is still null is
// created, so a later call can retry after a partial failure.
bool CCharacterManager::Init()
{
    if (m_bInitialised)
        return true;
    if (!m_pkThread)
    {
        // The looped thread runs m_kProc, which calls back into this manager; it may use any
        // processor the process may use and is resumed so DoLoop can wake it later.
        m_pkThread = NiLoopedThread::Create(&m_kProc, 0xFFFFFFFFu);
        if (m_pkThread)
        {
            m_pkThread->SetName("CharUpdatePosProc");
            NiProcessorAffinity kAny;
            kAny.m_uiProcessorMask = NiThread::GetProcessAffinityMask();
            m_pkThread->SetThreadAffinity(kAny);
            m_pkThread->Resume();
        }
    }
    if (!m_pkModels)
    {
        m_pkModels = new CCharacterModelManager;
        m_pkModels->Init();
    }
    bool bDrivenKeys = false;
    if (!m_pkDrivenKeys)
        m_pkDrivenKeys = new CCharacterDrivenKeyData;
    // The driven-key data is loaded on every call that gets this far, not only when it was just
    // created.
    bDrivenKeys = m_pkDrivenKeys->Load();
    bool bActions = false;
    if (!m_pkActions)
    {
        m_pkActions = new CActionManager;
        bActions = m_pkActions->Init();
        m_pkActions->LoadResidentPack();
    }
    // Builds the whole-body PhysX callback only when a PhysX level manager exists, so a later call
    // to CreateWholePhysXCallback can still add it.
    CreateWholePhysXCallback();
    if (!m_spRoot)
        m_spRoot = new NiNode(50);
    m_bInitialised = m_pkModels && bDrivenKeys && bActions && m_spRoot;
    SetDefaultLodThresholds();
    // The root is attached under the scene root once; a second Init finds it already parented
    // there.
    if (NiNode* pkScene = GetCharacterServices().GetSceneRoot())
        if (m_spRoot && m_spRoot->GetParent() != pkScene)
            pkScene->AttachChild(m_spRoot);
    return m_bInitialised;
}

void CCharacterManager::Shutdown()
{
    // No pass may run while the characters go.
    delete m_pkThread;
    m_pkThread = nullptr;
    // Removing one at a time through RemoveCharacter clears the links of the remaining characters
    // to each record before it is deleted.
    while (!m_kCharacters.empty())
        RemoveCharacter(m_kCharacters.begin());
    delete m_pkDrivenKeys;
    m_pkDrivenKeys = nullptr;
    delete m_pkModels;
    m_pkModels = nullptr;
    delete m_pkActions;
    m_pkActions = nullptr;
    delete m_pkWholeCallback;
    m_pkWholeCallback = nullptr;
    // The root is detached from whatever node holds it before the smart pointer drops it.
    if (m_spRoot && m_spRoot->GetParent())
        m_spRoot->GetParent()->DetachChild(m_spRoot);
    m_spRoot = nullptr;
    m_bInitialised = false;
}

// ------------------------------------------------------------ registry

CCharacterBase* CCharacterManager::CreateCharacter(int32_t iKind, int32_t iId, int32_t iHeadId,
                                                   int32_t iBodyId, int32_t iShadowId,
                                                   int32_t iActionRow, int32_t iModelSetId)
{
    // Only kinds 0 to 3 are built, and an id already in the map is refused before anything is
    // created.
    if (iKind < 0 || iKind > 3 || m_kCharacters.count(iId))
        return nullptr;
    CCharacterBase* pkCharacter = CreateCharacterOfKind(iKind);
    if (!pkCharacter)
        return nullptr;
    // A negative action row is clamped to 0 here; for example -5 becomes row 0.
    pkCharacter->Init(iId, iHeadId, iBodyId, iShadowId, iActionRow < 0 ? 0 : iActionRow,
                      iModelSetId);
    RegisterCharacter(iId, pkCharacter);
    return pkCharacter;
}

CCharacterBase* CCharacterManager::CreateCharacterFromModelList(int32_t iKind, int32_t iId,
                                                                int32_t iModelSetId,
                                                                int32_t iActionRow)
{
    const ModelSetRecord* pkRecord =
        m_pkModels ? m_pkModels->GetModelExtraEntry(iModelSetId) : nullptr;
    if (!pkRecord)
        return nullptr;
    // An action row of -1 takes the row from the model-set record; any other value, including
    // other negatives, is passed on and clamped by CreateCharacter.
    return CreateCharacter(iKind, iId, pkRecord->usHeadId, pkRecord->usBodyId, pkRecord->usShadowId,
                           iActionRow == -1 ? pkRecord->usActionRow : iActionRow, iModelSetId);
}

bool CCharacterManager::RegisterCharacter(int32_t iId, CCharacterBase* pkCharacter)
{
    // A null character or a duplicate id is refused; the caller keeps ownership of the object in
    // that case.
    if (!pkCharacter || m_kCharacters.count(iId))
        return false;
    m_kCharacters.emplace(iId, pkCharacter);
    return true;
}

void CCharacterManager::RemoveCharacter(std::map<int32_t, CCharacterBase*>::iterator kIt)
{
    CCharacterBase* pkGone = kIt->second;
    // The entry is erased first, so the link-clearing loop below only visits the characters that
    // remain.
    m_kCharacters.erase(kIt);
    if (!pkGone)
        return;
    // Nobody keeps a link to a record that is about to go.
    if (CCharacterParameter* pkRecord = pkGone->GetParameter())
    {
        for (auto& [iOther, pkOther] : m_kCharacters)
        {
            CCharacterParameter* pkOtherRecord = pkOther ? pkOther->GetParameter() : nullptr;
            if (!pkOtherRecord)
                continue;
            if (pkOtherRecord->GetLinkedRecord() == pkRecord)
                pkOtherRecord->SetLinkedRecord(nullptr);
            if (pkOtherRecord->GetLinkTarget() == pkRecord)
                pkOtherRecord->SetLinkTarget(nullptr);
            if (pkOtherRecord->GetOpponentLink() == pkRecord)
                pkOtherRecord->SetOpponentLink(nullptr);
        }
    }
    // The model set leaves the scene before the character is deleted.
    if (CCharacterModelSet* pkSet = pkGone->GetModelSet())
        pkSet->DetachFromScene();
    delete pkGone;
}

void CCharacterManager::DeleteCharacter(int32_t iId)
{
    const auto kFound = m_kCharacters.find(iId);
    if (kFound != m_kCharacters.end())
        RemoveCharacter(kFound);
}

void CCharacterManager::DeleteAllCharacters()
{
    while (!m_kCharacters.empty())
        RemoveCharacter(m_kCharacters.begin());
    if (m_pkModels)
        m_pkModels->PurgeUnusedTextures();
}

void CCharacterManager::DeleteCharactersExceptKept()
{
    // Id 0 and, when the partner id is not negative, the partner are kept, but only if their
    // entries are not null; null entries are removed like the rest.
    const int32_t iPartner = GetCharacterServices().GetPartnerActorId();
    for (auto kIt = m_kCharacters.begin(); kIt != m_kCharacters.end();)
    {
        const int32_t iId = kIt->first;
        if (kIt->second && (iId == 0 || (iPartner >= 0 && iId == iPartner)))
        {
            ++kIt;
            continue;
        }
        // RemoveCharacter erases the entry, so the next iterator is taken before the call.
        auto kNext = std::next(kIt);
        RemoveCharacter(kIt);
        kIt = kNext;
    }
    if (m_pkModels)
        m_pkModels->PurgeUnusedTextures();
}

CCharacterBase* CCharacterManager::GetCharacter(int32_t iCharacterId)
{
    const auto kFound = m_kCharacters.find(iCharacterId);
    return kFound == m_kCharacters.end() ? nullptr : kFound->second;
}

uint32_t CCharacterManager::GetCharacterCount() const
{
    return static_cast<uint32_t>(m_kCharacters.size());
}

// Index order is id order; reaching an index walks the map from the start, so each call costs time
// linear in the index.
CCharacterBase* CCharacterManager::GetCharacterAt(uint32_t uiIndex)
{
    if (uiIndex >= m_kCharacters.size())
        return nullptr;
    return std::next(m_kCharacters.begin(), uiIndex)->second;
}

CCharacterBase* CCharacterManager::GetCharacterByPhysicsId(int32_t iPhysicsId)
{
    for (auto& [iId, pkCharacter] : m_kCharacters)
        if (pkCharacter && pkCharacter->GetPhysicsEntityId() == iPhysicsId)
            return pkCharacter;
    return nullptr;
}

// Rebuilds the mutable member on each call, so a reference from an earlier call changes when this
// is called again.
const std::vector<int32_t>& CCharacterManager::GetCharacterTypeList() const
{
    m_kTypeList.clear();
    if (const auto* pkList = m_pkModels ? m_pkModels->GetModelDataTable() : nullptr)
        for (const ModelSetRecord* pkRecord : *pkList)
            m_kTypeList.push_back(pkRecord->usModelSetId);
    return m_kTypeList;
}

CCharacterModelSet* CCharacterManager::GetCharacterModelSet(int32_t iCharacterId)
{
    CCharacterBase* pkCharacter = GetCharacter(iCharacterId);
    return pkCharacter ? pkCharacter->GetModelSet() : nullptr;
}

bool CCharacterManager::IsLoading() const
{
    // Busy while models are still loading or the action manager is busy; both managers missing
    // counts as not loading.
    return (m_pkModels && m_pkModels->IsLoading()) || (m_pkActions && m_pkActions->IsBusy());
}

bool CCharacterManager::IsReady() const
{
    // Unlike IsLoading, a missing model or action manager means not ready.
    if (!m_pkModels || !m_pkActions || m_pkModels->IsLoading())
        return false;
    return m_pkActions->IsLoadDone();
}

bool CCharacterManager::UpdateAndCheckReady()
{
    UpdateServices();
    bool bReady = true;
    // Asks every character even after one is found not ready; an empty map or only null entries
    // counts as ready.
    for (auto& [iId, pkCharacter] : m_kCharacters)
        if (pkCharacter && !pkCharacter->IsReady())
            bReady = false;
    return bReady;
}

void CCharacterManager::CreateWholePhysXCallback()
{
    if (!CPhysXLevelManager::GetInstance())
        return;
    if (!m_pkWholeCallback)
        m_pkWholeCallback = new CCharaWholePhysXCB;
}

void CCharacterManager::SetDefaultLodThresholds()
{
    for (uint32_t i = 0; i < 9; ++i)
        m_afLodThresholds[i] = kDefaultLodThresholds[i];
}

void CCharacterManager::SetLodThresholds(float fNear, float fMiddle, float fFar)
{
    // The same three distances are squared into all three switches, replacing the different switch
    // 2 middle value; for example 30 gives a threshold of 900.
    for (uint32_t s = 0; s < 3; ++s)
    {
        m_afLodThresholds[s * 3 + 0] = fNear * fNear;
        m_afLodThresholds[s * 3 + 1] = fMiddle * fMiddle;
        m_afLodThresholds[s * 3 + 2] = fFar * fFar;
    }
}

bool CCharacterManager::SetCharacterRotation(int32_t iId, const NiMatrix3& kRotation)
{
    CCharacterBase* pkCharacter = GetCharacter(iId);
    if (pkCharacter)
        pkCharacter->SetRotation(kRotation);
    // Returns whether a character with that id exists; an unknown id changes nothing.
    return pkCharacter != nullptr;
}

bool CCharacterManager::SetCharacterPosition(int32_t iId, const NiPoint3& kPosition)
{
    CCharacterBase* pkCharacter = GetCharacter(iId);
    if (pkCharacter)
        pkCharacter->SetPosition(kPosition);
    return pkCharacter != nullptr;
}

bool CCharacterManager::AddCharacterController(int32_t iId, int32_t iControllerId,
                                               CCharacterCtrlBase* pkController)
{
    CCharacterBase* pkCharacter = GetCharacter(iId);
    CCharacterCtrlManager* pkControllers = pkCharacter ? pkCharacter->GetCtrlManager() : nullptr;
    // False when the character, its controller manager or the add fails.
    return pkControllers && pkControllers->AddController(iControllerId, pkController);
}

bool CCharacterManager::ActivateCharacterController(int32_t iId, int32_t iControllerId)
{
    CCharacterBase* pkCharacter = GetCharacter(iId);
    CCharacterCtrlManager* pkControllers = pkCharacter ? pkCharacter->GetCtrlManager() : nullptr;
    return pkControllers && pkControllers->ActivateController(iControllerId);
}

void CCharacterManager::CancelModelLoads()
{
    if (m_pkModels)
        m_pkModels->CancelAllLoads();
}

// ------------------------------------------------------------ forwarding

CCharacterModelSet* CCharacterManager::CreateModelSetById(int32_t iModelSetId)
{
    return m_pkModels ? m_pkModels->CreateModelSetById(iModelSetId) : nullptr;
}

CCharacterModelSet* CCharacterManager::CreateModelSetFromParts(int32_t iPart1, int32_t iPart2,
                                                               int32_t iPart3)
{
    return m_pkModels ? m_pkModels->CreateModelSet(iPart1, iPart2, iPart3) : nullptr;
}

CCharacterAction* CCharacterManager::CreateAction(int32_t iActionSetId, CCharacterBase* pkCharacter)
{
    return m_pkActions
               ? m_pkActions->CreateCharacterAction(iActionSetId, pkCharacter, m_bUseMotionFiles)
               : nullptr;
}

bool CCharacterManager::IsActionDataReady(CCharacterAction* pkAction)
{
    // Ready only when slot 0 reports state 2.
    return pkAction && pkAction->GetSlotState(0) == 2;
}

bool CCharacterManager::SetupSingleSkillSlot(CCharacterAction* pkAction, uint32_t uiSlot,
                                             int32_t iSkill)
{
    // The action manager takes the skill before the slot, the reverse of this method's order.
    return m_pkActions && m_pkActions->SetupSingleSkillSlot(pkAction, iSkill, uiSlot) != nullptr;
}

bool CCharacterManager::RequestWeaponActionData(CCharacterAction* pkAction,
                                                CWeaponSkillTree* pkTree, uint32_t uiWeaponSlot)
{
    // Returns true whenever both exist; the result of the combo setup is not checked.
    if (!m_pkActions || !pkAction)
        return false;
    m_pkActions->SetupComboSlot(pkAction, pkTree, static_cast<int32_t>(uiWeaponSlot));
    return true;
}

// ------------------------------------------------------------ phases

int32_t CCharacterManager::LevelOf(float fDistanceSquared, uint32_t uiSwitch) const
{
    // Each switch owns three consecutive thresholds; a squared distance of 1000 on switch 0 is
    // above 625 but within 3600, so level 1, and anything beyond the third threshold is level 3.
    const float* pf = m_afLodThresholds + uiSwitch * 3;
    if (fDistanceSquared <= pf[0])
        return 0;
    if (fDistanceSquared <= pf[1])
        return 1;
    if (fDistanceSquared <= pf[2])
        return 2;
    return 3;
}

void CCharacterManager::UpdateLevelOfDetail()
{
    NiPoint3 kCamera;
    // Without a camera position no switch level changes this frame.
    if (!GetCharacterServices().GetCameraPosition(kCamera))
        return;
    const bool bScript = ScriptModeWord() == 1;
    for (auto& [iId, pkCharacter] : m_kCharacters)
    {
        // Characters without the model flag, or without a model set, keep their levels.
        if (!pkCharacter || !pkCharacter->IsModelFlagSet())
            continue;
        CCharacterModelSet* pkSet = pkCharacter->GetModelSet();
        if (!pkSet)
            continue;
        const CCharacterParameter* pkRecord = pkCharacter->GetParameter();
        // A character without a parameter record is measured from the origin.
        const NiPoint3 kPosition = pkRecord ? pkRecord->GetPosition() : NiPoint3(0, 0, 0);
        const NiPoint3 kDelta = kPosition - kCamera;
        const float fDistance = kDelta.x * kDelta.x + kDelta.y * kDelta.y + kDelta.z * kDelta.z;
        // While the script word is 1 all three switches jump straight to their level with no fade,
        // and no motion work is skipped.
        if (bScript)
        {
            for (uint32_t s = 0; s < 3; ++s)
                pkSet->SetSwitchLevel(s, LevelOf(fDistance, s));
            continue;
        }
        // Outside that mode a character without an action gets no level change at all.
        CCharacterAction* pkAction = pkCharacter->GetAction();
        if (!pkAction)
            continue;
        pkSet->UpdateFade();
        const int32_t iLevel = LevelOf(fDistance, 0);
        // Accessories and weapons are shown or hidden only when switch 0 actually changed, hidden
        // at level 3 and shown below it.
        const bool bChanged = pkSet->SetSwitchLevelFaded(0, iLevel);
        if (bChanged)
        {
            pkCharacter->SetAccessoriesVisible(iLevel < 3);
            pkCharacter->SetWeaponsVisible(iLevel < 3);
        }
        // The motion player skips the work the distance does not show.
        if (iLevel == 1)
            pkAction->SkipFacial();
        else if (iLevel == 2)
        {
            pkAction->SkipSecondParts();
            pkAction->SkipFacial();
        }
        else if (iLevel == 3)
        {
            pkAction->SkipSecondParts();
            pkAction->SkipRootUpdate();
            pkAction->SkipFacial();
        }
        // Switches 1 and 2 are faded each frame but change no visibility and no motion skipping.
        pkSet->SetSwitchLevelFaded(1, LevelOf(fDistance, 1));
        pkSet->SetSwitchLevelFaded(2, LevelOf(fDistance, 2));
    }
}

void CCharacterManager::UpdateServices()
{
    if (m_pkModels)
        m_pkModels->Update();
    if (m_pkActions)
        m_pkActions->UpdateSequences();
}

void CCharacterManager::StepCharacters(float fFrameTime, bool bSceneOnly)
{
    UpdateServices();
    UpdateLevelOfDetail();
    // In scene-only mode just the scene-active characters step; otherwise every non-null character
    // does.
    auto runs = [bSceneOnly](CCharacterBase* pk)
    { return pk && (!bSceneOnly || pk->IsSceneActive()); };
    // Every Step finishes before any PostUpdate starts, so each PostUpdate sees all characters
    // already stepped.
    for (auto& [iId, pkCharacter] : m_kCharacters)
        if (runs(pkCharacter))
            pkCharacter->Step(fFrameTime);
    for (auto& [iId, pkCharacter] : m_kCharacters)
        if (runs(pkCharacter))
            pkCharacter->PostUpdate();
}

void CCharacterManager::UpdateAction(float fFrameTime)
{
    StepCharacters(fFrameTime, false);
}

void CCharacterManager::PositionStep(CCharacterBase& kCharacter)
{
    kCharacter.UpdatePosition();
    CCharacterModelSet* pkSet = kCharacter.GetModelSet();
    // Leg reach runs only below the farthest level of switch 0.
    if (pkSet && pkSet->GetLODLevel(0) < 3)
        StepLegReach(kCharacter, 0.0f);
}

void CCharacterManager::PostStep(CCharacterBase& kCharacter, float fFrameTime, int32_t iMode)
{
    if (CCharacterModelSet* pkSet = kCharacter.GetModelSet())
    {
        const int32_t iLevel = pkSet->GetLODLevel(0);
        // Below the farthest level the character gets driven keys, head joint and extra joints; at
        // level 3 it keeps head joint and extra joints only when the script word is not 0, and
        // otherwise just has its extra joints switched off.
        if (iLevel != 3)
        {
            StepDrivenKeys(kCharacter, 0.0f);
            StepHeadJoint(kCharacter, fFrameTime);
            StepJointExtras(kCharacter, true);
        }
        else if (iMode != 0)
        {
            StepHeadJoint(kCharacter, fFrameTime);
            StepJointExtras(kCharacter, true);
        }
        else
            StepJointExtras(kCharacter, false);
    }
    StepModelSet(kCharacter);
}

template <class Step>
void CCharacterManager::SplitPass(int32_t iStep, float fFrameTime, Step&& step)
{
    const size_t n = m_kCharacters.size();
    // With fewer than two characters or no worker thread every step runs on the caller.
    if (n < 2 || !m_pkThread)
    {
        for (auto& [iId, pkCharacter] : m_kCharacters)
            if (pkCharacter)
                step(*pkCharacter);
        return;
    }
    // The worker takes the last n / 2 entries from the back and the caller the first n - n / 2
    // from the front; with five characters the worker gets the two highest ids and the caller the
    // three lowest, so none is stepped twice.
    const size_t uiWorker = n / 2;
    m_kProc.m_kCharacters.clear();
    auto kBack = m_kCharacters.rbegin();
    for (size_t i = 0; i < uiWorker; ++i, ++kBack)
        m_kProc.m_kCharacters.push_back(kBack->second);
    m_kProc.m_iStep = iStep;
    m_kProc.m_fFrameTime = fFrameTime;
    // The worker starts only after its list, step kind and frame time are written; the map must
    // not change until WaitForLoopCompletion returns.
    m_pkThread->DoLoop();
    auto kFront = m_kCharacters.begin();
    for (size_t i = 0; i < n - uiWorker; ++i, ++kFront)
        if (kFront->second)
            step(*kFront->second);
    m_pkThread->WaitForLoopCompletion();
}

bool CCharacterManager::CCharUpdatePosProc::LoopedProcedure(NiThread*)
{
    switch (m_iStep)
    {
    case STEP_POSITION:
        for (CCharacterBase* pkCharacter : m_kCharacters)
            if (pkCharacter)
                m_kOwner.PositionStep(*pkCharacter);
        break;
    case STEP_POST_POSITION:
    {
        // The worker reads the script word itself, at the start of its share.
        const int32_t iMode = ScriptModeWord();
        for (CCharacterBase* pkCharacter : m_kCharacters)
            if (pkCharacter)
                m_kOwner.PostStep(*pkCharacter, m_fFrameTime, iMode);
        break;
    }
    // The worker runs the whole post pass over every character, as started by BeginPostUpdate.
    case STEP_POST_ALL: m_kOwner.PostUpdateAll(m_fFrameTime); break;
    default: break;
    }
    // Returning true keeps the looped thread alive for the next DoLoop.
    return true;
}

void CCharacterManager::UpdatePosition()
{
    SplitPass(STEP_POSITION, 0.0f, [this](CCharacterBase& k) { PositionStep(k); });
    // World bounds are updated only after both halves are positioned, since SplitPass waits for
    // the worker before returning.
    if (m_spRoot)
        m_spRoot->UpdateWorldBound();
}

void CCharacterManager::PostUpdateAll(float fFrameTime)
{
    const int32_t iMode = ScriptModeWord();
    for (auto& [iId, pkCharacter] : m_kCharacters)
        if (pkCharacter)
            PostStep(*pkCharacter, fFrameTime, iMode);
}

void CCharacterManager::UpdatePositionAfter(float fFrameTime)
{
    // Read once on the caller and captured, so the caller's share uses a single value for the
    // whole pass.
    const int32_t iMode = ScriptModeWord();
    SplitPass(STEP_POST_POSITION, fFrameTime,
              [&](CCharacterBase& k) { PostStep(k, fFrameTime, iMode); });
    HeadJointDestroyedFlag = false;
}

// Starts the post pass on the worker and returns at once; the caller must call EndPostUpdate
// before touching the characters again. Without a thread the pass runs here and EndPostUpdate only
// waits on nothing.
void CCharacterManager::BeginPostUpdate(float fFrameTime)
{
    if (!m_pkThread)
    {
        PostUpdateAll(fFrameTime);
        return;
    }
    m_kProc.m_iStep = STEP_POST_ALL;
    m_kProc.m_fFrameTime = fFrameTime;
    m_pkThread->DoLoop();
}

void CCharacterManager::EndPostUpdate()
{
    if (m_pkThread)
        m_pkThread->WaitForLoopCompletion();
    HeadJointDestroyedFlag = false;
}

// Runs the three passes in the order each depends on: actions, then positions, then the joint and
// model work that reads the positions.
void CCharacterManager::UpdateAll(float fFrameTime)
{
    UpdateAction(fFrameTime);
    UpdatePosition();
    UpdatePositionAfter(fFrameTime);
}

void CCharacterManager::UpdateActionForScene(float fFrameTime)
{
    StepCharacters(fFrameTime, true);
}

void CCharacterManager::UpdatePositionSimple(float fFrameTime)
{
    // The first loop covers only scene-active characters, positioning each before its shadow
    // mirror and scene joint work.
    for (auto& [iId, pkCharacter] : m_kCharacters)
    {
        if (!pkCharacter || !pkCharacter->IsSceneActive())
            continue;
        pkCharacter->UpdatePosition();
        StepModelSet(*pkCharacter);
        StepJointsForScene(*pkCharacter);
    }
    if (m_spRoot)
        m_spRoot->UpdateWorldBound();
    const int32_t iMode = ScriptModeWord();
    // This loop is not limited to scene-active characters: any with a model set may get head joint
    // and extra joints.
    for (auto& [iId, pkCharacter] : m_kCharacters)
    {
        if (!pkCharacter || !pkCharacter->GetModelSet())
            continue;
        const int32_t iLevel = SwitchZeroLevel(*pkCharacter);
        // Level 2 gets neither, and level 3 only while the script word is not 0; a missing set was
        // already skipped above.
        if (iLevel == 0 || iLevel == 1 || (iLevel == 3 && iMode != 0))
        {
            StepHeadJoint(*pkCharacter, fFrameTime);
            StepJointExtras(*pkCharacter, true);
        }
    }
    HeadJointDestroyedFlag = false;
}

void CCharacterManager::UpdateDisplayCharacters()
{
    UpdateServices();
    for (auto& [iId, pkCharacter] : m_kCharacters)
    {
        if (!pkCharacter || !pkCharacter->IsDisplayCharacter())
            continue;
        // Display characters are stepped with zero time and positioned after their post update,
        // all on the caller.
        pkCharacter->Step(0.0f);
        pkCharacter->PostUpdate();
        pkCharacter->UpdatePosition();
        StepJointExtras(*pkCharacter, true);
    }
}

void CCharacterManager::RefreshCharacterExtras()
{
    for (auto& [iId, pkCharacter] : m_kCharacters)
        if (pkCharacter)
            pkCharacter->RefreshExtras();
}

void CCharacterManager::RegisterCharacterIds()
{
    for (auto& [iId, pkCharacter] : m_kCharacters)
        if (pkCharacter)
            pkCharacter->RegisterId();
}

// ------------------------------------------------------------ registration

void RegisterCharacterSubsystem()
{
    // Every hook below looks the manager up when called and does nothing, or returns null, when
    // none exists.
    CharacterTaskHooks& kHooks = CharacterTaskHooksInForce();
    kHooks.pfnCreateCharacterManager = [] { CCharacterManager::Create(); };
    kHooks.pfnInitCharacterManager = []
    {
        if (CCharacterManager* pk = CCharacterManager::GetInstance())
            pk->Init();
    };
    kHooks.pfnUpdateAndCheckReady = []
    {
        CCharacterManager* pk = CCharacterManager::GetInstance();
        // With no manager the readiness check reports ready, so a waiting caller is not held up.
        return !pk || pk->UpdateAndCheckReady();
    };
    kHooks.pfnDeleteAllCharacters = []
    {
        if (CCharacterManager* pk = CCharacterManager::GetInstance())
            pk->DeleteAllCharacters();
    };
    kHooks.pfnSetDefaultLodThresholds = []
    {
        if (CCharacterManager* pk = CCharacterManager::GetInstance())
            pk->SetDefaultLodThresholds();
    };
    kHooks.pfnCreateWholePhysXCallback = []
    {
        if (CCharacterManager* pk = CCharacterManager::GetInstance())
            pk->CreateWholePhysXCallback();
    };
    kHooks.pfnGetCharacterRootNode = []() -> NiNode*
    {
        CCharacterManager* pk = CCharacterManager::GetInstance();
        return pk ? pk->GetRootNode() : nullptr;
    };
    // Destroy deletes the manager, whose destructor runs Shutdown before the singleton is cleared.
    kHooks.pfnDestroyCharacterManager = [] { CCharacterManager::Destroy(); };
}
