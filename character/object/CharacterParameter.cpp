/*
 * Implements the character record's behaviour: resetting fields to their defaults, ending a frame,
 * caching the ground point below the character, deriving attack, defence and level from the
 * weapons in hand, bounds-checked weapon-slot setters, counting the player's knock-downs and
 * measuring the field layout. The ground-point cache is shared state. EndFrame marks it unset, and
 * the next GetGroundPoint fills it, so a downward ray is cast at most once between two EndFrame
 * calls. WeaponValue, GetWeaponLevel and GetSkillTree all branch on the weapon kind: the
 * two-weapon kinds read both the current and the second slot.
 */
#include "character/object/CharacterParameter.h"

#include <cfloat>
#include <cmath>
#include <cstring>
#include <vector>

#include "app/gamedata/GameStateRecord.h"
#include "character/CharacterAction.h"
#include "character/CharacterItems.h"
#include "character/CharacterManager.h"
#include "physics/level/PhysXLevelManager.h"

namespace
{
// The game-state statistic that counts the player's knock-downs.
constexpr size_t kKnockDownCounter = 13;
// Length of the downward ray that GetGroundPoint casts while the character falls.
constexpr float kGroundRayLength = 500.0f;
// Only the record with this id counts knock-downs in AddStateFlags.
constexpr int32_t kPlayerId = 0;

bool IsTwoWeaponKind(int32_t iKind)
{
    return iKind == CCharacterParameter::KIND_TWO_WEAPONS ||
           iKind == CCharacterParameter::KIND_TWO_WEAPONS_6;
}

// A value of the weapons in hand: the current weapon's, or in the
// two-weapon kinds the larger of both (0 when either is missing).
template <typename Read>
int32_t WeaponValue(const CCharacterParameter& kRecord, Read kRead)
{
    const CWeapon* pkCurrent = kRecord.GetCurrentWeapon();
    // Two-weapon kinds need both weapons present. With attack 120 in the current slot and 90 in
    // the second, the result is 120.
    if (IsTwoWeaponKind(kRecord.GetWeaponKind()))
    {
        const CWeapon* pkSecond = kRecord.GetSecondWeapon();
        if (!pkCurrent || !pkSecond)
            return 0;
        const int32_t iA = kRead(*pkCurrent), iB = kRead(*pkSecond);
        return iA > iB ? iA : iB;
    }
    return pkCurrent ? kRead(*pkCurrent) : 0;
}
} // namespace

// Reads the counter, then writes it plus 1 only while it is below kCounterCap, so a counter at
// 999999 stays there.
void AddCappedStatistic(size_t uiCounter)
{
    GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return;
    const uint32_t uiValue = pkRecord->GetStatisticCounter(uiCounter);
    if (uiValue < CCharacterParameter::kCounterCap)
        pkRecord->SetStatisticCounter(uiCounter, uiValue + 1);
}

// The descriptor ids and the reserved word are set only here; Reset never touches them, so they
// survive every later Reset.
CCharacterParameter::CCharacterParameter(const CharacterDescriptor& kDescriptor)
    : m_iId(kDescriptor.iId), m_iModelSetId(kDescriptor.iModelSetId), m_iReserved(-1),
      m_iActionSetId(kDescriptor.iActionSetId), m_aiPartIds{kDescriptor.iPartId1,
                                                            kDescriptor.iPartId2,
                                                            kDescriptor.iPartId3}
{
    // Inside the constructor this call runs CCharacterParameter::Reset, not an override from a
    // derived class.
    Reset();
}

CCharacterParameter::~CCharacterParameter() = default;

void CCharacterParameter::Reset()
{
    m_kRotation.MakeIdentity();
    m_kPointA = NiPoint3();
    m_kPosition = NiPoint3();
    m_kPhysicsPosition = NiPoint3();
    m_kLastMove = NiPoint3();
    m_kPreviousMove = NiPoint3();
    // Identity quaternion in w, x, y, z order.
    SetRootRotation(1.0f, 0.0f, 0.0f, 0.0f);
    m_uiStateFlags = 0;
    m_kPointB = NiPoint3();
    m_fMoveScale = 1.0f;
    m_kCapsuleReport = NiPoint3();
    m_kExtraDisplacement = NiPoint3();
    m_kThrowOrigin = NiPoint3();
    m_iActionIdCopy = -1;
    m_iWeaponKind = -1;
    m_uiGroundFlags = 0;
    // FLT_MAX in x and y marks the ground point as not yet computed for this frame.
    m_kGroundPoint = NiPoint3(FLT_MAX, FLT_MAX, 0.0f);
    m_ucNodeFlags = 0;
    SetJumpCurve(0.0f, 0.0f, 0.0f);
    for (WeaponSlot& kSlot : m_akWeaponSlots)
        kSlot = WeaponSlot();
    m_iHitPoints = 1000;
    m_iMaxHitPoints = 1000;
    m_iReserved2 = 0;
    m_fBuffTimeLeft = 0.0f;
    m_uiBuffBits = 0;
    m_uiCurrentSlot = 0;
    // kNoSlot is at least kWeaponSlots, so GetSecondWeapon returns null until a second slot is
    // set.
    m_uiSecondSlot = kNoSlot;
    m_ucDrawn = 0;
    m_ucReseatRequest = 0;
    m_ucBluntEdge = 0;
    m_ucTwoWeapons = 0;
    // Clears NPC flags 1 and 2, the difficulty byte and the hold flag together.
    std::memset(m_aucBytes, 0, sizeof(m_aucBytes));
    m_iNameCategory = -1;
    m_iNameId = -1;
    m_iVoiceWord = -1;
    m_pkNameText = nullptr;
    m_uiLinkWord = 0;
    m_pkLinkedRecord = nullptr;
    m_uiPairFlags = 0;
    m_pkLinkTarget = nullptr;
    m_uiDropFlags = 0;
    m_uiBattleFlags = 0;
    m_pkHitCallback = nullptr;
    m_pkOpponentLink = nullptr;
    m_iRewardListId = 0;
    m_ucClass = 0;
    m_iSaveIndex = -1;
    m_auiWords[0] = 0;
    m_auiWords[1] = 0;
    m_fFloat = 0.0f;
    m_pkLastVictim = nullptr;
    m_pkKilledBy = nullptr;
    m_uiReactionWord = 0;
    m_ucRewardGiven = 0;
    m_iDamageFloor = 0;
    m_fDamageMultiplier = 1.0f;
    m_fDefenceDivisor = 1.0f;
    m_iGroupId = -1;
    m_iEventId = -1;
    m_uiHitLook = 0;
}

void CCharacterParameter::EndFrame(const CCharacterAction* pkAction)
{
    // With no action the previous action id copy is kept.
    if (pkAction)
        m_iActionIdCopy = pkAction->GetCurrentActionId();
    m_uiStateFlags &= ~STATE_FRAME_MARK;
    m_uiLinkWord &= ~(LINK_FRAME_REQUEST_A | LINK_FRAME_REQUEST_B);
    // Only x and y are reset, which is enough for GetGroundPoint to recompute; z keeps its old
    // value.
    m_kGroundPoint.x = FLT_MAX;
    m_kGroundPoint.y = FLT_MAX;
}

void CCharacterParameter::RefreshFromOwnAction()
{
    CCharacterManager* pkManager = CCharacterManager::GetInstance();
    // Without a manager, EndFrame still runs and just skips the action id copy.
    EndFrame(pkManager ? pkManager->GetCharacterAction(m_iId) : nullptr);
}

void CCharacterParameter::SetRootRotation(float fW, float fX, float fY, float fZ)
{
    m_afRootRotation[0] = fW;
    m_afRootRotation[1] = fX;
    m_afRootRotation[2] = fY;
    m_afRootRotation[3] = fZ;
}

void CCharacterParameter::SetJumpCurve(float fHeight, float fAirTime, float fSpeed)
{
    m_afJumpCurve[0] = fHeight;
    m_afJumpCurve[1] = fAirTime;
    m_afJumpCurve[2] = fSpeed;
}

void CCharacterParameter::AddStateFlags(uint32_t uiBits)
{
    const uint32_t uiBefore = m_uiStateFlags;
    m_uiStateFlags |= uiBits;
    // Counts only the move from none of the three down bits to at least one. Adding STATE_DOWN_B
    // while STATE_DOWN_A is already set (0x2 then 0x4) does not count again.
    if (m_iId == kPlayerId && (uiBefore & STATE_DOWN_MASK) == 0 &&
        (m_uiStateFlags & STATE_DOWN_MASK) != 0)
        AddCappedStatistic(kKnockDownCounter);
}

void CCharacterParameter::SetWeaponSlot(uint32_t uiSlot, CWeapon* pkWeapon,
                                        CWeaponSkillTree* pkTree, uint32_t uiLoaded)
{
    // Any slot of 3 or more, kNoSlot included, is silently ignored.
    if (uiSlot < kWeaponSlots)
        m_akWeaponSlots[uiSlot] = {pkWeapon, pkTree, uiLoaded};
}

void CCharacterParameter::SetWeaponInSlot(uint32_t uiSlot, CWeapon* pkWeapon)
{
    if (uiSlot < kWeaponSlots)
        m_akWeaponSlots[uiSlot].pkWeapon = pkWeapon;
}

void CCharacterParameter::SetWeaponSkillTreeInSlot(uint32_t uiSlot, CWeaponSkillTree* pkTree)
{
    if (uiSlot < kWeaponSlots)
        m_akWeaponSlots[uiSlot].pkSkillTree = pkTree;
}

void CCharacterParameter::SetWeaponSlotLoaded(uint32_t uiSlot, uint32_t uiValue)
{
    if (uiSlot < kWeaponSlots)
        m_akWeaponSlots[uiSlot].uiLoaded = uiValue;
}

void CCharacterParameter::SetTargetData(CCharacterParameter* pkRecord)
{
    // Replaces the whole link word, so any frame requests or other link bits are dropped.
    m_uiLinkWord = LINK_TARGET;
    m_pkLinkedRecord = pkRecord;
}

void CCharacterParameter::ClearTargetData()
{
    m_uiLinkWord = 0;
    m_pkLinkedRecord = nullptr;
}

void CCharacterParameter::ClearLinks()
{
    ClearTargetData();
    m_uiPairFlags = 0;
    m_pkLinkTarget = nullptr;
}

int32_t CCharacterParameter::GetAttack() const
{
    ICharacterItems& kItems = GetCharacterItems();
    const int32_t iValue = WeaponValue(*this, [&](const CWeapon& kWeapon)
                                       { return int32_t(kItems.GetAttack(kWeapon)); });
    // Attack-up is tested first, so with both buff bits set the up factor wins. The float product
    // truncates: 101 becomes 151.
    if (m_uiBuffBits & BUFF_ATTACK_UP)
        return static_cast<int32_t>(static_cast<float>(iValue) * 1.5f);
    if (m_uiBuffBits & BUFF_ATTACK_DOWN)
        return static_cast<int32_t>(static_cast<float>(iValue) * 0.5f);
    return iValue;
}

int32_t CCharacterParameter::GetDefence() const
{
    ICharacterItems& kItems = GetCharacterItems();
    int32_t iValue = WeaponValue(*this, [&](const CWeapon& kWeapon)
                                 { return int32_t(kItems.GetDefence(kWeapon)); });
    // Defence buffs follow the same order as attack buffs.
    if (m_uiBuffBits & BUFF_DEFENCE_UP)
        iValue = static_cast<int32_t>(static_cast<float>(iValue) * 1.5f);
    else if (m_uiBuffBits & BUFF_DEFENCE_DOWN)
        iValue = static_cast<int32_t>(static_cast<float>(iValue) * 0.5f);
    // Applied after the buff. For example, 100 with defence-up gives 150, and a divisor of 1.25
    // then gives 120.
    return static_cast<int32_t>(static_cast<float>(iValue) / m_fDefenceDivisor);
}

int32_t CCharacterParameter::GetWeaponLevel() const
{
    ICharacterItems& kItems = GetCharacterItems();
    const CWeapon* pkCurrent = GetCurrentWeapon();
    int32_t iLevel = 0;
    if (IsTwoWeaponKind(m_iWeaponKind))
    {
        const CWeapon* pkSecond = GetSecondWeapon();
        if (pkCurrent && pkSecond)
            iLevel = (kItems.GetLevel(*pkCurrent) + kItems.GetLevel(*pkSecond)) / 2;
    }
    else if (pkCurrent)
        iLevel = kItems.GetLevel(*pkCurrent);
    // The clamp keeps the result a valid index into the four factors of GetWeaponLevelFactor.
    return iLevel < 0 ? 0 : iLevel > 3 ? 3 : iLevel;
}

float CCharacterParameter::GetWeaponLevelFactor() const
{
    static constexpr float kFactors[4] = {1.0f, 1.2f, 1.4f, 1.6f};
    // Level 2 gives 1.4, for example.
    return kFactors[GetWeaponLevel()];
}

CWeaponSkillTree* CCharacterParameter::GetSkillTree() const
{
    switch (m_iWeaponKind)
    {
    // Two-weapon kinds and bare hands use a fixed tree fetched by id from the item store, whatever
    // the slots hold.
    case KIND_TWO_WEAPONS: return GetCharacterItems().GetSkillTree(1000);
    case KIND_TWO_WEAPONS_6: return GetCharacterItems().GetSkillTree(1100);
    case KIND_BARE_HANDS: return GetCharacterItems().GetSkillTree(1200);
    // For any other kind this is the current slot's tree, null when the current slot is 3 or more.
    default: return GetWeaponSkillTreeInSlot(m_uiCurrentSlot);
    }
}

bool CCharacterParameter::GetGroundPoint(NiPoint3& kOut)
{
    // Recomputed only when both x and y carry the unset mark left by Reset or EndFrame.
    if (m_kGroundPoint.x == FLT_MAX && m_kGroundPoint.y == FLT_MAX)
    {
        CPhysXLevelManager* pkLevel = CPhysXLevelManager::GetInstance();
        // A standing character's ground point is its own position.
        if (!(m_uiStateFlags & STATE_FALLING))
            m_kGroundPoint = m_kPosition;
        else if (!pkLevel)
            m_kGroundPoint = NiPoint3(m_kPosition.x, 0.0f, m_kPosition.z);
        else
        {
            NiPoint3 kHit;
            // The ray goes straight down from the position and reaches at most kGroundRayLength.
            if (pkLevel->RaycastClosest(m_kPosition, NiPoint3(0.0f, -1.0f, 0.0f), &kHit, nullptr,
                                        kGroundRayLength))
                m_kGroundPoint = kHit;
            else
                m_kGroundPoint.y = 0.0f; // x stays unset: nothing below until the next frame
        }
    }
    // x stays unset only after a missed ray. The y of 0 then stops another cast in the same frame,
    // and the call keeps returning false until EndFrame.
    if (m_kGroundPoint.x == FLT_MAX)
        return false;
    kOut = m_kGroundPoint;
    return true;
}

bool HasDamageLimit(const CCharacterParameter& kRecord)
{
    return (kRecord.GetBattleFlags() & CCharacterParameter::BATTLE_UNKILLABLE) != 0 ||
           kRecord.GetDamageFloor() > 0;
}

// A friend of the record, so it can take the addresses of private members.
struct CharacterParameterLayout
{
    static std::vector<CCharacterParameter::FieldInfo> Build()
    {
        // A throwaway default record. Only its member addresses are used, measured from its start.
        const CCharacterParameter kRecord(CharacterDescriptor{});
        const char* pcBase = reinterpret_cast<const char*>(&kRecord);
        std::vector<CCharacterParameter::FieldInfo> kFields;
        // The offset is the member's address minus the record's base, and the width is sizeof the
        // member. The 32-bit width is given by hand.
        auto Add = [&](const char* pcName, uint32_t uiLegacy, const auto& kMember)
        {
            kFields.push_back({pcName, uiLegacy,
                               size_t(reinterpret_cast<const char*>(&kMember) - pcBase),
                               sizeof(kMember)});
        };
        // The virtual-table pointer is entered by hand at offset 0 with pointer width, not
        // measured.
        kFields.push_back({"virtual table", 4, 0, sizeof(void*)});
        Add("id", 4, kRecord.m_iId);
        Add("model-set id", 4, kRecord.m_iModelSetId);
        Add("reserved word", 4, kRecord.m_iReserved);
        Add("action-set id", 4, kRecord.m_iActionSetId);
        Add("part ids", 12, kRecord.m_aiPartIds);
        // Nine floats at 4 bytes each in the 32-bit record.
        Add("rotation", 36, kRecord.m_kRotation);
        Add("point A", 12, kRecord.m_kPointA);
        Add("position", 12, kRecord.m_kPosition);
        Add("physics position", 12, kRecord.m_kPhysicsPosition);
        Add("last move", 12, kRecord.m_kLastMove);
        Add("previous move", 12, kRecord.m_kPreviousMove);
        Add("root rotation", 16, kRecord.m_afRootRotation);
        Add("state flags", 4, kRecord.m_uiStateFlags);
        Add("point B", 12, kRecord.m_kPointB);
        Add("move scale", 4, kRecord.m_fMoveScale);
        Add("capsule report", 12, kRecord.m_kCapsuleReport);
        Add("extra displacement", 12, kRecord.m_kExtraDisplacement);
        Add("throw origin", 12, kRecord.m_kThrowOrigin);
        Add("action id copy", 4, kRecord.m_iActionIdCopy);
        Add("weapon kind", 4, kRecord.m_iWeaponKind);
        Add("ground flags", 4, kRecord.m_uiGroundFlags);
        Add("ground point", 12, kRecord.m_kGroundPoint);
        Add("node flags", 1, kRecord.m_ucNodeFlags);
        Add("jump curve", 12, kRecord.m_afJumpCurve);
        // Three slots of 12 bytes each: two 4-byte pointers and the loaded word.
        Add("weapon slots", 36, kRecord.m_akWeaponSlots);
        Add("hit points", 4, kRecord.m_iHitPoints);
        Add("maximum hit points", 4, kRecord.m_iMaxHitPoints);
        Add("reserved word 2", 4, kRecord.m_iReserved2);
        Add("buff time left", 4, kRecord.m_fBuffTimeLeft);
        Add("buff bits", 4, kRecord.m_uiBuffBits);
        Add("current slot", 4, kRecord.m_uiCurrentSlot);
        Add("second slot", 4, kRecord.m_uiSecondSlot);
        Add("drawn", 1, kRecord.m_ucDrawn);
        Add("re-seat request", 1, kRecord.m_ucReseatRequest);
        Add("blunt edge", 1, kRecord.m_ucBluntEdge);
        Add("two weapons", 1, kRecord.m_ucTwoWeapons);
        Add("four bytes", 4, kRecord.m_aucBytes);
        Add("name category", 4, kRecord.m_iNameCategory);
        Add("name id", 4, kRecord.m_iNameId);
        Add("voice word", 4, kRecord.m_iVoiceWord);
        // The pointer members are listed at 4 bytes, the 32-bit pointer width; their measured
        // width here is sizeof a pointer.
        Add("name text", 4, kRecord.m_pkNameText);
        Add("link word", 4, kRecord.m_uiLinkWord);
        Add("linked record", 4, kRecord.m_pkLinkedRecord);
        Add("pair flags", 4, kRecord.m_uiPairFlags);
        Add("link target", 4, kRecord.m_pkLinkTarget);
        Add("drop flags", 4, kRecord.m_uiDropFlags);
        Add("battle flags", 4, kRecord.m_uiBattleFlags);
        Add("hit callback", 4, kRecord.m_pkHitCallback);
        Add("opponent link", 4, kRecord.m_pkOpponentLink);
        Add("reward list id", 4, kRecord.m_iRewardListId);
        Add("class", 1, kRecord.m_ucClass);
        Add("save index", 4, kRecord.m_iSaveIndex);
        Add("two words", 8, kRecord.m_auiWords);
        Add("float", 4, kRecord.m_fFloat);
        Add("last victim", 4, kRecord.m_pkLastVictim);
        Add("killed by", 4, kRecord.m_pkKilledBy);
        Add("reaction word", 4, kRecord.m_uiReactionWord);
        Add("reward given", 1, kRecord.m_ucRewardGiven);
        Add("damage floor", 4, kRecord.m_iDamageFloor);
        Add("damage multiplier", 4, kRecord.m_fDamageMultiplier);
        Add("defence divisor", 4, kRecord.m_fDefenceDivisor);
        Add("group id", 4, kRecord.m_iGroupId);
        Add("event id", 4, kRecord.m_iEventId);
        Add("hit look", 4, kRecord.m_uiHitLook);
        return kFields;
    }
};

const CCharacterParameter::FieldInfo* CCharacterParameter::GetLayout(size_t& uiCount)
{
    // Built once on the first call. The returned array stays valid for the rest of the program.
    static const std::vector<FieldInfo> s_kFields = CharacterParameterLayout::Build();
    uiCount = s_kFields.size();
    return s_kFields.data();
}
