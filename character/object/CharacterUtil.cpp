/*
 * Small free helpers for characters: index mappings for motion layers and weapon slots, an
 * inclusive random range, yaw-only facing math on 3x3 rotations, a recursive reset of "_Base" node
 * offsets, a clamped arcsine, a capped counter write and experience added to a weapon. The two
 * searches walk either the companion ids or every registered character. Each compares horizontal
 * offsets against the searcher's forward column and keeps the nearest match by squared distance
 * within the given range. No state is kept between calls beyond the singletons and services they
 * query.
 */
#include "character/object/CharacterUtil.h"

#include <cmath>
#include <cstring>

#include "app/gamedata/GameStateRecord.h"
#include "character/CharacterItems.h"
#include "character/CharacterManager.h"
#include "character/CharacterServices.h"
#include "character/object/CharacterBase.h"
#include "engine/core/scene/NiNode.h"
#include "sdk/crt/crt_rand.h"

namespace
{
// The statistic the damage taken is counted in.
constexpr size_t kDamageTakenCounter = 14;
// Ceiling for the damage-taken counter: an input of 1200000 is stored as 999999.
constexpr uint32_t kUtilCounterCap = 999999;

// Dropping y makes dot products compare only ground-plane parts; the result is not renormalized,
// so a dot with it scales with the horizontal length.
NiPoint3 Horizontal(const NiPoint3& kPoint)
{
    return NiPoint3(kPoint.x, 0.0f, kPoint.z);
}
} // namespace

int32_t GetMotionLayerNode(int32_t i)
{
    // Layers 0 to 10 map to nodes 1 to 11: layer 3 gives 4, while -1 or 11 gives -1.
    return i >= 0 && i <= 10 ? i + 1 : -1;
}

int32_t GetMotionLayerNodeOrZero(int32_t i)
{
    // Same mapping, but an out-of-range layer gives 0 instead of -1.
    return i >= 0 && i <= 10 ? i + 1 : 0;
}

int32_t GetWeaponSlotNodeIndex(uint32_t uiSlot)
{
    // Slots 0 to 2 map to nodes 12 to 14; slot 3 or higher gives -1.
    return uiSlot < 3 ? static_cast<int32_t>(12 + uiSlot) : -1;
}

int32_t RandomRange(int32_t iMin, int32_t iMax)
{
    if (iMax < iMin)
        return iMin;
    // Inclusive at both ends: min 2 and max 5 give rand() % 4 + 2, so 2 to 5. The modulo slightly
    // favours low values when the generator's range is not a multiple of the span.
    return crt::rand() % (iMax - iMin + 1) + iMin;
}

void GetForwardColumn(NiPoint3& kOut, const NiMatrix3& kRotation)
{
    kOut = kRotation.GetCol(2);
}

void MakeYawMatrixFromDirection(NiMatrix3& kRotation, const NiPoint3& kDirection)
{
    // For a unit horizontal direction (x, 0, z) the forward column becomes (x, _, z) and the first
    // column (z, _, -x). The middle row and column keep their old values, so they must already
    // hold the identity's entries for a pure yaw.
    kRotation.SetEntry(0, 0, kDirection.z);
    kRotation.SetEntry(0, 2, kDirection.x);
    kRotation.SetEntry(2, 0, -kDirection.x);
    kRotation.SetEntry(2, 2, kDirection.z);
}

bool TurnTowards(NiMatrix3& kRotation, const NiPoint3& kDirection, float fStepAngle)
{
    const NiPoint3 kForward = kRotation.GetCol(2);
    const float fCos = kDirection.Dot(kForward);
    // Cosine test that assumes a unit direction: with a step of 0.2 rad the rotation snaps once
    // the dot reaches cos(0.125), about 0.992.
    if (fCos >= std::cos(0.625f * fStepAngle))
    {
        MakeYawMatrixFromDirection(kRotation, kDirection);
        return true;
    }
    // This is the y component of direction × forward; its sign picks the turning side, so the step
    // is negated when it is below zero.
    const float fSide = kDirection.z * kForward.x - kDirection.x * kForward.z;
    NiMatrix3 kTurn;
    kTurn.MakeYRotation(fSide < 0.0f ? -fStepAngle : fStepAngle);
    // Pre-multiplying turns about the world vertical; returning false tells the caller to keep
    // stepping on later calls.
    kRotation = kTurn * kRotation;
    return false;
}

void ResetBaseNodeTranslations(NiAVObject* pkObject)
{
    // A non-node object ends the recursion. A node is reset when its name contains "_Base", and
    // each child is then visited, so the whole subtree below the start is walked.
    NiNode* pkNode = NiDynamicCast(NiNode, pkObject);
    if (!pkNode)
        return;
    const char* pcName = pkNode->GetName().c_str();
    if (pcName && std::strstr(pcName, "_Base"))
        pkNode->SetTranslate(0.0f, 0.0f, 0.0f);
    for (unsigned int i = 0; i < pkNode->GetArrayCount(); i++)
        ResetBaseNodeTranslations(pkNode->GetAt(i));
}

float SafeAsin(float fX)
{
    // Inputs at or beyond ±1, including rounding overshoots such as 1.0000001, return ±π/2 instead
    // of reaching asin out of its domain.
    if (fX <= -1.0f)
        return -1.57079637f;
    if (fX >= 1.0f)
        return 1.57079637f;
    return std::asin(fX);
}

void SetDamageTakenCounter(uint32_t uiValue)
{
    // Nothing is written when no game-state record exists.
    if (GameStateRecord* pkRecord = GetGameStateRecord())
        pkRecord->SetStatisticCounter(kDamageTakenCounter,
                                      uiValue < kUtilCounterCap ? uiValue : kUtilCounterCap);
}

void AddWeaponExperiencePoints(CWeapon& kWeapon, uint32_t uiPoints)
{
    ICharacterItems& kItems = GetCharacterItems();
    // Points are added only when the items service counts at least one of this weapon; the sum is
    // not capped here.
    if (kItems.GetCount(kWeapon) >= 1)
        kItems.SetExperience(kWeapon, kItems.GetExperience(kWeapon) + uiPoints);
}

CCharacterBase* FindFacingCompanion(const CCharacterParameter& kRecord, float fDotLimit,
                                    float fRange)
{
    CCharacterManager* pkRegistry = CCharacterManager::GetInstance();
    if (!pkRegistry)
        return nullptr;
    ICharacterServices& kServices = GetCharacterServices();
    const NiPoint3 kFacing = Horizontal(kRecord.GetRotation().GetCol(2));
    CCharacterBase* pkBest = nullptr;
    // Squared distances avoid a square root, and squaring the range keeps the test equivalent. The
    // distance uses the full 3D offset, height included. Because of the <= test, a later candidate
    // at an equal distance replaces an earlier one.
    float fBest = fRange * fRange;
    for (uint32_t i = 0; i < kServices.GetCompanionCount(); i++)
    {
        CCharacterBase* pkCompanion = pkRegistry->GetCharacter(kServices.GetCompanionId(i));
        const CCharacterParameter* pkOther = pkCompanion ? pkCompanion->GetParameter() : nullptr;
        if (!pkOther || pkOther == &kRecord)
            continue;
        const NiPoint3 kOffset = pkOther->GetPosition() - kRecord.GetPosition();
        // A negative dot means the companion lies behind the searcher's horizontal facing. The
        // next test compares the two horizontal facings, which are cosines for yaw-only rotations.
        // A limit of -0.5 keeps only companions turned more than about 120° from the searcher.
        if (Horizontal(kOffset).Dot(kFacing) < 0.0f)
            continue;
        if (Horizontal(pkOther->GetRotation().GetCol(2)).Dot(kFacing) > fDotLimit)
            continue;
        const float fDistance = kOffset.SqrLength();
        if (fDistance <= fBest)
        {
            fBest = fDistance;
            pkBest = pkCompanion;
        }
    }
    return pkBest;
}

CCharacterBase* FindLootableBody(const CCharacterParameter& kRecord, float fRange)
{
    CCharacterManager* pkRegistry = CCharacterManager::GetInstance();
    if (!pkRegistry)
        return nullptr;
    const NiPoint3 kFacing = kRecord.GetRotation().GetCol(2);
    CCharacterBase* pkBest = nullptr;
    float fBest = fRange * fRange;
    for (uint32_t i = 0; i < pkRegistry->GetCharacterCount(); i++)
    {
        CCharacterBase* pkCharacter = pkRegistry->GetCharacterAt(i);
        const CCharacterParameter* pkOther = pkCharacter ? pkCharacter->GetParameter() : nullptr;
        // A candidate qualifies only with STATE_DEAD_HELD set, STATE_KNOCKED_OUT clear and no
        // reward yet given.
        if (!pkOther || pkOther == &kRecord ||
            !pkOther->HasStateFlags(CCharacterParameter::STATE_DEAD_HELD) ||
            pkOther->HasStateFlags(CCharacterParameter::STATE_KNOCKED_OUT) ||
            pkOther->GetRewardGiven())
            continue;
        const NiPoint3 kOffset = pkOther->GetPosition() - kRecord.GetPosition();
        // Unlike the companion search, the offset is not normalized, so for a horizontal unit
        // facing 0.7 is a distance ahead rather than a cosine. A body 3 units straight ahead
        // passes; one 0.5 units ahead fails.
        if (Horizontal(kOffset).Dot(kFacing) < 0.7f)
            continue;
        const float fDistance = kOffset.SqrLength();
        if (fDistance <= fBest)
        {
            fBest = fDistance;
            pkBest = pkCharacter;
        }
    }
    return pkBest;
}
