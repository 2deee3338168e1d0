// The character's weapons: its three slots, where each sword hangs in the
// model (the hands when drawn, the main or chest node when put away, the
// left hand with the scabbard in it), the two-weapon styles and the wear.
#include <cstdint>

#include "app/gamedata/GameStateRecord.h"
#include "character/CharacterAction.h"
#include "character/CharacterItems.h"
#include "character/CharacterManager.h"
#include "character/CharacterModelManager.h"
#include "character/CharacterServices.h"
#include "character/MotionRecord.h"
#include "character/object/CharacterAddOns.h"
#include "character/object/CharacterBase.h"
#include "character/object/CharacterUtil.h"
#include "engine/core/scene/NiNode.h"
#include "platform/SoundManager.h"

namespace
{
// Weapon flag bits.
constexpr uint32_t kWeaponInHand = 0x1;
// Set when a weapon is selected, switched or returned and cleared when the scabbard is taken or
// the weapon is lifted into a hand object. It can coexist with kWeaponInHand after SwitchWeapon or
// ReturnScabbard.
constexpr uint32_t kWeaponAtRest = 0x2;
constexpr uint32_t kWeaponBroken = 0x4;
// Mirrors the character-wide m_ucWeaponHidden byte through SetWeaponHiddenBit.
constexpr uint32_t kWeaponHidden = 0x8;
// SwitchWeapon sets this on the current weapon; DrawWeapon then moves it to the second weapon of a
// pair.
constexpr uint32_t kWeaponOffHand = 0x10;
// Both pose bits are set on the two weapons only when both weapons of a pair are kTypePaired.
constexpr uint32_t kWeaponPose20 = 0x20;
constexpr uint32_t kWeaponPose40 = 0x40;
// Set on every slotted weapon of character id 0 while the pair action phase is 2, and cleared in
// the other non-negative phases; RemoveWeapon also clears it.
constexpr uint32_t kWeaponPaired = 0x100;
// Weapon types with rules of their own.
constexpr int32_t kTypeChest = 7;
// Paired-type weapons keep kWeaponPose20 when removed or released from a pair. Two of them
// together give the KIND_TWO_WEAPONS_6 style.
constexpr int32_t kTypePaired = 6;

// Both two-weapon kinds share the pairing, cycling, breakage and wear rules in this file.
bool IsTwoWeaponStyle(int32_t iKind)
{
    return iKind == CCharacterParameter::KIND_TWO_WEAPONS ||
           iKind == CCharacterParameter::KIND_TWO_WEAPONS_6;
}

void PlayWeaponChangeSound(const CCharacterBase& kCharacter)
{
    // Stays silent when no sound manager exists or the character has no model set.
    CSoundManager* pkSound = CSoundManager::GetInstance();
    if (pkSound && kCharacter.GetModelSet())
        pkSound->PlaySe(33);
}
} // namespace

CWeapon* CCharacterBase::GetWeaponInSlot(uint32_t uiSlot) const
{
    // Null whenever the character has no parameter.
    return m_pkParameter ? m_pkParameter->GetWeaponInSlot(uiSlot) : nullptr;
}

void CCharacterBase::SetWeaponFlags(CWeapon& kWeapon, uint32_t uiSet, uint32_t uiClear)
{
    ICharacterItems& kItems = GetCharacterItems();
    // Clear is applied before set, so a bit named in both ends up set: flags 0x3 with set 0x10 and
    // clear 0x1 become 0x12.
    kItems.SetFlags(kWeapon, (kItems.GetFlags(kWeapon) & ~uiClear) | uiSet);
}

void CCharacterBase::SetWeaponHiddenBit(CWeapon& kWeapon)
{
    if (m_ucWeaponHidden)
        SetWeaponFlags(kWeapon, kWeaponHidden, 0);
    else
        SetWeaponFlags(kWeapon, 0, kWeaponHidden);
}

NiNode* CCharacterBase::GetRestingNode(const CWeapon& kWeapon) const
{
    // While the scabbard is in hand, a weapon that is put away rests in the left weapon base.
    // Otherwise a chest-type weapon rests at the chest node and every other weapon at the main
    // node.
    if (IsScabbardInHand())
        return GetNodeAt(CCharacterModelSet::NODE_L_WEAPON_BASE);
    return GetNodeAt(GetCharacterItems().GetKind(kWeapon) == kTypeChest
                         ? CCharacterModelSet::NODE_CHEST
                         : CCharacterModelSet::NODE_MAIN);
}

// A null weapon returns false. A missing parameter or out-of-range slot returns true without
// storing anything, so true does not prove the weapon was placed. With bLoad false, the slot is
// marked loaded at once and no skill tree is bound.
bool CCharacterBase::SetWeapon(uint32_t uiSlot, CWeapon* pkWeapon, bool bLoad)
{
    if (!pkWeapon)
        return false;
    if (!m_pkParameter || uiSlot >= CCharacterParameter::kWeaponSlots)
        return true;
    m_pkParameter->SetWeaponInSlot(uiSlot, pkWeapon);
    const ModelBodyRecord* pkBody = GetBodyRecord();
    // The light group is -1 when the character has no body record.
    GetCharacterItems().SetLightGroup(*pkWeapon, pkBody ? pkBody->usLightGroup : -1,
                                      m_pkParameter->GetPartId(2));
    if (bLoad)
        LoadWeaponModel(uiSlot, pkWeapon);
    else
        m_pkParameter->SetWeaponSlotLoaded(uiSlot, 1);
    return true;
}

// Clears the action slot mapped from the weapon slot, binds the weapon's skill tree and marks the
// slot not loaded. If no skill tree is found, it returns false after the action slot has already
// been cleared.
bool CCharacterBase::LoadWeaponModel(uint32_t uiSlot, CWeapon* pkWeapon)
{
    ICharacterItems& kItems = GetCharacterItems();
    if (!pkWeapon || !m_pkParameter || uiSlot >= CCharacterParameter::kWeaponSlots)
        return false;
    if (m_pkAction)
        m_pkAction->ClearSlot(static_cast<uint32_t>(GetWeaponSlotNodeIndex(uiSlot)));
    CWeaponSkillTree* pkTree = kItems.GetSkillTree(kItems.GetSkillListId(*pkWeapon));
    if (!pkTree)
        return false;
    m_pkParameter->SetWeaponSkillTreeInSlot(uiSlot, pkTree);
    m_pkParameter->SetWeaponSlotLoaded(uiSlot, 0);
    CCharacterManager* pkRegistry = CCharacterManager::GetInstance();
    // The slot is marked loaded only when the registry reports the tree's data as not yet loaded
    // and then accepts the request. SetupWeaponSlots revisits slots still marked 0.
    if (pkRegistry && !pkRegistry->IsWeaponActionDataLoaded(m_pkAction, pkTree) &&
        pkRegistry->RequestWeaponActionData(m_pkAction, pkTree, uiSlot))
        m_pkParameter->SetWeaponSlotLoaded(uiSlot, 1);
    return true;
}

bool CCharacterBase::AddWeapon(CWeapon* pkWeapon)
{
    if (!pkWeapon || !m_pkParameter)
        return false;
    // Fills the lowest empty slot and loads its model; false when every slot is occupied.
    for (uint32_t uiSlot = 0; uiSlot < CCharacterParameter::kWeaponSlots; uiSlot++)
        if (!m_pkParameter->GetWeaponInSlot(uiSlot))
            return SetWeapon(uiSlot, pkWeapon, true);
    return false;
}

CWeapon* CCharacterBase::RemoveWeapon(uint32_t uiSlot)
{
    CWeapon* pkWeapon = GetWeaponInSlot(uiSlot);
    if (!pkWeapon)
        return nullptr;
    ICharacterItems& kItems = GetCharacterItems();
    // Strips the hand and paired bits, detaches the weapon from its parent, light group and
    // holder, then empties the slot. The caller gets the weapon pointer back and owns where it
    // goes next.
    SetWeaponFlags(*pkWeapon, 0, kWeaponInHand | kWeaponPaired);
    kItems.ArrangeParts(*pkWeapon, 0, nullptr);
    if (kItems.GetKind(*pkWeapon) == kTypePaired)
        SetWeaponFlags(*pkWeapon, kWeaponPose20, 0);
    else
        SetWeaponFlags(*pkWeapon, 0, kWeaponPose20);
    kItems.SetParentNode(*pkWeapon, nullptr);
    kItems.DetachLightGroup(*pkWeapon);
    kItems.ReleaseFromHolder(*pkWeapon);
    m_pkParameter->SetWeaponSlot(uiSlot, nullptr, nullptr, 0);
    return pkWeapon;
}

bool CCharacterBase::UnequipCurrentWeapon()
{
    // Only the current weapon is detached, and its slot still holds it. The current slot becomes
    // kNoSlot and the kind -1. A second weapon of a pair is left untouched.
    CWeapon* pkWeapon = m_pkParameter ? m_pkParameter->GetCurrentWeapon() : nullptr;
    if (!pkWeapon)
        return false;
    ICharacterItems& kItems = GetCharacterItems();
    SetWeaponFlags(*pkWeapon, 0, kWeaponInHand);
    kItems.ArrangeParts(*pkWeapon, 0, nullptr);
    kItems.SetParentNode(*pkWeapon, nullptr);
    m_pkParameter->SetCurrentSlot(CCharacterParameter::kNoSlot);
    m_pkParameter->SetWeaponKind(-1);
    return true;
}

bool CCharacterBase::SelectWeaponSlot(uint32_t uiSlot)
{
    CWeapon* pkWeapon = GetWeaponInSlot(uiSlot);
    if (!pkWeapon)
        return false;
    ICharacterItems& kItems = GetCharacterItems();
    // Unequipping first detaches the previous weapon before this one is hung at its carrying node.
    // The weapon's type is then recorded as the character's kind.
    UnequipCurrentWeapon();
    const int32_t iKind = kItems.GetKind(*pkWeapon);
    HangWeapon(*pkWeapon, GetNodeAt(iKind == kTypeChest ? CCharacterModelSet::NODE_CHEST
                                                        : CCharacterModelSet::NODE_MAIN));
    SetWeaponFlags(*pkWeapon, kWeaponAtRest, kWeaponInHand);
    kItems.ArrangeParts(*pkWeapon, 0, nullptr);
    m_pkParameter->SetCurrentSlot(uiSlot);
    m_pkParameter->SetWeaponKind(iKind);
    m_aucWeaponBytes[3] = 1;
    return true;
}

bool CCharacterBase::SwitchWeapon(uint32_t uiSlot)
{
    // The pair needs a different occupied slot, a current weapon, and neither weapon of the chest
    // type. The new weapon becomes the second one; if the character is drawn, DrawWeapon rehangs
    // both.
    if (!m_pkParameter || uiSlot >= CCharacterParameter::kWeaponSlots ||
        uiSlot == m_pkParameter->GetCurrentSlot())
        return false;
    CWeapon* pkNew = m_pkParameter->GetWeaponInSlot(uiSlot);
    CWeapon* pkCurrent = m_pkParameter->GetCurrentWeapon();
    ICharacterItems& kItems = GetCharacterItems();
    if (!pkNew || !pkCurrent || kItems.GetKind(*pkNew) == kTypeChest ||
        kItems.GetKind(*pkCurrent) == kTypeChest)
        return false;
    // Here kWeaponOffHand is cleared on the new weapon and set on the current one.
    SetWeaponFlags(*pkNew, kWeaponAtRest, kWeaponOffHand);
    SetWeaponFlags(*pkCurrent, kWeaponOffHand, 0);
    // When the current weapon is already in hand, the new one goes straight to the left weapon
    // base and is marked in hand; otherwise it waits at the main node.
    if (kItems.GetFlags(*pkCurrent) & kWeaponInHand)
    {
        SetWeaponFlags(*pkNew, kWeaponInHand | kWeaponAtRest, 0);
        HangWeapon(*pkNew, GetNodeAt(CCharacterModelSet::NODE_L_WEAPON_BASE));
    }
    else
        HangWeapon(*pkNew, GetNodeAt(CCharacterModelSet::NODE_MAIN));
    kItems.ArrangeParts(*pkNew, 0, nullptr);
    kItems.ArrangeParts(*pkCurrent, 0, nullptr);
    const bool bBothPaired =
        kItems.GetKind(*pkNew) == kTypePaired && kItems.GetKind(*pkCurrent) == kTypePaired;
    if (bBothPaired)
    {
        SetWeaponFlags(*pkNew, kWeaponPose20 | kWeaponPose40, 0);
        SetWeaponFlags(*pkCurrent, kWeaponPose20 | kWeaponPose40, 0);
    }
    else
    {
        SetWeaponFlags(*pkNew, 0, kWeaponPose20 | kWeaponPose40);
        SetWeaponFlags(*pkCurrent, 0, kWeaponPose20 | kWeaponPose40);
    }
    // KIND_TWO_WEAPONS_6 only when both weapons are kTypePaired: a paired and a plain sword give
    // KIND_TWO_WEAPONS.
    m_pkParameter->SetWeaponKind(bBothPaired ? CCharacterParameter::KIND_TWO_WEAPONS_6
                                             : CCharacterParameter::KIND_TWO_WEAPONS);
    m_pkParameter->SetTwoWeapons(1);
    m_pkParameter->SetSecondSlot(uiSlot);
    if (m_pkParameter->GetDrawn())
        DrawWeapon();
    return true;
}

bool CCharacterBase::ReleaseOffhandWeapon()
{
    // Ends the pair without touching the weapon kind. The second weapon stays in its slot but
    // loses its node and hand bits, and only the second-slot index is reset. Returns true only
    // when a second weapon existed.
    if (!m_pkParameter || !m_pkParameter->GetTwoWeapons())
        return false;
    m_pkParameter->SetTwoWeapons(0);
    ICharacterItems& kItems = GetCharacterItems();
    if (CWeapon* pkCurrent = m_pkParameter->GetCurrentWeapon())
        if (kItems.GetKind(*pkCurrent) == kTypePaired)
            SetWeaponFlags(*pkCurrent, kWeaponPose20, kWeaponPose40);
    CWeapon* pkSecond = m_pkParameter->GetSecondWeapon();
    if (pkSecond)
    {
        kItems.SetParentNode(*pkSecond, nullptr);
        SetWeaponFlags(*pkSecond, 0, kWeaponInHand | kWeaponOffHand);
        if (kItems.GetKind(*pkSecond) == kTypePaired)
            SetWeaponFlags(*pkSecond, kWeaponPose20, kWeaponPose40);
        kItems.ArrangeParts(*pkSecond, 0, nullptr);
    }
    m_pkParameter->SetSecondSlot(CCharacterParameter::kNoSlot);
    return pkSecond != nullptr;
}

void CCharacterBase::ResetWeaponAttachment()
{
    // Setting bare hands before the rest makes a repeated call return early. The current weapon is
    // rehung at its chest or main node regardless of the scabbard, unlike GetRestingNode.
    if (!m_pkParameter || m_pkParameter->GetWeaponKind() == CCharacterParameter::KIND_BARE_HANDS)
        return;
    m_pkParameter->SetWeaponKind(CCharacterParameter::KIND_BARE_HANDS);
    ReleaseOffhandWeapon();
    if (CWeapon* pkWeapon = m_pkParameter->GetCurrentWeapon())
    {
        ICharacterItems& kItems = GetCharacterItems();
        HangWeapon(*pkWeapon, GetNodeAt(kItems.GetKind(*pkWeapon) == kTypeChest
                                            ? CCharacterModelSet::NODE_CHEST
                                            : CCharacterModelSet::NODE_MAIN));
        SetWeaponFlags(*pkWeapon, kWeaponAtRest, kWeaponInHand);
        kItems.ArrangeParts(*pkWeapon, 0, nullptr);
    }
}

bool CCharacterBase::DrawWeapon()
{
    // Returns false only without action, parameter or model set. The drawn mark is set even for
    // bare hands or no current weapon, and true is returned.
    if (!m_pkAction || !m_pkParameter || !m_spModelSet)
        return false;
    m_pkParameter->SetDrawn(1);
    if (m_pkParameter->GetWeaponKind() == CCharacterParameter::KIND_BARE_HANDS)
        return true;
    CWeapon* pkCurrent = m_pkParameter->GetCurrentWeapon();
    if (!pkCurrent)
        return true;
    ICharacterItems& kItems = GetCharacterItems();
    // The scabbard node handed to ArrangeParts is the left weapon base while the scabbard is in
    // hand, else the main node; the blade itself goes to the right weapon base.
    NiNode* pkScabbard = GetNodeAt(IsScabbardInHand() ? CCharacterModelSet::NODE_L_WEAPON_BASE
                                                      : CCharacterModelSet::NODE_MAIN);
    HangWeapon(*pkCurrent, GetNodeAt(CCharacterModelSet::NODE_R_WEAPON_BASE));
    SetWeaponFlags(*pkCurrent, kWeaponInHand, kWeaponOffHand);
    SetWeaponHiddenBit(*pkCurrent);
    kItems.ArrangeParts(*pkCurrent, 0, pkScabbard);
    CWeapon* pkSecond = m_pkParameter->GetSecondWeapon();
    // The second weapon of a pair is drawn into the left weapon base and marked off-hand.
    if (m_pkParameter->GetTwoWeapons() && pkSecond)
    {
        HangWeapon(*pkSecond, GetNodeAt(CCharacterModelSet::NODE_L_WEAPON_BASE));
        SetWeaponFlags(*pkSecond, kWeaponInHand | kWeaponOffHand, 0);
        SetWeaponHiddenBit(*pkSecond);
        kItems.ArrangeParts(*pkSecond, 0, pkScabbard);
    }
    return true;
}

bool CCharacterBase::SheatheWeapon()
{
    // Unlike DrawWeapon, this returns false when the character is already sheathed.
    if (!m_pkParameter || !m_pkParameter->GetDrawn() || !m_pkAction || !m_spModelSet)
        return false;
    m_pkParameter->SetDrawn(0);
    if (m_pkParameter->GetWeaponKind() == CCharacterParameter::KIND_BARE_HANDS)
        return true;
    CWeapon* pkCurrent = m_pkParameter->GetCurrentWeapon();
    if (!pkCurrent)
        return true;
    ICharacterItems& kItems = GetCharacterItems();
    if (m_pkParameter->GetReseatRequest())
    {
        // The gauge moved the swords around: back to their carrying nodes.
        m_pkParameter->SetReseatRequest(0);
        ResetWeaponHold();
    }
    // Both weapons of a pair share the current weapon's resting node. ArrangeParts gets mode 1 for
    // the current weapon only while the scabbard is in hand.
    NiNode* pkNode = GetRestingNode(*pkCurrent);
    HangWeapon(*pkCurrent, pkNode);
    SetWeaponFlags(*pkCurrent, 0, kWeaponInHand);
    kItems.ArrangeParts(*pkCurrent, IsScabbardInHand() ? 1 : 0, nullptr);
    CWeapon* pkSecond = m_pkParameter->GetSecondWeapon();
    if (m_pkParameter->GetTwoWeapons() && pkSecond)
    {
        HangWeapon(*pkSecond, pkNode);
        SetWeaponFlags(*pkSecond, 0, kWeaponInHand);
        kItems.ArrangeParts(*pkSecond, 0, nullptr);
    }
    return true;
}

bool CCharacterBase::SwapWeaponHand()
{
    CWeapon* pkCurrent = m_pkParameter ? m_pkParameter->GetCurrentWeapon() : nullptr;
    if (!pkCurrent || !m_spModelSet)
        return false;
    // Toggles byte 1 of m_aucWeaponBytes; 1 hangs the current weapon in the left base and 0 in the
    // right. Flags and parts are not rearranged.
    m_aucWeaponBytes[1] = m_aucWeaponBytes[1] ? 0 : 1;
    HangWeapon(*pkCurrent, GetNodeAt(m_aucWeaponBytes[1] ? CCharacterModelSet::NODE_L_WEAPON_BASE
                                                         : CCharacterModelSet::NODE_R_WEAPON_BASE));
    return true;
}

bool CCharacterBase::TakeScabbardInHand()
{
    if (IsScabbardInHand())
        return false;
    // The byte is set before the weapon checks, so it stays 1 even when the function then returns
    // false.
    m_aucWeaponBytes[2] = 1;
    CWeapon* pkCurrent = m_pkParameter ? m_pkParameter->GetCurrentWeapon() : nullptr;
    if (!pkCurrent || !m_spModelSet)
        return false;
    ICharacterItems& kItems = GetCharacterItems();
    NiNode* pkLeft = GetNodeAt(CCharacterModelSet::NODE_L_WEAPON_BASE);
    // A put-away weapon moves into the left base with hand, rest and off-hand bits cleared, using
    // ArrangeParts mode 1. A drawn weapon stays in its hand and gets the left base as its scabbard
    // node.
    if (!(kItems.GetFlags(*pkCurrent) & kWeaponInHand))
    {
        HangWeapon(*pkCurrent, pkLeft);
        SetWeaponFlags(*pkCurrent, 0, kWeaponInHand | kWeaponAtRest | kWeaponOffHand);
        kItems.ArrangeParts(*pkCurrent, 1, nullptr);
    }
    else
    {
        SetWeaponFlags(*pkCurrent, kWeaponInHand, kWeaponAtRest | kWeaponOffHand);
        SetWeaponHiddenBit(*pkCurrent);
        kItems.ArrangeParts(*pkCurrent, 0, pkLeft);
    }
    return true;
}

bool CCharacterBase::ReturnScabbard()
{
    if (!IsScabbardInHand())
        return false;
    // Cleared before the weapon checks, so the byte is 0 even when the function then returns
    // false.
    m_aucWeaponBytes[2] = 0;
    CWeapon* pkCurrent = m_pkParameter ? m_pkParameter->GetCurrentWeapon() : nullptr;
    if (!pkCurrent || !m_spModelSet)
        return false;
    ICharacterItems& kItems = GetCharacterItems();
    NiNode* pkMain = GetNodeAt(CCharacterModelSet::NODE_MAIN);
    CWeapon* pkSecond = m_pkParameter->GetTwoWeapons() ? m_pkParameter->GetSecondWeapon() : nullptr;
    // For a drawn weapon only the flags change, and the main node becomes the scabbard node for
    // both weapons. A put-away weapon, and the second of a pair, is rehung at the resting node.
    if (kItems.GetFlags(*pkCurrent) & kWeaponInHand)
    {
        SetWeaponFlags(*pkCurrent, kWeaponInHand | kWeaponAtRest, kWeaponOffHand);
        SetWeaponHiddenBit(*pkCurrent);
        kItems.ArrangeParts(*pkCurrent, 0, pkMain);
        if (pkSecond)
        {
            SetWeaponFlags(*pkSecond, kWeaponInHand | kWeaponAtRest | kWeaponOffHand, 0);
            SetWeaponHiddenBit(*pkSecond);
            kItems.ArrangeParts(*pkSecond, 0, pkMain);
        }
    }
    else
    {
        NiNode* pkRest = GetRestingNode(*pkCurrent);
        HangWeapon(*pkCurrent, pkRest);
        SetWeaponFlags(*pkCurrent, kWeaponAtRest, kWeaponInHand | kWeaponOffHand);
        kItems.ArrangeParts(*pkCurrent, 0, nullptr);
        if (pkSecond)
        {
            HangWeapon(*pkSecond, pkRest);
            SetWeaponFlags(*pkSecond, kWeaponAtRest | kWeaponOffHand, kWeaponInHand);
            kItems.ArrangeParts(*pkSecond, 0, nullptr);
        }
    }
    return true;
}

void CCharacterBase::SetWeaponHidden(bool bHidden)
{
    // The byte is stored even when no weapon exists; the next ApplyWeaponHidden, DrawWeapon or
    // ReturnScabbard copies it onto the weapons.
    m_ucWeaponHidden = bHidden ? 1 : 0;
    ApplyWeaponHidden();
}

void CCharacterBase::ApplyWeaponHidden()
{
    CWeapon* pkCurrent = m_pkParameter ? m_pkParameter->GetCurrentWeapon() : nullptr;
    NiNode* pkMain = GetNodeAt(CCharacterModelSet::NODE_MAIN);
    if (!pkCurrent || !pkMain)
        return;
    ICharacterItems& kItems = GetCharacterItems();
    auto Apply = [&](CWeapon& kWeapon)
    {
        // Only weapons whose hidden bit differs from the byte are updated, so a second call with
        // the same byte rearranges nothing.
        const bool bHiddenNow = (kItems.GetFlags(kWeapon) & kWeaponHidden) != 0;
        if (bHiddenNow == (m_ucWeaponHidden != 0))
            return;
        SetWeaponHiddenBit(kWeapon);
        kItems.ArrangeParts(kWeapon, 0, pkMain);
    };
    Apply(*pkCurrent);
    if (m_pkParameter->GetTwoWeapons())
        if (CWeapon* pkSecond = m_pkParameter->GetSecondWeapon())
            Apply(*pkSecond);
}

void CCharacterBase::SetWeaponDrawn(bool bDrawn)
{
    if (bDrawn)
        DrawWeapon();
    else
        SheatheWeapon();
}

bool CCharacterBase::CanPairWeapons() const
{
    // True when the game-state two-weapon flag is on, the current weapon is not the chest type,
    // and another slot holds a non-chest weapon. Slots {sword, empty, chest} with slot 0 current
    // give false.
    CWeapon* pkCurrent = m_pkParameter ? m_pkParameter->GetCurrentWeapon() : nullptr;
    GameStateRecord* pkRecord = GetGameStateRecord();
    ICharacterItems& kItems = GetCharacterItems();
    if (!pkCurrent || kItems.GetKind(*pkCurrent) == kTypeChest || !pkRecord ||
        !pkRecord->GetTwoWeaponFlag())
        return false;
    for (uint32_t uiSlot = 0; uiSlot < CCharacterParameter::kWeaponSlots; uiSlot++)
    {
        CWeapon* pkOther = m_pkParameter->GetWeaponInSlot(uiSlot);
        if (uiSlot != m_pkParameter->GetCurrentSlot() && pkOther &&
            kItems.GetKind(*pkOther) != kTypeChest)
            return true;
    }
    return false;
}

void CCharacterBase::CycleWeapon()
{
    if (!m_pkParameter)
        return;
    const uint32_t uiCurrent = m_pkParameter->GetCurrentSlot();
    if (IsTwoWeaponStyle(m_pkParameter->GetWeaponKind()))
    {
        // The second weapon becomes the current one, paired with the third.
        const uint32_t uiSecond = m_pkParameter->GetSecondSlot();
        ReleaseOffhandWeapon();
        if (uiSecond < CCharacterParameter::kWeaponSlots && SelectWeaponSlot(uiSecond))
        {
            // With slots 0, 1 and 2, the remaining slot is 3 minus the other two: current 0 and
            // second 2 give 1.
            const uint32_t uiThird = 3 - uiCurrent - uiSecond;
            if (uiThird < CCharacterParameter::kWeaponSlots)
                SwitchWeapon(uiThird);
        }
    }
    else
    {
        for (uint32_t i = 1; i <= CCharacterParameter::kWeaponSlots; i++)
        {
            // Tries the following slots in order, wrapping around and ending with the current slot
            // itself. With three slots, current 2 tries 0, 1 and then 2, and the first occupied
            // one is selected.
            const uint32_t uiSlot = (uiCurrent + i) % CCharacterParameter::kWeaponSlots;
            if (m_pkParameter->GetWeaponInSlot(uiSlot))
            {
                SelectWeaponSlot(uiSlot);
                break;
            }
        }
    }
    // The gauge refresh and the sound run even when no weapon changed.
    GetCharacterServices().RefreshPlayerGauge();
    PlayWeaponChangeSound(*this);
}

bool CCharacterBase::RequestWeaponCycle()
{
    // Refused with bare hands or while m_iDrawActionMark is nonzero.
    if (!m_pkParameter || !m_pkAction ||
        m_pkParameter->GetWeaponKind() == CCharacterParameter::KIND_BARE_HANDS ||
        m_iDrawActionMark != 0)
        return false;
    ICharacterItems& kItems = GetCharacterItems();
    uint32_t uiCount = 0;
    bool bChest = false;
    for (uint32_t uiSlot = 0; uiSlot < CCharacterParameter::kWeaponSlots; uiSlot++)
    {
        if (CWeapon* pkWeapon = m_pkParameter->GetWeaponInSlot(uiSlot))
        {
            uiCount++;
            bChest = bChest || kItems.GetKind(*pkWeapon) == kTypeChest;
        }
    }
    // A pair needs at least three weapons, none of them the chest type, so a third exists to
    // rotate in; a single weapon needs at least two.
    if (IsTwoWeaponStyle(m_pkParameter->GetWeaponKind()) ? (uiCount < 3 || bChest) : uiCount < 2)
        return false;
    const bool bDrawn = m_pkParameter->GetDrawn() != 0;
    // When drawn and action 10 can start, the weapon is sheathed, cycled and then redrawn through
    // a draw action request. Otherwise it cycles in place, even while drawn.
    if (bDrawn && m_pkAction->CanStartAction(10, m_pkParameter->GetWeaponKind()))
    {
        SheatheWeapon();
        CycleWeapon();
        m_pkAction->RequestDrawAction(true);
        return true;
    }
    CycleWeapon();
    return true;
}

void CCharacterBase::ToggleTwoWeapons()
{
    if (!m_pkParameter)
        return;
    const uint32_t uiCurrent = m_pkParameter->GetCurrentSlot();
    // Leaving pair mode reselects the current slot. Entering it tries the following slots in turn
    // until SwitchWeapon accepts one. If the kind is still bare hands afterwards, the current slot
    // is selected again.
    if (m_pkParameter->GetTwoWeapons())
    {
        ReleaseOffhandWeapon();
        SelectWeaponSlot(uiCurrent);
    }
    else
    {
        for (uint32_t i = 1; i < CCharacterParameter::kWeaponSlots; i++)
            if (SwitchWeapon((uiCurrent + i) % CCharacterParameter::kWeaponSlots))
                break;
        if (m_pkParameter->GetWeaponKind() == CCharacterParameter::KIND_BARE_HANDS)
            SelectWeaponSlot(uiCurrent);
    }
    SetupTwoWeaponSlots();
    // When a draw action is accepted and the requested id is 10 or 11, m_iDrawActionMark becomes
    // 2, which blocks RequestWeaponCycle while it stays nonzero.
    if (m_pkParameter->GetDrawn() && m_pkAction && m_pkAction->RequestDrawAction(true))
    {
        const int32_t iNext = m_pkAction->GetRequestedActionId();
        if (iNext == 10 || iNext == 11)
            m_iDrawActionMark = 2;
    }
    PlayWeaponChangeSound(*this);
}

void CCharacterBase::ResetWeaponHold()
{
    if (!m_pkParameter)
        return;
    // With bare hands, reselecting the current slot restores the kind and rehangs the weapon.
    // Otherwise only the current weapon is rehung at its resting node; a second weapon is not
    // moved.
    if (m_pkParameter->GetWeaponKind() == CCharacterParameter::KIND_BARE_HANDS)
        SelectWeaponSlot(m_pkParameter->GetCurrentSlot());
    else if (CWeapon* pkCurrent = m_pkParameter->GetCurrentWeapon())
    {
        ICharacterItems& kItems = GetCharacterItems();
        HangWeapon(*pkCurrent, GetRestingNode(*pkCurrent));
        kItems.ArrangeParts(*pkCurrent, 0, nullptr);
    }
}

bool CCharacterBase::TakeWeaponIntoHand(uint32_t uiSlot)
{
    // The weapon leaves its slot before the hand object is tried. If the hand object refuses its
    // model node, the weapon returns to the same slot with a model load and the call returns
    // false.
    CWeapon* pkWeapon = RemoveWeapon(uiSlot);
    if (!pkWeapon)
        return false;
    ICharacterItems& kItems = GetCharacterItems();
    SetWeaponFlags(*pkWeapon, kWeaponInHand, kWeaponAtRest);
    kItems.ArrangeParts(*pkWeapon, 0, nullptr);
    if (m_pkHandObject && m_pkHandObject->TakeWorldItem(kItems.GetModelNode(*pkWeapon), 0, true))
        return true;
    SetWeapon(uiSlot, pkWeapon, true);
    return false;
}

bool CCharacterBase::IsWeaponReady() const
{
    if (!m_pkParameter)
        return false;
    const int32_t iKind = m_pkParameter->GetWeaponKind();
    // Two-weapon and bare-hand kinds count as ready when both of their style motion slots report
    // state 2; these are the same slots SetupTwoWeaponSlots requests. Other kinds use the current
    // slot's loaded mark.
    auto Ready = [&](uint32_t uiA, uint32_t uiB) {
        return m_pkAction && m_pkAction->GetSlotState(uiA) == 2 &&
               m_pkAction->GetSlotState(uiB) == 2;
    };
    switch (iKind)
    {
    case CCharacterParameter::KIND_TWO_WEAPONS: return Ready(9, 15);
    case CCharacterParameter::KIND_TWO_WEAPONS_6: return Ready(10, 16);
    case CCharacterParameter::KIND_BARE_HANDS: return Ready(11, 17);
    default: return m_pkParameter->GetWeaponSlotLoaded(m_pkParameter->GetCurrentSlot()) != 0;
    }
}

bool CCharacterBase::IsWeaponBroken() const
{
    if (!m_pkParameter)
        return false;
    ICharacterItems& kItems = GetCharacterItems();
    auto Broken = [&](const CWeapon* pkWeapon)
    { return pkWeapon && (kItems.GetFlags(*pkWeapon) & kWeaponBroken); };
    const int32_t iKind = m_pkParameter->GetWeaponKind();
    // A pair counts as broken only when both weapons carry kWeaponBroken; a missing second weapon
    // gives false.
    if (IsTwoWeaponStyle(iKind))
        return Broken(m_pkParameter->GetCurrentWeapon()) &&
               Broken(m_pkParameter->GetSecondWeapon());
    if (iKind == CCharacterParameter::KIND_BARE_HANDS)
        return false;
    return Broken(m_pkParameter->GetCurrentWeapon());
}

void CCharacterBase::HoldWeaponForward()
{
    if (!m_pkParameter)
        return;
    const int32_t iKind = m_pkParameter->GetWeaponKind();
    CWeapon* pkCurrent = m_pkParameter->GetCurrentWeapon();
    // Kinds 6 and KIND_TWO_WEAPONS_6 drop Pose20 on the current weapon, and kind 4 draws instead.
    // The state flag is added in every case.
    if ((iKind == 6 || iKind == CCharacterParameter::KIND_TWO_WEAPONS_6) && pkCurrent)
    {
        SetWeaponFlags(*pkCurrent, 0, kWeaponPose20);
        GetCharacterItems().ArrangeParts(*pkCurrent, 0, nullptr);
    }
    else if (iKind == 4)
        DrawWeapon();
    m_pkParameter->AddStateFlags(CCharacterParameter::STATE_WEAPON_FORWARD);
}

void CCharacterBase::ReleaseWeaponForward()
{
    if (!m_pkParameter)
        return;
    const int32_t iKind = m_pkParameter->GetWeaponKind();
    CWeapon* pkCurrent = m_pkParameter->GetCurrentWeapon();
    // Mirrors HoldWeaponForward step for step: Pose20 comes back, kind 4 sheathes, and the state
    // flag is cleared in every case.
    if ((iKind == 6 || iKind == CCharacterParameter::KIND_TWO_WEAPONS_6) && pkCurrent)
    {
        SetWeaponFlags(*pkCurrent, kWeaponPose20, 0);
        GetCharacterItems().ArrangeParts(*pkCurrent, 0, nullptr);
    }
    else if (iKind == 4)
        SheatheWeapon();
    m_pkParameter->ClearStateFlags(CCharacterParameter::STATE_WEAPON_FORWARD);
}

bool CCharacterBase::WearWeapon(int32_t iAmount, const NiPoint3* pkPoint)
{
    if (!m_pkParameter)
        return false;
    // Pairs go to WearWeapons. Otherwise the result is the current weapon's UpdateWear result,
    // false when there is no current weapon.
    if (IsTwoWeaponStyle(m_pkParameter->GetWeaponKind()))
        return WearWeapons(iAmount);
    CWeapon* pkCurrent = m_pkParameter->GetCurrentWeapon();
    if (!pkCurrent || !GetCharacterItems().UpdateWear(*pkCurrent, iAmount))
        return false;
    (void)pkPoint; // the sword spawns its broken piece where it wore out
    return true;
}

bool CCharacterBase::WearWeapons(int32_t iAmount)
{
    if (!m_pkParameter)
        return false;
    CWeapon* pkCurrent = m_pkParameter->GetCurrentWeapon();
    CWeapon* pkSecond = m_pkParameter->GetSecondWeapon();
    if (!pkCurrent || !pkSecond)
        return false;
    ICharacterItems& kItems = GetCharacterItems();
    // Both weapons are worn before the results are combined, so the second wears even when the
    // first reports true. The result is true if either does.
    const bool bCurrent = kItems.UpdateWear(*pkCurrent, iAmount);
    const bool bSecond = kItems.UpdateWear(*pkSecond, iAmount);
    return bCurrent || bSecond;
}

void CCharacterBase::SetupWeaponSlots()
{
    CCharacterManager* pkRegistry = CCharacterManager::GetInstance();
    if (!m_pkParameter || !pkRegistry)
        return;
    for (uint32_t uiSlot = 0; uiSlot < CCharacterParameter::kWeaponSlots; uiSlot++)
    {
        CWeaponSkillTree* pkTree = m_pkParameter->GetWeaponSkillTreeInSlot(uiSlot);
        // Revisits slots that have a skill tree and are still marked not loaded, and marks each
        // loaded once the registry accepts its action data request.
        if (pkTree && !m_pkParameter->GetWeaponSlotLoaded(uiSlot) &&
            pkRegistry->IsWeaponActionDataLoaded(m_pkAction, pkTree) &&
            pkRegistry->RequestWeaponActionData(m_pkAction, pkTree, uiSlot))
            m_pkParameter->SetWeaponSlotLoaded(uiSlot, 1);
    }
    // The pair-pose pass below runs only for id 0; a negative phase leaves the kWeaponPaired bits
    // as they are.
    if (m_pkParameter->GetId() != 0)
        return;
    // The player's swords take their paired pose while the paired action
    // runs its second phase.
    const int32_t iPhase = GetCharacterServices().GetPairActionPhase();
    if (iPhase < 0)
        return;
    for (uint32_t uiSlot = 0; uiSlot < CCharacterParameter::kWeaponSlots; uiSlot++)
    {
        if (CWeapon* pkWeapon = m_pkParameter->GetWeaponInSlot(uiSlot))
        {
            if (iPhase == 2)
                SetWeaponFlags(*pkWeapon, kWeaponPaired, 0);
            else
                SetWeaponFlags(*pkWeapon, 0, kWeaponPaired);
        }
    }
}

void CCharacterBase::SetupTwoWeaponSlots()
{
    CCharacterManager* pkRegistry = CCharacterManager::GetInstance();
    if (!m_pkParameter || !pkRegistry || !m_pkAction)
        return;
    // Both two-weapon kinds request all four slots, while IsWeaponReady checks only the pair
    // matching the current kind.
    static const uint32_t s_auiTwoWeapons[4] = {9, 15, 10, 16};
    static const uint32_t s_auiBareHands[2] = {11, 17};
    const int32_t iKind = m_pkParameter->GetWeaponKind();
    auto Request = [&](const uint32_t* puiSlots, uint32_t uiCount)
    {
        for (uint32_t i = 0; i < uiCount; i++)
            if (m_pkAction->GetSlotState(puiSlots[i]) != 2)
                pkRegistry->RequestStyleMotionSet(m_pkAction, puiSlots[i]);
    };
    if (IsTwoWeaponStyle(iKind))
        Request(s_auiTwoWeapons, 4);
    else if (iKind == CCharacterParameter::KIND_BARE_HANDS)
        Request(s_auiBareHands, 2);
}
