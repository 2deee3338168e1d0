// What a built character does every frame: the action step, the position
// step with its capsule move, the work after the physics step, the motion
// events, the character sounds and the motion and ground effects.
#include <cmath>

#include "app/gamedata/FrameRate.h"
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
#include "character/object/CharacterBase.h"
#include "character/object/CharacterUtil.h"
#include "engine/core/scene/NiNode.h"
#include "physics/level/PhysXLevelManager.h"
#include "platform/SoundManager.h"

namespace
{
// Vertical motion: h = v t - 98 t^2; the horizontal speed fades after a
// quarter second in the air.
constexpr float kHalfGravity = 98.0f;
// Once the time on the jump curve passes 0.25 s, each position step scales the horizontal velocity
// by kAirDamping. Before that, the run-up speed is kept in full.
constexpr float kAirDampStart = 0.25f;
// The damping compounds on every step. After five damped steps the horizontal speed is 0.95^5,
// about 0.77 of what it was.
constexpr float kAirDamping = 0.95f;
// Seconds without ground before a character falls, and in the air before
// ground contact lands it.
constexpr float kFallDelay = 0.1875f;
// ApplyGroundProbe lands a character only when the record's air time exceeds 0.1. A ground contact
// in the first steps after take-off therefore does not end the jump.
constexpr float kLandAfter = 0.1f;
// The distance added along the facing on each position step while falling (see UpdatePosition).
constexpr float kAirDrift = 0.55f;
// Pushes the capsule onto the ground it stands on.
constexpr float kGroundPress = 0.08f;
// The statistics of the buff notice and of the knock-down table.
constexpr int32_t kBuffExpiredText = 1747;
// Both flags are cleared together on ground contact. Either of them blocks the throw request in
// UpdateAction.
constexpr uint32_t kTwoFlags =
    CCharacterParameter::STATE_FALLING | CCharacterParameter::STATE_OFF_GROUND;
// Adds the jump-from-run flag, so that a landing clears every air flag in one call.
constexpr uint32_t kLandFlags = kTwoFlags | CCharacterParameter::STATE_JUMP_FROM_RUN;

// Motion keys fire only while the action is not paused and has a current motion record.
// RunMotionEventsAndKeys dereferences that record only after this check.
bool IsMotionRunning(const CCharacterAction& kAction)
{
    return !kAction.IsPaused() && kAction.GetCurrentMotionRecord();
}

// A key fires while the motion's frame f lies in [k - h, k + h); a key at
// frame 0 counts as frame 1.
bool IsKeyInWindow(uint16_t usFrame, float fFrame, float fHalf)
{
    // Example: with h = 0.5, a key at frame 10 fires for f in [9.5, 10.5). A key at frame 0 is
    // moved to frame 1, so it fires for f in [0.5, 1.5).
    const float fKey = usFrame == 0 ? 1.0f : static_cast<float>(usFrame);
    return fKey - fHalf <= fFrame && fFrame < fKey + fHalf;
}

// The sound of a step by the ground's flags, first match, with the sounds
// of soft ground (4, 8) depending on the surface byte.
int32_t StepSound(uint32_t uiGround, uint8_t ucSurface, const int32_t (&aiSounds)[10])
{
    // The first match wins, so the order of the tests matters. For ground 0x24, bit 0x4 is tested
    // first, and the result comes from entry 0 or 1, never from entry 5.
    if (uiGround & 0x4)
        return ucSurface == 0 ? aiSounds[1] : aiSounds[0];
    if (uiGround & 0x8)
        return ucSurface == 0 ? aiSounds[3] : aiSounds[2];
    if (uiGround & 0x400)
        return aiSounds[4];
    if (uiGround & 0x20)
        return aiSounds[5];
    if (uiGround & 0x40)
        return aiSounds[6];
    if (uiGround & 0x80)
        return aiSounds[7];
    if (uiGround & 0x100)
        return aiSounds[8];
    // Entry 9 is the fallback when none of the listed bits is set, including ground flags of 0.
    return aiSounds[9];
}

// The fixed sounds of character events 0 to 47; -1 where a rule chooses.
constexpr int32_t kFixedSounds[48] = {-1, 62, 63, 58, 59, 64, 64, 66,  67,  -1,  -1,  23,
                                      -1, -1, 38, 41, 39, 40, 78, 80,  81,  82,  83,  85,
                                      86, -1, -1, -1, 73, 74, 75, 178, 193, 194, 42,  290,
                                      -1, 96, -1, 43, 45, -1, -1, -1,  -1,  -1,  259, 31};
// Events 1 to 7 also run the character's voice hook.
bool HasVoiceHook(uint32_t uiEvent)
{
    // Only events 1 to 7 qualify. PlayCharacterSound runs the hook after its sound effect, even
    // when the event has no sound of its own.
    return uiEvent >= 1 && uiEvent <= 7;
}
} // namespace

// --- Motion events ------------------------------------------------------------

void CCharacterBase::OnMotionEvent(uint32_t uiEvent)
{
    // A slot of 0 means the event has no slot, and the event is dropped.
    const uint32_t uiSlot = GetMotionEventSlot(uiEvent);
    if (uiSlot)
        RunEventSlot(uiSlot);
}

// Does nothing without a record. Slots outside 21 to 58 reach the default case and do nothing.
// Several cases also need the action machine, the hand object or the physics entity, and are
// skipped when these are missing.
void CCharacterBase::RunEventSlot(uint32_t uiSlot)
{
    CCharacterParameter* pkRecord = m_pkParameter;
    if (!pkRecord)
        return;
    CPhysXLevelManager* pkLevel = CPhysXLevelManager::GetInstance();
    ICharacterServices& kServices = GetCharacterServices();
    // The down bits (the mask and the heavy-down bit) are replaced, not added to, so the latest
    // down state wins. For example, slot 34 clears any earlier 0x4 and leaves 0x802. The flags
    // from before the change go to CountKnockDown.
    auto SetDown = [&](uint32_t uiBits)
    {
        const uint32_t uiBefore = pkRecord->GetStateFlags();
        pkRecord->SetStateFlags((uiBefore & ~(CCharacterParameter::STATE_DOWN_MASK |
                                              CCharacterParameter::STATE_HEAVY_DOWN)) |
                                uiBits);
        CountKnockDown(uiBefore);
    };
    switch (uiSlot)
    {
    case 21: DrawWeapon(); break;
    case 22: SheatheWeapon(); break;
    case 23: SwapWeaponHand(); break;
    // Only the action machine is told to re-attach. Without one, the slot does nothing.
    case 24:
        if (m_pkAction)
            m_pkAction->SetWeaponReattachState(1);
        break;
    case 25: TakeScabbardInHand(); break;
    case 26: ReturnScabbard(); break;
    case 27: pkRecord->SetDrawn(1); break;
    case 28: pkRecord->SetDrawn(0); break;
    case 29:
        // A toggle: two such events in one motion hide the weapon and show it again.
        // ApplyWeaponHidden then applies the new byte.
        m_ucWeaponHidden = m_ucWeaponHidden ? 0 : 1;
        ApplyWeaponHidden();
        break;
    case 30:
        // Zeroing the jump curve means that UpdatePosition's curve starts at time 0 with speed 0.
        // The first step then drops the character: with a step of 1/60 s, the height is -98/3600,
        // about -0.027.
        pkRecord->AddStateFlags(CCharacterParameter::STATE_OFF_GROUND);
        pkRecord->SetJumpCurve(0.0f, 0.0f, 0.0f);
        break;
    case 31:
    {
        // Motions flagged no-air-drift also set FALLING_FROM_ACTION. MoveWithoutPhysics and
        // ApplyGroundProbe clear that flag again once the character is no longer falling.
        uint32_t uiBits = CCharacterParameter::STATE_FALLING;
        const MotionRecord* pkMotion = m_pkAction ? m_pkAction->GetCurrentMotionRecord() : nullptr;
        if (pkMotion && (pkMotion->uiFlags & MotionRecord::FLAG_NO_AIR_DRIFT))
            uiBits |= CCharacterParameter::STATE_FALLING_FROM_ACTION;
        pkRecord->AddStateFlags(uiBits);
        break;
    }
    case 32: SetDown(0x2); break;
    case 33: SetDown(0x4); break;
    case 34:
        // Slots 34 and 35 set their down bits only when an action machine exists.
        if (m_pkAction)
            SetDown(0x802);
        break;
    case 35:
        if (m_pkAction)
            SetDown(0x804);
        break;
    case 36: SetDown(0xA); break;
    case 37:
        // With the hand flag clear, the level is queried at the capsule, with 1 passed for
        // non-player characters and 0 for the others. With the flag set, the hand object's physics
        // object is released instead.
        if (!m_ucHandFlag)
        {
            if (pkLevel && m_iPhysicsEntityId >= 0)
                pkLevel->QueryAtCharacter(m_iPhysicsEntityId, 0, m_iKind == KIND_NPC ? 1 : 0,
                                          pkRecord->GetHitCallback());
        }
        else if (m_pkHandObject)
            m_pkHandObject->ReleasePhysicsObject();
        break;
    case 38:
        if (!m_pkHandObject)
            break;
        // The place-item flag lasts for one event only: it is cleared before the item is placed,
        // so the next slot-38 event throws instead.
        if (m_ucPlaceItemFlag)
        {
            m_ucPlaceItemFlag = 0;
            m_pkHandObject->PlaceWorldItem();
        }
        else
            m_pkHandObject->ThrowPhysicsObject(m_pkAction &&
                                               m_pkAction->GetCurrentActionId() == 149);
        break;
    case 39:
        if (m_pkHandObject && m_pkHandObject->GetState() == CCharaHandObject::STATE_PHYSICS_OBJECT)
            m_pkHandObject->ReleasePhysicsObject();
        break;
    case 40:
        // A take is finished only when the hand does not hold a physics object. Movement is then
        // stopped at once.
        if (m_pkHandObject && m_pkHandObject->GetState() != CCharaHandObject::STATE_PHYSICS_OBJECT)
        {
            m_pkHandObject->FinishTake();
            if (m_pkAction)
                m_pkAction->StopMoveImmediately();
        }
        break;
    case 41: pkRecord->AddStateFlags(CCharacterParameter::STATE_LINKED_MOVE); break;
    case 42: pkRecord->ClearStateFlags(CCharacterParameter::STATE_LINKED_MOVE); break;
    case 43:
        if (pkLevel && m_iPhysicsEntityId >= 0)
            pkLevel->PushAroundCharacter(m_iPhysicsEntityId);
        break;
    case 44: GiveRewardOfGiver(); break;
    case 45:
    case 46:
        if (m_pkCarriedItems)
        {
            // Both slots move carried item 11. Slot 45 moves it to 11 and shows item 139; slot 46
            // moves it to 1 and hides item 139.
            m_pkCarriedItems->Move(11, uiSlot == 45 ? 11 : 1);
            m_pkCarriedItems->SetVisible(139, uiSlot == 45);
        }
        break;
    case 47: HandOverToCompanion(); break;
    case 48: pkRecord->AddStateFlags(CCharacterParameter::STATE_EVENT_27); break;
    case 49: pkRecord->ClearStateFlags(CCharacterParameter::STATE_EVENT_27); break;
    case 50: pkRecord->AddStateFlags(CCharacterParameter::STATE_EVENT_29); break;
    case 51: pkRecord->ClearStateFlags(CCharacterParameter::STATE_EVENT_29); break;
    // Slots 52 to 55 and 57 pass pair-action codes 0 to 4 to the services, in that order. Slot 56
    // between them is the knock-down.
    case 52: kServices.OnPairActionEvent(*this, 0); break;
    case 53: kServices.OnPairActionEvent(*this, 1); break;
    case 54: kServices.OnPairActionEvent(*this, 2); break;
    case 55: kServices.OnPairActionEvent(*this, 3); break;
    case 56: KnockDown(); break;
    case 57: kServices.OnPairActionEvent(*this, 4); break;
    case 58: StartRagdoll(nullptr, nullptr, true, true); break;
    default: break;
    }
}

// Characters without a damage limit go straight into the ragdoll with impulse and randomness. The
// others take the down bits from the table.
void CCharacterBase::KnockDown()
{
    if (!m_pkParameter)
        return;
    if (!HasDamageLimit(*m_pkParameter))
    {
        StartRagdoll(nullptr, nullptr, true, true);
        return;
    }
    // Characters that cannot die fall into the down state of their reaction.
    static const int32_t s_aiDownTable[8][2] = {{126, 0x4}, {125, 0x4}, {123, 0x2}, {124, 0x2},
                                                {134, 0x4}, {133, 0x4}, {131, 0x2}, {132, 0x4}};
    // Without an action machine the id is -1, which matches no entry, so no flag is added. Unlike
    // SetDown, AddStateFlags leaves any earlier down bits in place.
    const int32_t iAction = m_pkAction ? m_pkAction->GetCurrentActionId() : -1;
    // The loop does not stop at a match. The action ids in the table are all different, so at most
    // one entry adds its bits.
    for (const auto& aiEntry : s_aiDownTable)
        if (aiEntry[0] == iAction)
            m_pkParameter->AddStateFlags(static_cast<uint32_t>(aiEntry[1]));
}

void CCharacterBase::HandOverToCompanion()
{
    // A hand-over needs the hand object, the record, and the shown-item state. In any other state,
    // nothing happens.
    if (!m_pkHandObject || !m_pkParameter ||
        m_pkHandObject->GetState() != CCharaHandObject::STATE_ITEM_SHOWN)
        return;
    // When no companion is found, the item stays in the hand.
    if (CCharacterBase* pkCompanion = FindFacingCompanion(*m_pkParameter, -0.25f, 100.0f))
        m_pkHandObject->HandOver(pkCompanion);
}

// --- Action step --------------------------------------------------------------------

bool CCharacterBase::UpdateAction(float fFrameTime)
{
    // Returns false when a part is missing. A paused character returns true, with nothing stepped
    // and the frame times left unchanged.
    if (!m_pkAction || !m_pkCtrlManager || !m_spModelSet || !m_pkParameter)
        return false;
    if (m_ucPaused)
        return true;
    CCharacterParameter& kRecord = *m_pkParameter;
    if (kRecord.HasStateFlags(CCharacterParameter::STATE_FROZEN))
    {
        // A frozen character only holds its action. The frame time is not recorded, and
        // UpdatePosition also returns early while the frozen flag is set.
        m_pkAction->Hold();
        return true;
    }

    // The nearby-object result holds for one step only and is cleared before the controllers run.
    m_uiNearbyResult = 0;
    // The previous frame time is shifted before the new time is stored, so both describe
    // consecutive steps.
    m_fPreviousFrameTime = m_fFrameTime;
    m_fFrameTime = fFrameTime;
    // The buff timer runs only while the controller manager is enabled and some buff bit other
    // than the permanent one is set. Example: with 0.01 s left and a step of 1/60 s, the time goes
    // negative. The bits and the time are then zeroed, and kBuffExpiredText is shown with 2.
    if (m_pkCtrlManager->IsEnabled() && kRecord.GetBuffBits() != 0 &&
        !(kRecord.GetBuffBits() & CCharacterParameter::BUFF_PERMANENT))
    {
        kRecord.SetBuffTimeLeft(kRecord.GetBuffTimeLeft() - GetFrameStep());
        if (kRecord.GetBuffTimeLeft() <= 0.0f)
        {
            kRecord.SetBuffBits(0);
            kRecord.SetBuffTimeLeft(0.0f);
            GetCharacterServices().ShowInfoMessage(kBuffExpiredText, 2);
        }
    }

    // A link asking to throw what the hand holds.
    const int32_t iAction = m_pkAction->GetCurrentActionId();
    // The throw action 148 is requested only when the link word asks for it, neither air flag is
    // set, the current action is not 47 or 48, and the hand holds a physics object.
    if ((kRecord.GetLinkWord() & CCharacterParameter::LINK_FRAME_REQUEST_A) &&
        !kRecord.HasStateFlags(kTwoFlags) && iAction != 47 && iAction != 48 && m_pkHandObject &&
        m_pkHandObject->GetState() == CCharaHandObject::STATE_PHYSICS_OBJECT)
        m_pkAction->RequestAction(148);

    // Controllers update before the action machine in the same step. PostUpdate and both
    // weapon-slot setups run after them, so they see this frame's action.
    m_pkCtrlManager->Update();
    m_pkAction->Update();
    PostUpdate();
    SetupWeaponSlots();
    SetupTwoWeaponSlots();

    // Lock and flash counters.
    if (kRecord.HasStateFlags(CCharacterParameter::STATE_LOCK_HELD |
                              CCharacterParameter::STATE_LOCK_TAPPED))
    {
        // The counter counts steps while either lock flag is set. On the fifth step both flags are
        // cleared and the counter goes back to 0. While the flags are clear it is not reset, so a
        // partial count carries into the next lock.
        m_iLockCounter++;
        if (m_iLockCounter >= 5)
        {
            kRecord.ClearStateFlags(CCharacterParameter::STATE_LOCK_HELD |
                                    CCharacterParameter::STATE_LOCK_TAPPED);
            m_iLockCounter = 0;
        }
    }
    ICharacterServices& kServices = GetCharacterServices();
    // A counter of -1 means idle. While it is 0 or above, each step decrements it and attaches the
    // root to the flash. Once it is below zero and the flash byte is set, the root is detached
    // once and the byte is cleared.
    if (m_iLightFlashCounter >= 0)
    {
        m_iLightFlashCounter--;
        kServices.AttachToFlash(m_spModelSet->GetRootNode());
    }
    else if (m_aucFlashBytes[0])
    {
        kServices.DetachFromFlash(m_spModelSet->GetRootNode());
        m_aucFlashBytes[0] = 0;
    }

    StepDefeatedFrames();

    // Carried items show only while the weapon is put away.
    if (m_pkCarriedItems && kServices.GetScriptRunningWord() != 1 &&
        m_spModelSet->GetLODLevel(0) != 3)
        m_pkCarriedItems->SetAllVisible(!kRecord.GetDrawn());

    if (m_pkStrippedSwitch)
        m_pkStrippedSwitch->Update(fFrameTime);

    // Pushed along by the opponent of a linked move.
    if (m_iPhysicsEntityId >= 0 && m_pkOpponent)
    {
        // The push is the opponent's capsule report minus its previous move, flattened. Example: a
        // report of (3, 1, 0) and a previous move of (1, 0, 0) give (2, 0, 0). MoveCapsule adds it
        // once, then clears it. There is no push on the step an action starts, or while the
        // opponent is in a ragdoll.
        const bool bLinked = kRecord.HasStateFlags(CCharacterParameter::STATE_LINKED_MOVE) ||
                             m_pkOpponent->HasStateFlags(CCharacterParameter::STATE_LINKED_MOVE);
        if (bLinked && !m_pkAction->HasStartedThisFrame() &&
            !m_pkOpponent->HasStateFlags(CCharacterParameter::STATE_RAGDOLL |
                                         CCharacterParameter::STATE_RAGDOLL_STARTED))
        {
            NiPoint3 kPush = m_pkOpponent->GetCapsuleReport() - m_pkOpponent->GetPreviousMove();
            kPush.y = 0.0f;
            kRecord.SetExtraDisplacement(kPush);
        }
    }
    return true;
}

// --- Position step --------------------------------------------------------------------

void CCharacterBase::RunMotionEventsAndKeys()
{
    // These slots run on the first step of any action, even when the motion then turns out not to
    // be running.
    if (m_pkAction->HasStartedThisFrame())
    {
        // A new action puts the weapon back in its hand and ends a drawn pose.
        if (m_aucWeaponBytes[1])
            RunEventSlot(23);
        RunEventSlot(26);
    }
    // Without a running motion, no key fires, and the key-37 slot mark is left unchanged.
    if (!IsMotionRunning(*m_pkAction))
        return;
    const MotionRecord& kMotion = *m_pkAction->GetCurrentMotionRecord();
    const float fFrame = m_pkAction->GetMotionFrame();
    const float fHalf = m_pkAction->GetHalfMotionFrequency();
    CPhysXLevelManager* pkLevel = CPhysXLevelManager::GetInstance();
    // Each key is tested on every step against the motion frame's window. A slot-37 key (event 37)
    // outside its window clears the capsule's slot mark.
    for (const MotionKey& kKey : kMotion.kEventKeys)
    {
        if (IsKeyInWindow(kKey.usFrame, fFrame, fHalf))
            OnMotionEvent(kKey.usId);
        else if (kKey.usId == 37 && pkLevel && m_iPhysicsEntityId >= 0)
            pkLevel->MarkCharacterSlot(m_iPhysicsEntityId, false);
        if (!m_pkAction || !m_pkParameter)
            return; // an event released the character
    }
    // Sound and effect keys are skipped above detail level 1. The event keys above always run,
    // whatever the detail level.
    if (m_spModelSet->GetLODLevel(0) > 1)
        return;
    for (const MotionKey& kKey : kMotion.kSoundKeys)
        if (IsKeyInWindow(kKey.usFrame, fFrame, fHalf))
            PlayCharacterSound(kKey.usId);
    for (const MotionEffectKey& kKey : kMotion.kEffectKeys)
        if (IsKeyInWindow(kKey.usFrame, fFrame, fHalf))
            PlayMotionEffect(kKey.usKind, kKey.usNode);
}

// Only fully built, unfrozen characters are stepped. The order is fixed: the facial animation, the
// model and the root motion are updated before the keys fire, and the keys fire before the jump
// curve and the capsule move use the velocity and the flags.
void CCharacterBase::UpdatePosition()
{
    if (m_iBuildState != BUILD_READY || !m_pkParameter || !m_pkAction || !m_spModelSet)
        return;
    CCharacterParameter& kRecord = *m_pkParameter;
    if (kRecord.HasStateFlags(CCharacterParameter::STATE_FROZEN))
        return;
    if (m_pkFacial)
        m_pkFacial->Update(m_fFrameTime);
    m_spModelSet->Update(m_fFrameTime);
    m_pkAction->UpdateRootMotion();

    RunMotionEventsAndKeys();
    // An event key may have released the action or the record, so both are checked again before
    // the rest of the step.
    if (!m_pkAction || !m_pkParameter)
        return;

    const MotionRecord* pkMotion = m_pkAction->GetCurrentMotionRecord();
    const uint32_t uiMotionFlags = pkMotion ? pkMotion->uiFlags : 0;
    const float fStep = GetFrameStep();

    // The jump curve.
    if (kRecord.HasStateFlags(CCharacterParameter::STATE_OFF_GROUND) && !m_pkAction->IsPaused())
    {
        // Example: jump speed 30, an air time of 0.1 and a step of 1/60 s give t of about 0.1167
        // and h = 3.5 - 1.334, about 2.166. At t = 0.1 the stored height was about 2.02, so the
        // vertical velocity for this step is about 0.146. The curve peaks at t = speed / 196.
        const float fTime = kRecord.GetAirTime() + fStep;
        const float fHeight = kRecord.GetJumpSpeed() * fTime - kHalfGravity * fTime * fTime;
        NiPoint3 kVelocity = m_pkAction->GetVelocity();
        kVelocity.y = fHeight - kRecord.GetJumpHeight();
        if (fTime > kAirDampStart)
        {
            kVelocity.x *= kAirDamping;
            kVelocity.z *= kAirDamping;
        }
        m_pkAction->SetVelocity(kVelocity);
        kRecord.SetJumpCurve(fHeight, fTime, kRecord.GetJumpSpeed());
    }

    // Drift along the facing while falling out of an ordinary action.
    const int32_t iAction = m_pkAction->GetCurrentActionId();
    // There is no drift for actions 5 and 143, during a throw, or for motions flagged
    // no-air-drift.
    if (kRecord.HasStateFlags(CCharacterParameter::STATE_FALLING) && iAction != 5 &&
        iAction != 143 && !kRecord.HasStateFlags(CCharacterParameter::STATE_IN_THROW) &&
        !(uiMotionFlags & MotionRecord::FLAG_NO_AIR_DRIFT))
        kRecord.SetPosition(kRecord.GetPosition() + m_pkAction->GetFacingDirection() * kAirDrift);

    // Sliding stops, with the velocity zeroed, unless the motion is flagged to keep it.
    if (kRecord.HasStateFlags(CCharacterParameter::STATE_SLIDING) &&
        !(uiMotionFlags & MotionRecord::FLAG_KEEP_SLIDING))
    {
        m_pkAction->SetVelocity(NiPoint3());
        kRecord.ClearStateFlags(CCharacterParameter::STATE_SLIDING);
    }

    // The capsule is moved only when physics is on and the entity exists. Otherwise, the record's
    // position is moved directly against the plane y = 0.
    CPhysXCharacterEntity* pkEntity = m_ucNoPhysics ? nullptr : GetPhysicsEntity();
    if (pkEntity)
        MoveCapsule(*pkEntity);
    else
        MoveWithoutPhysics();

    // The weapons follow the hands.
    ICharacterItems& kItems = GetCharacterItems();
    // In the two-weapon styles, the current weapon is hung again at the right weapon base on every
    // step. HangWeapon moves nothing when the model lacks that node.
    if (kRecord.GetTwoWeapons())
        if (CWeapon* pkCurrent = kRecord.GetCurrentWeapon())
            HangWeapon(*pkCurrent, GetNodeAt(CCharacterModelSet::NODE_R_WEAPON_BASE));
    for (uint32_t uiSlot = 0; uiSlot < CCharacterParameter::kWeaponSlots; uiSlot++)
        if (CWeapon* pkWeapon = kRecord.GetWeaponInSlot(uiSlot))
            kItems.UpdatePlacement(*pkWeapon);
    // EndFrame comes last, after every flag and move of the step is settled.
    kRecord.EndFrame(m_pkAction);
}

void CCharacterBase::Land()
{
    CCharacterParameter& kRecord = *m_pkParameter;
    // Both paths then clear the air flags, the curve and the velocity. Only the marker path skips
    // the action's landing.
    if (m_ucPlacedFromModel)
        m_ucPlacedFromModel = 0; // the first landing after a hidden spawn is silent
    else
        m_pkAction->Land();
    kRecord.ClearStateFlags(kLandFlags);
    kRecord.SetJumpCurve(0.0f, 0.0f, 0.0f);
    m_pkAction->SetVelocity(NiPoint3());
}

void CCharacterBase::MoveWithoutPhysics()
{
    CCharacterParameter& kRecord = *m_pkParameter;
    // The new position is the old one plus the root offset and the velocity. Example: y = 0.3 with
    // a velocity y of -0.5 gives -0.2, which lands the character and snaps y to 0. This path calls
    // the action's Land even after a hidden spawn.
    NiPoint3 kPosition =
        kRecord.GetPosition() + m_pkAction->GetRootOffset() + m_pkAction->GetVelocity();
    if (kRecord.HasStateFlags(CCharacterParameter::STATE_FALLING) && kPosition.y <= 0.0f)
    {
        m_pkAction->Land();
        kRecord.ClearStateFlags(kLandFlags);
        m_pkAction->SetVelocity(NiPoint3());
        kPosition.y = 0.0f;
    }
    else if (!kRecord.HasStateFlags(CCharacterParameter::STATE_FALLING))
        kRecord.ClearStateFlags(CCharacterParameter::STATE_FALLING_FROM_ACTION);
    kRecord.SetPosition(kPosition);
}

void CCharacterBase::MoveCapsule(CPhysXCharacterEntity& kEntity)
{
    CCharacterParameter& kRecord = *m_pkParameter;
    const uint32_t uiGround = kEntity.GetGroundFlags();
    kRecord.SetGroundFlags(uiGround);
    // The move includes whatever changed the record's position since the last physics sync, such
    // as the air drift, plus the one-shot extra displacement. The root motion and the velocity are
    // added only while the action runs.
    NiPoint3 kMove =
        kRecord.GetPosition() - kRecord.GetPhysicsPosition() + kRecord.GetExtraDisplacement();
    kRecord.SetExtraDisplacement(NiPoint3());
    if (!m_pkAction->IsPaused())
        kMove += m_pkAction->GetRootOffset() + m_pkAction->GetVelocity();
    // The old last move becomes the previous move, which an opponent's linked push subtracts. The
    // last move is stored before the ground press, so it excludes the press.
    kRecord.SetPreviousMove(kRecord.GetLastMove());
    kRecord.SetLastMove(kMove);
    // On the ground, the move is pressed 0.08 down so that the capsule keeps touching the ground.
    if (uiGround & CPhysXCharacterEntity::GROUND_ON)
        kMove.y -= kGroundPress;
    kEntity.AddMove(kMove.x, kMove.y, kMove.z);
}

void CCharacterBase::ApplyGroundProbe(const CPhysXCharacterEntity& kEntity)
{
    CCharacterParameter& kRecord = *m_pkParameter;
    const uint32_t uiGround = kEntity.GetGroundFlags();
    const bool bOnGround = (uiGround & CPhysXCharacterEntity::GROUND_ON) != 0;
    const float fStep = GetFrameStep();
    kRecord.SetGroundFlags(uiGround);
    if (!kRecord.HasStateFlags(CCharacterParameter::STATE_FALLING))
    {
        // The ground move.
        kRecord.ClearStateFlags(CCharacterParameter::STATE_FALLING_FROM_ACTION);
        const CCharacterParameter* pkLinked = kRecord.GetLinkedRecord();
        // A held character (its linked record in a linked move, or a throw victim on its action's
        // first step) keeps its ground state unchanged on this step.
        const bool bHeld =
            (pkLinked && pkLinked->HasStateFlags(CCharacterParameter::STATE_LINKED_MOVE)) ||
            (m_pkAction->HasStartedThisFrame() &&
             kRecord.HasStateFlags(CCharacterParameter::STATE_THROW_VICTIM));
        if (!bHeld)
        {
            if (bOnGround)
            {
                kRecord.ClearStateFlags(kTwoFlags);
                kRecord.SetJumpCurve(0.0f, 0.0f, 0.0f);
                m_fAirTime = 0.0f;
                NiPoint3 kVelocity = m_pkAction->GetVelocity();
                kVelocity.y = 0.0f;
                m_pkAction->SetVelocity(kVelocity);
            }
            else
            {
                // On the first step without ground, the off-ground state starts with a zeroed
                // curve and air time.
                if (!kRecord.HasStateFlags(CCharacterParameter::STATE_OFF_GROUND))
                {
                    kRecord.SetJumpCurve(0.0f, 0.0f, 0.0f);
                    m_fAirTime = 0.0f;
                    kRecord.AddStateFlags(CCharacterParameter::STATE_OFF_GROUND);
                }
                // With a step of 1/60 s, the air time reaches 0.2 after 12 increments. The
                // character then falls on the next step without ground.
                if (m_fAirTime < kFallDelay)
                    m_fAirTime += fStep;
                else
                {
                    kRecord.AddStateFlags(CCharacterParameter::STATE_FALLING);
                    const NiPoint3& kLast = kRecord.GetLastMove();
                    // The fall keeps half of the last horizontal move. A fall action is requested
                    // unless the action is in a sequence, or the character is still marked as
                    // placed at the hidden spawn.
                    m_pkAction->SetVelocity(NiPoint3(kLast.x * 0.5f, 0.0f, kLast.z * 0.5f));
                    if (!CCharacterAction::IsInSequence(m_pkAction) && !m_ucPlacedFromModel)
                        m_pkAction->RequestFall();
                }
            }
        }
    }
    else
    {
        // The air move: a ceiling stops the rise; the ground lands a
        // character that has been in the air long enough.
        NiPoint3 kVelocity = m_pkAction->GetVelocity();
        // Only an upward velocity is stopped by a ceiling. The zeroed local copy also feeds the
        // landing test below.
        if (kEntity.IsCeilingBlocked() && kVelocity.y > 0.0f)
        {
            kVelocity.y = 0.0f;
            m_pkAction->SetVelocity(kVelocity);
            kRecord.SetJumpCurve(0.0f, 0.0f, 0.0f);
        }
        // A landing needs ground contact, the off-ground flag, a velocity that is not rising, and
        // more than 0.1 on the record's air time.
        if (bOnGround && kRecord.HasStateFlags(CCharacterParameter::STATE_OFF_GROUND) &&
            kVelocity.y <= 0.0f && kRecord.GetAirTime() > kLandAfter)
            Land();
    }
}

void CCharacterBase::UpdateAfterPhysics()
{
    if (m_iBuildState != BUILD_READY || m_ucPaused || !m_pkParameter || !m_spModelSet)
        return;
    CCharacterParameter& kRecord = *m_pkParameter;
    // In a ragdoll, the capsule is ignored. Only on the step the ragdoll starts does the record
    // take the main node's position; on later steps it is left alone.
    if (kRecord.HasStateFlags(CCharacterParameter::STATE_RAGDOLL))
    {
        if (kRecord.HasStateFlags(CCharacterParameter::STATE_RAGDOLL_STARTED))
        {
            if (NiAVObject* pkMain = GetModelNode(CCharacterModelSet::NODE_MAIN))
                kRecord.SetPosition(pkMain->GetWorldTranslate());
            kRecord.ClearStateFlags(CCharacterParameter::STATE_RAGDOLL_STARTED);
        }
        return;
    }
    CPhysXCharacterEntity* pkEntity = m_ucNoPhysics ? nullptr : GetPhysicsEntity();
    if (pkEntity)
    {
        NiPoint3 kReport, kFoot;
        pkEntity->GetFootDelta(kReport);
        pkEntity->GetFootPosition(kFoot);
        kRecord.SetCapsuleReport(kReport);
        // Example: a last move x of 2 puts the record 1 ahead in x. There is no lead while an
        // opponent is set.
        NiPoint3 kPosition = kFoot;
        if (!m_pkOpponent)
        {
            // A lead of half the last move keeps the model ahead of the
            // capsule's lag.
            kPosition.x += 0.5f * kRecord.GetLastMove().x;
            kPosition.z += 0.5f * kRecord.GetLastMove().z;
        }
        kRecord.SetPosition(kPosition);
        // The record and physics positions are made equal, so the next MoveCapsule starts from
        // only the changes made after this point.
        kRecord.SetPhysicsPosition(kPosition);
        if (m_pkAction)
            ApplyGroundProbe(*pkEntity);
    }
    NiAVObject* pkRoot = m_spModelSet->GetRootNode();
    if (!pkRoot)
        return;
    pkRoot->SetTranslate(kRecord.GetPosition());
    pkRoot->SetRotate(kRecord.GetRotation());
    const int32_t iAction = m_pkAction ? m_pkAction->GetCurrentActionId() : -1;
    // The root is updated in every case except LOD level 3 with no action.
    if (!(m_spModelSet->GetLODLevel(0) == 3 && iAction == -1))
        pkRoot->Update(0.0f);
}

// --- Sounds and effects --------------------------------------------------------------

bool CCharacterBase::PlayVoiceLine(int32_t iLine)
{
    // Returns true once the voice is issued, even when the main node is null.
    CSoundManager* pkSound = CSoundManager::GetInstance();
    if (!pkSound || !m_spModelSet || !m_pkParameter)
        return false;
    pkSound->PlayVoiceAt(iLine, m_pkParameter->GetVoiceWord(),
                         GetModelNode(CCharacterModelSet::NODE_MAIN));
    return true;
}

void CCharacterBase::PlayCharacterSound(uint32_t uiEvent)
{
    CSoundManager* pkSound = CSoundManager::GetInstance();
    // Events 48 and above are ignored.
    if (!pkSound || !m_spModelSet || !m_pkParameter || uiEvent >= 48)
        return;
    const CCharacterParameter& kRecord = *m_pkParameter;
    const uint32_t uiGround = kRecord.GetGroundFlags();
    const uint8_t ucSurface = GetCharacterServices().GetFootstepSurface();
    const int32_t iKind = kRecord.GetWeaponKind();
    // A soft opponent (bare hands or a blunt edge) changes events 25 to 27 to their alternative
    // sounds.
    const bool bOpponentSoft =
        m_pkOpponent && (m_pkOpponent->GetWeaponKind() == CCharacterParameter::KIND_BARE_HANDS ||
                         m_pkOpponent->GetBluntEdge());
    static const int32_t s_aiFootstep[10] = {2, 1, 2, 0, 3, 4, 5, 274, 275, 1};
    static const int32_t s_aiRunning[10] = {17, 16, 17, 15, 18, 19, 20, 21, 22, 16};
    // The fixed table is the default, and the switch overrides it. A -1 plays no sound, but events
    // 1 to 7 still run the voice hook.
    int32_t iSound = kFixedSounds[uiEvent];
    switch (uiEvent)
    {
    // Example: event 0 on ground 0x8 with surface byte 1 takes s_aiFootstep[2], which is 2.
    case 0: iSound = StepSound(uiGround, ucSurface, s_aiFootstep); break;
    case 13: iSound = StepSound(uiGround, ucSurface, s_aiRunning); break;
    case 9:
        iSound = iKind == 7 ? 54 : iKind == CCharacterParameter::KIND_BARE_HANDS ? 56 : 50;
        break;
    case 10:
        iSound = iKind == 7 ? 55 : iKind == CCharacterParameter::KIND_BARE_HANDS ? 57 : 51;
        break;
    case 12: iSound = (uiGround & 0x80) ? 13 : (uiGround & 0x100) ? 14 : 12; break;
    case 25: iSound = bOpponentSoft ? 83 : 78; break;
    case 26: iSound = bOpponentSoft ? 85 : 80; break;
    case 27: iSound = bOpponentSoft ? 86 : 82; break;
    case 36: iSound = (uiGround & 0x80) ? 271 : 34; break;
    case 38: iSound = (uiGround & 0x80) ? 28 : (uiGround & 0x100) ? 29 : 27; break;
    // Voice events return here, so neither the sound effect nor the voice hook runs.
    case 41: PlayVoiceLine(1); return;
    case 42: PlayVoiceLine(2); return;
    case 43: PlayVoiceLine(3); return;
    case 44: PlayVoiceLine(8); return;
    case 45: PlayVoiceLine(9); return;
    default: break;
    }
    NiAVObject* pkMain = GetModelNode(CCharacterModelSet::NODE_MAIN);
    if (iSound >= 0)
    {
        // Without a main node, the sound plays at the record's position.
        const NiPoint3 kAt = pkMain ? pkMain->GetWorldTranslate() : kRecord.GetPosition();
        pkSound->PlaySeAt(iSound, kAt.x, kAt.y, kAt.z);
    }
    if (HasVoiceHook(uiEvent))
        OnVoiceHook(uiEvent);
}

void CCharacterBase::PlayMotionEffect(uint32_t uiKind, uint32_t uiNodeIndex)
{
    ICharacterServices& kServices = GetCharacterServices();
    CPhysXCharacterEntity* pkEntity = GetPhysicsEntity();
    NiNode* pkRoot = GetModelRootNode();
    // Nothing plays for kinds 7 and above, while the effect manager is not ready, when the root is
    // missing or culled, or without a physics entity or record.
    if (uiKind >= 7 || !kServices.IsEffectManagerReady() || !pkRoot || pkRoot->GetAppCulled() ||
        !pkEntity || !m_pkParameter)
        return;
    // Maps the effect's node index to the model's node table. An index of 8 or above gives no
    // node, and the record's position is used.
    static const uint32_t s_auiNodes[8] = {19, 20, 13, 14, 2, 25, 26, 1};
    NiAVObject* pkNode = uiNodeIndex < 8 ? GetModelNode(s_auiNodes[uiNodeIndex]) : nullptr;
    NiPoint3 kPoint = m_pkParameter->GetPosition();
    if (pkNode)
    {
        kPoint = pkNode->GetWorldTranslate();
        // Points at node indices 0 and 1 are lowered by 1.
        if (uiNodeIndex <= 1)
            kPoint.y -= 1.0f;
    }
    if (uiKind >= 5)
    {
        // Struck by the opponent: plain without an edge, else as 1 and 2.
        if (!m_pkOpponent)
            return;
        const bool bSoft = m_pkOpponent->GetWeaponKind() == CCharacterParameter::KIND_BARE_HANDS ||
                           m_pkOpponent->GetBluntEdge();
        // Kind 5 becomes 3 for a soft opponent and 1 otherwise; kind 6 becomes 4 or 2.
        uiKind = bSoft ? uiKind - 2 : uiKind - 4;
    }
    switch (uiKind)
    {
    case 0:
        // The ground effect uses the node's x and z at the record's height, with the capsule's
        // ground flags.
        kPoint.y = m_pkParameter->GetPosition().y;
        PlayGroundEffect(kPoint, pkEntity->GetGroundFlags());
        break;
    case 1:
    case 2:
    {
        NiAVObject* pkEffect =
            kServices.StartMotionEffect(static_cast<int32_t>(uiKind), pkNode, kPoint);
        // Blood is attached only to an effect that started, at a node with the node flag, on a
        // character that takes damage.
        if (pkEffect && pkNode && (pkNode->GetFlags() & NiAVObject::IS_NODE) && !TakesNoDamage())
            kServices.AttachBloodParticle(pkEffect, pkNode);
        break;
    }
    case 3:
    // Plain effects are numbered 0 and 1.
    case 4: kServices.PlayPlainEffect(uiKind - 3, kPoint); break;
    default: break;
    }
}

void CCharacterBase::PlayGroundEffect(const NiPoint3& kPoint, uint32_t uiGroundFlags)
{
    if (!m_pkParameter)
        return;
    CPhysXLevelManager* pkLevel = CPhysXLevelManager::GetInstance();
    // The water test needs ground bit 0x4 and space attribute 4 at the point. Without a level
    // manager, the answer is false.
    const bool bInWater = (uiGroundFlags & 0x4) && pkLevel &&
                          pkLevel->HasSpaceAttribute(kPoint.x, kPoint.y, kPoint.z, 4);
    GetCharacterServices().PlayGroundEffect(kPoint, uiGroundFlags, m_pkParameter->GetRotation(),
                                            bInWater);
}

void CCharacterBase::PlayGroundEffectBelowNode(uint32_t uiNodeIndex)
{
    CPhysXLevelManager* pkLevel = CPhysXLevelManager::GetInstance();
    NiAVObject* pkNode = GetModelNode(uiNodeIndex);
    if (!pkLevel || !pkNode)
        return;
    NiPoint3 kHit;
    // A ray is cast straight down from the node. Ground flags of zero play nothing; otherwise, the
    // effect plays at the hit point.
    const uint32_t uiFlags = pkLevel->RaycastGroundFlags(
        pkNode->GetWorldTranslate(), NiPoint3(0.0f, -1.0f, 0.0f), &kHit, nullptr, -1.0f);
    if (uiFlags)
        PlayGroundEffect(kHit, uiFlags);
}
