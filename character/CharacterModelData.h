#pragma once
// The model data tables as the characters read them: the body records (the
// model list), the head records and the model-set records, each found by
// its id through the model manager. The model manager loads them; it is
// null until it exists, and characters then build without the extras the
// tables name.
#include <cstdint>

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
    uint16_t usLightGroup = 0;
    uint16_t usJointExtraId = 0xFFFF;
    uint8_t ucFootwear = 0;
    // Bit 0 the stripped-look switch, bit 1 the second one.
    uint8_t ucStrippedLook = 0;
    uint8_t ucFlags = 0;
    uint8_t ucListed = 0;
    uint16_t usVoice = 0xFFFF;
    uint16_t usUnlockFlag = 0xFFFF;
    float fScale = 1.0f;
};

// A head: its head-joint (and face) set-up id, joint-extra data, hair
// switches and voice value.
struct ModelHeadRecord
{
    int16_t sHeadId = 0;
    uint16_t usFileNameId = 0;
    uint16_t usSetupId = 0xFFFF;
    uint16_t usJointExtraId = 0xFFFF;
    // Bits 0 to 2: "hair_switch", "hair_switch_2", "hair_switch_3".
    uint8_t ucHairSwitches = 0;
    uint8_t ucListed = 0;
    uint16_t usVoice = 0xFFFF;
    uint16_t usUnlockFlag = 0xFFFF;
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
    uint16_t ausKept[2] = {0, 0};
};

class CCharacterModelManager
{
public:
    virtual ~CCharacterModelManager() = default;

    static CCharacterModelManager* GetInstance() { return s_pkInstance; }

    // The body record of a body id (a character's part id 2), the head record
    // of a head id (part id 1) and the model-set record of a model-set id;
    // null when the table has none.
    virtual const ModelBodyRecord* GetModelListEntry(int32_t iBodyId) const = 0;
    virtual const ModelHeadRecord* GetModelSetEntry(int32_t iHeadId) const = 0;
    virtual const ModelSetRecord* GetModelExtraEntry(int32_t iModelSetId) const = 0;

protected:
    static void SetInstance(CCharacterModelManager* pkManager) { s_pkInstance = pkManager; }

private:
    static inline CCharacterModelManager* s_pkInstance = nullptr;
};
