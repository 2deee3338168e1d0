#pragma once
// Driven keys: secondary bones of a character model (sleeves, hems, skin
// folds) that turn as functions of the rotation of other bones. The data
// names, per model, the driven bones, their driver bones, the axes and the
// curves; a character's driven-key set holds up to 16 driven bones and
// turns them once per frame after the motions.
#include <cstdint>
#include <vector>

#include "engine/core/math/NiMatrix3.h"

class NiAVObject;

// One driver entry of the data as the key reads it.
struct DrivenKeyDriverEntry
{
    char acName[33] = {};
    int16_t sTargetAxis = 0;
    int16_t sSourceMode = 0;
    int16_t sBeforeMode = 0;
    int16_t sAfterMode = 0;
    uint16_t usKeyCount = 0;
    float afKeys[8][2] = {};
};

// One driven bone of the data: its name and its driver entries.
struct DrivenKeyItem
{
    char acName[33] = {};
    std::vector<DrivenKeyDriverEntry> kDrivers;
};

// A model's record: the model id (the character's body id) and its items.
struct DrivenKeyModelRecord
{
    uint32_t uiModelId = 0;
    std::vector<DrivenKeyItem> kItems;
};

// A curve key: the driver angle (radians) and the driven value.
struct DrivenCurveKey
{
    float fAngle = 0.0f;
    float fValue = 0.0f;
};

struct DrivenKeyDriver
{
    NiAVObject* pkNode = nullptr;
    NiMatrix3 kRest = NiMatrix3::IDENTITY;
    NiMatrix3 kInverseRest = NiMatrix3::ZERO;
    int32_t iSourceMode = 0;
    int32_t iTargetAxis = 0;
    std::vector<DrivenCurveKey> kKeys;
    int32_t iBeforeMode = 0;
    int32_t iAfterMode = 0;
};

// The segment part of a driver's curve at key index i for the angle v.
float EvaluateDriverSegment(const DrivenKeyDriver& kDriver, int32_t i, float v);
// The driven value of the curve at the angle (segment part plus base).
float EvaluateDrivenCurve(const DrivenKeyDriver& kDriver, float fAngle);
// Frees a driver's key table.
void FreeDriverKeys(DrivenKeyDriver& kDriver);
// The angle of a rotation's first column about Z, scaled by 1.05.
float DrivenZAngle(const NiMatrix3& kMatrix);
// The node itself when its name matches, else a depth-first search through
// the children that are nodes; null when none matches.
NiAVObject* FindNodeByName(NiAVObject* pkNode, const char* pcName);

class CCharacterDrivenKey
{
public:
    CCharacterDrivenKey() = default;

    // Keeps the node and its rest rotation; one driver per entry, its node
    // found as name + "_Base" under the model root (none: the driver has
    // no node and adds nothing).
    void Setup(NiAVObject* pkDriven, NiAVObject* pkModelRoot, const DrivenKeyItem& kItem);
    // Turns the driven bone from its drivers (the argument is not used).
    void Update(float fTime);
    // The driven bone back at its rest rotation.
    void RestoreRest();
    void SetWeight(float fWeight) { m_fWeight = fWeight; }
    float GetWeight() const { return m_fWeight; }

    NiAVObject* GetDrivenNode() const { return m_pkDriven; }
    const NiMatrix3& GetRestRotation() const { return m_kRest; }
    const std::vector<DrivenKeyDriver>& GetDrivers() const { return m_kDrivers; }

private:
    std::vector<DrivenKeyDriver> m_kDrivers;
    float m_fWeight = 1.0f;
    NiAVObject* m_pkDriven = nullptr;
    NiMatrix3 m_kRest = NiMatrix3::IDENTITY;
    float m_afAngle[3] = {0.0f, 0.0f, 0.0f};
};

class DrivenKeySet
{
public:
    static constexpr uint32_t kMaxKeys = 16;

    DrivenKeySet() = default;
    DrivenKeySet(const DrivenKeySet&) = delete;
    DrivenKeySet& operator=(const DrivenKeySet&) = delete;
    virtual ~DrivenKeySet() { Clear(); }

    // Every key's step while the set is enabled.
    virtual void Update(float fTime);
    // Stores the flag; off puts every driven bone back at rest.
    void SetDrivenKeysEnabled(bool bEnabled);
    bool IsEnabled() const { return m_bEnabled; }
    void SetAllWeights(float fWeight);
    // Only for 0 <= index < count.
    void SetWeight(int32_t iIndex, float fWeight);
    void Clear();

    uint32_t GetCount() const { return m_uiCount; }
    // The key of a slot, null for an empty slot.
    CCharacterDrivenKey* GetKey(uint32_t uiSlot) const
    {
        return uiSlot < kMaxKeys ? m_apkKeys[uiSlot] : nullptr;
    }
    void SetCount(uint32_t uiCount) { m_uiCount = uiCount < kMaxKeys ? uiCount : kMaxKeys; }
    void SetKey(uint32_t uiSlot, CCharacterDrivenKey* pkKey);

private:
    bool m_bEnabled = true;
    uint32_t m_uiCount = 0;
    CCharacterDrivenKey* m_apkKeys[kMaxKeys] = {};
};

// The driven-key data of every model, loaded once by the character
// registry.
class CCharacterDrivenKeyData
{
public:
    static constexpr const char* kDataName = "Character/Model/DrivenKey/DrivenDat";

    CCharacterDrivenKeyData();
    ~CCharacterDrivenKeyData();
    CCharacterDrivenKeyData(const CCharacterDrivenKeyData&) = delete;
    CCharacterDrivenKeyData& operator=(const CCharacterDrivenKeyData&) = delete;

    static CCharacterDrivenKeyData* GetInstance() { return s_pkInstance; }

    // Blocking load of the data file; false only without a loader.
    bool Load();
    // Reads the file's bytes; a bad file keeps the records before the
    // fault and says so (false).
    bool Parse(const uint8_t* pucData, size_t uiSize);
    // The set of the first record with the model id, or null.
    DrivenKeySet* CreateDrivenKeySet(NiAVObject* pkModelRoot, uint32_t uiModelId) const;

    const std::vector<DrivenKeyModelRecord>& GetRecords() const { return m_kRecords; }

private:
    class Loader;
    std::vector<DrivenKeyModelRecord> m_kRecords;
    static inline CCharacterDrivenKeyData* s_pkInstance = nullptr;
};

// A bone name that never gets a driven key.
bool IsDrivenBoneAllowed(const char* pcName);
