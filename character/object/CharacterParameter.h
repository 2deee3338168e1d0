#pragma once
// The per-character record that the whole game reads and writes: identity
// and model ids, position and rotation, the state-flag word, the three
// weapon slots with the weapon kind in hand, hit points, buffs, the links to
// other characters and the scripted battle limits. Every character owns
// exactly one. It holds no rules beyond its accessors; the character object,
// the actions and the hit rules change it.
//
// The fields keep the order and widths of the record that the game's
// scripts and missions address (see Layout below); only pointers are wider
// here, so offsets past the first pointer differ from the 32-bit ones.
#include <cstddef>
#include <cstdint>

#include "engine/core/math/NiMatrix3.h"
#include "engine/core/math/NiPoint3.h"
#include "engine/core/system/NiMemObject.h"

class CWeapon;
class CWeaponSkillTree;
class CCharacterAction;
class CCharaUnityPhysXCB;

// The six words a character record is created from.
struct CharacterDescriptor
{
    int32_t iId = 0;
    int32_t iModelSetId = -1;
    int32_t iPartId1 = -1;
    int32_t iPartId2 = -1;
    int32_t iPartId3 = -1;
    int32_t iActionSetId = -1;
};

class CCharacterParameter : public NiMemObject
{
public:
    // State flags.
    enum : uint32_t
    {
        STATE_FALLING = 0x1,
        STATE_DOWN_A = 0x2,
        STATE_DOWN_B = 0x4,
        STATE_DOWN_C = 0x8,
        STATE_DOWN_MASK = 0xE,
        STATE_OFF_GROUND = 0x10,
        STATE_SLIDING = 0x20,
        STATE_JUMP_FROM_RUN = 0x40,
        STATE_DEFEATED = 0x80,
        STATE_WEAPON_FORWARD = 0x100,
        STATE_FALLING_FROM_ACTION = 0x200,
        STATE_FRAME_MARK = 0x400,
        STATE_HEAVY_DOWN = 0x800,
        STATE_STRIPPED = 0x8000,
        STATE_LOCK_HELD = 0x10000,
        STATE_LOCK_TAPPED = 0x20000,
        STATE_EVENT_29 = 0x40000,
        STATE_FROZEN = 0x80000,
        STATE_FROM_DEFINITION = 0x80000, // a character built from an NPC definition
        STATE_DEAD = 0x100000,
        STATE_DEAD_HELD = 0x200000,
        STATE_KNOCKED_OUT = 0x400000,
        STATE_OUT_OF_FIGHT = 0x700000,
        STATE_RAGDOLL = 0x800000,
        STATE_RAGDOLL_STARTED = 0x1000000,
        STATE_EVENT_27 = 0x2000000,
        STATE_THROW_ATTACKER = 0x4000000,
        STATE_THROW_VICTIM = 0x8000000,
        STATE_IN_THROW = 0xC000000,
        STATE_LINKED_MOVE = 0x10000000,
        STATE_STRIKE_LANDED = 0x40000000,
    };
    // Link word bits.
    enum : uint32_t
    {
        LINK_TARGET = 0x1,
        LINK_FRAME_REQUEST_A = 0x100,
        LINK_GIVE_UP = 0x2000,
        LINK_SHORT_TAP = 0x4000,
        LINK_HIT_CONTACT = 0x10000,
        LINK_FRAME_REQUEST_B = 0x100000,
    };
    // Buff bits.
    enum : uint32_t
    {
        BUFF_ATTACK_UP = 0x1,
        BUFF_DEFENCE_UP = 0x2,
        BUFF_ATTACK_DOWN = 0x10,
        BUFF_DEFENCE_DOWN = 0x20,
        BUFF_PROMPTS_SIDEWAYS = 0x100,
        BUFF_PERMANENT = 0x1000,
    };
    // Battle flags.
    enum : uint32_t
    {
        BATTLE_UNKILLABLE = 0x2,
        BATTLE_MERCY_NOTICE = 0x80,
    };
    // Weapon kinds with a meaning of their own.
    enum : int32_t
    {
        KIND_TWO_WEAPONS = 8,
        KIND_TWO_WEAPONS_6 = 9,
        KIND_BARE_HANDS = 10,
    };
    static constexpr uint32_t kWeaponSlots = 3;
    static constexpr uint32_t kNoSlot = 0xFFFFFFFFu;
    static constexpr uint32_t kCounterCap = 999999;

    struct WeaponSlot
    {
        CWeapon* pkWeapon = nullptr;
        CWeaponSkillTree* pkSkillTree = nullptr;
        // 1 while the slot's skill tree has not been looked up yet.
        uint32_t uiLoaded = 0;
    };

    explicit CCharacterParameter(const CharacterDescriptor& kDescriptor);
    virtual ~CCharacterParameter();
    CCharacterParameter(const CCharacterParameter&) = delete;
    CCharacterParameter& operator=(const CCharacterParameter&) = delete;

    // The defaults of every field but those of the creation descriptor.
    virtual void Reset();
    // The end of a character's frame: copies the action's current action id
    // (when an action is given), clears the per-frame state flag and link
    // requests and forgets the cached ground point.
    virtual void EndFrame(const CCharacterAction* pkAction);
    // EndFrame with the action of the character with this record's id.
    virtual void RefreshFromOwnAction();

    // --- Identity -------------------------------------------------------
    int32_t GetId() const { return m_iId; }
    int32_t GetModelSetId() const { return m_iModelSetId; }
    int32_t GetActionSetId() const { return m_iActionSetId; }
    // Part ids 1 to 3 (model-set entry, model-list entry, third part); -1
    // for other numbers.
    int32_t GetPartId(uint32_t uiPart) const
    {
        return uiPart >= 1 && uiPart <= 3 ? m_aiPartIds[uiPart - 1] : -1;
    }
    void SetPartId(uint32_t uiPart, int32_t iId)
    {
        if (uiPart >= 1 && uiPart <= 3)
            m_aiPartIds[uiPart - 1] = iId;
    }
    int32_t GetReservedWord() const { return m_iReserved; }
    void SetReservedWord(int32_t iValue) { m_iReserved = iValue; }

    // --- Placement ----------------------------------------------------
    // The rotation's column 0 is the side axis, column 2 the forward axis.
    const NiMatrix3& GetRotation() const { return m_kRotation; }
    void SetRotation(const NiMatrix3& kRotation) { m_kRotation = kRotation; }
    const NiPoint3& GetPosition() const { return m_kPosition; }
    void SetPosition(const NiPoint3& kPosition) { m_kPosition = kPosition; }
    // The position last confirmed by the physics capsule.
    const NiPoint3& GetPhysicsPosition() const { return m_kPhysicsPosition; }
    void SetPhysicsPosition(const NiPoint3& kPosition) { m_kPhysicsPosition = kPosition; }
    const NiPoint3& GetLastMove() const { return m_kLastMove; }
    void SetLastMove(const NiPoint3& kMove) { m_kLastMove = kMove; }
    const NiPoint3& GetPreviousMove() const { return m_kPreviousMove; }
    void SetPreviousMove(const NiPoint3& kMove) { m_kPreviousMove = kMove; }
    // Reference points A and B and the last root rotation (w, x, y, z).
    const NiPoint3& GetPointA() const { return m_kPointA; }
    void SetPointA(const NiPoint3& kPoint) { m_kPointA = kPoint; }
    const NiPoint3& GetPointB() const { return m_kPointB; }
    void SetPointB(const NiPoint3& kPoint) { m_kPointB = kPoint; }
    const float* GetRootRotation() const { return m_afRootRotation; }
    void SetRootRotation(float fW, float fX, float fY, float fZ);
    // The speed multiplier of root motion (scripts and missions set it).
    float GetMoveScale() const { return m_fMoveScale; }
    void SetMoveScale(float fScale) { m_fMoveScale = fScale; }
    const NiPoint3& GetCapsuleReport() const { return m_kCapsuleReport; }
    void SetCapsuleReport(const NiPoint3& kReport) { m_kCapsuleReport = kReport; }
    // Added once to the next capsule move, then cleared.
    const NiPoint3& GetExtraDisplacement() const { return m_kExtraDisplacement; }
    void SetExtraDisplacement(const NiPoint3& kMove) { m_kExtraDisplacement = kMove; }
    const NiPoint3& GetThrowOrigin() const { return m_kThrowOrigin; }
    void SetThrowOrigin(const NiPoint3& kPoint) { m_kThrowOrigin = kPoint; }
    // Ground contact of the last capsule probe: bit 0 on ground, further
    // bits the ground's material.
    uint32_t GetGroundFlags() const { return m_uiGroundFlags; }
    void SetGroundFlags(uint32_t uiFlags) { m_uiGroundFlags = uiFlags; }
    // The point below the character: the position when it stands, the
    // ground under it (a ray of 500 down) while it falls. Cast once per
    // frame; false when nothing lies below.
    bool GetGroundPoint(NiPoint3& kOut);
    uint8_t GetNodeFlags() const { return m_ucNodeFlags; }
    void SetNodeFlags(uint8_t ucFlags) { m_ucNodeFlags = ucFlags; }
    // The jump curve: height at the last frame, air time (seconds) and
    // vertical start speed.
    float GetJumpHeight() const { return m_afJumpCurve[0]; }
    float GetAirTime() const { return m_afJumpCurve[1]; }
    float GetJumpSpeed() const { return m_afJumpCurve[2]; }
    void SetJumpCurve(float fHeight, float fAirTime, float fSpeed);

    // --- State --------------------------------------------------------
    uint32_t GetStateFlags() const { return m_uiStateFlags; }
    bool HasStateFlags(uint32_t uiBits) const { return (m_uiStateFlags & uiBits) != 0; }
    void SetStateFlags(uint32_t uiFlags) { m_uiStateFlags = uiFlags; }
    // ORs bits in; for the player, the first of the down states counts a
    // knock-down in the game-state record.
    void AddStateFlags(uint32_t uiBits);
    void ClearStateFlags(uint32_t uiBits) { m_uiStateFlags &= ~uiBits; }
    int32_t GetActionIdCopy() const { return m_iActionIdCopy; }

    // --- Weapons --------------------------------------------------------
    int32_t GetWeaponKind() const { return m_iWeaponKind; }
    void SetWeaponKind(int32_t iKind) { m_iWeaponKind = iKind; }
    // The weapon of slot 0-2, of the current slot, of the second slot; null
    // for a slot of 3 or more (the second slot's -1 counts as such).
    CWeapon* GetWeaponInSlot(uint32_t uiSlot) const
    {
        return uiSlot < kWeaponSlots ? m_akWeaponSlots[uiSlot].pkWeapon : nullptr;
    }
    CWeapon* GetCurrentWeapon() const { return GetWeaponInSlot(m_uiCurrentSlot); }
    CWeapon* GetSecondWeapon() const { return GetWeaponInSlot(m_uiSecondSlot); }
    CWeaponSkillTree* GetWeaponSkillTreeInSlot(uint32_t uiSlot) const
    {
        return uiSlot < kWeaponSlots ? m_akWeaponSlots[uiSlot].pkSkillTree : nullptr;
    }
    uint32_t GetWeaponSlotLoaded(uint32_t uiSlot) const
    {
        return uiSlot < kWeaponSlots ? m_akWeaponSlots[uiSlot].uiLoaded : 0;
    }
    // Slot 3 or more is ignored.
    void SetWeaponSlot(uint32_t uiSlot, CWeapon* pkWeapon, CWeaponSkillTree* pkTree,
                       uint32_t uiLoaded);
    void SetWeaponInSlot(uint32_t uiSlot, CWeapon* pkWeapon);
    void SetWeaponSkillTreeInSlot(uint32_t uiSlot, CWeaponSkillTree* pkTree);
    void SetWeaponSlotLoaded(uint32_t uiSlot, uint32_t uiValue);
    uint32_t GetCurrentSlot() const { return m_uiCurrentSlot; }
    void SetCurrentSlot(uint32_t uiSlot) { m_uiCurrentSlot = uiSlot; }
    uint32_t GetSecondSlot() const { return m_uiSecondSlot; }
    void SetSecondSlot(uint32_t uiSlot) { m_uiSecondSlot = uiSlot; }
    uint8_t GetDrawn() const { return m_ucDrawn; }
    void SetDrawn(uint8_t ucDrawn) { m_ucDrawn = ucDrawn; }
    // 1 makes the next sheathe re-seat the weapons first.
    uint8_t GetReseatRequest() const { return m_ucReseatRequest; }
    void SetReseatRequest(uint8_t uc) { m_ucReseatRequest = uc; }
    // 1 while the player strikes with the back of the blade.
    uint8_t GetBluntEdge() const { return m_ucBluntEdge; }
    void SetBluntEdge(uint8_t uc) { m_ucBluntEdge = uc; }
    uint8_t GetTwoWeapons() const { return m_ucTwoWeapons; }
    void SetTwoWeapons(uint8_t uc) { m_ucTwoWeapons = uc; }
    // The hold flag, set while the hold button is down.
    uint8_t GetHoldFlag() const { return m_aucBytes[3]; }
    void SetHoldFlag(uint8_t uc) { m_aucBytes[3] = uc; }

    // Attack and defence of the weapons in hand with the buffs, the level
    // (weight class 0-3) and its factor, and the weapon-skill tree in use.
    int32_t GetAttack() const;
    int32_t GetDefence() const;
    int32_t GetWeaponLevel() const;
    float GetWeaponLevelFactor() const;
    CWeaponSkillTree* GetSkillTree() const;

    // --- Hit points and buffs ---------------------------------------------
    int32_t GetHitPoints() const { return m_iHitPoints; }
    int32_t GetMaxHitPoints() const { return m_iMaxHitPoints; }
    void SetMaxHitPoints(int32_t iValue) { m_iMaxHitPoints = iValue; }
    // Hit points = the smaller of the value and the maximum (no lower clamp).
    void SetHP(int32_t iValue)
    {
        m_iHitPoints = iValue > m_iMaxHitPoints ? m_iMaxHitPoints : iValue;
    }
    float GetBuffTimeLeft() const { return m_fBuffTimeLeft; }
    void SetBuffTimeLeft(float fSeconds) { m_fBuffTimeLeft = fSeconds; }
    uint32_t GetBuffBits() const { return m_uiBuffBits; }
    void SetBuffBits(uint32_t uiBits) { m_uiBuffBits = uiBits; }

    // --- Names and voice ------------------------------------------------
    int32_t GetNameCategory() const { return m_iNameCategory; }
    void SetNameCategory(int32_t iCategory) { m_iNameCategory = iCategory; }
    int32_t GetVoiceWord() const { return m_iVoiceWord; }
    void SetVoiceWord(int32_t iVoice) { m_iVoiceWord = iVoice; }
    const char16_t* GetNameText() const { return m_pkNameText; }
    void SetNameText(const char16_t* pkText) { m_pkNameText = pkText; }

    // --- Links to other characters ---------------------------------------
    // The link word and the linked record (target or paired-action partner).
    uint32_t GetLinkWord() const { return m_uiLinkWord; }
    void SetLinkWord(uint32_t uiWord) { m_uiLinkWord = uiWord; }
    CCharacterParameter* GetLinkedRecord() const { return m_pkLinkedRecord; }
    void SetLinkedRecord(CCharacterParameter* pkRecord) { m_pkLinkedRecord = pkRecord; }
    void SetTargetData(CCharacterParameter* pkRecord);
    void ClearTargetData();
    // Drops every link: link word, linked record, pair flags, link target.
    void ClearLinks();
    uint32_t GetPairFlags() const { return m_uiPairFlags; }
    void SetPairFlags(uint32_t uiFlags) { m_uiPairFlags = uiFlags; }
    // The link target (the pending target, a second link).
    CCharacterParameter* GetLinkTarget() const { return m_pkLinkTarget; }
    void SetLinkTarget(CCharacterParameter* pkRecord) { m_pkLinkTarget = pkRecord; }
    // The character this one is fighting (set when it is hit) and the
    // reaction word cleared with it.
    CCharacterParameter* GetOpponentLink() const { return m_pkOpponentLink; }
    void SetOpponentLink(CCharacterParameter* pkRecord) { m_pkOpponentLink = pkRecord; }
    uint32_t GetReactionWord() const { return m_uiReactionWord; }
    void SetReactionWord(uint32_t uiWord) { m_uiReactionWord = uiWord; }
    CCharacterParameter* GetLastVictim() const { return m_pkLastVictim; }
    void SetLastVictim(CCharacterParameter* pkRecord) { m_pkLastVictim = pkRecord; }
    CCharacterParameter* GetKilledBy() const { return m_pkKilledBy; }
    void SetKilledBy(CCharacterParameter* pkRecord) { m_pkKilledBy = pkRecord; }

    // --- Battle, drops and rewards ------------------------------------------
    // Drop flags: 0x10 keeps dropped weapons a shorter time.
    uint32_t GetDropFlags() const { return m_uiDropFlags; }
    void SetDropFlags(uint32_t uiFlags) { m_uiDropFlags = uiFlags; }
    uint32_t GetBattleFlags() const { return m_uiBattleFlags; }
    void SetBattleFlags(uint32_t uiFlags) { m_uiBattleFlags = uiFlags; }
    CCharaUnityPhysXCB* GetHitCallback() const { return m_pkHitCallback; }
    void SetHitCallback(CCharaUnityPhysXCB* pkCallback) { m_pkHitCallback = pkCallback; }
    int32_t GetRewardListId() const { return m_iRewardListId; }
    void SetRewardListId(int32_t iId) { m_iRewardListId = iId; }
    uint8_t GetRewardGiven() const { return m_ucRewardGiven; }
    void SetRewardGiven(uint8_t uc) { m_ucRewardGiven = uc; }
    // Hit points never fall below the damage floor through damage.
    int32_t GetDamageFloor() const { return m_iDamageFloor; }
    void SetDamageFloor(int32_t iFloor) { m_iDamageFloor = iFloor; }
    float GetDamageMultiplier() const { return m_fDamageMultiplier; }
    void SetDamageMultiplier(float f) { m_fDamageMultiplier = f; }
    float GetDefenceDivisor() const { return m_fDefenceDivisor; }
    void SetDefenceDivisor(float f) { m_fDefenceDivisor = f; }
    int32_t GetGroupId() const { return m_iGroupId; }
    void SetGroupId(int32_t iId) { m_iGroupId = iId; }
    int32_t GetEventId() const { return m_iEventId; }
    void SetEventId(int32_t iId) { m_iEventId = iId; }
    // How the last hit was shown: 0 reset, 1 blood, 2 plain, 3 stripped.
    uint32_t GetHitLook() const { return m_uiHitLook; }
    void SetHitLook(uint32_t uiLook) { m_uiHitLook = uiLook; }

    // --- What an NPC definition gives the character -------------------------
    // Its class, name id, values A to D (A the reward list, B the event id,
    // C the group, D the damage floor), percentages E and F as factors (the
    // damage multiplier and the defence divisor), save index, definition id
    // (0 none), NPC flag bytes 1 and 2 and the byte the difficulty chose.
    uint8_t GetClass() const { return m_ucClass; }
    void SetClass(uint8_t ucClass) { m_ucClass = ucClass; }
    int32_t GetNameId() const { return m_iNameId; }
    void SetNameId(int32_t iNameId) { m_iNameId = iNameId; }
    void SetValueA(uint16_t usValue) { m_iRewardListId = usValue; }
    void SetValueB(uint16_t usValue) { m_iEventId = usValue; }
    void SetValueC(uint8_t ucValue) { m_iGroupId = ucValue; }
    void SetValueD(uint16_t usValue) { m_iDamageFloor = usValue; }
    void SetPercentE(float fFactor) { m_fDamageMultiplier = fFactor; }
    void SetPercentF(float fFactor) { m_fDefenceDivisor = fFactor; }
    int32_t GetSaveIndex() const { return m_iSaveIndex; }
    void SetSaveIndex(uint16_t usIndex) { m_iSaveIndex = usIndex; }
    int32_t GetDefinitionId() const { return static_cast<int32_t>(m_auiWords[0]); }
    void SetDefinitionId(int32_t iDefinitionId)
    {
        m_auiWords[0] = static_cast<uint32_t>(iDefinitionId);
    }
    uint8_t GetNpcFlags1() const { return m_aucBytes[0]; }
    void SetNpcFlags1(uint8_t ucFlags) { m_aucBytes[0] = ucFlags; }
    uint8_t GetNpcFlags2() const { return m_aucBytes[1]; }
    void SetNpcFlags2(uint8_t ucFlags) { m_aucBytes[1] = ucFlags; }
    uint8_t GetDifficultyValue() const { return m_aucBytes[2]; }
    void SetDifficultyValue(uint8_t ucValue) { m_aucBytes[2] = ucValue; }

    // The record's fields in order with their widths in the 32-bit record
    // that scripts and missions address (pointers 4 bytes there), and their
    // offsets in this build.
    struct FieldInfo
    {
        const char* pcName;
        uint32_t uiLegacyWidth;
        size_t uiOffset;
        size_t uiWidth;
    };
    static const FieldInfo* GetLayout(size_t& uiCount);

private:
    int32_t m_iId;
    int32_t m_iModelSetId;
    int32_t m_iReserved;
    int32_t m_iActionSetId;
    int32_t m_aiPartIds[3];
    NiMatrix3 m_kRotation;
    NiPoint3 m_kPointA;
    NiPoint3 m_kPosition;
    NiPoint3 m_kPhysicsPosition;
    NiPoint3 m_kLastMove;
    NiPoint3 m_kPreviousMove;
    float m_afRootRotation[4];
    uint32_t m_uiStateFlags;
    NiPoint3 m_kPointB;
    float m_fMoveScale;
    NiPoint3 m_kCapsuleReport;
    NiPoint3 m_kExtraDisplacement;
    NiPoint3 m_kThrowOrigin;
    int32_t m_iActionIdCopy;
    int32_t m_iWeaponKind;
    uint32_t m_uiGroundFlags;
    NiPoint3 m_kGroundPoint;
    uint8_t m_ucNodeFlags;
    float m_afJumpCurve[3];
    WeaponSlot m_akWeaponSlots[kWeaponSlots];
    int32_t m_iHitPoints;
    int32_t m_iMaxHitPoints;
    int32_t m_iReserved2;
    float m_fBuffTimeLeft;
    uint32_t m_uiBuffBits;
    uint32_t m_uiCurrentSlot;
    uint32_t m_uiSecondSlot;
    uint8_t m_ucDrawn;
    uint8_t m_ucReseatRequest;
    uint8_t m_ucBluntEdge;
    uint8_t m_ucTwoWeapons;
    // NPC flags 1 and 2, the difficulty byte, the hold flag.
    uint8_t m_aucBytes[4];
    int32_t m_iNameCategory;
    int32_t m_iNameId;
    int32_t m_iVoiceWord;
    const char16_t* m_pkNameText;
    uint32_t m_uiLinkWord;
    CCharacterParameter* m_pkLinkedRecord;
    uint32_t m_uiPairFlags;
    CCharacterParameter* m_pkLinkTarget;
    uint32_t m_uiDropFlags;
    uint32_t m_uiBattleFlags;
    CCharaUnityPhysXCB* m_pkHitCallback;
    CCharacterParameter* m_pkOpponentLink;
    int32_t m_iRewardListId;
    uint8_t m_ucClass;
    int32_t m_iSaveIndex;
    // The definition id and a word no rule reads.
    uint32_t m_auiWords[2];
    float m_fFloat;
    CCharacterParameter* m_pkLastVictim;
    CCharacterParameter* m_pkKilledBy;
    uint32_t m_uiReactionWord;
    uint8_t m_ucRewardGiven;
    int32_t m_iDamageFloor;
    float m_fDamageMultiplier;
    float m_fDefenceDivisor;
    int32_t m_iGroupId;
    int32_t m_iEventId;
    uint32_t m_uiHitLook;

    friend struct CharacterParameterLayout;
};

// Adds 1 to statistic counter i of the game-state record, capped at 999999;
// nothing without the record.
void AddCappedStatistic(size_t uiCounter);

// True when the record's battle flags make it unkillable or its damage
// floor lies above 0.
bool HasDamageLimit(const CCharacterParameter& kRecord);
