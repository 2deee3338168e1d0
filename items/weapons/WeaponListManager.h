#pragma once
// The nine weapon tables under "Weapon/": blades and blade parts with their
// extras, the model file lists, the blade names, the NPC weapon candidates,
// the hand offsets, the experience thresholds and the information-plate
// parameters. Loaded once at start-up; lookups by id or index afterwards.
#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "items/weapons/WeaponRecord.h"
#include "platform/CFileManager.h"

struct BladeExtra
{
    uint16_t usShopWord = 0;       // nonzero: the shop sells the blade once only
    uint16_t usPlateParamId = 0;   // id of the blade's InfoPlateParam
    uint16_t usRecordBookWord = 0; // 0xFFFF keeps the blade out of the records
};

// Thirteen words: 0 id, 1 name index, 2 kind, 3-4 attack and defence, 5 rank,
// 6-7 values C and D, 8 value, 9 carried, 10 model index, 11 description
// text, 12 blow sound of kinds 0 and 4.
struct BladePartRecord
{
    uint16_t ausWords[13] = {};
};

struct BladePartExtra
{
    uint16_t usShopWord = 0;
    uint8_t ucSheathKind = 0;
    uint8_t ucCarried = 0;
};

struct BladeObjectEntry
{
    int32_t iId = 0;
    std::string kFileName;
};

struct PartsObjectEntry
{
    uint16_t usValueA = 0;
    uint16_t usValueB = 0;
    std::string kFileName;
};

struct NpcWeaponData
{
    struct Candidate
    {
        int16_t sBladeId = 0;
        int16_t sWeight = 0; // percent; 0 is an empty slot
    };
    int16_t sId = 0;
    Candidate akCandidates[4][10] = {}; // per difficulty 0-3
};

struct BladeOffsetRecord
{
    int32_t iId = 0;
    float afValues[30] = {}; // five sets of translation x, y, z and rotation x, y, z
};

struct InfoPlateParam
{
    uint16_t usId = 0;
    uint16_t ausParams[4] = {};
};

class CWeaponListManager
{
public:
    enum Table
    {
        BLADE_LIST,
        BLADE_PARTS_LIST,
        BLADE_OBJECT_LIST,
        BLADE_PARTS_OBJECT_LIST,
        BLADE_NAMES,
        NPC_WEAPON_DATA,
        BLADE_OFFSETS,
        WEAPON_EXP_RATES,
        INFO_PLATE_PARAMS,
        TABLE_COUNT
    };
    enum LoadState
    {
        NOT_REQUESTED = 0,
        LOADING = 1,
        LOADED = 2,
        FAILED = 3
    };
    static const char* const kDataNames[TABLE_COUNT];

    CWeaponListManager();
    ~CWeaponListManager();
    CWeaponListManager(const CWeaponListManager&) = delete;
    CWeaponListManager& operator=(const CWeaponListManager&) = delete;

    // Loads the nine tables in order, each waiting for its own delivery;
    // false without the loader or when a table never arrived.
    bool LoadTables();
    void OnTableLoaded(CFileRequest& kRequest);
    LoadState GetLoadState(Table eTable) const { return m_aeStates[eTable]; }

    // Readers: each keeps the whole records before a cut and returns true.
    bool ReadBladeList(const uint8_t* pucData, size_t uiSize);
    bool ReadBladePartsList(const uint8_t* pucData, size_t uiSize);
    bool ReadBladeObjectList(const uint8_t* pucData, size_t uiSize);
    bool ReadBladePartsObjectList(const uint8_t* pucData, size_t uiSize);
    bool ReadBladeNames(const uint8_t* pucData, size_t uiSize);
    bool ReadNpcWeaponDataList(const uint8_t* pucData, size_t uiSize);
    bool ReadBladeOffsets(const uint8_t* pucData, size_t uiSize);
    bool ReadWeaponExpRates(const uint8_t* pucData, size_t uiSize);
    bool ReadInfoPlateParams(const uint8_t* pucData, size_t uiSize);

    const BladeRecord* FindBlade(int16_t sId) const;
    const BladeExtra* FindBladeExtra(int16_t sId) const;
    int GetLastBladeId() const;
    const BladePartRecord* FindBladePart(int32_t iId) const;
    const BladePartExtra* FindBladePartExtra(int32_t iId) const;
    const char* GetBladeObjectFile(uint32_t uiIndex) const;
    const PartsObjectEntry* GetPartsObject(uint32_t uiIndex) const;
    const char16_t* GetBladeName(uint32_t uiIndex) const;
    const NpcWeaponData* FindNpcWeaponData(int16_t sId) const;
    // Ids not below the table's size are refused even when present.
    const BladeOffsetRecord* FindBladeOffset(int16_t sId) const;
    const InfoPlateParam* FindPlateParam(int16_t sId) const;
    const InfoPlateParam* FindPlateParamForBlade(int16_t sBladeId) const;
    // Total experience at which level L reaches L + 1; -1 when absent.
    int64_t GetExpForLevel(int32_t iLevel) const;

    size_t GetBladePartCount() const { return m_kParts.size(); }
    size_t GetBladeNameCount() const { return m_kNames.size(); }

private:
    bool SupplyBufferHandler(CFileRequest& kRequest);
    bool RunReader(Table eTable, const uint8_t* pucData, size_t uiSize);

    std::map<int16_t, BladeRecord> m_kBlades;
    std::map<int16_t, BladeExtra> m_kBladeExtras;
    std::vector<BladePartRecord> m_kParts;
    std::vector<BladePartExtra> m_kPartExtras;
    std::vector<BladeObjectEntry> m_kBladeObjects;
    std::vector<PartsObjectEntry> m_kPartsObjects;
    std::vector<std::u16string> m_kNames;
    std::vector<NpcWeaponData> m_kNpcWeapons;
    std::vector<BladeOffsetRecord> m_kOffsets;
    std::vector<uint32_t> m_kExpRates;
    std::vector<InfoPlateParam> m_kPlateParams;
    CCallBackObject<CWeaponListManager> m_kCallback;
    LoadState m_aeStates[TABLE_COUNT] = {};
};

CWeaponListManager* GetWeaponListManager();
void CreateWeaponListManager();
void DestroyWeaponListManager();
