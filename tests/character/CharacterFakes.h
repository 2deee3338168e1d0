/*
 * Stands in for the item services that characters call. Constructing a FakeCharacterItems
 * registers it through SetInstance, and destroying it clears the registration, so any code that
 * reaches the services must run while the fake lives. Swords are FakeWeapon objects handed out as
 * CWeapon pointers. Every query or setter casts the reference back and reads or writes the
 * matching plain field, so a test arranges a sword by setting fields and checks the character's
 * requests by reading them back. Calls with nothing to store append their name to kCalls, released
 * weapons go to kReleased, and weapons built by blade id live in kBuilt.
 */
#pragma once
// Fakes of what the characters call beyond their own classes: the item
// services with swords made of plain fields. Each installs itself while it
// lives and records what was asked of it.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "character/CharacterItems.h"
#include "engine/core/scene/NiNode.h"

namespace chartest
{

// A sword as the item services answer for it. Characters only pass its
// address around, so it stands in for a CWeapon by address.
struct FakeWeapon
{
    int16_t sAttack = 0;
    int16_t sDefence = 0;
    int16_t sLevel = 0;
    int32_t iKind = 1;
    int16_t sSkillListId = -1;
    int32_t iId = 0;
    int32_t iCount = 1;
    uint32_t uiExperience = 0;
    uint32_t uiUseTime = 0;
    uint32_t uiFlags = 0;
    NiNode* pkParent = nullptr;
    uint32_t uiArrangement = 0;
    NiNode* pkScabbardParent = nullptr;
    // Each fake owns its own model and sheath nodes, made at construction. GetModelNode and
    // GetSheathNode return these, so a test can see where the character put them.
    NiNodePtr spModel = new NiNode;
    NiNodePtr spSheath = new NiNode;
    bool bBreaksOnWear = false;
    // -1 is also what DetachLightGroup writes back, so a test cannot tell a detached group from
    // one that was never set.
    int32_t iLightGroup = -1;

    // Get and Of are inverses: a CWeapon handed out by Get comes back through Of as the same
    // FakeWeapon, which is how every override reaches its fields.
    CWeapon* Get() { return reinterpret_cast<CWeapon*>(this); }
    static FakeWeapon& Of(CWeapon& k) { return reinterpret_cast<FakeWeapon&>(k); }
    static const FakeWeapon& Of(const CWeapon& k) { return reinterpret_cast<const FakeWeapon&>(k); }
};

class FakeCharacterItems : public ICharacterItems
{
public:
    FakeCharacterItems() { SetInstance(this); }
    ~FakeCharacterItems() override { SetInstance(nullptr); }

    int16_t GetAttack(const CWeapon& k) override { return FakeWeapon::Of(k).sAttack; }
    int16_t GetDefence(const CWeapon& k) override { return FakeWeapon::Of(k).sDefence; }
    int16_t GetLevel(const CWeapon& k) override { return FakeWeapon::Of(k).sLevel; }
    int32_t GetKind(const CWeapon& k) override { return FakeWeapon::Of(k).iKind; }
    int16_t GetSkillListId(const CWeapon& k) override { return FakeWeapon::Of(k).sSkillListId; }
    int32_t GetWeaponId(const CWeapon& k) override { return FakeWeapon::Of(k).iId; }
    int32_t GetCount(const CWeapon& k) override { return FakeWeapon::Of(k).iCount; }
    uint32_t GetExperience(const CWeapon& k) override { return FakeWeapon::Of(k).uiExperience; }
    void SetExperience(CWeapon& k, uint32_t ui) override { FakeWeapon::Of(k).uiExperience = ui; }
    uint32_t GetUseTime(const CWeapon& k) override { return FakeWeapon::Of(k).uiUseTime; }
    void SetUseTime(CWeapon& k, uint32_t ui) override { FakeWeapon::Of(k).uiUseTime = ui; }
    uint32_t GetFlags(const CWeapon& k) override { return FakeWeapon::Of(k).uiFlags; }
    void SetFlags(CWeapon& k, uint32_t ui) override { FakeWeapon::Of(k).uiFlags = ui; }

    void SetParentNode(CWeapon& k, NiNode* pkNode) override { FakeWeapon::Of(k).pkParent = pkNode; }
    void ArrangeParts(CWeapon& k, uint32_t uiArrangement, NiNode* pkScabbard) override
    {
        FakeWeapon::Of(k).uiArrangement = uiArrangement;
        FakeWeapon::Of(k).pkScabbardParent = pkScabbard;
    }
    NiAVObject* GetModelNode(CWeapon& k) override { return FakeWeapon::Of(k).spModel; }
    NiAVObject* GetSheathNode(CWeapon& k) override { return FakeWeapon::Of(k).spSheath; }
    // The wear amount is ignored; the answer is whatever the test put in bBreaksOnWear.
    bool UpdateWear(CWeapon& k, int32_t) override { return FakeWeapon::Of(k).bBreaksOnWear; }
    // Only the group is kept; the last argument is dropped.
    void SetLightGroup(CWeapon& k, int32_t iGroup, int32_t) override
    {
        FakeWeapon::Of(k).iLightGroup = iGroup;
    }
    void DetachLightGroup(CWeapon& k) override { FakeWeapon::Of(k).iLightGroup = -1; }
    void ReleaseFromHolder(CWeapon& k) override { kCalls.push_back("ReleaseFromHolder"); }
    void PrepareForDrop(CWeapon& k) override { kCalls.push_back("PrepareForDrop"); }
    void UnlockAllSkills(CWeapon& k) override { kCalls.push_back("UnlockAllSkills"); }

    // Negative blade ids give null. Otherwise the map entry for the id is made on first use and
    // reused, so asking twice for one id returns the same address, with iId set to the id.
    CWeapon* CreateWeaponByBladeId(int32_t iBladeId) override
    {
        if (iBladeId < 0)
            return nullptr;
        FakeWeapon& kWeapon = kBuilt[iBladeId];
        kWeapon.iId = iBladeId;
        return kWeapon.Get();
    }
    // Releasing only records the pointer; the entry in kBuilt stays, so its fields can still be
    // read afterwards.
    void ReleaseWeapon(CWeapon* pkWeapon) override { kReleased.push_back(pkWeapon); }
    // The answer is an address made from the id, not an object: id 5 gives 0x1000 + 5. Tree builds
    // the same value, so tests can compare the pointers.
    CWeaponSkillTree* GetSkillTree(int32_t iTreeId) override
    {
        return reinterpret_cast<CWeaponSkillTree*>(static_cast<uintptr_t>(0x1000 + iTreeId));
    }
    void MarkWeaponSkillsKnown(const CWeapon&) override
    {
        kCalls.push_back("MarkWeaponSkillsKnown");
    }
    void CheckWeaponAchievements() override { kCalls.push_back("CheckWeaponAchievements"); }

    // The tree GetSkillTree answers for an id.
    static CWeaponSkillTree* Tree(int32_t iTreeId)
    {
        return reinterpret_cast<CWeaponSkillTree*>(static_cast<uintptr_t>(0x1000 + iTreeId));
    }

    std::map<int32_t, FakeWeapon> kBuilt;
    std::vector<CWeapon*> kReleased;
    std::vector<std::string> kCalls;
};

} // namespace chartest
