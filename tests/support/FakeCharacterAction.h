/*
 * Stands in for CCharacterAction in tests. Most getters return public fields that the test sets,
 * and each command or request is logged to kCalls in call order. Record stores a bare name. Ask
 * stores the name, with ":" and the first argument where one is kept, and returns bAccept. So a
 * test sets bAccept before the code under test asks, then checks the log with Asked. The class
 * never changes the motion frame, motion record or slot states; only the test writes them.
 */
#pragma once
// A character action whose state the tests set directly: it keeps the
// facing, velocity and root offset it is given, plays nothing, and records
// every request ("Name" or "Name:argument") with the answer m_bAccept.
#include <cstdint>
#include <string>
#include <vector>

#include "character/CharacterAction.h"
#include "character/MotionRecord.h"

namespace fakes
{

class FakeCharacterAction : public CCharacterAction
{
public:
    int32_t GetPreviousActionId() const override { return iPreviousActionId; }
    int32_t GetCurrentActionId() const override { return iActionId; }
    int32_t GetRequestedActionId() const override { return iRequestedActionId; }
    int32_t GetSkillInPlay() const override { return iSkillId; }
    int32_t GetSequenceParameter() const override { return iNodeId; }
    uint8_t GetActionDataFlags() const override { return ucActionRecordFlags; }
    const MotionRecord* GetCurrentMotionRecord() const override { return pkMotion; }
    bool HasStartedThisFrame() const override { return bStarted; }
    bool HasFinishedThisFrame() const override { return bFinished; }
    void SetWeaponReattachState(int32_t i) override { iReattach = i; }
    int32_t GetWeaponReattachState() const override { return iReattach; }
    // Slots 0 to 20 read aiSlotStates, and any higher slot reads as 0.
    int32_t GetSlotState(uint32_t uiSlot) const override
    {
        return uiSlot < 21 ? aiSlotStates[uiSlot] : 0;
    }
    CCharacterParameter* GetParameter() const override { return pkParameter; }

    // Update and the other void commands only log their name and change no state.
    void Update() override { Record("Update"); }
    void UpdateMotionOnly() override { Record("UpdateMotionOnly"); }
    void UpdateRootMotion() override { Record("UpdateRootMotion"); }
    void Hold() override { Record("Hold"); }
    void OnRagdollStarted() override { Record("OnRagdollStarted"); }

    // The second argument is not logged, so RequestAction(5, 9) and RequestAction(5, 0) both log
    // "RequestAction:5".
    bool RequestAction(int32_t a, int32_t) override { return Ask("RequestAction", a); }
    bool ForceNextAction(int32_t a, int32_t) override { return Ask("ForceNextAction", a); }
    bool ForceNextActionNoBlend(int32_t a, int32_t) override
    {
        return Ask("ForceNextActionNoBlend", a);
    }
    bool PlaySequenceUnchecked(int32_t s) override { return Ask("PlaySequenceUnchecked", s); }
    bool PlaySequenceChained(int32_t s) override { return Ask("PlaySequenceChained", s); }
    bool PlaySequence(int32_t s, int32_t) override { return Ask("PlaySequence", s); }
    bool PlaySequenceAlt(int32_t s, int32_t) override { return Ask("PlaySequenceAlt", s); }
    bool PlayAttackSequence(int32_t s, int32_t) override { return Ask("PlayAttackSequence", s); }
    bool CancelSequence() override { return Ask("CancelSequence"); }
    void ClearEventMode() override { Record("ClearEventMode"); }
    void StopMotion() override { Record("StopMotion"); }
    bool PlayEventMotion(int32_t m, bool, float, bool, int32_t) override
    {
        return Ask("PlayEventMotion", m);
    }
    bool PlayEventPose(int32_t m, bool, float) override { return Ask("PlayEventPose", m); }

    bool ForceIdle() override { return Ask("ForceIdle"); }
    bool RequestWalk() override { return Ask("RequestWalk"); }
    bool RequestRun() override { return Ask("RequestRun"); }
    bool RequestJump() override { return Ask("RequestJump"); }
    bool RequestFall() override { return Ask("RequestFall"); }
    bool Land() override { return Ask("Land"); }
    bool RequestAction36Or37() override { return Ask("RequestAction36Or37"); }
    bool ForceAction38() override { return Ask("ForceAction38"); }
    // A bool argument goes through the int overload and logs as 0 or 1. For example,
    // RequestHoldOrReleaseAction(true) logs "RequestHoldOrReleaseAction:1".
    bool RequestHoldOrReleaseAction(bool b) override
    {
        return Ask("RequestHoldOrReleaseAction", b);
    }
    bool RequestAction47Or48() override { return Ask("RequestAction47Or48"); }
    bool RequestAction148Or149() override { return Ask("RequestAction148Or149"); }
    bool ForceAction148Or149() override { return Ask("ForceAction148Or149"); }
    bool StartDeath(bool b) override { return Ask("StartDeath", b); }
    bool StartDeathFlagged(bool b) override { return Ask("StartDeathFlagged", b); }
    bool RequestAction166(CCharacterBase*) override { return Ask("RequestAction166"); }
    bool RequestAction187Or188() override { return Ask("RequestAction187Or188"); }
    bool RequestSheatheAction(bool b) override { return Ask("RequestSheatheAction", b); }
    bool RequestDrawAction(bool b) override { return Ask("RequestDrawAction", b); }
    bool ToggleWeaponDrawn() override { return Ask("ToggleWeaponDrawn"); }
    bool ReturnToStance() override { return Ask("ReturnToStance"); }
    bool RequestAction18To21() override { return Ask("RequestAction18To21"); }
    bool RequestAction26() override { return Ask("RequestAction26"); }
    bool RequestAction49() override { return Ask("RequestAction49"); }
    bool RequestDirectional22(float, float, float) override { return Ask("RequestDirectional22"); }
    bool RequestDirectional30(float, float, float) override { return Ask("RequestDirectional30"); }
    bool StopMove() override { return Ask("StopMove"); }
    bool StopMoveImmediately() override { return Ask("StopMoveImmediately"); }
    bool RequestAction164Or165(bool b) override { return Ask("RequestAction164Or165", b); }
    bool ForceAction51Or52(bool b) override { return Ask("ForceAction51Or52", b); }
    bool RequestAction39() override { return Ask("RequestAction39"); }
    bool ForceAction27To29(int32_t i) override { return Ask("ForceAction27To29", i); }
    bool PlaySequence918() override { return Ask("PlaySequence918"); }
    // Only the reaction id is logged, and the position is ignored.
    bool DamageReaction(const HitReaction& k, const NiPoint3&) override
    {
        return Ask("DamageReaction", k.iReactionId);
    }

    bool CanStartAction(int32_t a, int32_t) override { return Ask("CanStartAction", a); }
    bool CanStartSequence(int32_t s, bool) override { return Ask("CanStartSequence", s); }
    bool CanStartSequenceDrawn(int32_t s) override { return Ask("CanStartSequenceDrawn", s); }
    bool CanLinkSequence(int32_t s) override { return Ask("CanLinkSequence", s); }
    void ClearAttacks() override { Record("ClearAttacks"); }
    // Both windows report false whatever the fields hold.
    bool IsInHomingWindow() const override { return false; }
    bool IsNearAttackWindow() const override { return false; }

    // Sets the flag that IsPaused reads and logs the count, e.g. "PauseFrames:12". Resume clears
    // the flag.
    void PauseFrames(int32_t n) override
    {
        bPaused = true;
        Record("PauseFrames:" + std::to_string(n));
    }
    void Resume() override
    {
        bPaused = false;
        Record("Resume");
    }
    bool IsPaused() const override { return bPaused; }
    // Frames are counted at 30 a second, so fMotionFrame 45 gives 1.5 seconds. The time left is
    // always 0.
    float GetMotionTime() const override { return fMotionFrame / 30.0f; }
    float GetMotionTimeLeft() const override { return 0.0f; }
    float GetMotionFrame() const override { return fMotionFrame; }
    float GetHalfMotionFrequency() const override { return fHalfFrequency; }
    int32_t GetCurrentMotionNumber() const override
    {
        // Returns -1 while no motion record is set.
        return pkMotion ? pkMotion->usMotionNumber : -1;
    }
    bool HasRunHalfSecond() const override { return bRanHalfSecond; }
    bool IsCounterAtLeast16() const override { return false; }
    void RestartLoop() override { Record("RestartLoop"); }
    void SkipSecondParts() override { Record("SkipSecondParts"); }
    void SkipRootUpdate() override { Record("SkipRootUpdate"); }
    void SkipFacial() override { Record("SkipFacial"); }

    const NiPoint3& GetFacingDirection() const override { return kFacing; }
    // The vertical part is dropped and the rest is scaled to unit length, so (3, 5, 4) is stored
    // as (0.6, 0, 0.8). A direction with no horizontal part stays the zero vector.
    void SetFacingDirection(const NiPoint3& k) override
    {
        kFacing = NiPoint3(k.x, 0.0f, k.z);
        const float fLength = kFacing.Length();
        if (fLength > 0.0f)
            kFacing = kFacing * (1.0f / fLength);
    }
    const NiPoint3& GetVelocity() const override { return kVelocity; }
    // Velocity and root offset are kept exactly as given, with no normalising.
    void SetVelocity(const NiPoint3& k) override { kVelocity = k; }
    const NiPoint3& GetRootOffset() const override { return kRootOffset; }
    void SetRootOffset(const NiPoint3& k) override { kRootOffset = k; }

    // Slot commands log without touching aiSlotStates. ClearSlot and ClearComboSlot also log the
    // slot, e.g. "ClearSlot:3".
    void SwapMotionSlots(uint32_t, uint32_t) override { Record("SwapMotionSlots"); }
    void ClearSlot(uint32_t s) override { Record("ClearSlot:" + std::to_string(s)); }
    void ClearComboSlot(uint32_t s) override { Record("ClearComboSlot:" + std::to_string(s)); }
    void MoveSlot(uint32_t, uint32_t) override { Record("MoveSlot"); }

    // Whether a request was asked (by its recorded text).
    bool Asked(const std::string& kCall) const
    {
        // Matches the whole logged text, so "RequestAction" does not match a logged
        // "RequestAction:5".
        for (const std::string& k : kCalls)
            if (k == kCall)
                return true;
        return false;
    }

    int32_t iPreviousActionId = -1;
    int32_t iActionId = 0;
    int32_t iRequestedActionId = 0;
    int32_t iSkillId = -1;
    int32_t iNodeId = -1;
    uint8_t ucActionRecordFlags = 0;
    const MotionRecord* pkMotion = nullptr;
    bool bStarted = false;
    bool bFinished = false;
    bool bPaused = false;
    bool bRanHalfSecond = false;
    int32_t iReattach = 0;
    // One state per slot that GetSlotState serves, all 0 until the test sets them.
    int32_t aiSlotStates[21] = {};
    float fMotionFrame = 0.0f;
    float fHalfFrequency = 0.5f;
    NiPoint3 kFacing;
    NiPoint3 kVelocity;
    NiPoint3 kRootOffset;
    CCharacterParameter* pkParameter = nullptr;
    // The one answer that every Ask returns, for requests and CanStart checks alike.
    bool bAccept = true;
    // Entries from every earlier call stay here until the test clears the vector, since the class
    // never does.
    std::vector<std::string> kCalls;

private:
    void Record(const std::string& kCall) { kCalls.push_back(kCall); }
    // Logs the bare name, so Asked("ForceIdle") matches it.
    bool Ask(const char* pcName)
    {
        Record(pcName);
        return bAccept;
    }
    bool Ask(const char* pcName, int32_t iArgument)
    {
        // The argument is written in decimal after a colon, with a minus sign for negative values.
        Record(std::string(pcName) + ":" + std::to_string(iArgument));
        return bAccept;
    }
};

} // namespace fakes
