/*
 * Supplies the item services and character services as two stateless function-local singletons and
 * installs them through RegisterCharacterItemServices. CItemServices reads weapon values through
 * each weapon's head and fetches skill trees and skill records from their managers at each call.
 * CCharacterWorldServices forwards light attachment to the light manager and messages to the
 * information plate screen. The lookups check their manager or screen instance at call time and
 * return null or false, or do nothing, while it is absent.
 */
#include "items/CharacterItemServices.h"

#include <string>

#include "app/gamedata/GameText.h"
#include "character/CharacterItems.h"
#include "character/CharacterServices.h"
#include "items/skills/SkillDataManager.h"
#include "items/skills/WeaponSkillTree.h"
#include "items/weapons/Weapon.h"
#include "ui/hud/UIInfoPlate.h"
#include "world/lights/LightManager.h"

namespace
{
// Most weapon values come from the weapon's head; the experience setter and the state flags go
// through the weapon itself.
class CItemServices : public ICharacterItems
{
public:
    int16_t GetAttack(const CWeapon& k) override { return k.GetHead().GetAttack(); }
    int16_t GetDefence(const CWeapon& k) override { return k.GetHead().GetDefence(); }
    // The weight class that the damage and the motion speed scale by.
    int16_t GetLevel(const CWeapon& k) override { return k.GetHead().GetValueD(); }
    int32_t GetKind(const CWeapon& k) override { return k.GetHead().GetStyle(); }
    int16_t GetSkillListId(const CWeapon& k) override { return k.GetHead().GetSkillTreeId(); }
    int32_t GetWeaponId(const CWeapon& k) override { return k.GetHead().GetBladeId(); }
    uint32_t GetExperience(const CWeapon& k) override { return k.GetHead().GetExperience(); }
    void SetExperience(CWeapon& k, uint32_t uiExperience) override
    {
        k.SetExperience(uiExperience);
    }
    uint32_t GetUseTime(const CWeapon& k) override { return k.GetHead().GetHeldSeconds(); }
    void SetUseTime(CWeapon& k, uint32_t uiSeconds) override
    {
        k.GetHead().SetHeldSeconds(uiSeconds);
    }
    uint32_t GetFlags(const CWeapon& k) override { return k.GetStateFlags(); }
    void SetFlags(CWeapon& k, uint32_t uiFlags) override { k.SetStateFlags(uiFlags); }
    CWeaponSkillTree* GetSkillTree(int32_t iTreeId) override
    {
        CWeaponSkillManager* pkManager = GetWeaponSkillManager();
        // The tree id is cut to 16 bits before the lookup, so ids outside that range do not reach
        // the manager unchanged.
        return pkManager ? pkManager->GetSkillTree(static_cast<int16_t>(iTreeId)) : nullptr;
    }
    bool GetTreeSkills(CWeaponSkillTree* pkTree, std::vector<int32_t>& kSkills) override
    {
        if (!pkTree)
            return false;
        // The list is cleared only once a tree is known, so a null tree leaves the caller's list
        // untouched and returns false.
        kSkills.clear();
        // Null nodes are skipped, so the list can be shorter than the node count.
        for (size_t i = 0; i < pkTree->GetNodeCount(); ++i)
            if (const SkillTreeNode* pkNode = pkTree->GetNodeByIndex(i))
                kSkills.push_back(pkNode->sSkillId);
        return true;
    }
    bool GetSkillMotion(int32_t iSkill, int32_t& iMotion, int32_t (&aiFollowUps)[3]) override
    {
        const CSkillDataManager* pkSkills = GetSkillDataManager();
        const SkillRecord* pkRecord = pkSkills ? pkSkills->GetSkillData(iSkill) : nullptr;
        if (!pkRecord)
            return false;
        iMotion = pkRecord->sSequenceId;
        // A follow-up of kind 0 ends the list.
        bool bEnded = false;
        // Once a kind of 0 is seen, that slot and every later one are 0. For kinds 5, 0, 7 the
        // first slot takes its value and the other two are 0, even though the third has kind 7.
        for (int i = 0; i < 3; ++i)
        {
            bEnded = bEnded || pkRecord->aausFollowUps[i][0] == 0;
            // The value is read as signed 16-bit, so a stored 0xFFFF becomes -1.
            aiFollowUps[i] = bEnded ? 0 : static_cast<int16_t>(pkRecord->aausFollowUps[i][1]);
        }
        return true;
    }
};
// What the characters ask of the world's lights and the information plate;
// the rest answers as absent until its subsystems exist.
class CCharacterWorldServices : public ICharacterServices
{
public:
    void AttachToLightGroup(NiAVObject* pkRoot, int32_t iLightGroup) override
    {
        CLightManager* pkLights = CLightManager::GetInstance();
        // Anything that is not an NiNode, or a missing light manager, is ignored; the group id is
        // cut to 16 bits.
        if (NiNode* pkNode = NiDynamicCast(NiNode, pkRoot); pkLights && pkNode)
            pkLights->AttachToAreaLight(pkNode, static_cast<int16_t>(iLightGroup));
    }
    void DetachFromLightGroup(NiAVObject* pkRoot, int32_t iLightGroup) override
    {
        CLightManager* pkLights = CLightManager::GetInstance();
        if (NiNode* pkNode = NiDynamicCast(NiNode, pkRoot); pkLights && pkNode)
            pkLights->DetachFromAreaLight(pkNode, static_cast<int16_t>(iLightGroup));
    }
    void AttachToFlash(NiAVObject* pkRoot) override
    {
        CLightManager* pkLights = CLightManager::GetInstance();
        if (NiNode* pkNode = NiDynamicCast(NiNode, pkRoot); pkLights && pkNode)
            pkLights->AttachToFlashLight(pkNode);
    }
    void DetachFromFlash(NiAVObject* pkRoot) override
    {
        CLightManager* pkLights = CLightManager::GetInstance();
        if (NiNode* pkNode = NiDynamicCast(NiNode, pkRoot); pkLights && pkNode)
            pkLights->DetachFromFlashLight(pkNode);
    }
    void ShowInfoMessage(int32_t iTextId, int32_t iKind) override
    {
        Show(GetGameText(iTextId), iKind);
    }
    void ShowRewardNotice(const char16_t* pkItemName) override
    {
        // The item's name followed by the reward suffix.
        std::u16string kText = pkItemName ? pkItemName : u"";
        kText += GetGameText(kRewardSuffixText);
        Show(kText.c_str(), kRewardNoticeKind);
    }

private:
    static constexpr int kRewardSuffixText = 526;
    static constexpr int kRewardNoticeKind = 2;

    static void Show(const char16_t* pkText, int32_t iKind)
    {
        CUIManager* pkUI = CUIManager::GetInstance();
        auto* pkPlate =
            pkUI ? dynamic_cast<CUIInfoPlate*>(pkUI->GetScreen(CUIInfoPlate::kScreenId)) : nullptr;
        // Without the UI manager, or when the screen under the plate's id is not an info plate,
        // the message is dropped.
        if (!pkPlate)
            return;
        pkPlate->SetState(2);
        pkPlate->Open();
        pkPlate->ShowMessage(pkText, iKind, -1);
    }
};
} // namespace

void RegisterCharacterItemServices()
{
    // Function-local statics live until the program ends, so the registered pointers stay valid; a
    // second call registers the same objects again.
    static CItemServices s_kServices;
    ICharacterItems::SetInstance(&s_kServices);
    static CCharacterWorldServices s_kWorld;
    ICharacterServices::SetInstance(&s_kWorld);
}
