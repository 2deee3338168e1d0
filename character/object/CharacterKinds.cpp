/*
 * Implements the concrete character kinds that a factory builds from a kind number: the player,
 * non-player characters and display-only characters, each overriding parts of CCharacterBase. Most
 * overrides call the base version first and add work only when it succeeds. The player adds weapon
 * use time, pad vibration, item bookkeeping and a leg-reach add-on. A dead non-player character
 * drops its weapons in front of it and a reward behind it during PostUpdate. m_ucRewardPending is
 * shared by the drop and reward methods so a reward is handed out once until ResetReward arms it
 * again.
 */
#include "character/object/CharacterKinds.h"

#include "app/gamedata/GameStateRecord.h"
#include "character/CharacterAction.h"
#include "character/CharacterCtrlManager.h"
#include "character/CharacterItems.h"
#include "character/CharacterManager.h"
#include "character/CharacterModelManager.h"
#include "character/CharacterServices.h"
#include "character/joints/CharacterJoints.h"
#include "character/object/CharacterAddOns.h"
#include "engine/core/scene/NiNode.h"
#include "physics/level/PhysXLevelManager.h"
#include "sdk/crt/crt_rand.h"

// Returns a newly allocated character for the kind, or nullptr for any other value.
CCharacterBase* CreateCharacterOfKind(int32_t iKind)
{
    switch (iKind)
    {
    case CCharacterBase::KIND_BASE: return new CCharacterBase;
    case CCharacterBase::KIND_PLAYER: return new CCharacterPlayer;
    case CCharacterBase::KIND_NPC: return new CCharacterNPC;
    case CCharacterBase::KIND_DISPLAY: return new CCharacterDisplay;
    default: return nullptr;
    }
}

// --- Player -------------------------------------------------------------------

CCharacterPlayer::CCharacterPlayer()
{
    m_iKind = KIND_PLAYER;
    // Players start with nothing pending, so GiveRewardNotice returns false for a fresh player.
    m_ucRewardPending = 0;
}

CCharacterPlayer::~CCharacterPlayer() = default;

void CCharacterPlayer::UpdatePosition()
{
    CCharacterBase::UpdatePosition();
    if (!m_pkParameter)
        return;
    // The seconds the clock ticked this frame count as use of the swords in
    // hand.
    const GameStateRecord* pkRecord = GetGameStateRecord();
    // With no game state record the tick is 0, and AddUse then leaves every weapon untouched.
    const int32_t iTick = pkRecord ? pkRecord->GetSecondTick() : 0;
    ICharacterItems& kItems = GetCharacterItems();
    auto AddUse = [&](CWeapon* pkWeapon)
    {
        if (!pkWeapon || iTick == 0)
            return;
        // The sum is done in 64 bits so it cannot wrap, then clamped to 0..kMaxUseTime; for
        // example, a stored time of kMaxUseTime - 1 plus a tick of 3 is stored as kMaxUseTime.
        const int64_t iTime = int64_t(kItems.GetUseTime(*pkWeapon)) + iTick;
        kItems.SetUseTime(*pkWeapon, static_cast<uint32_t>(iTime < 0             ? 0
                                                           : iTime > kMaxUseTime ? kMaxUseTime
                                                                                 : iTime));
    };
    AddUse(m_pkParameter->GetCurrentWeapon());
    if (m_pkParameter->GetTwoWeapons())
        AddUse(m_pkParameter->GetSecondWeapon());
    // The stop request stays set until the action reports the move stopped, so a later call tries
    // again.
    if (m_ucStopRequest && m_pkAction && m_pkAction->StopMoveImmediately())
        m_ucStopRequest = 0;
}

void CCharacterPlayer::CreatePhysicsBody()
{
    // The player's capsule joins the player's collision groups; its hidden
    // spawn does not count as placed from the model.
    CreateCapsule(true, false, false);
}

CWeapon* CCharacterPlayer::RemoveWeapon(uint32_t uiSlot)
{
    // The slot is compared before the base removal runs, so the test reflects the state when the
    // call began.
    const bool bCurrent = m_pkParameter && uiSlot == m_pkParameter->GetCurrentSlot();
    CWeapon* pkWeapon = CCharacterBase::RemoveWeapon(uiSlot);
    // Taking the weapon out of the current slot leaves the player bare-handed; the kind is written
    // only if it differs.
    if (pkWeapon && bCurrent &&
        m_pkParameter->GetWeaponKind() != CCharacterParameter::KIND_BARE_HANDS)
        m_pkParameter->SetWeaponKind(CCharacterParameter::KIND_BARE_HANDS);
    return pkWeapon;
}

bool CCharacterPlayer::WearWeapon(int32_t iAmount, const NiPoint3* pkPoint)
{
    const bool bWorn = CCharacterBase::WearWeapon(iAmount, pkPoint);
    // The vibration fires only when the base call reports the weapon was worn.
    if (bWorn)
        GetCharacterServices().StartPadVibration(1, 0);
    return bWorn;
}

bool CCharacterPlayer::WearWeapons(int32_t iAmount)
{
    const bool bWorn = CCharacterBase::WearWeapons(iAmount);
    if (bWorn)
        GetCharacterServices().StartPadVibration(1, 0);
    return bWorn;
}

bool CCharacterPlayer::AddWeapon(CWeapon* pkWeapon)
{
    // Bookkeeping runs only after a successful add, and achievements are checked last so they see
    // the new obtained and skill marks.
    if (!CCharacterBase::AddWeapon(pkWeapon))
        return false;
    ICharacterItems& kItems = GetCharacterItems();
    kItems.MarkWeaponObtained(*pkWeapon);
    kItems.MarkWeaponSkillsKnown(*pkWeapon);
    kItems.CheckWeaponAchievements();
    return true;
}

bool CCharacterPlayer::BuildModel()
{
    if (!CCharacterBase::BuildModel())
        return false;
    ICharacterAddOnFactory* pkAddOns = ICharacterAddOnFactory::GetInstance();
    // The leg reach is created once; a later rebuild keeps the existing one, and without a factory
    // none is made.
    if (pkAddOns && !m_pkLegReach)
        m_pkLegReach = pkAddOns->CreateLegReach(*this, m_spModelSet->GetRootNode());
    return true;
}

// --- Non-player ------------------------------------------------------------------

CCharacterNPC::CCharacterNPC()
{
    m_iKind = KIND_NPC;
    // Non-player characters start with a reward armed; DropReward or GiveRewardNotice clears it.
    m_ucRewardPending = 1;
}

CCharacterNPC::~CCharacterNPC() = default;

bool CCharacterNPC::SelectWeaponSlot(uint32_t uiSlot)
{
    if (!CCharacterBase::SelectWeaponSlot(uiSlot))
        return false;
    // After a successful selection, every skill of the weapon in that slot is unlocked.
    GetCharacterItems().UnlockAllSkills(*m_pkParameter->GetWeaponInSlot(uiSlot));
    return true;
}

void CCharacterNPC::ResetReward()
{
    // Re-arms the reward flag and clears the given mark on the parameter so the character can
    // yield a reward again.
    m_ucRewardPending = 1;
    if (m_pkParameter)
        m_pkParameter->SetRewardGiven(0);
}

CCharacterParameter* CCharacterNPC::CreateParameter(int32_t iId, int32_t iPartId1, int32_t iPartId2,
                                                    int32_t iPartId3, int32_t iActionSetId,
                                                    int32_t iModelSetId)
{
    const CCharacterModelManager* pkModels = CCharacterModelManager::GetInstance();
    // A model set id of -1 or any missing manager, record or extra entry falls back to the base
    // parameter; note the descriptor takes the model set id second, not last.
    if (iModelSetId != -1 && GetGameStateRecord() && CCharacterManager::GetInstance() && pkModels &&
        pkModels->GetModelExtraEntry(iModelSetId))
    {
        CCharacterParameter* pkRecord = new CCharacterParameter(
            CharacterDescriptor{iId, iModelSetId, iPartId1, iPartId2, iPartId3, iActionSetId});
        pkRecord->SetReservedWord(-1);
        return pkRecord;
    }
    return CCharacterBase::CreateParameter(iId, iPartId1, iPartId2, iPartId3, iActionSetId,
                                           iModelSetId);
}

void CCharacterNPC::PostUpdate()
{
    // Drops happen before the base post-update; on later updates DropReward does nothing because
    // it has already cleared m_ucRewardPending.
    if (m_pkParameter &&
        m_pkParameter->HasStateFlags(CCharacterParameter::STATE_DEAD |
                                     CCharacterParameter::STATE_DEAD_HELD) &&
        !m_pkParameter->HasStateFlags(CCharacterParameter::STATE_KNOCKED_OUT))
    {
        DropWeapons();
        DropReward();
    }
    CCharacterBase::PostUpdate();
}

void CCharacterNPC::DropWeapons()
{
    ICharacterItems& kItems = GetCharacterItems();
    // Column 2 of the rotation is the facing. At the origin facing (0,0,1), weapons spawn at
    // (0,8,2) moving at (0,0,0.125).
    const NiPoint3 kFacing = m_pkParameter->GetRotation().GetCol(2);
    const NiPoint3 kAt = m_pkParameter->GetPosition() + kFacing * 2.0f + NiPoint3(0.0f, 8.0f, 0.0f);
    // Bit 0x10 of the drop flags selects the shorter lifetime.
    const int32_t iLifetime =
        (m_pkParameter->GetDropFlags() & 0x10) ? kShortWeaponLifetime : kWeaponLifetime;
    for (uint32_t uiSlot = 0; uiSlot < CCharacterParameter::kWeaponSlots; uiSlot++)
    {
        // Every slot is emptied; slots that return no weapon are skipped.
        CWeapon* pkWeapon = RemoveWeapon(uiSlot);
        if (!pkWeapon)
            continue;
        kItems.PrepareForDrop(*pkWeapon);
        kItems.SpawnWeapon(*pkWeapon, kAt, kFacing * 0.125f, iLifetime);
    }
}

void CCharacterNPC::DropReward()
{
    ICharacterItems& kItems = GetCharacterItems();
    // A suppressed event or a reward already handled returns without touching the flag.
    if (kItems.IsDropSuppressed(m_pkParameter->GetEventId()) || !m_ucRewardPending)
        return;
    int32_t iItem = -1, iCount = 0;
    if (kItems.GetRewardEntry(m_pkParameter->GetRewardListId(),
                              GetCharacterServices().GetDamageMode(), iItem, iCount))
    {
        // Behind the character, unlike the weapons.
        const NiPoint3 kFacing = m_pkParameter->GetRotation().GetCol(2);
        // At the origin facing (0,0,1), the reward spawns at (0,8,-1) moving at (0,0,-0.125).
        const NiPoint3 kAt = m_pkParameter->GetPosition() - kFacing + NiPoint3(0.0f, 8.0f, 0.0f);
        const NiPoint3 kVelocity = kFacing * -0.125f;
        // Items of kind 2 spawn as blade parts without a count; all others spawn with iCount.
        if (kItems.GetItemKind(iItem) == 2)
            kItems.SpawnBladePart(iItem, kAt, kVelocity, kRewardLifetime);
        else
            kItems.SpawnItem(iItem, iCount, kAt, kVelocity, kRewardLifetime);
    }
    // The flag is cleared even when no reward entry was found, so a failed lookup still counts as
    // dropped.
    m_ucRewardPending = 0;
}

// --- Display -----------------------------------------------------------------------

CCharacterDisplay::CCharacterDisplay()
{
    m_iKind = KIND_DISPLAY;
}

CCharacterDisplay::~CCharacterDisplay() = default;

CCharacterParameter* CCharacterDisplay::CreateParameter(int32_t iId, int32_t iPartId1,
                                                        int32_t iPartId2, int32_t,
                                                        int32_t iActionSetId, int32_t iModelSetId)
{
    // The third part id is ignored and always passed on as -1.
    return CCharacterBase::CreateParameter(iId, iPartId1, iPartId2, -1, iActionSetId, iModelSetId);
}

bool CCharacterDisplay::BuildModel()
{
    if (!CCharacterManager::GetInstance())
        return false;
    // m_iBuildState is left unchanged in this case.
    if (!AcquireModelSet())
        return true; // tried again next frame
    NiNode* pkMain = GetModelRootNode();
    if (!pkMain)
        return false;
    ICharacterAddOnFactory* pkAddOns = ICharacterAddOnFactory::GetInstance();
    if (pkAddOns)
    {
        // Joints, head add-ons and driven keys all need the factory; driven keys get part id 2, or
        // -1 without a parameter.
        m_pkExtraJoints =
            pkAddOns->CreateExtraJoints(*this, pkMain, GetBodyRecord(), GetHeadRecord());
        CreateHeadAddOns(pkMain, m_spModelSet->GetSubRootNode(), false);
        m_pkDrivenKeys = pkAddOns->CreateDrivenKeys(
            *this, pkMain, m_pkParameter ? m_pkParameter->GetPartId(2) : -1);
    }
    CreateStrippedSwitches(pkMain, GetBodyRecord());
    if (pkAddOns)
        m_pkHandObject = pkAddOns->CreateHandObject(*this);
    // The model is marked physics-free, set to active byte 0 and LOD 0, and the scene graph is
    // updated at time 0 with properties and effects refreshed before the build state is set.
    m_ucNoPhysics = 1;
    m_spModelSet->SetActiveByte(0);
    m_spModelSet->SetLODLevel(0);
    pkMain->Update(0.0f);
    pkMain->UpdateProperties();
    pkMain->UpdateEffects();
    m_iBuildState = BUILD_MODEL;
    return true;
}

bool CCharacterDisplay::UpdateAction(float fFrameTime)
{
    if (!m_pkAction || !m_pkCtrlManager || !m_spModelSet || !m_pkParameter)
        return false;
    // While paused the frame times are not shifted, so resuming sees the last unpaused values.
    if (m_ucPaused)
        return true;
    m_fPreviousFrameTime = m_fFrameTime;
    m_fFrameTime = fFrameTime;
    m_pkCtrlManager->Update();
    m_pkAction->Update();
    RunMotionEventsAndKeys();
    // Checked again after those calls; if either is gone the slot setup is skipped but the call
    // still reports success.
    if (!m_pkAction || !m_pkParameter)
        return true;
    SetupWeaponSlots();
    SetupTwoWeaponSlots();
    StepDefeatedFrames();
    return true;
}

// --- Rewards (base) -------------------------------------------------------------------

void CCharacterBase::GiveRewardOfGiver()
{
    // With no giver or no giver parameter the method returns and m_pkRewardGiver is kept.
    CCharacterBase* pkGiver = m_pkRewardGiver;
    CCharacterParameter* pkGiverRecord = pkGiver ? pkGiver->GetParameter() : nullptr;
    if (!pkGiverRecord)
        return;
    ICharacterItems& kItems = GetCharacterItems();
    ICharacterServices& kServices = GetCharacterServices();
    // Half of the givers have something to give.
    int32_t iItem = -1, iCount = 0;
    // The reward list is consulted only when the low bit of rand is set, and the notice shows only
    // if GiveItem succeeds; the giver is marked as given either way.
    if ((crt::rand() & 1) &&
        kItems.GetRewardEntry(pkGiverRecord->GetRewardListId(), kServices.GetDamageMode(), iItem,
                              iCount) &&
        kItems.GiveItem(iItem, iCount))
        kServices.ShowRewardNotice(kItems.GetItemName(iItem));
    pkGiverRecord->SetRewardGiven(1);
    m_pkRewardGiver = nullptr;
}

bool CCharacterBase::GiveRewardNotice()
{
    // Returns false only with nothing pending or no parameter; otherwise it returns true and
    // clears the flag even if no entry was found. The notice is shown before GiveItem and whatever
    // GiveItem returns.
    if (!m_ucRewardPending || !m_pkParameter)
        return false;
    ICharacterItems& kItems = GetCharacterItems();
    int32_t iItem = -1, iCount = 0;
    if (kItems.GetRewardEntry(m_pkParameter->GetRewardListId(),
                              GetCharacterServices().GetDamageMode(), iItem, iCount))
    {
        GetCharacterServices().ShowRewardNotice(kItems.GetItemName(iItem));
        kItems.GiveItem(iItem, iCount);
    }
    m_ucRewardPending = 0;
    return true;
}
