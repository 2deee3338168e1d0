#include "items/CharacterItemServices.h"

#include "character/CharacterItems.h"
#include "items/skills/WeaponSkillTree.h"
#include "items/weapons/Weapon.h"

namespace
{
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
        return pkManager ? pkManager->GetSkillTree(static_cast<int16_t>(iTreeId)) : nullptr;
    }
};
} // namespace

void RegisterCharacterItemServices()
{
    static CItemServices s_kServices;
    ICharacterItems::SetInstance(&s_kServices);
}
