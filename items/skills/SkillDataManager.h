#pragma once
// Skills: their records ("Skill/SkillData"), their display names
// ("$/Skill/SkillName") and one combo table per fighting style
// ("Skill/Combo/..."), with the kind classes the character and AI code use,
// the learned-skill counts by category and their achievements.
#include <array>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/CFileManager.h"

struct SkillRecord
{
    static constexpr size_t kFileSize = 118;

    int16_t sId = 0;
    int16_t sSequenceId = 0;
    uint16_t usNameId = 0; // 0: no name (not counted)
    int16_t sKind = 0;     // 0: none
    uint8_t ucGroup = 0;
    uint16_t usCategories = 0;
    uint16_t usAttributes = 0;
    uint16_t usValue13 = 0;
    uint8_t ucCompanionSkill = 0;
    int16_t sPointCost = 0;
    uint8_t ucBitFlags = 0;    // [20]
    uint8_t ucFixedDamage = 0; // [23]
    int16_t sDamage = 0;       // [24]
    uint16_t usValue46 = 0;
    int16_t sValue48 = 0;
    uint16_t aausFollowUps[3][3] = {};  // type, value a, value b; type 0 ends
    uint16_t ausCustomSkillIds[5] = {}; // [68]
    // The packed file record, for the fields that only the character and AI
    // code read.
    std::array<uint8_t, kFileSize> aucFile{};
};

struct ComboRecord
{
    uint16_t usId = 0;
    int16_t sSkillId = 0;
    uint16_t usNameId = 0;
    uint8_t ucStarter = 0;
    std::vector<uint16_t> kFollowUps;
    std::vector<uint16_t> kSecondList;
};

// The combo table of one fighting style.
class CComboData
{
public:
    static constexpr int kStyleCount = 8;
    static const char* const kDataNames[kStyleCount];

    CComboData();
    ~CComboData();

    // Waits for its own pending request, then queues the style's table.
    void Request(int iStyle);
    bool IsLoaded() const { return m_ucLoaded != 0; }
    const ComboRecord* GetCombo(uint16_t usId) const;
    const std::vector<uint16_t>& GetStarters() const { return m_kStarters; }

    bool Read(const uint8_t* pucData, size_t uiSize);

private:
    bool SupplyBuffer(CFileRequest& kRequest);
    void OnLoaded(CFileRequest& kRequest);

    std::map<uint16_t, ComboRecord> m_kCombos;
    std::vector<uint16_t> m_kStarters;
    CCallBackObject<CComboData> m_kCallback;
    uint8_t m_ucLoaded = 0;
};

class CSkillDataManager
{
public:
    CSkillDataManager();
    ~CSkillDataManager();
    CSkillDataManager(const CSkillDataManager&) = delete;
    CSkillDataManager& operator=(const CSkillDataManager&) = delete;

    bool RequestSkillData();
    bool RequestSkillNames();
    bool IsSkillDataLoaded() const { return m_ucDataLoaded != 0; }
    bool AreSkillNamesLoaded() const { return m_ucNamesLoaded != 0; }

    bool ReadSkillData(const uint8_t* pucData, size_t uiSize);
    bool ReadSkillNames(const uint8_t* pucData, size_t uiSize);

    const SkillRecord* GetSkillData(int32_t iId) const;
    const char16_t* GetSkillName(int32_t iId) const;
    // The display name of a skill (through its name id), or null.
    const char16_t* GetSkillDisplayName(int32_t iSkillId) const;
    CComboData* GetComboData(int iStyle) const;
    size_t GetSkillCount() const { return m_kSkills.size(); }

private:
    bool SupplyBuffer(CFileRequest& kRequest);
    void OnLoaded(CFileRequest& kRequest);

    std::map<uint16_t, SkillRecord> m_kSkills;
    std::map<uint16_t, std::u16string> m_kNames;
    std::array<std::unique_ptr<CComboData>, CComboData::kStyleCount> m_apkCombos;
    CCallBackObject<CSkillDataManager> m_kCallback;
    uint8_t m_ucDataLoaded = 0;
    uint8_t m_ucNamesLoaded = 0;
};

CSkillDataManager* GetSkillDataManager();
void CreateSkillDataManager();
void DestroySkillDataManager();

// Kind classes.
bool IsPlainActionKind(int iKind);
bool IsComboActionKind(int iKind);
bool IsFlaggedTargetKind(int iKind);
bool IsActingTargetKind(int iKind);
bool IsUnflaggedTargetKind(int iKind);
bool IsStandaloneKind(int iKind);
// 1 plain action, 2 combo action, else 0.
int GetSkillKindClass(int32_t iSkillId);
bool IsPlainSkill(int32_t iSkillId);
bool IsCompanionSkill(int32_t iSkillId);

int CountSkillsInCategory(uint32_t uiMask, int iCompanionOnly);
int CountLearnedSkills(size_t uiSlot, uint32_t uiMask);
void CheckCategoryAchievements();
int CountAttributeBits(uint32_t uiValue);
// First entry of list a that also occurs in list b, or -1.
int FindCommonEntry(uint8_t ucCountA, const int16_t* psA, uint8_t ucCountB, const int16_t* psB);
// Sorts pairs of words by the kind priority of their second word.
void SortByKindPriority(int32_t (*paiPairs)[2], size_t uiCount);
int GetKindPriority(int iKind);
