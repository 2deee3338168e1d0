#pragma once
// The character action data: the action table (which motion every action
// number plays in each row), the damage table (which reaction a hit
// causes) and the action-pack table (the motion pack of each row). It owns
// the sequence manager and fills the motion slots of the characters'
// action objects once every sequence a slot needs is loaded.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "character/motion/SequenceManager.h"

class CCharacterAction;
class CCharacterBase;
class CWeaponSkillTree;

// The unit in which motions enter a motion player: a motion number and its
// three layer sequences (any may be empty).
struct MotionSetRecord
{
    int32_t iMotion = -1;
    NiControllerSequencePtr aspLayers[3];
};

struct ActionRow
{
    uint16_t usId = 0;
    // Value i: the motion number action i plays (negative: none).
    std::vector<int16_t> kMotions;
};

struct DamageRecord
{
    uint16_t usHitKind = 0;
    uint16_t usSheathed = 0;
    uint16_t usSheathedAlt = 0;
    uint16_t usDrawn = 0;
    uint16_t usDrawnAlt = 0;
};

struct ActionPackEntry
{
    uint16_t usId = 0;
    std::string kPackName; // with ".mpk"
};

class CActionManager
{
public:
    static constexpr const char* kActionTableName = "Character/Action/ActionTable";
    static constexpr const char* kDamageTableName = "Character/Action/DamageTable";
    static constexpr const char* kActionPackName = "Character/Action/ActionPack";
    static constexpr uint32_t kSlotCount = 21;
    static constexpr int32_t kMotionsPerSlot = 6000;

    // Makes the action machine of a character for its base row (the
    // machine's own code registers it); null while none is registered.
    using ActionFactory = CCharacterAction* (*)(CActionManager& kManager, const ActionRow& kRow,
                                                CCharacterBase* pkOwner);
    static void SetActionFactory(ActionFactory pfnFactory) { s_pfnActionFactory = pfnFactory; }

    CActionManager();
    ~CActionManager();

    // The sequence manager and the three tables; true when all loaded.
    bool Init();
    bool ParseActionTable(const uint8_t* pucData, size_t uiSize);
    bool ParseDamageTable(const uint8_t* pucData, size_t uiSize);
    bool ParseActionPack(const uint8_t* pucData, size_t uiSize);

    const ActionRow* FindActionRow(int32_t iId) const;
    const DamageRecord* FindDamageRecord(int32_t iId) const;
    const ActionPackEntry* FindActionPack(int32_t iId) const;

    // Slot 0 of a new action object from the row; null while its motions
    // load. The pack variant requests the row's pack, the motion-file
    // variant each missing motion.
    CCharacterAction* CreateCharacterAction(int32_t iRowId, CCharacterBase* pkOwner,
                                            bool bMotionFiles = false);
    CCharacterAction* SetupActionSlot(CCharacterAction* pkAction, const ActionRow* pkRow,
                                      uint32_t uiSlot, CCharacterBase* pkOwner, bool bPacks);
    // Weapon kind k (0 to 10) into slot k + 1 from row k + 1.
    CCharacterAction* SetupWeaponKindSlot(CCharacterAction* pkAction, int32_t iWeaponKind);
    // Rows 9, 10, 11 into slots 9, 10, 11 (index 0 to 2).
    CCharacterAction* SetupExtraKindSlot(CCharacterAction* pkAction, int32_t iIndex);
    // The skills of a weapon slot's tree into slot 12 + weapon slot.
    CCharacterAction* SetupComboSlot(CCharacterAction* pkAction, CWeaponSkillTree* pkTree,
                                     int32_t iWeaponSlot);
    // Trees 1000, 1100, 1200 into slots 15, 16, 17 (index 0 to 2).
    CCharacterAction* SetupSkillTreeSlot(CCharacterAction* pkAction, int32_t iIndex);
    CCharacterAction* SetupSingleSkillSlot(CCharacterAction* pkAction, int32_t iSkill,
                                           uint32_t uiSlot);

    void LoadResidentPack();
    bool RequestPackLoad(const char* pcPackName);
    bool IsLoadDone() const;
    bool IsBusy() const;
    void UpdateSequences();
    void ReleaseMotion(int32_t iMotion);
    void ReleaseAll();

    CSequenceManager* GetSequenceManager() const { return m_spSequences.get(); }
    bool IsActionTableLoaded() const { return m_bActionTable; }
    bool IsDamageTableLoaded() const { return m_bDamageTable; }
    bool IsActionPackLoaded() const { return m_bActionPack; }

    // The fixed tables behind slots 1 to 14.
    static int32_t GetWeaponKindRow(int32_t iKind);
    static int32_t GetWeaponKindSlot(int32_t iKind);
    static int32_t GetWeaponSlotComboSlot(int32_t iWeaponSlot);

private:
    CCharacterAction* FillFromSkills(CCharacterAction* pkAction,
                                     const std::vector<int32_t>& kSkills, uint32_t uiSlot,
                                     bool bTestReady);
    bool PreloadSkillMotions(int32_t iSkill, int32_t iDepth);
    void CollectSkillMotions(int32_t iSkill, int32_t iDepth, std::vector<MotionSetRecord>& kOut);
    MotionSetRecord TakeMotion(int32_t iMotion);

    std::vector<ActionRow> m_kRows;
    std::vector<DamageRecord> m_kDamage;
    std::vector<ActionPackEntry> m_kPacks;
    bool m_bActionTable = false;
    bool m_bDamageTable = false;
    bool m_bActionPack = false;
    std::unique_ptr<CSequenceManager> m_spSequences;
    static inline ActionFactory s_pfnActionFactory = nullptr;
};
