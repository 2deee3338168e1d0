#pragma once
// What the characters ask of the swords and the other item services. The
// item subsystem lies above the characters (it reads their records and moves
// their weapons), so the characters cannot include it: they call this
// interface, which the item subsystem registers (SetInstance) when the
// program starts. While none is registered every call answers as if the
// item data were absent: no value, no object, nothing done.
#include <cstdint>
#include <vector>

class CWeapon;
class CWeaponSkillTree;
class CCharacterBase;
class NiAVObject;
class NiNode;
class NiPoint3;

class ICharacterItems
{
public:
    virtual ~ICharacterItems() = default;

    static ICharacterItems* GetInstance() { return s_pkInstance; }
    static void SetInstance(ICharacterItems* pkItems) { s_pkInstance = pkItems; }

    // --- A sword's record fields -----------------------------------------
    // Attack and defence (signed 16-bit), the weight class the character's
    // level factor comes from, the style (the record's weapon kind), the id
    // of its skill list, its blade id, its count, its experience and the
    // seconds its holder has carried it.
    virtual int16_t GetAttack(const CWeapon& kWeapon) { return 0; }
    virtual int16_t GetDefence(const CWeapon& kWeapon) { return 0; }
    virtual int16_t GetLevel(const CWeapon& kWeapon) { return 0; }
    virtual int32_t GetKind(const CWeapon& kWeapon) { return -1; }
    virtual int16_t GetSkillListId(const CWeapon& kWeapon) { return -1; }
    virtual int32_t GetWeaponId(const CWeapon& kWeapon) { return -1; }
    virtual int32_t GetCount(const CWeapon& kWeapon) { return 0; }
    virtual uint32_t GetExperience(const CWeapon& kWeapon) { return 0; }
    virtual void SetExperience(CWeapon& kWeapon, uint32_t uiExperience) {}
    virtual uint32_t GetUseTime(const CWeapon& kWeapon) { return 0; }
    virtual void SetUseTime(CWeapon& kWeapon, uint32_t uiSeconds) {}
    // The flag word: 0x1 in a hand, 0x2 hanging at rest, 0x4 broken, 0x8
    // hidden, 0x10 in the off hand, 0x20 and 0x40 pose bits, 0x100 paired
    // pose, 0x200 loaded.
    virtual uint32_t GetFlags(const CWeapon& kWeapon) { return 0; }
    virtual void SetFlags(CWeapon& kWeapon, uint32_t uiFlags) {}

    // --- What a sword does -----------------------------------------------
    // Hangs the sword's model under a node (null detaches it).
    virtual void SetParentNode(CWeapon& kWeapon, NiNode* pkNode) {}
    // Arranges hilt, blade and scabbard (arrangement 0 to 3), the scabbard
    // under its own parent node or none.
    virtual void ArrangeParts(CWeapon& kWeapon, uint32_t uiArrangement, NiNode* pkScabbardParent) {}
    // The model, scabbard and blade-tip nodes, or null while not loaded.
    virtual NiAVObject* GetModelNode(CWeapon& kWeapon) { return nullptr; }
    virtual NiAVObject* GetSheathNode(CWeapon& kWeapon) { return nullptr; }
    virtual NiAVObject* GetBladeTipNode(CWeapon& kWeapon) { return nullptr; }
    // Advances the wear; true when the sword lost a wear level by it.
    virtual bool UpdateWear(CWeapon& kWeapon, int32_t iElapsed) { return false; }
    // The light group of the holder's model and the holder's model id.
    virtual void SetLightGroup(CWeapon& kWeapon, int32_t iLightGroup, int32_t iOwnerModel) {}
    virtual void DetachLightGroup(CWeapon& kWeapon) {}
    // The sword's own step when it leaves a weapon slot.
    virtual void ReleaseFromHolder(CWeapon& kWeapon) {}
    // Shows the sword and its scabbard fully opaque and resets its light
    // and parts, as a dropped sword lies in the world.
    virtual void PrepareForDrop(CWeapon& kWeapon) {}
    // Makes every skill of the sword's skill tree available and marks its
    // skills ready.
    virtual void UnlockAllSkills(CWeapon& kWeapon) {}
    virtual bool HasLearnedSkill(const CWeapon& kWeapon, int32_t iSkill) { return false; }

    // --- The sword managers ------------------------------------------------
    // A sword built from a blade-list id and kept by the weapon manager.
    virtual CWeapon* CreateWeaponByBladeId(int32_t iBladeId) { return nullptr; }
    virtual void ReleaseWeapon(CWeapon* pkWeapon) {}
    // The weapon-skill tree of an id (-1 gives the last).
    virtual CWeaponSkillTree* GetSkillTree(int32_t iTreeId) { return nullptr; }
    // The skill ids of a weapon-skill tree's nodes in index order; false
    // without the tree.
    virtual bool GetTreeSkills(CWeaponSkillTree* pkTree, std::vector<int32_t>& kSkills)
    {
        return false;
    }
    // A skill's motion number and its follow-up skills (up to three, 0 for
    // none); false for an unknown skill.
    virtual bool GetSkillMotion(int32_t iSkill, int32_t& iMotion, int32_t (&aiFollowUps)[3])
    {
        return false;
    }
    // Marks the sword's learned skills known (refreshing the skill list
    // when one was new) and checks the known-weapon achievements.
    virtual void MarkWeaponSkillsKnown(const CWeapon& kWeapon) {}
    virtual void CheckWeaponAchievements() {}
    // Marks a sword id obtained in the game-state record's table.
    virtual void MarkWeaponObtained(const CWeapon& kWeapon) {}
    // The sword follows its holder's nodes after the position step.
    virtual void UpdatePlacement(CWeapon& kWeapon) {}

    // --- Accessories (by handle) ---------------------------------------------
    // A new accessory of an accessory id; its handle, -1 when none was made.
    virtual int16_t CreateAccessory(int32_t iAccessoryId) { return -1; }
    virtual int32_t GetAccessoryId(int16_t sHandle) { return -1; }
    virtual NiAVObject* GetAccessoryNode(int16_t sHandle) { return nullptr; }
    virtual bool AttachAccessory(int16_t sHandle, NiAVObject* pkModelRoot) { return false; }
    virtual bool DetachAccessory(int16_t sHandle) { return false; }
    virtual void DestroyAccessory(int16_t sHandle) {}
    // Hides the body parts the character's accessories cover.
    virtual void RecomputeBodyParts(CCharacterBase& kCharacter) {}

    // --- Drops and rewards -------------------------------------------------------
    // An entry of a reward list by the selector (the damage mode); false when
    // the list has none.
    virtual bool GetRewardEntry(int32_t iRewardList, int32_t iSelector, int32_t& iItemId,
                                int32_t& iCount)
    {
        return false;
    }
    // The kind of an item-list record (2 a blade part).
    virtual int32_t GetItemKind(int32_t iItemId) { return -1; }
    // Spawns into the world with a lifetime: a dropped sword, an item, a
    // freshly generated blade part.
    virtual void SpawnWeapon(CWeapon& kWeapon, const NiPoint3& kPosition, const NiPoint3& kVelocity,
                             int32_t iLifetime)
    {
    }
    virtual void SpawnItem(int32_t iItemId, int32_t iCount, const NiPoint3& kPosition,
                           const NiPoint3& kVelocity, int32_t iLifetime)
    {
    }
    virtual void SpawnBladePart(int32_t iItemId, const NiPoint3& kPosition,
                                const NiPoint3& kVelocity, int32_t iLifetime)
    {
    }
    // Gives the player an item (a blade part is generated first); true when
    // it was taken. Its name for the information plate.
    virtual bool GiveItem(int32_t iItemId, int32_t iCount) { return false; }
    virtual const char16_t* GetItemName(int32_t iItemId) { return nullptr; }
    // Whether the current event suppresses the drops of an event id.
    virtual bool IsDropSuppressed(int32_t iEventId) { return false; }

protected:
    ICharacterItems() = default;

private:
    static inline ICharacterItems* s_pkInstance = nullptr;
};

// The registered services, or a set that answers as if the item data were
// absent; never null.
ICharacterItems& GetCharacterItems();
