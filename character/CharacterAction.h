#pragma once
// A character's action state machine: which action (a column of the
// character's action table), skill sequence or event motion it performs, the
// requests that choose the next one, the cancel, link and attack windows of
// the playing motion, and the root motion, turning and facing that move the
// character. Every character owns one; the character registry creates it
// from the character's action-set id.
//
// This header declares the machine's operations for everything that drives
// or reads a character (the character object, the registry, the cameras,
// the AI, the items and the scripts). The machine itself completes them.
#include <cstdint>

#include "engine/core/math/NiPoint3.h"

class CCharacterBase;
class CCharacterParameter;
struct MotionRecord;
struct MotionSetRecord;

// The reaction a hit asks of its victim: a row of the damage table, the
// from-behind flag that selects the row's alternative action, the reaction
// flags (0x4 pushes on the ground) and four strengths: the launch height,
// the air lift and the ground and air pushes (tenths of a unit).
struct HitReaction
{
    int32_t iReactionId = 0;
    int32_t iFromBehind = 0;
    int32_t iFlags = 0;
    int32_t iLaunchHeight = 0;
    int32_t iAirLift = 0;
    int32_t iGroundPush = 0;
    int32_t iAirPush = 0;
};

class CCharacterAction
{
public:
    // Action ids with a meaning of their own.
    enum : int32_t
    {
        ACTION_NONE = -1,
        ACTION_SEQUENCE = -2,
    };

    virtual ~CCharacterAction() = default;

    // --- State ---------------------------------------------------------
    // The previous, current and requested action (-1 none, -2 a skill
    // sequence), the skill in play (-1 none) and the sequence parameter
    // (the skill-tree node playing).
    virtual int32_t GetPreviousActionId() const = 0;
    virtual int32_t GetCurrentActionId() const = 0;
    virtual int32_t GetRequestedActionId() const = 0;
    virtual int32_t GetSkillInPlay() const = 0;
    virtual int32_t GetSequenceParameter() const = 0;
    // The flag byte of the current action's data (0 without one).
    virtual uint8_t GetActionDataFlags() const = 0;
    // The record of the motion playing, or null.
    virtual const MotionRecord* GetCurrentMotionRecord() const = 0;
    // A new action started, or an action ended, in this frame's step.
    virtual bool HasStartedThisFrame() const = 0;
    virtual bool HasFinishedThisFrame() const = 0;
    // Asks the next motion start to re-attach the weapon nodes (state 1).
    virtual void SetWeaponReattachState(int32_t iState) = 0;
    virtual int32_t GetWeaponReattachState() const = 0;
    // A motion slot's state: 0 empty, 1 pending, 2 ready.
    virtual int32_t GetSlotState(uint32_t uiSlot) const = 0;
    virtual CCharacterParameter* GetParameter() const = 0;

    // --- Per-frame steps ------------------------------------------------
    // The action step, and the lighter step that only advances the motion.
    virtual void Update() = 0;
    virtual void UpdateMotionOnly() = 0;
    // The root-motion step of the position update: the motion's root
    // displacement moves the character's position and rotation.
    virtual void UpdateRootMotion() = 0;
    // Keeps the character as it is for a frame in which it is frozen.
    virtual void Hold() = 0;
    // The character went limp: its capsule became a ragdoll.
    virtual void OnRagdollStarted() = 0;

    // --- Requests (true when accepted) ------------------------------------
    virtual bool RequestAction(int32_t iAction, int32_t iWeaponKind = -1) = 0;
    virtual bool ForceNextAction(int32_t iAction, int32_t iWeaponKind = -1) = 0;
    virtual bool ForceNextActionNoBlend(int32_t iAction, int32_t iWeaponKind = -1) = 0;
    virtual bool PlaySequenceUnchecked(int32_t iSkill) = 0;
    virtual bool PlaySequenceChained(int32_t iSkill) = 0;
    virtual bool PlaySequence(int32_t iSkill, int32_t iParameter) = 0;
    virtual bool PlaySequenceAlt(int32_t iSkill, int32_t iParameter) = 0;
    virtual bool PlayAttackSequence(int32_t iSkill, int32_t iParameter) = 0;
    virtual bool CancelSequence() = 0;
    virtual void ClearEventMode() = 0;
    virtual void StopMotion() = 0;
    // An event motion by number, from its middle or its start, with a blend
    // (seconds; negative takes the record's); the pose variant holds the
    // first or the last frame.
    virtual bool PlayEventMotion(int32_t iEventMotion, bool bFromMiddle, float fBlend,
                                 bool bFollowOn, int32_t iStartFrame) = 0;
    virtual bool PlayEventPose(int32_t iEventMotion, bool bLastFrame, float fBlend) = 0;

    // The situation-chosen requests.
    virtual bool ForceIdle() = 0;
    virtual bool RequestWalk() = 0;
    virtual bool RequestRun() = 0;
    virtual bool RequestJump() = 0;
    virtual bool RequestFall() = 0;
    virtual bool Land() = 0;
    virtual bool RequestAction36Or37() = 0;
    virtual bool ForceAction38() = 0;
    virtual bool RequestHoldOrReleaseAction(bool bHeld) = 0;
    virtual bool RequestAction47Or48() = 0;
    virtual bool RequestAction148Or149() = 0;
    virtual bool ForceAction148Or149() = 0;
    virtual bool StartDeath(bool bThreeWay) = 0;
    virtual bool StartDeathFlagged(bool bThreeWay) = 0;
    virtual bool RequestAction166(CCharacterBase* pkTarget) = 0;
    virtual bool RequestAction187Or188() = 0;
    virtual bool RequestSheatheAction(bool bForce) = 0;
    virtual bool RequestDrawAction(bool bForce) = 0;
    virtual bool ToggleWeaponDrawn() = 0;
    virtual bool ReturnToStance() = 0;
    virtual bool RequestAction18To21() = 0;
    virtual bool RequestAction26() = 0;
    virtual bool RequestAction49() = 0;
    virtual bool RequestDirectional22(float fX, float fY, float fZ) = 0;
    virtual bool RequestDirectional30(float fX, float fY, float fZ) = 0;
    virtual bool StopMove() = 0;
    virtual bool StopMoveImmediately() = 0;
    virtual bool RequestAction164Or165(bool bFlag) = 0;
    virtual bool ForceAction51Or52(bool bFlag) = 0;
    virtual bool RequestAction39() = 0;
    virtual bool ForceAction27To29(int32_t iIndex) = 0;
    virtual bool PlaySequence918() = 0;
    // Turns a hit into a reaction action through the damage table, pushed
    // along the direction (the zero vector when none).
    virtual bool DamageReaction(const HitReaction& kHit, const NiPoint3& kDirection) = 0;

    // --- Windows ----------------------------------------------------------
    virtual bool CanStartAction(int32_t iAction, int32_t iWeaponKind) = 0;
    virtual bool CanStartSequence(int32_t iSkill, bool bRequireDrawn) = 0;
    virtual bool CanStartSequenceDrawn(int32_t iSkill) = 0;
    virtual bool CanLinkSequence(int32_t iSkill) = 0;
    virtual void ClearAttacks() = 0;
    virtual bool IsInHomingWindow() const = 0;
    virtual bool IsNearAttackWindow() const = 0;

    // --- Motion timing ------------------------------------------------------
    // Pausing for a number of frames (the hit stop) and resuming.
    virtual void PauseFrames(int32_t iFrames) = 0;
    virtual void Resume() = 0;
    virtual bool IsPaused() const = 0;
    virtual float GetMotionTime() const = 0;
    virtual float GetMotionTimeLeft() const = 0;
    // The motion's current frame and the tolerance of every frame window
    // (half the sequence frequency).
    virtual float GetMotionFrame() const = 0;
    virtual float GetHalfMotionFrequency() const = 0;
    virtual int32_t GetCurrentMotionNumber() const = 0;
    virtual bool HasRunHalfSecond() const = 0;
    virtual bool IsCounterAtLeast16() const = 0;
    virtual void RestartLoop() = 0;
    // Clears one of the motion player's draw flags for a frame.
    virtual void SkipSecondParts() = 0;
    virtual void SkipRootUpdate() = 0;
    virtual void SkipFacial() = 0;

    // --- Movement -----------------------------------------------------------
    // Setting the facing keeps x and z, sets y to 0 and normalises.
    virtual const NiPoint3& GetFacingDirection() const = 0;
    virtual void SetFacingDirection(const NiPoint3& kDirection) = 0;
    // The velocity is per frame.
    virtual const NiPoint3& GetVelocity() const = 0;
    virtual void SetVelocity(const NiPoint3& kVelocity) = 0;
    // The root offset added to this frame's movement (homing).
    virtual const NiPoint3& GetRootOffset() const = 0;
    virtual void SetRootOffset(const NiPoint3& kOffset) = 0;

    // --- Motion slots -------------------------------------------------------
    // A motion set enters the motion player under slot x 6000 + its motion
    // number (a motion already held there stays); the slot's state is set by
    // whoever fills it.
    virtual bool AddMotionSet(const MotionSetRecord& kRecord, uint32_t uiSlot) { return false; }
    virtual void SetSlotState(uint32_t uiSlot, int32_t iState) {}
    virtual void SwapMotionSlots(uint32_t uiA, uint32_t uiB) = 0;
    virtual void ClearSlot(uint32_t uiSlot) = 0;
    virtual void ClearComboSlot(uint32_t uiWeaponSlot) = 0;
    virtual void MoveSlot(uint32_t uiFrom, uint32_t uiTo) = 0;

    // --- Tests on an action object's current action id ---------------------
    // Each answers for a null action as for none, except IsIdle, which
    // answers true without an action object.
    static bool IsIdle(const CCharacterAction* pkAction);
    static bool IsWalking(const CCharacterAction* pkAction);
    static bool IsRunning(const CCharacterAction* pkAction);
    static bool IsInAction30To33(const CCharacterAction* pkAction);
    static bool IsGuarding(const CCharacterAction* pkAction);
    static bool IsInSequence(const CCharacterAction* pkAction);
    static bool IsInAction18To21(const CCharacterAction* pkAction);
    static bool IsHandAction(const CCharacterAction* pkAction);
    static bool IsInAction164Or165(const CCharacterAction* pkAction);
    // Bit 0x10 of the current action data's flag byte (the action guards).
    static bool HasActionDataFlag10(const CCharacterAction* pkAction);
};
