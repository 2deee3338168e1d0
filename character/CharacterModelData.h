#pragma once
// The model data tables: which files make up a character's look. Body,
// head and shadow records with the file names they come from, and model
// sets (ready-made combinations of a head, a body and a shadow with a few
// extras). The model manager loads them and forwards every lookup; the
// setup screens walk the body, head and model-set lists.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// A body: its light group, joint-extra data, draw switches, flags, voice
// value and scale.
struct ModelBodyRecord
{
    // Flag bits.
    enum : uint8_t
    {
        FLAG_NO_DAMAGE = 0x1,
        FLAG_CAPSULE = 0x2,
    };

    int16_t sBodyId = 0;
    uint16_t usFileNameId = 0;
    uint16_t usKept4 = 0;
    uint16_t usLightGroup = 0;
    uint16_t usJointExtraId = 0xFFFF;
    uint8_t ucFootwear = 0;
    // Bit 0 the stripped-look switch, bit 1 the second one.
    uint8_t ucStrippedLook = 0;
    uint8_t ucFlags = 0;
    uint8_t ucListed = 0;
    uint16_t usVoice = 0xFFFF;
    uint16_t usUnlockFlag = 0xFFFF;
    uint16_t usKept18 = 0;
    float fScale = 1.0f;
};

// A head: its head-joint (and face) set-up id, joint-extra data, hair
// switches and voice value.
struct ModelHeadRecord
{
    int16_t sHeadId = 0;
    uint16_t usFileNameId = 0;
    uint16_t usKept4 = 0;
    uint16_t usSetupId = 0xFFFF;
    uint16_t usJointExtraId = 0xFFFF;
    // Bits 0 to 2: "hair_switch", "hair_switch_2", "hair_switch_3".
    uint8_t ucHairSwitches = 0;
    uint8_t ucListed = 0;
    uint16_t usVoice = 0xFFFF;
    uint16_t usUnlockFlag = 0xFFFF;
};

struct ModelShadowRecord
{
    int16_t sShadowId = 0;
    uint16_t usFileNameId = 0;
};

// A ready-made combination of head, body and shadow with its extras.
struct ModelSetRecord
{
    uint16_t usModelSetId = 0;
    uint16_t usHeadId = 0xFFFF;
    uint16_t usBodyId = 0xFFFF;
    uint16_t usShadowId = 0xFFFF;
    uint16_t usActionRow = 0;
    // The accessory the characters of this set wear by default; 65535 none.
    uint16_t usAccessorySetId = 0xFFFF;
    // Non-zero: the set is listed (its list position indexes the game-state
    // record's per-model-set bytes).
    uint16_t usListed = 0;
    uint16_t usKept14 = 0;
};

class CCharacterModelDataManager
{
public:
    static constexpr const char* kModelListName = "Character/Model/List/ModelList";
    static constexpr const char* kModelSetName = "Character/Model/List/ModelSet";

    // Both tables; true when both were read.
    bool Load();
    // The readers of the two files; a bad file keeps the records before the
    // fault (false, logged).
    bool ParseModelList(const uint8_t* pucData, size_t uiSize);
    bool ParseModelSet(const uint8_t* pucData, size_t uiSize);
    void Clear();

    const ModelBodyRecord* FindBodyRecord(int32_t iId) const;
    const ModelHeadRecord* FindHeadRecord(int32_t iId) const;
    const ModelShadowRecord* FindShadowRecord(int32_t iId) const;
    const ModelSetRecord* FindModelSetRecord(int32_t iId) const;
    // prefix + name + suffix; the empty name for an unknown name id.
    std::string BuildModelFileName(int32_t iNameId) const;
    bool IsBodyUnlocked(int32_t iBodyId) const;
    bool IsHeadUnlocked(int32_t iHeadId) const;

    const std::vector<const ModelBodyRecord*>& GetBodyList() const { return m_kBodyList; }
    const std::vector<const ModelHeadRecord*>& GetHeadList() const { return m_kHeadList; }
    const std::vector<const ModelSetRecord*>& GetModelSetList() const { return m_kModelSetList; }
    bool IsModelListLoaded() const { return m_bModelListLoaded; }
    bool IsModelSetLoaded() const { return m_bModelSetLoaded; }

private:
    uint16_t m_ausCounts[4] = {};
    std::string m_kSuffix, m_kPrefix;
    std::map<int16_t, ModelBodyRecord> m_kBodies;
    std::map<int16_t, ModelHeadRecord> m_kHeads;
    std::map<int16_t, ModelShadowRecord> m_kShadows;
    std::map<int16_t, std::string> m_kFileNames;
    std::map<uint16_t, ModelSetRecord> m_kModelSets;
    std::vector<const ModelBodyRecord*> m_kBodyList;
    std::vector<const ModelHeadRecord*> m_kHeadList;
    std::vector<const ModelSetRecord*> m_kModelSetList;
    bool m_bModelListLoaded = false;
    bool m_bModelSetLoaded = false;
};
