/*
 * Answers the action scripts' questions about characters by reading live state on each call.
 * Characters and action objects come from the character manager by id, positions and rotations
 * from the character parameters, and blockage from a raycast in the PhysX level. NPC counts,
 * sensor ranges and event points come from the action-script manager. The parameter-based tests
 * reach the action object through the parameter's id, so a parameter whose character is not
 * registered answers as having no action. Item moves go through the item-list manager, the pocket
 * operations and the game-state record.
 */
#include "npc/actionscript/AsQueries.h"

#include <cmath>

#include "app/gamedata/GameStateRecord.h"
#include "character/CharacterLinks.h"
#include "character/CharacterManager.h"
#include "engine/core/math/VectorUtil.h"
#include "engine/core/scene/NiAVObject.h"
#include "items/items/ItemListManager.h"
#include "items/items/ItemOperations.h"
#include "npc/actionscript/CAsData.h"
#include "npc/actionscript/CAsManager.h"
#include "physics/level/PhysXLevelManager.h"

namespace
{
// Height added to both stored positions in the fallback sight line of IsLineOfSightBlocked.
constexpr float kEyeRaise = 10.0f;
// Character id that the alert test checks the NPC's sight line against.
constexpr int32_t kPlayerId = 0;

// Null without the character manager; otherwise whatever the manager returns for the id.
CCharacterBase* GetCharacter(int32_t iCharacterId)
{
    CCharacterManager* pkManager = CCharacterManager::GetInstance();
    return pkManager ? pkManager->GetCharacter(iCharacterId) : nullptr;
}

// The action is found by the parameter's character id, not through the parameter itself.
const CCharacterAction* ActionOf(const CCharacterParameter* pkParameter)
{
    return pkParameter ? GetCharacterAction(pkParameter->GetId()) : nullptr;
}

// The requested or the current action id; false without an action.
bool ActionId(const CCharacterParameter* pkParameter, bool bRequested, int32_t& iOut)
{
    const CCharacterAction* pkAction = ActionOf(pkParameter);
    if (!pkAction)
        return false;
    // iOut is left untouched on false, so callers start it at 0.
    iOut = bRequested ? pkAction->GetRequestedActionId() : pkAction->GetCurrentActionId();
    return true;
}

// The three blade parts that stand as items in the scripts.
struct BladePartDrop
{
    int32_t iItemId;
    int32_t iPart;
};
// Maps an item id to a blade-part number, e.g. item 1002 to part 87; MapDropId returns the part
// negated.
constexpr BladePartDrop kBladePartDrops[] = {{1001, 40}, {1002, 87}, {1003, 97}};
// Passed through MapDropId unchanged instead of being looked up.
constexpr int32_t kUnlistedDrop = 348;
// Used both as the item-list kind in MapDropId and as the kind given to ConsumePocketEntry.
constexpr int16_t kItemKind = 4;
} // namespace

CCharacterParameter* GetCharacterParameter(int32_t iCharacterId)
{
    CCharacterBase* pkCharacter = GetCharacter(iCharacterId);
    return pkCharacter ? pkCharacter->GetParameter() : nullptr;
}

CCharacterAction* GetCharacterAction(int32_t iCharacterId)
{
    CCharacterManager* pkManager = CCharacterManager::GetInstance();
    return pkManager ? pkManager->GetCharacterAction(iCharacterId) : nullptr;
}

bool MatchesPackedMapId(uint16_t usPair, uint32_t uiMapId)
{
    // E.g. pair 0x0305 matches map 3 and map 5; an id above 255 never matches.
    return uiMapId == (usPair >> 8) || uiMapId == (usPair & 0xFFu);
}

float CharacterDistance(const CCharacterParameter* pkA, const CCharacterParameter* pkB)
{
    // A missing parameter gives 0, the same value as two characters standing at one spot.
    if (!pkA || !pkB)
        return 0.0f;
    // Full 3D distance, height included.
    return Distance3(pkA->GetPosition(), pkB->GetPosition(), true);
}

float Distance3(const NiPoint3& kA, const NiPoint3& kB, bool bUseY)
{
    const float fDx = kA.x - kB.x;
    const float fDy = bUseY ? kA.y - kB.y : 0.0f;
    const float fDz = kA.z - kB.z;
    return std::sqrt(fDx * fDx + fDy * fDy + fDz * fDz);
}

float FacingCosine(const CCharacterParameter* pkA, const CCharacterParameter* pkB)
{
    if (!pkA || !pkB)
        return 0.0f;
    NiPoint3 kDirection = pkB->GetPosition() - pkA->GetPosition();
    // Dropping the height makes the result depend only on the horizontal bearing: about 1 when B
    // is straight ahead of A, 0 to its side and -1 behind.
    kDirection.y = 0.0f;
    NormalizeVector3(kDirection);
    return kDirection.Dot(pkA->GetRotation().GetCol(2));
}

bool IsRayBlocked(const NiPoint3& kFrom, const NiPoint3& kTo)
{
    CPhysXLevelManager* pkLevel = CPhysXLevelManager::GetInstance();
    if (!pkLevel)
        return false;
    // The ray is as long as the segment, so geometry beyond kTo does not count; the hit point and
    // normal are discarded.
    const NiPoint3 kDirection = kTo - kFrom;
    NiPoint3 kHit, kNormal;
    return pkLevel->RaycastClosest(kFrom, kDirection, &kHit, &kNormal, kDirection.Length());
}

bool IsLineOfSightBlocked(CCharacterBase* pkA, CCharacterBase* pkB, bool bUseHeadNodes)
{
    // Missing characters, head nodes or parameters count as a clear line (false), not as a blocked
    // one.
    if (!pkA || !pkB)
        return false;
    NiPoint3 kFrom, kTo;
    if (bUseHeadNodes)
    {
        const NiAVObject* pkEyeA = pkA->GetModelNode(4);
        const NiAVObject* pkEyeB = pkB->GetModelNode(4);
        if (!pkEyeA || !pkEyeB)
            return false;
        kFrom = pkEyeA->GetWorldTranslate();
        kTo = pkEyeB->GetWorldTranslate();
    }
    else
    {
        const CCharacterParameter* pkParameterA = pkA->GetParameter();
        const CCharacterParameter* pkParameterB = pkB->GetParameter();
        if (!pkParameterA || !pkParameterB)
            return false;
        kFrom = pkParameterA->GetPosition();
        kTo = pkParameterB->GetPosition();
        kFrom.y += kEyeRaise;
        kTo.y += kEyeRaise;
    }
    return IsRayBlocked(kFrom, kTo);
}

bool IsActionInRange51(const CCharacterParameter* pkParameter, bool bRequested)
{
    int32_t iAction = 0;
    return ActionId(pkParameter, bRequested, iAction) && (iAction == 51 || iAction == 52);
}

bool IsActionInRange40(const CCharacterParameter* pkParameter, bool bRequested)
{
    int32_t iAction = 0;
    return ActionId(pkParameter, bRequested, iAction) && (iAction == 40 || iAction == 41);
}

bool IsActionInRange53(const CCharacterParameter* pkParameter, bool bRequested)
{
    int32_t iAction = 0;
    if (!ActionId(pkParameter, bRequested, iAction))
        return false;
    return (iAction >= 53 && iAction <= 116) || iAction == 242 ||
           (iAction >= 291 && iAction <= 293);
}

bool IsActionState2or3(const CCharacterParameter* pkParameter)
{
    int32_t iAction = 0;
    return ActionId(pkParameter, true, iAction) && (iAction == 2 || iAction == 3);
}

uint8_t IsWeaponReady(const CCharacterParameter* pkParameter, int32_t iMode)
{
    // A null parameter or a zero weapon-drawn word gives 0 in every mode.
    if (!pkParameter || !pkParameter->GetDrawn())
        return 0;
    if (iMode == 1)
        return pkParameter->GetWeaponKind() != 10;
    if (iMode == 2)
    {
        // Mode 2 also needs the character's action object; without it the answer is 0.
        int32_t iRequested = 0;
        return pkParameter->GetWeaponKind() == 10 && ActionId(pkParameter, true, iRequested) &&
               iRequested != 3;
    }
    return pkParameter->GetDrawn();
}

bool IsCharacterLinked(const CCharacterParameter* pkParameter, int32_t iMode)
{
    // The parameter alone is not enough; its character must also be registered with the character
    // manager.
    if (!pkParameter || !GetCharacter(pkParameter->GetId()))
        return false;
    if (iMode == 0)
        return HasCharacterLink(*pkParameter);
    if (iMode == 1)
        return IsLinkBothDrawn(*pkParameter);
    return false;
}

uint32_t GetHitStateFlags(const CCharacterParameter* pkParameter)
{
    // The shift and mask keep state-flag bits 22, 30 and 31 as bits 0, 8 and 9; e.g. flags
    // 0x40400000 give 0x101.
    return pkParameter ? (pkParameter->GetStateFlags() >> 22) & 0x301u : 0;
}

bool IsHitStateB(const CCharacterParameter* pkParameter)
{
    // True when bit 20 or 21 is set and bit 22 is clear; e.g. 0x100000 passes and 0x500000 does
    // not.
    return pkParameter && (pkParameter->GetStateFlags() & 0x300000u) != 0 &&
           (pkParameter->GetStateFlags() & 0x400000u) == 0;
}

bool IsHitPointsAtMost(const CCharacterParameter* pkParameter, int32_t iThreshold)
{
    return pkParameter && pkParameter->GetHitPoints() <= iThreshold;
}

int32_t GetOpponentCharacter(const CCharacterParameter* pkParameter)
{
    const CCharacterParameter* pkOpponent = pkParameter ? pkParameter->GetOpponentLink() : nullptr;
    // -1 when there is no opponent link.
    return pkOpponent ? pkOpponent->GetId() : -1;
}

bool CanNpcLeaveMap(int32_t iCharacterId)
{
    CAsManager* pkManager = CAsManager::GetInstance();
    // Without the action-script manager no NPC can leave, and MakeNpcLeaveMap does nothing.
    return pkManager && pkManager->CanLeaveMap(iCharacterId);
}

void MakeNpcLeaveMap(int32_t iCharacterId, int32_t iValue)
{
    if (CAsManager* pkManager = CAsManager::GetInstance())
        pkManager->LeaveMap(iCharacterId, iValue);
}

int32_t MapDropId(int32_t iItemId)
{
    // Blade parts are checked first, then the unlisted drop, and only then the item list, whose
    // lookup uses the id cut to 16 bits.
    for (const BladePartDrop& kDrop : kBladePartDrops)
        if (kDrop.iItemId == iItemId)
            return -kDrop.iPart;
    if (iItemId == kUnlistedDrop)
        return kUnlistedDrop;
    const CItemListManager* pkList = CItemListManager::GetInstance();
    return pkList ? pkList->FindListId(kItemKind, static_cast<uint16_t>(iItemId)) : -1;
}

int32_t GiveItemToPlayer(int32_t iItemId, int32_t iCount)
{
    // Passes null as the third argument and returns AddPocketItem's result unchanged.
    return AddPocketItem(iItemId, iCount, nullptr);
}

void RemovePocketItem(int32_t iItemId, int32_t iCount)
{
    const GameStateRecord* pkRecord = GetGameStateRecord();
    if (!pkRecord)
        return;
    // Ids are compared as 16-bit values, so 65537 matches item 1.
    const uint16_t usItem = static_cast<uint16_t>(iItemId);
    // The carried pocket is searched in full before the type-14 pocket, and only the first
    // matching entry is consumed.
    for (const size_t uiPocket : {gsr::kCarriedPocket, gsr::kType14Pocket})
    {
        for (size_t i = 0; i < gsr::kItemPocketEntries; i++)
        {
            if (pkRecord->GetPocketItemId(uiPocket, i) == usItem)
            {
                // The last argument tells the consume call which pocket the index belongs to.
                ConsumePocketEntry(kItemKind, static_cast<uint32_t>(i), iCount,
                                   uiPocket == gsr::kType14Pocket);
                return;
            }
        }
    }
}

bool IsNpcAlerted(const CCharacterParameter* pkA, const CCharacterParameter* pkB)
{
    // Both A's character and A's action object are needed; without either, A alerts no one.
    CCharacterBase* pkCharacterA = pkA ? GetCharacter(pkA->GetId()) : nullptr;
    const CCharacterAction* pkActionA = ActionOf(pkA);
    if (!pkCharacterA || !pkActionA)
        return false;

    // First way: A's state-flag bit 30 is set, and A is linked to someone other than B who has
    // action-data flag 0x4 or any of state-flag bits 20 to 23.
    const CCharacterParameter* pkTarget = pkA->GetLinkTarget();
    if (pkTarget && pkTarget != pkB && (pkA->GetStateFlags() & 0x40000000u))
    {
        const CCharacterAction* pkTargetAction = ActionOf(pkTarget);
        if ((pkTargetAction && (pkTargetAction->GetActionDataFlags() & 0x4)) ||
            (pkTarget->GetStateFlags() & 0xF00000u))
            return true;
    }
    // Second way: A has a non-zero status word and has requested action 166; B is not consulted.
    if (pkCharacterA->GetStatusWord() != 0 && pkActionA->GetRequestedActionId() == 166)
        return true;

    CAsManager* pkManager = CAsManager::GetInstance();
    if (!pkB || !pkManager)
        return false;
    // Third way, which ignores A: if any event point of list 0 or 1 lies within B's sensor range
    // of kind 6, the answer is true when B's head-node sight line to the player is not blocked.
    const float fRange = pkManager->GetNpcSensorRange(pkB->GetId(), 6);
    for (uint32_t uiList = 0; uiList < 2; uiList++)
    {
        for (const NiPoint3& kPoint : pkManager->GetEventPoints(uiList))
        {
            if (Distance3(kPoint, pkB->GetPosition(), true) > fRange)
                continue;
            if (!IsLineOfSightBlocked(GetCharacter(pkB->GetId()), GetCharacter(kPlayerId), true))
                return true;
            break; // the sight line is the same for every point of the list
        }
    }
    return false;
}

float GetNpcValuePercent()
{
    const CAsManager* pkManager = CAsManager::GetInstance();
    if (!pkManager)
        return 0.0f;
    // The four counts cover both combinations of the two flags; label 79's value decides how the
    // second-flag-false group counts.
    const int32_t iA1 = pkManager->CountNpcs(true, true);
    const int32_t iT1 = pkManager->CountNpcs(false, true);
    const int32_t iA0 = pkManager->CountNpcs(true, false);
    const int32_t iT0 = pkManager->CountNpcs(false, false);
    const int32_t iL = GetAsLabelValue(79);
    // Once iA0 reaches label 79's value, the whole iT0 counts. E.g. with iA1=2, iT1=5, iT0=5 and
    // label 4, iA0=3 gives (3+2)/10 = 50 percent, while iA0=4 gives (5+2)/10 = 70 percent.
    const int32_t iX = iA0 >= iL ? iT0 : iA0;
    // With no NPCs in either group the result is 0 instead of a division by zero.
    if (iT0 + iT1 <= 0)
        return 0.0f;
    return float(iX + iA1) / float(iT0 + iT1) * 100.0f;
}
