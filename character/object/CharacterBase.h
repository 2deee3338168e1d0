#pragma once
// One person in the world. A character owns its record, its model set, its
// action machine, its controllers, its joint add-ons, draw switches, hand
// object and carried-item parts, and the link to its physics capsule. The
// character registry creates characters by kind (0 base, 1 player, 2
// non-player, 3 display) and every frame runs Step (the build steps over the
// first frames, then the action step) and the position step. The action
// machine reports the motion events of the playing motion, which land on the
// event slots (21 to 58).
#include <cstdint>
#include <vector>

#include "character/CharacterModelSet.h"
#include "character/object/CharacterParameter.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/system/NiMemObject.h"

class CCharacterAction;
class CCharacterCtrlManager;
class CCharacterDrawHumiliate;
class CCharacterDrawSwitch;
class CCharacterJointHead;
class CCharacterJointIK;
class CCharaHandObject;
class CarriedItemParts;
class CPhysXCharacterEntity;
class CWeapon;
class DrivenKeySet;
class ExtraJointSet;
class FacialPlayer;
class NiAVObject;
class NiNode;
struct ModelBodyRecord;
struct ModelHeadRecord;
struct MotionRecord;

class CCharacterBase : public NiMemObject
{
public:
    enum : int32_t
    {
        KIND_BASE = 0,
        KIND_PLAYER = 1,
        KIND_NPC = 2,
        KIND_DISPLAY = 3,
    };
    enum : int32_t
    {
        BUILD_EMPTY = 0,
        BUILD_INITIALISED = 1,
        BUILD_MODEL = 2,
        BUILD_READY = 3,
    };
    // The controller that takes over a character that is out of the fight.
    static constexpr int32_t kDeadControllerId = 100;
    static constexpr int32_t kDeadControllerKind = 6;
    static constexpr uint32_t kMaxAccessories = 33;
    // The capsule every character starts with (the level fits it to the
    // model where it can).
    static constexpr float kCapsuleHeight = 17.0f;
    static constexpr float kCapsuleRadius = 2.7f;
    // The first event slot; motion event e lands on slot 21 + e (31 and 32
    // exchanged).
    static constexpr uint32_t kFirstEventSlot = 21;
    static constexpr uint32_t kMotionEvents = 38;
    static uint32_t GetMotionEventSlot(uint32_t uiEvent);

    CCharacterBase();
    virtual ~CCharacterBase();
    CCharacterBase(const CCharacterBase&) = delete;
    CCharacterBase& operator=(const CCharacterBase&) = delete;

    // --- Parts, as the other subsystems reach them --------------------------
    // Virtual so that tests of the subsystems above may stand in a character
    // with their own record, action and controllers.
    virtual CCharacterParameter* GetParameter() { return m_pkParameter; }
    virtual CCharacterAction* GetAction() { return m_pkAction; }
    virtual CCharacterCtrlManager* GetCtrlManager() { return m_pkCtrlManager; }
    // The cached node of the model set's node table (4 is the head, the eye
    // point), or null without a model or that node.
    virtual NiAVObject* GetModelNode(uint32_t uiIndex);
    // The status word that perception tests together with action 166.
    virtual uint32_t GetStatusWord() const { return m_uiStatusWord; }
    // The weapon-hidden byte (toggled by motion event 8).
    virtual uint8_t GetWeaponHidden() const { return m_ucWeaponHidden; }

    int32_t GetKind() const { return m_iKind; }
    int32_t GetBuildState() const { return m_iBuildState; }
    CCharacterModelSet* GetModelSet() const { return m_spModelSet; }
    CCharaHandObject* GetHandObject() const { return m_pkHandObject; }
    CarriedItemParts* GetCarriedItemParts() const { return m_pkCarriedItems; }
    CCharacterJointIK* GetLegReach() const { return m_pkLegReach; }
    CCharacterJointHead* GetHeadJoint() const { return m_pkHeadJoint; }
    FacialPlayer* GetFacial() const { return m_pkFacial; }
    DrivenKeySet* GetDrivenKeys() const { return m_pkDrivenKeys; }
    ExtraJointSet* GetExtraJoints() const { return m_pkExtraJoints; }
    CCharacterDrawSwitch* GetFootwearSwitch() const { return m_pkFootwearSwitch; }
    CCharacterDrawHumiliate* GetStrippedSwitch() const { return m_pkStrippedSwitch; }
    CCharacterDrawSwitch* GetSecondStrippedSwitch() const { return m_pkSecondStrippedSwitch; }
    CCharacterDrawSwitch* GetHairSwitch(uint32_t uiIndex) const
    {
        return uiIndex < 3 ? m_apkHairSwitches[uiIndex] : nullptr;
    }
    // The object of that name under the model's main root, or null.
    NiAVObject* GetModelObjectByName(const char* pcName);
    // The model's main root as a node, or null.
    NiNode* GetModelRootNode() const;

    // --- Virtual slots 1 to 20 ------------------------------------------------
    // Slot 1: creates the record (slot 15) and the controller manager with
    // its dead controller; build state 1.
    virtual bool Init(int32_t iId, int32_t iPartId1, int32_t iPartId2, int32_t iPartId3,
                      int32_t iActionSetId, int32_t iModelSetId);
    // Slot 2: the build steps, then the action step.
    virtual bool Step(float fFrameTime);
    // Slot 3: advances the motion only (not while frozen).
    virtual void UpdateMotion();
    // Slot 4: the build steps' answers; true once built.
    virtual bool IsReady();
    // Slot 5: the position step.
    virtual void UpdatePosition();
    // Slot 6: only display characters answer true.
    virtual bool IsDisplayCharacter() const { return false; }
    // Slot 7: the model set's active byte.
    virtual bool IsModelFlagSet() const;
    // Slot 8: (re)creates the capsule.
    virtual void CreatePhysicsBody();
    // Slot 9: puts a slot's weapon in use.
    virtual bool SelectWeaponSlot(uint32_t uiSlot);
    // Slot 10: detaches and returns a slot's weapon.
    virtual CWeapon* RemoveWeapon(uint32_t uiSlot);
    // Slots 11 and 12: wear of the weapon in hand (both in the two-weapon
    // styles); true when a weapon lost a wear level.
    virtual bool WearWeapon(int32_t iAmount, const NiPoint3* pkPoint);
    virtual bool WearWeapons(int32_t iAmount);
    // Slot 13: the first empty slot takes the weapon.
    virtual bool AddWeapon(CWeapon* pkWeapon);
    // Slot 14: re-arms a non-player character's reward.
    virtual void ResetReward() {}
    // Slot 15: creates the record.
    virtual CCharacterParameter* CreateParameter(int32_t iId, int32_t iPartId1, int32_t iPartId2,
                                                 int32_t iPartId3, int32_t iActionSetId,
                                                 int32_t iModelSetId);
    // Slot 16: the model and its add-ons; build state 2.
    virtual bool BuildModel();
    // Slot 17: the action machine, the hit callback and the capsule; build
    // state 3.
    virtual bool BuildAction();
    // Slot 18: the action step.
    virtual bool UpdateAction(float fFrameTime);
    // Slot 19: releases every part; build state 0.
    virtual void Release();
    // Slot 20: the death follow-up and the dead controller switch.
    virtual void PostUpdate();

    // --- Motion events ------------------------------------------------------------
    // Event e runs slot 21 + e (31 and 32 exchanged); other events nothing.
    void OnMotionEvent(uint32_t uiEvent);
    // Runs the effect of an event slot (21 to 58).
    virtual void RunEventSlot(uint32_t uiSlot);

    // --- Placement and physics --------------------------------------------------
    void SetPosition(const NiPoint3& kPosition);
    void SetRotation(const NiMatrix3& kRotation);
    int32_t GetPhysicsEntityId() const { return m_iPhysicsEntityId; }
    CPhysXCharacterEntity* GetPhysicsEntity() const;
    bool IsPlaced() const { return m_ucPlaced != 0; }
    bool IsPlacedFromModel() const { return m_ucPlacedFromModel != 0; }
    bool HasNoPhysics() const { return m_ucNoPhysics != 0; }
    // The hidden spawn far below the world: x a random multiple of -500
    // between 0 and -49500, y 50000, z -500.
    static NiPoint3 RandomStartPosition();
    void StartRagdoll(const NiPoint3* pkImpulse, const NiPoint3* pkDirection, bool bImpulse,
                      bool bRandom);
    void EndRagdoll();
    // Runs after the physics step: the record and the model follow the
    // capsule (or the ragdoll).
    void UpdateAfterPhysics();
    float GetAirTime() const { return m_fAirTime; }
    float GetFrameTime() const { return m_fFrameTime; }
    bool IsPaused() const { return m_ucPaused != 0; }
    void SetPaused(bool bPaused) { m_ucPaused = bPaused ? 1 : 0; }
    // The registry's scene update runs the character only while set.
    bool IsSceneActive() const { return m_ucSceneActive != 0; }
    void SetSceneActive(bool bActive) { m_ucSceneActive = bActive ? 1 : 0; }

    // --- Weapons -------------------------------------------------------------------
    // Stores a weapon in a slot (below 3) with the body's light group; with
    // load its skill tree and action data are asked for. False for a null
    // weapon.
    bool SetWeapon(uint32_t uiSlot, CWeapon* pkWeapon, bool bLoad);
    bool LoadWeaponModel(uint32_t uiSlot, CWeapon* pkWeapon);
    CWeapon* GetWeaponInSlot(uint32_t uiSlot) const;
    bool SwitchWeapon(uint32_t uiSlot);
    void CycleWeapon();
    bool RequestWeaponCycle();
    void ToggleTwoWeapons();
    bool CanPairWeapons() const;
    void ResetWeaponHold();
    void SetWeaponDrawn(bool bDrawn);
    bool TakeWeaponIntoHand(uint32_t uiSlot);
    bool IsWeaponReady() const;
    bool IsWeaponBroken() const;
    void HoldWeaponForward();
    void ReleaseWeaponForward();
    // Attach operations of the draw and sheathe motions.
    bool DrawWeapon();
    bool SheatheWeapon();
    bool SwapWeaponHand();
    bool TakeScabbardInHand();
    bool ReturnScabbard();
    void SetWeaponHidden(bool bHidden);
    void ApplyWeaponHidden();
    bool UnequipCurrentWeapon();
    bool ReleaseOffhandWeapon();
    void ResetWeaponAttachment();
    // The action data of the weapon slots' skill trees and of the style.
    void SetupWeaponSlots();
    void SetupTwoWeaponSlots();
    uint8_t GetAlternativeWeaponNode() const { return m_aucWeaponBytes[1]; }
    bool IsScabbardInHand() const { return m_aucWeaponBytes[2] != 0; }
    int32_t GetDrawActionMark() const { return m_iDrawActionMark; }

    // --- Accessories -----------------------------------------------------------------
    // 1 when attached; -1 when one with that accessory id is attached, -3
    // when 33 are.
    int32_t AddAccessory(int16_t sHandle);
    // A negative id removes all (-1); else the handle removed, -1 for none.
    int32_t RemoveAccessory(int32_t iAccessoryId);
    void SetAccessoriesVisible(bool bVisible);
    // Culls or shows both models (blade and scabbard) of each weapon slot.
    void SetWeaponsVisible(bool bVisible);
    // Re-applies the body's light group to the model and re-hangs the
    // weapons of the three slots.
    virtual void RefreshExtras();
    // Hands the id (or -1 without a record) to the status display.
    virtual void RegisterId() {}
    void RestoreVisibility();
    int16_t GetAccessoryHandleAt(int32_t iIndex) const;
    uint32_t GetAccessoryCount() const { return static_cast<uint32_t>(m_kAccessories.size()); }
    int16_t GetDefaultAccessory() const { return m_sDefaultAccessory; }

    // --- Carried items, presets, hand -------------------------------------------------
    bool AddCarriedItem(uint32_t uiItemId, uint32_t uiAttachPoint);
    void SetCarriedItemVisible(uint32_t uiItemId, bool bVisible);
    // Dresses a non-player character with preset 0 to 10 of the equipment
    // table; false (nothing done) for other numbers.
    bool ApplyEquipmentPreset(uint32_t uiPreset);
    void SetHandFlag(bool bSet) { m_ucHandFlag = bSet ? 1 : 0; }
    void SetPlaceItemFlag(bool bSet) { m_ucPlaceItemFlag = bSet ? 1 : 0; }
    uint8_t GetPlaceItemFlag() const { return m_ucPlaceItemFlag; }
    uint32_t GetNearbyObjectResult() const { return m_uiNearbyResult; }
    void SetNearbyObjectResult(uint32_t uiResult) { m_uiNearbyResult = uiResult; }

    // --- Timers, states, links ---------------------------------------------------------
    // State flag 0x80 for four frames.
    void MarkDefeated();
    int32_t GetDefeatedFrames() const { return m_iDefeatedFrames; }
    // Five frames of the struck-model flash and sound 97.
    void StartHitFlash();
    int32_t GetLightFlashCounter() const { return m_iLightFlashCounter; }
    int32_t GetLockCounter() const { return m_iLockCounter; }
    void SetLockCounter(int32_t iCounter) { m_iLockCounter = iCounter; }
    CCharacterParameter* GetOpponentRecord() const { return m_pkOpponent; }
    void SetOpponentRecord(CCharacterParameter* pkRecord) { m_pkOpponent = pkRecord; }
    CCharacterBase* GetRewardGiver() const { return m_pkRewardGiver; }
    void SetRewardGiver(CCharacterBase* pkGiver) { m_pkRewardGiver = pkGiver; }
    uint8_t GetRewardPending() const { return m_ucRewardPending; }
    // Gives the pending reward through the information plate (a body
    // touched by the player); false when nothing is pending.
    bool GiveRewardNotice();
    int32_t GetSavedControllerId() const { return m_iSavedControllerId; }
    int32_t GetDeathPose() const { return m_iDeathPose; }
    void SetStopRequest(bool bSet) { m_ucStopRequest = bSet ? 1 : 0; }
    uint8_t GetStopRequest() const { return m_ucStopRequest; }
    bool CanBeStripped() const;
    void StartStripped();
    void ClearHumiliation();
    // Bits 0 and 1 of the body record's flag byte.
    bool TakesNoDamage() const;
    bool CannotBeHit() const;

    // --- Sounds and effects ----------------------------------------------------------------
    // Character sound events 0 to 47 at the model's main node.
    void PlayCharacterSound(uint32_t uiEvent);
    // A voice line of the record's voice set at the main node.
    bool PlayVoiceLine(int32_t iLine);
    // Motion effect kinds 0 to 6 at node indices 0 to 7.
    void PlayMotionEffect(uint32_t uiKind, uint32_t uiNodeIndex);
    void PlayGroundEffect(const NiPoint3& kPoint, uint32_t uiGroundFlags);
    void PlayGroundEffectBelowNode(uint32_t uiNodeIndex);
    void ClearEffects();
    void DetachLighting();

    // Of the nodes main, head, the shoulders, wrists and knees, the one
    // nearest to a point (squared distance below 9999.9), or null.
    NiAVObject* FindNearestBodyNode(const NiPoint3& kPoint);
    // The extra joints: reset, and one step in a mode once built.
    void ResetExtraJoints();
    void UpdateExtraJoints(int32_t iMode);

    // The body, head and model-set records of the character's ids, or null.
    const ModelBodyRecord* GetBodyRecord() const;
    const ModelHeadRecord* GetHeadRecord() const;

protected:
    // Makes the capsule at the record's position once placed, else at the
    // hidden spawn (marked as such when asked).
    void CreateCapsule(bool bPlayer, bool bSimple, bool bMarkHiddenSpawn);
    // Parts of the model build that the kinds share.
    bool AcquireModelSet();
    void CreateHeadAddOns(NiAVObject* pkMain, NiAVObject* pkSecond, bool bFacial);
    void CreateStrippedSwitches(NiAVObject* pkMain, const ModelBodyRecord* pkBody);
    // Steps of the action step that the display kind runs too.
    void RunMotionEventsAndKeys();
    void StepDefeatedFrames();
    // Records that the player counts.
    void CountKnockDown(uint32_t uiBefore);

    // The capsule move of the position step and its ground and air moves.
    void MoveCapsule(CPhysXCharacterEntity& kEntity);
    // What the capsule reported after its step: the ground move (contact,
    // leaving the ground, the fall after 0.1875 s) or the air move (the
    // ceiling, the landing).
    void ApplyGroundProbe(const CPhysXCharacterEntity& kEntity);
    // Event 35: the ragdoll, or a down state for those who cannot die.
    void KnockDown();
    // Event 23: the reward giver's reward goes to this character.
    void GiveRewardOfGiver();
    // The voice that events 1 to 7 of the character sounds add; nothing in
    // the base.
    virtual void OnVoiceHook(uint32_t uiEvent) {}
    void MoveWithoutPhysics();
    void Land();
    // The nearest companion in front that faces back (event 26).
    void HandOverToCompanion();
    // The weapon's resting node: the left hand with the scabbard in it, the
    // chest for type 7, the main node otherwise.
    NiNode* GetRestingNode(const CWeapon& kWeapon) const;
    // The model's node of a table index as a node; a model without it is
    // reported once per index (the step that needs it is skipped).
    NiNode* GetNodeAt(uint32_t uiIndex) const;
    // Hangs a weapon under a model node; false (nothing moved) without one.
    bool HangWeapon(CWeapon& kWeapon, NiNode* pkNode);
    void SetWeaponFlags(CWeapon& kWeapon, uint32_t uiSet, uint32_t uiClear);
    void SetWeaponHiddenBit(CWeapon& kWeapon);

    int32_t m_iKind = KIND_BASE;
    CCharacterParameter* m_pkParameter = nullptr;
    int32_t m_iBuildState = BUILD_EMPTY;
    CCharacterModelSetPtr m_spModelSet;
    CCharacterAction* m_pkAction = nullptr;
    CCharacterCtrlManager* m_pkCtrlManager = nullptr;
    CCharacterJointHead* m_pkHeadJoint = nullptr;
    DrivenKeySet* m_pkDrivenKeys = nullptr;
    ExtraJointSet* m_pkExtraJoints = nullptr;
    FacialPlayer* m_pkFacial = nullptr;
    CCharacterJointIK* m_pkLegReach = nullptr;
    CCharacterDrawSwitch* m_pkFootwearSwitch = nullptr;
    CCharacterDrawHumiliate* m_pkStrippedSwitch = nullptr;
    CCharacterDrawSwitch* m_pkSecondStrippedSwitch = nullptr;
    CCharacterDrawSwitch* m_apkHairSwitches[3] = {nullptr, nullptr, nullptr};
    CCharaHandObject* m_pkHandObject = nullptr;
    CarriedItemParts* m_pkCarriedItems = nullptr;
    NiPoint3 m_kSpawnPoint;
    uint8_t m_ucPlaced = 0;
    int32_t m_iPhysicsEntityId = -1;
    uint8_t m_ucNoPhysics = 0;
    uint8_t m_ucPlacedFromModel = 0;
    float m_fFrameTime = 0.0f;
    float m_fPreviousFrameTime = 0.0f;
    uint8_t m_ucPaused = 0;
    uint8_t m_ucSceneActive = 0;
    uint8_t m_ucByte = 1;
    // The second toggles the alternative weapon node (event 2), the third
    // holds the scabbard in the hand (events 4 and 5), the fourth is set
    // once a weapon slot was selected.
    uint8_t m_aucWeaponBytes[4] = {0, 0, 0, 0};
    uint8_t m_ucStopRequest = 0;
    int32_t m_iDrawActionMark = 0;
    uint8_t m_ucWeaponHidden = 0;
    int32_t m_iLockCounter = 0;
    int32_t m_iLightFlashCounter = -1;
    // The flash byte, then the guard-break and counter-guard bytes.
    uint8_t m_aucFlashBytes[3] = {0, 0, 0};
    std::vector<int16_t> m_kAccessories;
    int16_t m_sDefaultAccessory = -1;
    uint8_t m_ucHandFlag = 0;
    uint8_t m_ucPlaceItemFlag = 0;
    uint32_t m_uiNearbyResult = 0;
    int32_t m_aiNearbyData[3] = {-1, -1, 0};
    NiPoint3 m_kItemPosition;
    uint32_t m_uiStatusWord = 0;
    CCharacterParameter* m_pkOpponent = nullptr;
    int32_t m_iDefeatedFrames = 0;
    CCharacterBase* m_pkRewardGiver = nullptr;
    uint8_t m_ucRewardPending = 0;
    int32_t m_iSavedControllerId = -1;
    int32_t m_iDeathPose = -1;
    float m_fAirTime = 0.0f;
    // Node-table indices already reported missing from the model.
    mutable uint32_t m_uiMissingNodes = 0;
};

// Where the characters report what they skip (a model without a named node);
// standard error unless replaced.
using CharacterLogFunction = void (*)(const char* pcLine);
extern CharacterLogFunction CharacterLogHook;
