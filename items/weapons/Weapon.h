#pragma once
// A sword that exists in the world: its scene graph, the head of its weapon
// record (name, values, level, experience, durability, skill tree), its
// learned skill nodes and a few run-time fields; and the rules by which it
// gains experience, wears and breaks, and learns the skills of its tree.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "engine/core/math/NiPoint3.h"
#include "engine/core/scene/NiNode.h"
#include "engine/core/system/NiMemObject.h"
#include "items/weapons/WeaponModelNode.h"
#include "items/weapons/WeaponRecord.h"

class CWeapon : public NiMemObject
{
public:
    enum : uint32_t
    {
        ASSEMBLED = 0x200
    };
    enum : uint32_t
    {
        DISPLAY_SHEATH_APART = 0x1,
        DISPLAY_BROKEN = 0x4,
        DISPLAY_STYLE_6 = 0x20
    };
    static constexpr int16_t kMaxLevel = 50;
    static constexpr int32_t kWearPerDurability = 600;

    CWeapon();
    ~CWeapon();
    CWeapon(const CWeapon&) = delete;
    CWeapon& operator=(const CWeapon&) = delete;

    // The stored form of the sword, and the sword from its stored form.
    void BuildRecord(WeaponRecord& kOut) const;
    void SetFromRecord(const WeaponRecord& kRecord);

    BladeRecord& GetHead() { return m_kHead; }
    const BladeRecord& GetHead() const { return m_kHead; }

    // At most 32 units of the text (to its terminator); the record's name
    // field takes the same units.
    void SetName(const char16_t* pkText);
    const std::u16string& GetName() const { return m_kName; }
    // The name in the record field: at most 32 units, which need no terminator.
    std::u16string GetRecordName() const;
    void SetTitle(const char16_t* pkText) { m_kTitle = pkText ? pkText : u""; }
    const std::u16string& GetTitle() const { return m_kTitle; }

    void SetExperience(uint32_t uiTotal);
    bool UpdateWear(int32_t iElapsed);
    bool WearByHit();
    void ResetWearTimer() { m_iWearTimer = 0; }
    void LowerWearTimer();
    void AddPairWear(int32_t iAmount) { m_iPairWear += iAmount; }
    void ResetPairWear() { m_iPairWear = 0; }
    void LowerPairWear();
    int32_t GetWearTimer() const { return m_iWearTimer; }
    int32_t GetPairWear() const { return m_iPairWear; }

    // Skill node states by node id: 0 not learned, 1 learned, 2 replaced by
    // a learned upgrade. Ids of 64 and above have no state: they read 0 and
    // writes are ignored.
    uint8_t GetSkillFlag(uint32_t uiNodeId) const;
    void SetSkillFlag(uint32_t uiNodeId, uint8_t ucState);
    std::span<const uint8_t, wrec::kSkillFlagCount> GetSkillFlags() const
    {
        return m_aucSkillFlags;
    }
    bool IsSkillLearned(uint32_t uiIndex) const { return GetSkillFlag(uiIndex) == 1; }
    void ResetSkills();
    void LearnAllSkills();
    void TrainWeaponSkill(int iLearnKind, uint16_t usNodeId);
    // Run from the sword's update while the skills are not initialised yet.
    void LearnFirstTimeSkills();
    uint32_t GetSkillsInitialised() const { return m_uiSkillsInitialised; }

    NiNodePtr GetModelNode() const;
    NiAVObjectPtr GetSheathNode() const;
    void SetRoot(NiNode* pkRoot) { m_spRoot = pkRoot; }
    NiNode* GetRoot() const { return m_spRoot; }
    void SetSheathNode(NiAVObject* pkSheath) { m_spSheath = pkSheath; }

    void SetLightArea(uint32_t uiAreaId);
    void ReleaseLightArea();
    uint32_t GetLightArea() const { return m_uiLightArea; }

    // Arranges the sword in a mode with a sheath host; the model assembly
    // that gives this its nodes comes with the model loading.
    void Arrange(uint32_t uiMode, NiNode* pkSheathHost);

    uint32_t GetStateFlags() const { return m_uiStateFlags; }
    void SetStateFlags(uint32_t uiFlags) { m_uiStateFlags = uiFlags; }
    uint32_t GetDisplayFlags() const { return m_uiDisplayFlags; }
    void SetDisplayFlags(uint32_t uiFlags) { m_uiDisplayFlags = uiFlags; }
    uint32_t GetArrangementMode() const { return m_uiArrangementMode; }
    uint32_t GetSheathKindFlags() const { return m_uiSheathKindFlags; }
    void SetSheathKindFlags(uint32_t uiFlags) { m_uiSheathKindFlags = uiFlags; }
    const NiPoint3& GetBladeMountOffset() const { return m_kBladeMountOffset; }
    void SetBladeMountOffset(const NiPoint3& kOffset) { m_kBladeMountOffset = kOffset; }
    int16_t GetOffsetTableId() const { return m_sOffsetTableId; }
    void SetOffsetTableId(int16_t sId) { m_sOffsetTableId = sId; }
    uintptr_t GetHandle() const { return m_uiHandle; }
    void SetHandle(uintptr_t uiHandle) { m_uiHandle = uiHandle; }
    uint32_t GetCarried116() const { return m_uiCarried116; }
    uint8_t GetMadeFromParts() const { return m_ucMadeFromParts; }
    void SetMadeFromParts(uint8_t uc) { m_ucMadeFromParts = uc; }
    int32_t GetPartId(size_t uiSlot) const { return uiSlot < 4 ? m_aiPartIds[uiSlot] : -1; }
    void SetPartId(size_t uiSlot, int32_t iId)
    {
        if (uiSlot < 4)
            m_aiPartIds[uiSlot] = iId;
    }
    std::vector<NiPointer<CWeaponModelNode>>& LoadedModels() { return m_kLoadedModels; }

private:
    void Break();
    void WearCue(bool bBroke);
    // Learns the considered nodes of a kind; true when something was learned.
    bool LearnNodes(int iLearnKind, uint16_t usNodeId, bool bMessages);
    void CountMasteryIfComplete();

    NiNodePtr m_spRoot;
    NiNodePtr m_spParent;
    NiNodePtr m_spSheathHost;
    uint32_t m_uiStateFlags = 0;
    uint32_t m_uiSkillsInitialised = 0;
    NiAVObjectPtr m_spSheath;
    uintptr_t m_uiHandle = 0;
    BladeRecord m_kHead;
    std::u16string m_kName;
    std::u16string m_kTitle;
    uint8_t m_aucSkillFlags[wrec::kSkillFlagCount] = {};
    uint32_t m_uiCarried116 = 0;
    uint8_t m_ucMadeFromParts = 0;
    int32_t m_aiPartIds[4] = {-1, -1, -1, -1};
    uint32_t m_uiDisplayFlags = 0;
    uint32_t m_uiSheathKindFlags = 0;
    uint32_t m_uiArrangementMode = 0;
    NiPoint3 m_kBladeMountOffset;
    int16_t m_sOffsetTableId = 0;
    int32_t m_iWearTimer = 0;
    int32_t m_iPairWear = 0;
    uint32_t m_uiLightArea = 0;
    std::vector<NiPointer<CWeaponModelNode>> m_kLoadedModels;
};

// Shows a message of kind 4 on the message plate (screen 11), opening it.
void ShowWeaponMessage(const char16_t* pkText);
